// bvh::InsertBuilder: builds a hierarchy top-down by inserting objects one at
// a time. Each object descends to the child whose surface area grows least; a
// leaf that overflows becomes a parent of single-object leaves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "geometry/BVH.h"
#include "geometry/BVHNodes.h"

namespace bvh {

template <int N>
class InsertBuilder {
public:
  using Store = nodes::NodeStore<N>;
  using View = BVH<N, const Store&>;

  explicit InsertBuilder(std::size_t max_objects_per_leaf) : m_max_objects(max_objects_per_leaf) {
    ZCHECK_F(max_objects_per_leaf > 0, "a leaf must be able to hold an object");
  }

  /// Starts the tree: one leaf holding the object becomes the root.
  void insertFirstObject(const nodes::Object<N>& object) {
    ZCHECK_F(m_store.empty() && m_store.objectCount() == 0,
             "insertFirstObject called on a builder that already holds objects");
    std::uint64_t const k = m_store.insertObject(object);
    nodes::LeafNode<N> leaf;
    leaf.m_objects.push_back(k);
    m_root = m_store.insertNode(std::move(leaf));
    m_store.correct_intervals(m_root, false);
  }

  /// Returns the new root. The first object of an empty builder starts the tree.
  nodes::NodeId insertObject(const nodes::Object<N>& object) {
    if (m_store.empty()) {
      insertFirstObject(object);
      return m_root;
    }
    std::uint64_t const k = m_store.insertObject(object);
    m_root = insertObjectNode(k, m_root);
    return m_root;
  }

  /// Adds object k below node id and returns the node that now stands where
  /// id stood (a new parent when id was a leaf that split, else id).
  nodes::NodeId insertObjectNode(std::uint64_t k, nodes::NodeId id) {
    const interval::Interval<N> box = m_store.getObject(k).interval;

    // Descend without recursion: sequentially inserted, spatially ordered
    // objects can make the tree deep.
    m_path.clear();
    nodes::NodeId current = id;
    while (current.type == nodes::NodeType::Parent) {
      const auto& children = m_store.getParentNode(current).m_children;
      ZCHECK(!children.empty());
      // Ties (and NaN boxes, whose growths never compare smaller) keep the
      // earlier child.
      std::size_t best = 0;
      double best_growth = growth(box, children[0]);
      for (std::size_t i = 1; i < children.size(); ++i) {
        const double g = growth(box, children[i]);
        if (g < best_growth) {
          best_growth = g;
          best = i;
        }
      }
      m_path.emplace_back(current, best);
      current = children[best];
    }
    if (current.type != nodes::NodeType::Leaf) Zantic::abort("Node type not found");

    nodes::NodeId replacement = current;
    auto& leaf = m_store.getLeafNode(current);
    leaf.m_objects.push_back(k);
    if (leaf.m_objects.size() > m_max_objects)
      replacement = splitLeaf(current);
    else
      m_store.correct_intervals(current, false);

    for (auto it = m_path.rbegin(); it != m_path.rend(); ++it) {
      m_store.getParentNode(it->first).m_children[it->second] = replacement;
      m_store.correct_intervals(it->first, false);
      replacement = it->first;
    }
    return replacement;
  }

  /// Replaces the leaf [o1, o2, ..., om] by a parent of single-object leaves
  /// in the order o2, ..., om, o1 (the old leaf keeps o1 and its id); returns
  /// the parent's id.
  nodes::NodeId splitLeaf(nodes::NodeId leaf_id) {
    copyObjectsToBuffer(leaf_id);
    ZCHECK_F(!m_buffer.empty(), "cannot split a leaf without objects");
    nodes::ParentNode<N> parent;
    parent.m_children.reserve(m_buffer.size());
    for (std::size_t i = 1; i < m_buffer.size(); ++i) {
      nodes::LeafNode<N> leaf;
      leaf.m_objects.push_back(m_buffer[i]);
      parent.m_children.push_back(m_store.insertNode(std::move(leaf)));
    }
    // Fetched after the insertions, which may have moved the leaves.
    auto& objects = m_store.getLeafNode(leaf_id).m_objects;
    objects.resize(1);
    parent.m_children.push_back(leaf_id);
    nodes::NodeId const parent_id = m_store.insertNode(std::move(parent));
    m_store.correct_intervals(parent_id, true);
    return parent_id;
  }

  /// The leaf's object indices into the scratch list.
  void copyObjectsToBuffer(nodes::NodeId leaf_id) {
    const auto& objects = m_store.getLeafNode(leaf_id).m_objects;
    m_buffer.assign(objects.begin(), objects.end());
  }

  const Store& store() const { return m_store; }
  nodes::NodeId root() const { return m_root; }
  std::size_t maxObjectsPerLeaf() const { return m_max_objects; }

  /// The tree so far, without copying; valid while the builder lives and is
  /// not fed further.
  View bvh() const { return View(m_store, m_root); }

  /// Hands the tree over without copying the store; the builder starts afresh.
  BVH<N> release() {
    BVH<N> tree(std::move(m_store), m_root);
    m_store = Store();
    m_root = nodes::NodeId{nodes::NodeType::Parent, 0};
    return tree;
  }

private:
  /// Surface-area increase of the child's box when it takes in `box`.
  double growth(const interval::Interval<N>& box, nodes::NodeId child) const {
    const auto& child_box = m_store.getNode(child).m_interval;
    return box.unite(child_box).boundaryMeasure() - child_box.boundaryMeasure();
  }

  std::size_t m_max_objects;
  Store m_store;
  /// Before any object: a parent id that names no node.
  nodes::NodeId m_root{nodes::NodeType::Parent, 0};
  std::vector<std::uint64_t> m_buffer;
  /// (parent, child position) of the current descent.
  std::vector<std::pair<nodes::NodeId, std::size_t>> m_path;
};

} // namespace bvh
