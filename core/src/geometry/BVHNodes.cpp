// Text forms of node types and ids, and the node-id iterator.
#include "geometry/BVHNodes.h"

#include <ostream>

namespace bvh {
namespace nodes {

std::ostream& operator<<(std::ostream& os, NodeType type) {
  switch (type) {
  case NodeType::Leaf: return os << "NodeType::Leaf";
  case NodeType::Parent: return os << "NodeType::Parent";
  }
  Zantic::abort("Node type not found");
}

// Leaf 4 prints as "NodeId(NodeType::Leaf, 4)".
std::ostream& operator<<(std::ostream& os, NodeId id) {
  return os << "NodeId(" << id.type << ", " << id.index << ")";
}

// The pair holds the parent count, then the leaf count. Without parents the walk starts at leaf 0,
// which for an empty store is also the id that end gives.
NodeIdIterator NodeIdIterator::begin(std::pair<std::size_t, std::size_t> node_range) {
  const NodeId first =
      node_range.first > 0 ? NodeId{NodeType::Parent, 0} : NodeId{NodeType::Leaf, 0};
  return NodeIdIterator(node_range, first);
}

NodeIdIterator NodeIdIterator::end(std::pair<std::size_t, std::size_t> node_range) {
  return NodeIdIterator(node_range, NodeId{NodeType::Leaf, node_range.second});
}

NodeIdIterator& NodeIdIterator::operator++() {
  if (m_id.type == NodeType::Parent) {
    // After the last parent comes leaf 0: counts (2, 3) visit parents 0 and 1, then leaves 0 to 2,
    // and stop at leaf index 3, the end id.
    if (++m_id.index >= m_parents) m_id = NodeId{NodeType::Leaf, 0};
  } else if (m_id.index < m_leaves) {
    ++m_id.index;
  } else {
    Zantic::error("++Prefix called on NodeIdIterator after last");
  }
  return *this;
}

} // namespace nodes
} // namespace bvh
