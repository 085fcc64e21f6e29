// bvh::BVH: a finished bounding-volume hierarchy (a node store and its root),
// its breadth-first traversal driven by search handlers, and debug writers
// that dump the node boxes as PLY line sets.
//
// A search handler is any type with
//   void leafCallback(bvh::nodes::NodeId leaf);
//   void parentCallback(bvh::nodes::NodeId parent, std::vector<bvh::nodes::NodeId>& next);
// where the parent callback appends the children worth visiting to `next`.
// The handler keeps the search's state; the tree is only read, so any number
// of traversals may run at once on one shared tree.
#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <Eigen/Core>

#include "geometry/BVHNodes.h"

namespace bvh {

/// The store type is a NodeStore held by value, or a const reference to one
/// for a read-only view of a tree that something else owns (the builder).
template <int N, typename Store = nodes::NodeStore<N>>
class BVH {
public:
  using StoreType = std::remove_cv_t<std::remove_reference_t<Store>>;

  /// No objects: no nodes, and a root naming none.
  BVH() = default;
  BVH(Store store, nodes::NodeId root) : m_store(std::move(store)), m_root(root) {}
  /// A copy of another tree's store, e.g. an owning tree from a builder's view.
  template <typename OtherStore, typename = std::enable_if_t<!std::is_same_v<OtherStore, Store>>>
  explicit BVH(BVH<N, OtherStore> const& other) : m_store(other.store()), m_root(other.root()) {}

  std::size_t parentCount() const { return m_store.parentCount(); }
  std::size_t leafCount() const { return m_store.leafCount(); }
  /// True for a tree built from no object; its traversals visit nothing.
  bool empty() const { return m_store.empty(); }
  const StoreType& store() const { return m_store; }
  nodes::NodeId root() const { return m_root; }

  /// Level by level from the root, which is always visited without a box
  /// test; only the children a parent callback appends are visited next. A
  /// tree without nodes calls no callback, so the handler keeps its "nothing
  /// found" state.
  template <typename Handler>
  void breadthFirstTraverse(Handler&& handler) const {
    if (m_store.empty()) return;
    std::vector<nodes::NodeId> current{m_root};
    std::vector<nodes::NodeId> next;
    while (!current.empty()) {
      for (nodes::NodeId const id : current) {
        switch (id.type) {
        case nodes::NodeType::Leaf: handler.leafCallback(id); break;
        case nodes::NodeType::Parent: handler.parentCallback(id, next); break;
        default: Zantic::abort("Node type not found");
        }
      }
      current.swap(next);
      next.clear();
    }
  }

private:
  Store m_store;
  nodes::NodeId m_root{nodes::NodeType::Parent, 0};
};

/// Records each node's depth (root 0, one more per level) during a
/// breadth-first traversal that visits every node.
template <int N>
class DepthTraverseHandler {
public:
  explicit DepthTraverseHandler(const nodes::NodeStore<N>& store)
      : m_store(store), m_depth(store.nodeRange(), 0) {}

  void leafCallback(nodes::NodeId) {}
  void parentCallback(nodes::NodeId id, std::vector<nodes::NodeId>& next) {
    const int depth = m_depth[id] + 1;
    for (nodes::NodeId const child : m_store.getParentNode(id).m_children) {
      m_depth[child] = depth;
      next.push_back(child);
    }
  }

  const nodes::NodeMap<int>& depths() const { return m_depth; }

private:
  const nodes::NodeStore<N>& m_store;
  nodes::NodeMap<int> m_depth;
};

/// An ASCII PLY file of points and two-point segments (stored as faces).
/// Aborts when the file cannot be written.
void writePLY(const std::string& path, const std::vector<Eigen::Vector3d>& points,
              const std::vector<std::pair<std::size_t, std::size_t>>& segments);

/// The 12 edges of every node box, parents first, then leaves.
void write3DPLY(const nodes::NodeStore<3>& store, const std::string& path);
/// The 4 edges of every node rectangle, lifted to z = 0.2 x its depth.
void write2DPLY(const nodes::NodeStore<2>& store, nodes::NodeId root, const std::string& path);

template <typename Store>
void write3DPLY(BVH<3, Store> const& tree, const std::string& path) {
  write3DPLY(tree.store(), path);
}
template <typename Store>
void write2DPLY(BVH<2, Store> const& tree, const std::string& path) {
  write2DPLY(tree.store(), tree.root(), path);
}

} // namespace bvh
