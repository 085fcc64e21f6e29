// Hierarchy nodes and their store: text forms, lookups and their fatal
// checks, box correction, the node-id iterator and per-node maps.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "FatalText.h"
#include "geometry/BVHNodes.h"
#include "utils/FatalError.h"

namespace {

using namespace bvh::nodes;
using Box = interval::Interval<3>;
using Eigen::Vector3d;

// Tests the node store by itself, without a builder: how ids are given out, how bad ids are
// refused and how boxes are brought up to date. SmallStore sets up one parent over one leaf with
// two objects but leaves the boxes uncorrected, so a test that needs them calls correct_intervals
// first. The iterator and the per-node map need no store and work from a pair of counts, parents
// before leaves.
Box box(Vector3d lo, Vector3d hi) { return Box(lo, hi); }

template <typename T>
std::string text(T const& value) {
  std::ostringstream os;
  os << value;
  return os.str();
}

TEST(BVHNodesTest, TextForms) {
  EXPECT_EQ(text(NodeType::Leaf), "NodeType::Leaf");
  EXPECT_EQ(text(NodeType::Parent), "NodeType::Parent");
  EXPECT_EQ(text(NodeId{NodeType::Leaf, 4}), "NodeId(NodeType::Leaf, 4)");
  EXPECT_EQ(text(NodeId{NodeType::Parent, 0}), "NodeId(NodeType::Parent, 0)");
  // Code 2 lies just past Parent and must abort instead of being printed as some text.
  EXPECT_EQ(fatalText([] { text(static_cast<NodeType>(2)); }), "ABORT: Node type not found");
  EXPECT_EQ(static_cast<int>(NodeType::Leaf), 0);
  EXPECT_EQ(static_cast<int>(NodeType::Parent), 1);
}

// A store with two objects, one leaf holding both and a parent over it.
class SmallStore : public ::testing::Test {
protected:
  // The order matters: the leaf names its objects by the ids 0 and 1 that the two insertions give
  // out, and the parent needs the id returned for the leaf. insertNode does not compute the leaf's
  // box from its objects, so that box stays empty.
  void SetUp() override {
    store.insertObject(Object<3>(box({0, 0, 0}, {1, 1, 1}), 10));
    store.insertObject(Object<3>(box({2, -1, 0}, {3, 0, 5}), 11));
    LeafNode<3> leaf;
    leaf.m_objects = {0, 1};
    leaf_id = store.insertNode(leaf);
    ParentNode<3> parent;
    parent.m_children = {leaf_id};
    parent_id = store.insertNode(parent);
  }

