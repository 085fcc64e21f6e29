// bvh::MeshBVH: the hierarchy a triangle mesh owns, in two forms of one tree.
// The compact form is what the mesh's own distance and membership searches
// walk: nodes in one array with their boxes inline and the two children of
// a node next to each other, the objects of all leaves in one array, so that
// a search reads a few cache lines per level with a small stack and no
// allocation. The node store (parents, leaves, objects: geometry/BVHNodes.h)
// is what breadth-first traversals with search handlers read; a tree built
// top-down makes it from the compact form on first use.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "geometry/BVH.h"
#include "geometry/BVHNodes.h"

namespace bvh {

/// One node of the compact tree: 64 bytes.
struct alignas(64) FlatNode {
  double lo[3];
  double hi[3];
  // A parent's children are nodes first .. first + count - 1; a leaf's
  // objects are slots first .. first + count - 1.
  std::uint32_t first = 0;
  std::uint32_t count = 0;
  bool leaf = false;
};

/// The compact form of a tree: nodes (node 0 the root, none for an empty
/// tree), and per object slot the object it holds and that object's rank in
/// the order a breadth-first traversal of the tree meets the objects.
struct FlatTree {
  std::vector<FlatNode> nodes;
  std::vector<std::uint32_t> items;
  std::vector<std::uint32_t> ranks;
};

class MeshBVH {
public:
  using StoreType = nodes::NodeStore<3>;

  /// No objects: no nodes, and a root naming none.
  MeshBVH() = default;
  /// A compact tree over the objects (slots name positions in `objects`);
  /// its node store numbers parents and leaves breadth-first from the root.
  MeshBVH(std::vector<nodes::Object<3>> objects, FlatTree flat);
  /// A node store and its root, e.g. from an InsertBuilder.
  MeshBVH(nodes::NodeStore<3> store, nodes::NodeId root);
  template <typename Store>
  explicit MeshBVH(BVH<3, Store> const& tree)
      : MeshBVH(nodes::NodeStore<3>(tree.store()), tree.root()) {}
  MeshBVH(const MeshBVH& other);
  MeshBVH& operator=(const MeshBVH& other);
  MeshBVH(MeshBVH&& other) noexcept;
  MeshBVH& operator=(MeshBVH&& other) noexcept;

  /// The tree as the handlers of geometry/BVH.h see it.
  const StoreType& store() const;
  nodes::NodeId root() const { return m_root; }
  std::size_t parentCount() const { return store().parentCount(); }
  std::size_t leafCount() const { return store().leafCount(); }
  bool empty() const { return m_flat.nodes.empty(); }
  template <typename Handler>
  void breadthFirstTraverse(Handler&& handler) const {
    BVH<3, const StoreType&>(store(), m_root).breadthFirstTraverse(handler);
  }

  /// Compact nodes, node 0 the root.
  const std::vector<FlatNode>& flatNodes() const { return m_flat.nodes; }
  /// The item (facet) of each object slot.
  const std::vector<std::uint32_t>& slotItems() const { return m_items; }
  /// The breadth-first rank of each slot's object: ties between equal
  /// distances go to the object a breadth-first search meets first.
  const std::vector<std::uint32_t>& slotRanks() const { return m_flat.ranks; }

private:
  void makeStore() const;
  void flatten();

  FlatTree m_flat;
  /// Item of each slot (m_flat.items names objects).
  std::vector<std::uint32_t> m_items;
  nodes::NodeId m_root{nodes::NodeType::Parent, 0};
  /// The objects, until the store takes them over.
  mutable std::vector<nodes::Object<3>> m_objects;
  mutable StoreType m_store;
  mutable std::atomic<bool> m_has_store{true};
  mutable std::mutex m_store_mutex;
};

/// The 12 edges of every node box, parents first, then leaves.
void write3DPLY(const MeshBVH& tree, const std::string& path);

} // namespace bvh
