// The nodes of a bounding-volume hierarchy and the store that holds them.
//
// Nodes live in two contiguous lists (parents, leaves) next to the list of
// inserted objects, and refer to each other only by (type, index) ids, never by
// pointers: a store copies member by member and a traversal walks flat arrays.
// Everything here is a template over the dimension N (3 in use, 2 for the
// debug writer).
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <iterator>
#include <type_traits>
#include <utility>
#include <vector>

#include "geometry/Interval.h"
#include "interface/Logging.h"

namespace bvh {
namespace nodes {

enum class NodeType : std::int32_t { Leaf = 0, Parent = 1 };

/// "NodeType::Leaf", "NodeType::Parent"; any other value is fatal.
std::ostream& operator<<(std::ostream& os, NodeType type);

struct NodeId {
  NodeType type = NodeType::Parent;
  std::uint64_t index = 0;

  friend bool operator==(NodeId a, NodeId b) { return a.type == b.type && a.index == b.index; }
  friend bool operator!=(NodeId a, NodeId b) { return !(a == b); }
};

/// "NodeId(NodeType::Leaf, 4)".
std::ostream& operator<<(std::ostream& os, NodeId id);

template <int N>
class AbstractNode {
public:
  virtual ~AbstractNode() = default;
  virtual NodeType type() const = 0;

  /// Union of the boxes below this node (of its objects for a leaf).
  interval::Interval<N> m_interval;

protected:
  AbstractNode() = default;
  /// Spelled out so that the derived nodes stay nothrow-movable and vectors of
  /// them move rather than copy when they grow.
  AbstractNode(const AbstractNode&) = default;
  AbstractNode(AbstractNode&&) noexcept = default;
  AbstractNode& operator=(const AbstractNode&) = default;
  AbstractNode& operator=(AbstractNode&&) noexcept = default;
};

template <int N>
class ParentNode : public AbstractNode<N> {
public:
  NodeType type() const override { return NodeType::Parent; }

  /// Leaves and parents mixed, in insertion order.
  std::vector<NodeId> m_children;
};

template <int N>
class LeafNode : public AbstractNode<N> {
public:
  NodeType type() const override { return NodeType::Leaf; }

  /// Indices into the store's objects.
  std::vector<std::uint64_t> m_objects;
};

/// One inserted item: its box and the index of what it stands for (a facet
/// index for a mesh).
template <int N>
struct Object {
  Object() = default;
  Object(const interval::Interval<N>& box, std::uint64_t item) : interval(box), index(item) {}

  interval::Interval<N> interval;
  std::uint64_t index = 0;
};

template <int N>
class NodeStore {
public:
  using Interval = interval::Interval<N>;
  using Leaf = LeafNode<N>;
  using Parent = ParentNode<N>;

  std::size_t leafCount() const { return m_leaf_nodes.size(); }
  std::size_t parentCount() const { return m_parent_nodes.size(); }
  /// (parent count, leaf count)
  std::pair<std::size_t, std::size_t> nodeRange() const { return {parentCount(), leafCount()}; }
  bool empty() const { return m_leaf_nodes.empty() && m_parent_nodes.empty(); }

  const AbstractNode<N>& getNode(NodeId id) const {
    switch (id.type) {
    case NodeType::Leaf: return getLeafNode(id);
    case NodeType::Parent: return getParentNode(id);
    }
    Zantic::abort("Node type not found");
  }
  AbstractNode<N>& getNode(NodeId id) {
    return const_cast<AbstractNode<N>&>(std::as_const(*this).getNode(id));
  }

  const Leaf& getLeafNode(NodeId id) const {
    ZCHECK_F(id.type == NodeType::Leaf, "Invalid id passed to getLeafNode");
    ZCHECK_F(id.index < m_leaf_nodes.size(), "bad leaf id: %zu",
             static_cast<std::size_t>(id.index));
    return m_leaf_nodes[id.index];
  }
  Leaf& getLeafNode(NodeId id) { return const_cast<Leaf&>(std::as_const(*this).getLeafNode(id)); }

  const Parent& getParentNode(NodeId id) const {
    ZCHECK_F(id.type == NodeType::Parent, "Invalid id passed to getParentNode");
    ZCHECK_F(id.index < m_parent_nodes.size(), "bad parent id: %zu",
             static_cast<std::size_t>(id.index));
    return m_parent_nodes[id.index];
  }
  Parent& getParentNode(NodeId id) {
    return const_cast<Parent&>(std::as_const(*this).getParentNode(id));
  }

  const Object<N>& getObject(std::uint64_t id) const {
    ZCHECK_F(id < m_objects.size(), "Bad object id: %zu", static_cast<std::size_t>(id));
    return m_objects[id];
  }
  Object<N>& getObject(std::uint64_t id) {
    return const_cast<Object<N>&>(std::as_const(*this).getObject(id));
  }
  std::size_t objectCount() const { return m_objects.size(); }

  std::uint64_t insertObject(const Object<N>& object) {
    m_objects.push_back(object);
    return m_objects.size() - 1;
  }