  NodeStore<3> store;
  NodeId leaf_id, parent_id;
};

TEST_F(SmallStore, InsertionGivesIdsByTypeAndCount) {
  EXPECT_EQ(leaf_id, (NodeId{NodeType::Leaf, 0}));
  EXPECT_EQ(parent_id, (NodeId{NodeType::Parent, 0}));
  EXPECT_EQ(store.nodeRange(), std::make_pair(std::size_t(1), std::size_t(1)));
  EXPECT_EQ(store.getNode(leaf_id).type(), NodeType::Leaf);
  EXPECT_EQ(store.getNode(parent_id).type(), NodeType::Parent);
  EXPECT_EQ(store.getObject(1).index, 11u);
  // Ids count up separately for each type, so this is Leaf 1 although it is the third node stored.
  EXPECT_EQ(store.insertNode(LeafNode<3>()), (NodeId{NodeType::Leaf, 1}));
}

TEST_F(SmallStore, LookupFailuresAreFatalWithTheirTexts) {
  struct Case {
    const char* what;
    std::function<void()> call;
    std::string expected;
  };
  // The const reference selects the const lookups. The correction cases change the store and
  // therefore call it directly.
  const NodeStore<3>& s = store;
  // The cases run in order on one store, and the last one adds Parent 1. The case that expects
  // parent index 1 to be missing has to come before it.
  const Case cases[] = {
      {"leaf index",
       [&] {
         s.getLeafNode({NodeType::Leaf, 7});
       },
       "CHECK FAILED:  id.index < m_leaf_nodes.size()  bad leaf id: 7"},
      {"parent index",
       [&] {
         s.getParentNode({NodeType::Parent, 3});
       },
       "CHECK FAILED:  id.index < m_parent_nodes.size()  bad parent id: 3"},
      {"node by parent index",
       [&] {
         s.getNode({NodeType::Parent, 1});
       },
       "CHECK FAILED:  id.index < m_parent_nodes.size()  bad parent id: 1"},
      {"object index", [&] { s.getObject(2); },
       "CHECK FAILED:  id < m_objects.size()  Bad object id: 2"},
      {"leaf of a parent id", [&] { s.getLeafNode(parent_id); },
       "CHECK FAILED:  id.type == NodeType::Leaf  Invalid id passed to getLeafNode"},
      {"parent of a leaf id", [&] { s.getParentNode(leaf_id); },
       "CHECK FAILED:  id.type == NodeType::Parent  Invalid id passed to getParentNode"},
      {"unknown type",
       [&] {
         s.getNode({static_cast<NodeType>(5), 0});
       },
       "ABORT: Node type not found"},
      {"correct unknown type",
       [&] {
         store.correct_intervals({static_cast<NodeType>(5), 0}, false);
       },
       "ABORT: Node type not found"},
      {"correct childless parent",
       [&] {
         store.insertNode(ParentNode<3>());
         store.correct_intervals({NodeType::Parent, 1}, false);
       },
       "CHECK FAILED:  !node.m_children.empty()  "},
  };
  for (const auto& c : cases) EXPECT_EQ(fatalText(c.call), c.expected) << c.what;
}

TEST_F(SmallStore, CorrectionUnitesObjectAndChildBoxes) {
  // Each axis takes the smaller lower end and the larger upper end: y runs from -1 of the second
  // object to 1 of the first, and z from 0 to 5.
  const Box expected = box({0, -1, 0}, {3, 1, 5});
  store.correct_intervals(parent_id, false);
  // Only the parent was recomputed, from its still-empty leaf.
  EXPECT_EQ(store.getNode(leaf_id).m_interval.bounds(), Box().bounds());

  store.correct_intervals(parent_id, true);
  EXPECT_EQ(store.getNode(leaf_id).m_interval.bounds(), expected.bounds());
  EXPECT_EQ(store.getNode(parent_id).m_interval.bounds(), expected.bounds());

  // A nested chain parent -> parent -> leaf is corrected bottom-up.
  ParentNode<3> top;
  top.m_children = {parent_id};
  const NodeId top_id = store.insertNode(top);
  // Changing an object does not touch the nodes above it. The new lower end -4 reaches the top
  // only if the leaf is corrected first, then its parent, then the top.
  store.getObject(0).interval = box({-4, 0, 0}, {1, 1, 1});
  store.correct_intervals(top_id, true);
  EXPECT_EQ(store.getNode(top_id).m_interval.bounds(), box({-4, -1, 0}, {3, 1, 5}).bounds());
}

TEST_F(SmallStore, CopiesAreIndependent) {
  store.correct_intervals(parent_id, true);
  NodeStore<3> copy(store);
  // The changes come after the copy was made, so a list shared by both stores would show them in
  // the copy as well.
  store.getLeafNode(leaf_id).m_objects.push_back(0);
  store.getParentNode(parent_id).m_children.clear();
  EXPECT_EQ(copy.getLeafNode(leaf_id).m_objects, (std::vector<std::uint64_t>{0, 1}));
  EXPECT_EQ(copy.getParentNode(parent_id).m_children, std::vector<NodeId>{leaf_id});
  EXPECT_EQ(copy.getNode(parent_id).m_interval.bounds(), box({0, -1, 0}, {3, 1, 5}).bounds());
}

TEST(BVHNodesTest, IteratorRunsOverParentsThenLeaves) {
  struct Case {
    std::size_t parents, leaves;
    std::vector<NodeId> expected;
  };
  // The step from the last parent to leaf 0 is the delicate one. Without parents the range must
  // start at leaf 0 directly, and without any nodes its begin must equal its end.
  const Case cases[] = {
      {2,
       3,
       {{NodeType::Parent, 0},
        {NodeType::Parent, 1},
        {NodeType::Leaf, 0},
        {NodeType::Leaf, 1},
        {NodeType::Leaf, 2}}},
      {0, 1, {{NodeType::Leaf, 0}}},
      {0, 0, {}},
  };
  for (const auto& c : cases) {
    std::vector<NodeId> seen;
    for (NodeId id : NodeIdRange({c.parents, c.leaves})) seen.push_back(id);
    EXPECT_EQ(seen, c.expected) << c.parents << " parents, " << c.leaves << " leaves";
  }
}

TEST(BVHNodesTest, AdvancingPastTheEndLogsAndStays) {
  const NodeIdIterator end = NodeIdIterator::end({1, 2});
  NodeIdIterator it = end;
  // The capture encloses just the increment, so the text found must come from it.
  testing::internal::CaptureStderr();
  ++it;
  std::string const err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("++Prefix called on NodeIdIterator after last"), std::string::npos) << err;
  EXPECT_EQ(it, end);
}

TEST(BVHNodesTest, NodeMapKeepsParentAndLeafValuesApart) {
  // The counts are two parents and one leaf, all starting at -1. Parent 0 is never written and
  // must keep that value.
  NodeMap<int> map({2, 1}, -1);
  map[{NodeType::Parent, 1}] = 5;
  map[{NodeType::Leaf, 0}] = 7;
  EXPECT_EQ(map.m_parent_values, (std::vector<int>{-1, 5}));
  EXPECT_EQ(map.m_leaf_values, (std::vector<int>{7}));
  EXPECT_EQ(fatalText([&] {
              // With one leaf, index 0 is the last valid one. Merely naming the entry is enough to
              // trigger the check.
              map[{NodeType::Leaf, 1}];
            }),
            "CHECK FAILED:  id.index < m_leaf_values.size()  bad leaf id: 1");
}

} // namespace
