// The two forms of a mesh hierarchy: the node store made from the compact
// form on first use, and the compact form laid out from a given store.
#include "geometry/MeshBVH.h"

#include <utility>

#include "interface/Logging.h"

namespace bvh {

// Adopts a compact tree as given and leaves the node store for later: the objects wait in
// m_objects until store() first calls makeStore().
MeshBVH::MeshBVH(std::vector<nodes::Object<3>> objects, FlatTree flat)
    : m_flat(std::move(flat)), m_objects(std::move(objects)), m_has_store(false) {
  // makeStore() reads node 0, which an empty tree lacks, so the default store is marked as ready.
  if (m_flat.nodes.empty()) {
    m_has_store = true;
    return;
  }
  // Index 0 is right before the store exists, because makeStore() meets the root first and numbers
  // parents and leaves separately from 0.
  m_root = nodes::NodeId{m_flat.nodes[0].leaf ? nodes::NodeType::Leaf : nodes::NodeType::Parent, 0};
  // Runs parallel to m_flat.items: that holds positions in the object list, this the index each
  // object carries.
  m_items.resize(m_flat.items.size());
  for (std::size_t s = 0; s < m_items.size(); ++s)
    m_items[s] = static_cast<std::uint32_t>(m_objects[m_flat.items[s]].index);
}

MeshBVH::MeshBVH(nodes::NodeStore<3> store, nodes::NodeId root)
    : m_root(root), m_store(std::move(store)) {
  flatten();
}

// Calling store() may build the source's store under its lock. m_objects stays empty here, as
// makeStore() moves the objects into the store.
MeshBVH::MeshBVH(const MeshBVH& other)
    : m_flat(other.m_flat), m_items(other.m_items), m_root(other.m_root), m_has_store(true) {
  // The copy gets the store made, so that it shares no state with the source.
  m_store = other.store();
}

MeshBVH& MeshBVH::operator=(const MeshBVH& other) {
  if (this != &other) {
    // The copy is completed before anything here changes, so a copy that throws leaves this tree
    // as it was.
    MeshBVH copy(other);
    *this = std::move(copy);
  }
  return *this;
}

// The mutex is neither moved nor locked, so no other thread may be using the source meanwhile.
MeshBVH::MeshBVH(MeshBVH&& other) noexcept
    : m_flat(std::move(other.m_flat)), m_items(std::move(other.m_items)), m_root(other.m_root),
      m_objects(std::move(other.m_objects)), m_store(std::move(other.m_store)),
      m_has_store(other.m_has_store.load()) {
  // With the flag set, a later store() on the source does not run makeStore() on nodes that have
  // been moved away.
  other.m_root = nodes::NodeId{nodes::NodeType::Parent, 0};
  other.m_has_store = true;
}

MeshBVH& MeshBVH::operator=(MeshBVH&& other) noexcept {
  if (this != &other) {
    m_flat = std::move(other.m_flat);
    m_items = std::move(other.m_items);
    m_root = other.m_root;
    m_objects = std::move(other.m_objects);
    m_store = std::move(other.m_store);
    m_has_store = other.m_has_store.load();
    other.m_root = nodes::NodeId{nodes::NodeType::Parent, 0};
    other.m_has_store = true;
  }
  return *this;
}

// Double-checked locking: the acquire load pairs with the release store below, so a thread that
// sees the flag set also sees the finished m_store.
const nodes::NodeStore<3>& MeshBVH::store() const {
  if (!m_has_store.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> lock(m_store_mutex);
    // Another thread may have built the store while this one waited; a second makeStore() would
    // find m_objects already emptied.
    if (!m_has_store.load(std::memory_order_relaxed)) {
      makeStore();
      m_has_store.store(true, std::memory_order_release);
    }
  }
  return m_store;
}

// Needs at least one node and, as called from store(), the mutex held.
void MeshBVH::makeStore() const {
  // Breadth-first from the root: parents and leaves each numbered in the
  // order they are met.
  std::vector<std::uint32_t> queue{0};
  // queue, ids and first_child run in parallel: entry q describes the compact node queue[q].
  std::vector<nodes::NodeId> ids;
  std::size_t parents = 0, leaves = 0;
  auto idOf = [&](const FlatNode& f) {
    return f.leaf ? nodes::NodeId{nodes::NodeType::Leaf, leaves++}
                  : nodes::NodeId{nodes::NodeType::Parent, parents++};
  };
  ids.push_back(idOf(m_flat.nodes[0]));
  std::vector<std::size_t> first_child(1, 0);
  for (std::size_t q = 0; q < queue.size(); ++q) {
    const FlatNode& f = m_flat.nodes[queue[q]];
    if (f.leaf) continue;
    // Children are appended together, so their ids fill one run from here. For a root whose
    // children are leaf, parent, leaf, ids becomes Parent 0, Leaf 0, Parent 1, Leaf 1 and
    // first_child[0] is 1.
    first_child[q] = queue.size();
    for (std::uint32_t c = f.first; c < f.first + f.count; ++c) {
      queue.push_back(c);
      ids.push_back(idOf(m_flat.nodes[c]));
      first_child.push_back(0);
    }
  }

  StoreType store;
  store.m_parent_nodes.resize(parents);
  store.m_leaf_nodes.resize(leaves);
  std::int64_t const total = static_cast<std::int64_t>(queue.size());
#pragma omp parallel for schedule(static) if (total > 4096)
  // Each id occurs once and both arrays already have their final size, so iterations write to
  // separate nodes without locking.
  for (std::int64_t q = 0; q < total; ++q) {
    const FlatNode& f = m_flat.nodes[queue[q]];
    const interval::Interval<3> box(Eigen::Vector3d(f.lo[0], f.lo[1], f.lo[2]),
                                    Eigen::Vector3d(f.hi[0], f.hi[1], f.hi[2]));
    if (f.leaf) {
      auto& leaf = store.m_leaf_nodes[ids[q].index];
      leaf.m_interval = box;
      leaf.m_objects.assign(m_flat.items.begin() + f.first,
                            m_flat.items.begin() + f.first + f.count);
    } else {
      auto& parent = store.m_parent_nodes[ids[q].index];
      parent.m_interval = box;
      parent.m_children.assign(ids.begin() + first_child[q],
                               ids.begin() + first_child[q] + f.count);
    }
  }
  // Left until the nodes are filled, because it empties m_objects.
  store.m_objects = std::move(m_objects);
  m_objects = {};
  m_store = std::move(store);
}

void MeshBVH::flatten() {
  const auto& s = m_store;
  if (s.empty()) return;
  std::size_t const node_count = s.parentCount() + s.leafCount();
  // Slots, item positions and ranks are stored in 32 bits.
  ZCHECK_F(node_count < (std::size_t(1) << 32) && s.objectCount() < (std::size_t(1) << 32),
           "hierarchy too large for its compact form: %zu nodes", node_count);

  // Breadth-first ranks of each leaf's first object.
  std::vector<std::uint32_t> leaf_rank(s.leafCount(), 0);
  {
    // Ranks count objects level by level, while the items below are laid out depth-first, so the
    // two orders can differ.
    std::uint32_t rank = 0;
    std::vector<nodes::NodeId> level{m_root}, next;
    while (!level.empty()) {
      for (nodes::NodeId id : level) {
        if (id.type == nodes::NodeType::Leaf) {
          leaf_rank[id.index] = rank;
          rank += static_cast<std::uint32_t>(s.getLeafNode(id).m_objects.size());
        } else {
          const auto& children = s.getParentNode(id).m_children;
          next.insert(next.end(), children.begin(), children.end());
        }
      }
      level.swap(next);
      next.clear();
    }
  }

  // Depth-first, each node's children in consecutive slots.
  m_flat = FlatTree();
  m_flat.nodes.assign(1, FlatNode{});
  m_flat.items.reserve(s.objectCount());
  m_flat.ranks.reserve(s.objectCount());
  m_items.clear();
  m_items.reserve(s.objectCount());
  // Pairs each node with the slot its parent reserved for it.
  std::vector<std::pair<nodes::NodeId, std::uint32_t>> stack{{m_root, 0}};
  while (!stack.empty()) {
    const auto [id, slot] = stack.back();
    stack.pop_back();
    const auto& node = s.getNode(id);
    FlatNode flat;
    for (int a = 0; a < 3; ++a) {
      flat.lo[a] = node.m_interval.bounds()(a, 0);
      flat.hi[a] = node.m_interval.bounds()(a, 1);
    }
    if (id.type == nodes::NodeType::Leaf) {
      const auto& objects = s.getLeafNode(id).m_objects;
      flat.leaf = true;
      flat.first = static_cast<std::uint32_t>(m_flat.items.size());
      flat.count = static_cast<std::uint32_t>(objects.size());
      // If the root has a parent A over a leaf of 2 objects, then a leaf B of 3, B gets ranks 0 to
      // 2 and A's leaf 3 and 4, though A's leaf comes first in items.
      std::uint32_t rank = leaf_rank[id.index];
      for (std::uint64_t k : objects) {
        m_flat.items.push_back(static_cast<std::uint32_t>(k));
        m_items.push_back(static_cast<std::uint32_t>(s.getObject(k).index));
        m_flat.ranks.push_back(rank++);
      }
    } else {
      const auto& children = s.getParentNode(id).m_children;
      ZCHECK(!children.empty());
      flat.first = static_cast<std::uint32_t>(m_flat.nodes.size());
      flat.count = static_cast<std::uint32_t>(children.size());
      // May reallocate the nodes, which is why the current one is built in a local and written to
      // its slot at the end.
      m_flat.nodes.resize(m_flat.nodes.size() + children.size());
      // Pushed in reverse so that the first child is popped first and items follow child order.
      for (std::size_t c = children.size(); c-- > 0;)
        stack.emplace_back(children[c], flat.first + static_cast<std::uint32_t>(c));
    }
    m_flat.nodes[slot] = flat;
  }
}

// Builds the store first if it has not been made yet.
void write3DPLY(const MeshBVH& tree, const std::string& path) { write3DPLY(tree.store(), path); }

} // namespace bvh