  NodeId insertNode(const Leaf& node) { return insertNode(Leaf(node)); }
  NodeId insertNode(Leaf&& node) {
    m_leaf_nodes.push_back(std::move(node));
    return NodeId{NodeType::Leaf, m_leaf_nodes.size() - 1};
  }
  NodeId insertNode(const Parent& node) { return insertNode(Parent(node)); }
  NodeId insertNode(Parent&& node) {
    m_parent_nodes.push_back(std::move(node));
    return NodeId{NodeType::Parent, m_parent_nodes.size() - 1};
  }

  /// Recomputes the node's box from its objects (leaf) or children (parent);
  /// with `recursive`, every box below a parent is recomputed first.
  void correct_intervals(NodeId id, bool recursive) {
    if (!recursive || id.type == NodeType::Leaf) {
      correctOne(id);
      return;
    }
    // Each box depends only on its own subtree, so any children-first order
    // gives the same boxes; done without recursion so that a deep tree cannot
    // exhaust the stack. Leaves are corrected on the way down, parents on the
    // way back in reverse discovery order.
    std::vector<NodeId> parents{id};
    for (std::size_t i = 0; i < parents.size(); ++i) {
      const Parent& node = getParentNode(parents[i]);
      ZCHECK(!node.m_children.empty());
      for (NodeId child : node.m_children) {
        if (child.type == NodeType::Parent)
          parents.push_back(child);
        else
          correctOne(child);
      }
    }
    for (auto it = parents.rbegin(); it != parents.rend(); ++it) correctOne(*it);
  }

  std::vector<Parent> m_parent_nodes;
  std::vector<Leaf> m_leaf_nodes;
  std::vector<Object<N>> m_objects;

private:
  void correctOne(NodeId id) {
    switch (id.type) {
    case NodeType::Leaf: {
      Leaf& leaf = getLeafNode(id);
      leaf.m_interval = interval::uniteDerivedIntervals(
          leaf.m_objects,
          [this](std::uint64_t k) -> const Interval& { return getObject(k).interval; });
      return;
    }
    case NodeType::Parent: {
      Parent& node = getParentNode(id);
      ZCHECK(!node.m_children.empty());
      node.m_interval = interval::uniteDerivedIntervals(
          node.m_children, [this](NodeId c) -> const Interval& { return getNode(c).m_interval; });
      return;
    }
    }
    Zantic::abort("Node type not found");
  }
};

/// One value per node of a store: by parent index and by leaf index.
template <typename T>
class NodeMap {
public:
  NodeMap() = default;
  explicit NodeMap(std::pair<std::size_t, std::size_t> node_range, T const& value = T())
      : m_parent_values(node_range.first, value), m_leaf_values(node_range.second, value) {}

  T& operator[](NodeId id) { return values(id)[id.index]; }
  T const& operator[](NodeId id) const { return const_cast<NodeMap&>(*this).values(id)[id.index]; }

  std::vector<T> m_parent_values;
  std::vector<T> m_leaf_values;

private:
  std::vector<T>& values(NodeId id) {
    switch (id.type) {
    case NodeType::Leaf:
      ZCHECK_F(id.index < m_leaf_values.size(), "bad leaf id: %zu",
               static_cast<std::size_t>(id.index));
      return m_leaf_values;
    case NodeType::Parent:
      ZCHECK_F(id.index < m_parent_values.size(), "bad parent id: %zu",
               static_cast<std::size_t>(id.index));
      return m_parent_values;
    }
    Zantic::abort("Node type not found");
  }
};

/// Runs over every node id of a store: the parents in index order, then the
/// leaves. The end position is (Leaf, leaf count); advancing from there logs
/// an error and stays.
class NodeIdIterator {
public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = NodeId;
  using difference_type = std::ptrdiff_t;
  using pointer = const NodeId*;
  using reference = const NodeId&;

  static NodeIdIterator begin(std::pair<std::size_t, std::size_t> node_range);
  static NodeIdIterator end(std::pair<std::size_t, std::size_t> node_range);

  const NodeId& operator*() const { return m_id; }
  const NodeId* operator->() const { return &m_id; }
  NodeIdIterator& operator++();
  NodeIdIterator operator++(int) {
    NodeIdIterator before = *this;
    ++*this;
    return before;
  }
  friend bool operator==(const NodeIdIterator& a, const NodeIdIterator& b) {
    return a.m_id == b.m_id;
  }
  friend bool operator!=(const NodeIdIterator& a, const NodeIdIterator& b) { return !(a == b); }

private:
  NodeIdIterator(std::pair<std::size_t, std::size_t> node_range, NodeId id)
      : m_parents(node_range.first), m_leaves(node_range.second), m_id(id) {}

  std::size_t m_parents;
  std::size_t m_leaves;
  NodeId m_id;
};

/// Both ends over a store's nodes, for range-for.
struct NodeIdRange {
  explicit NodeIdRange(std::pair<std::size_t, std::size_t> node_range) : m_range(node_range) {}
  NodeIdIterator begin() const { return NodeIdIterator::begin(m_range); }
  NodeIdIterator end() const { return NodeIdIterator::end(m_range); }
  std::pair<std::size_t, std::size_t> m_range;
};

static_assert(std::is_nothrow_move_constructible_v<LeafNode<3>>, "leaves must move on growth");
static_assert(std::is_nothrow_move_constructible_v<ParentNode<3>>, "parents must move on growth");

} // namespace nodes
} // namespace bvh
