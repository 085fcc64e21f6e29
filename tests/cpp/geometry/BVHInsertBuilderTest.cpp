// The insertion builder: the shapes of small trees worked out by hand, the
// choice of child by surface-area growth, and the structural invariants of
// trees over random boxes.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "geometry/BVHInsertBuilder.h"
#include "utils/FatalError.h"

namespace {

using namespace bvh::nodes;
using Box = interval::Interval<3>;
using Eigen::Vector3d;

// Grows trees one object at a time and checks their exact shape for a few boxes and their
// structural rules for thousands. build puts the boxes in by input order, so an object's id in the
// store is its input position, while its index is that position plus 1000. expectSoundTree then
// walks a tree from its root and compares it with the input boxes. The hand-worked shapes rest on
// the default limit of three objects per leaf, where the fourth object splits the root leaf.
Box box(Vector3d lo, Vector3d hi) { return Box(lo, hi); }
Box unitBoxAt(double x, double y, double z) { return box({x, y, z}, {x + 1, y + 1, z + 1}); }

// Lower corners lie between 0 and extent and sides between 0 and 3, so a box can reach up to 3
// beyond extent.
std::vector<Box> randomBoxes(std::size_t n, unsigned seed, double extent = 100.0) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> pos(0.0, extent), size(0.0, 3.0);
  std::vector<Box> boxes;
  boxes.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    // C++ leaves the order of these three draws open, so no expected value may rest on the
    // coordinates that a given seed produces.
    Vector3d lo(pos(rng), pos(rng), pos(rng));
    Vector3d d(size(rng), size(rng), size(rng));
    boxes.push_back(box(lo, lo + d));
  }
  return boxes;
}

template <int N>
bvh::InsertBuilder<N> build(const std::vector<interval::Interval<N>>& boxes, std::size_t max = 3) {
  bvh::InsertBuilder<N> builder(max);
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    // Id and index differ on purpose of the checks: a lookup that returned the id in place of the
    // index would give i and not 1000 + i.
    const Object<N> object(boxes[i], 1000 + i);
    if (i == 0)
      builder.insertFirstObject(object);
    else
      builder.insertObject(object);
  }
  return builder;
}

// These are ids for getObject, not the index values that the objects carry.
std::vector<std::uint64_t> leafObjects(const NodeStore<3>& store, NodeId id) {
  return store.getLeafNode(id).m_objects;
}

TEST(BVHInsertBuilderTest, OneObjectIsASingleLeaf) {
  const auto builder = build<3>({unitBoxAt(1, 2, 3)});
  EXPECT_EQ(builder.root(), (NodeId{NodeType::Leaf, 0}));
  // The leaf stores id 0, and the object found under that id carries the index 1000 set by build.
  EXPECT_EQ(leafObjects(builder.store(), builder.root()), std::vector<std::uint64_t>{0});
  EXPECT_EQ(builder.store().getObject(0).index, 1000u);
  EXPECT_EQ(builder.store().getNode(builder.root()).m_interval.bounds(),
            unitBoxAt(1, 2, 3).bounds());
}

TEST(BVHInsertBuilderTest, FourthObjectSplitsTheRootLeaf) {
  const std::vector<Box> boxes = {unitBoxAt(0, 0, 0), unitBoxAt(5, 0, 0), unitBoxAt(0, 7, 0),
                                  box({-1, -2, -3}, {0, 0, 0})};
  // Three objects just fill the root leaf, so the tree is still a single leaf before the fourth
  // arrives.
  auto builder = build<3>({boxes[0], boxes[1], boxes[2]});
  EXPECT_EQ(builder.root(), (NodeId{NodeType::Leaf, 0}));
  EXPECT_EQ(leafObjects(builder.store(), builder.root()), (std::vector<std::uint64_t>{0, 1, 2}));

  // insertObject returns the root as it is after the insertion. Here it changes from a leaf to a
  // parent, so a root id kept from before would now name only a part of the tree.
  const NodeId root = builder.insertObject(Object<3>(boxes[3], 3));
  EXPECT_EQ(root, (NodeId{NodeType::Parent, 0}));
  EXPECT_EQ(builder.root(), root);
  std::ostringstream os;
  os << root;
  EXPECT_EQ(os.str(), "NodeId(NodeType::Parent, 0)");

  const auto& store = builder.store();
  const auto& children = store.getParentNode(root).m_children;
  ASSERT_EQ(children.size(), 4u);
  std::vector<std::uint64_t> order;
  for (NodeId child : children) {
    const auto objects = leafObjects(store, child);
    ASSERT_EQ(objects.size(), 1u);
    order.push_back(objects[0]);
    EXPECT_EQ(store.getNode(child).m_interval.bounds(), boxes[objects[0]].bounds());
  }
  // Objects 1, 2 and 3 move to new leaves, and object 0 stays behind in the old one.
  EXPECT_EQ(order, (std::vector<std::uint64_t>{1, 2, 3, 0}));
  // The split leaf keeps its id and comes last.
  EXPECT_EQ(children.back(), (NodeId{NodeType::Leaf, 0}));
  // The lower corner comes from the fourth box alone. The upper one is 5 + 1 in x from object 1, 7
  // + 1 in y from object 2, and 1 in z.
  EXPECT_EQ(store.getNode(root).m_interval.bounds(), box({-1, -2, -3}, {6, 8, 1}).bounds());
}

// Root after four objects: leaves [1], [2], [3], [0] in that order. The fifth
// object goes into the child whose surface area grows least.
TEST(BVHInsertBuilderTest, DescentPicksTheLeastGrowthEarliestOnTies) {
  struct Case {
    const char* what;
    std::vector<Box> first_four;
    Box fifth;
    std::uint64_t receiving_object; // the object already in the chosen leaf
  };
  // Growth is the surface of the united box less that of the child. In the tie, the box from 12 to
  // 13 stretches either neighbour to length 3, so the surface goes from 6 to 14 both times. In the
  // third case object 0 grows to length 2.5, from 6 to 12, while object 1 would grow to length
  // 9.5, from 6 to 40.
  const Case cases[] = {
      // Inside the box of object 2: zero growth beats every positive growth.
      {"inside a child",
       {unitBoxAt(0, 0, 0), unitBoxAt(10, 0, 0), box({20, 0, 0}, {24, 4, 4}), unitBoxAt(30, 0, 0)},
       box({21, 1, 1}, {22, 2, 2}),
       2},
      // Equidistant from objects 1 and 3 (growth equal): 1 is listed first.
      {"tie between children",
       {unitBoxAt(0, 0, 0), unitBoxAt(10, 0, 0), unitBoxAt(50, 50, 50), unitBoxAt(14, 0, 0)},
       unitBoxAt(12, 0, 0),
       1},
      // Nearer to object 0 (listed last) than to the others.
      {"closest listed last",
       {unitBoxAt(0, 0, 0), unitBoxAt(10, 0, 0), unitBoxAt(20, 0, 0), unitBoxAt(30, 0, 0)},
       unitBoxAt(1.5, 0, 0),
       0},
      // Inside every box: all growths are zero, the first child wins.
      {"all zero",
       {box({0, 0, 0}, {9, 9, 9}), box({0, 0, 0}, {9, 9, 9}), box({0, 0, 0}, {9, 9, 9}),
        box({0, 0, 0}, {9, 9, 9})},
       unitBoxAt(1, 1, 1),
       1},
  };
  for (const auto& c : cases) {
    auto builder = build<3>(c.first_four);
    builder.insertObject(Object<3>(c.fifth, 4));
    const auto& store = builder.store();
    ASSERT_EQ(builder.root(), (NodeId{NodeType::Parent, 0})) << c.what;
    // The checks in the loop run only for a leaf with two objects, so without this count a tree
    // with no such leaf would pass unnoticed.
    int receivers = 0;
    for (NodeId child : store.getParentNode(builder.root()).m_children) {
      const auto objects = leafObjects(store, child);
      if (objects.size() == 2) {
        ++receivers;
        EXPECT_EQ(objects, (std::vector<std::uint64_t>{c.receiving_object, 4})) << c.what;
        // No correction is requested here, so the insertion itself must have widened the box of
        // the receiving leaf.
        EXPECT_EQ(store.getNode(child).m_interval.bounds(),
                  c.first_four[c.receiving_object].unite(c.fifth).bounds())
            << c.what;
      }
    }
    EXPECT_EQ(receivers, 1) << c.what;
  }
}

TEST(BVHInsertBuilderTest, NaNBoxesStillLandInALeaf) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  auto boxes = randomBoxes(50, 3);
  // Comparisons with NaN are false, so a search for the smallest growth may find no winner by
  // comparing alone. The object must still be stored, which makes 51 entries over all leaves.
  boxes.push_back(box({nan, 0, 0}, {nan, 1, 1}));
  const auto builder = build<3>(boxes);
  std::size_t held = 0;
  for (const auto& leaf : builder.store().m_leaf_nodes) held += leaf.m_objects.size();
  EXPECT_EQ(held, boxes.size());
}

// Every object in exactly one leaf, leaves within the size limit, every node
// box exactly the union of what lies below it, every node reachable once.
template <int N>
void expectSoundTree(const bvh::InsertBuilder<N>& builder,
                     const std::vector<interval::Interval<N>>& boxes, std::size_t max) {
  const auto& store = builder.store();
  std::vector<int> seen_objects(boxes.size(), 0);
  NodeMap<int> reached(store.nodeRange(), 0);
  // The order of the walk does not matter, because each node is compared only with what lies
  // directly below it.
  std::vector<NodeId> stack{builder.root()};
  while (!stack.empty()) {
    const NodeId id = stack.back();
    stack.pop_back();
    // A node listed by two parents is counted twice here and fails the final check.
    ++reached[id];
    const auto& node_box = store.getNode(id).m_interval;
    interval::Interval<N> below;
    if (id.type == NodeType::Leaf) {
      const auto& objects = store.getLeafNode(id).m_objects;
      EXPECT_GE(objects.size(), 1u);
      EXPECT_LE(objects.size(), max);
      for (auto k : objects) {
        ++seen_objects[k];
        below.enclose(boxes[k]);
        EXPECT_EQ(store.getObject(k).index, 1000 + k);
      }
    } else {
      const auto& children = store.getParentNode(id).m_children;
      EXPECT_FALSE(children.empty());
      for (NodeId child : children) {
        const auto& child_box = store.getNode(child).m_interval;
        // The comparison of bounds below would also notice a child that sticks out, but only this
        // check names the child.
        EXPECT_TRUE(node_box.contains(child_box)) << id << " does not contain " << child;
        below.enclose(child_box);
        stack.push_back(child);
      }
    }
    // Equality also catches a box that is larger than its contents. Comparing doubles exactly is
    // sound because a union only picks from existing lower and upper ends and computes no new
    // numbers.
    EXPECT_EQ(node_box.bounds(), below.bounds()) << id;
  }
  for (std::size_t k = 0; k < boxes.size(); ++k) EXPECT_EQ(seen_objects[k], 1) << "object " << k;
  // The range covers every stored node, so one that has dropped out of the tree shows up with a
  // count of 0.
  for (NodeId id : NodeIdRange(store.nodeRange())) EXPECT_EQ(reached[id], 1) << id;
}

TEST(BVHInsertBuilderTest, RandomBoxesGiveASoundTree) {
  struct Case {
    std::size_t count, max;
    unsigned seed;
  };
  // Two objects stay in one leaf and four cause a single split. A limit of 1 forces a split as
  // soon as an object reaches an occupied leaf, and a limit of 8 gives fuller leaves.
  const Case cases[] = {{2, 3, 1}, {4, 3, 2}, {5000, 3, 3}, {3000, 1, 4}, {3000, 8, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE("n = " + std::to_string(c.count) + ", max = " + std::to_string(c.max));
    const auto boxes = randomBoxes(c.count, c.seed);
    expectSoundTree<3>(build<3>(boxes, c.max), boxes, c.max);
  }
}

TEST(BVHInsertBuilderTest, SpatiallyOrderedBoxesGiveASoundTree) {
  // Facets of a mesh usually come in spatial order; this grows deep trees.
  std::vector<Box> boxes;
  // The boxes have length 1 and start 0.5 apart, so each overlaps the next by half.
  for (int i = 0; i < 2000; ++i) boxes.push_back(unitBoxAt(0.5 * i, 0, 0));
  expectSoundTree<3>(build<3>(boxes), boxes, 3);
}

TEST(BVHInsertBuilderTest, TwoDimensionalTreesAreSound) {
  std::mt19937 rng(9);
  std::uniform_real_distribution<double> u(0.0, 10.0);
  std::vector<interval::Interval<2>> boxes;
  for (int i = 0; i < 500; ++i) {
    Eigen::Vector2d lo(u(rng), u(rng));
    boxes.emplace_back(lo, lo + Eigen::Vector2d(0.3, 0.2));
  }
  expectSoundTree<2>(build<2>(boxes), boxes, 3);
}

TEST(BVHInsertBuilderTest, ViewsCopiesAndReleasedTreesAgree) {
  const auto boxes = randomBoxes(200, 6);
  auto builder = build<3>(boxes);
  const auto view = builder.bvh();
  // The view shares the builder's store instead of copying it, so it must not be used after
  // release has emptied that store.
  EXPECT_EQ(&view.store(), &builder.store());
  EXPECT_EQ(view.root(), builder.root());

  // The copy, the root and the counts must be taken before release. The copy owns its nodes and so
  // stays usable once the builder has given its own away.
  const bvh::BVH<3> copy(view);
  const NodeId root = builder.root();
  const auto parents = builder.store().parentCount();
  const auto leaves = builder.store().leafCount();
  const bvh::BVH<3> released = builder.release();
  for (const auto* tree : {&copy, &released}) {
    EXPECT_EQ(tree->root(), root);
    EXPECT_EQ(tree->parentCount(), parents);
    EXPECT_EQ(tree->leafCount(), leaves);
    EXPECT_EQ(tree->store().getNode(root).m_interval.bounds(),
              interval::uniteDerivedIntervals(boxes, [](const Box& b) { return b; }).bounds());
  }
  // The builder starts afresh.
  EXPECT_TRUE(builder.store().empty());
  // insertObject also accepts the very first object, and leaf ids start again from 0.
  EXPECT_EQ(builder.insertObject(Object<3>(boxes[0], 0)), (NodeId{NodeType::Leaf, 0}));
}

TEST(BVHInsertBuilderTest, MisuseIsFatal) {
  // Returns a fixed text when nothing is thrown, so a check that does not fire appears as a failed
  // comparison. The expected texts contain the checked condition itself and change whenever that
  // condition is reworded.
  const auto texts = [](const std::function<void()>& f) -> std::string {
    try {
      f();
    } catch (Zantic::FatalError const& e) {
      return e.what();
    }
    return "no FatalError";
  };
  auto builder = build<3>(randomBoxes(4, 7));
  EXPECT_EQ(texts([&] { builder.insertObjectNode(9, builder.root()); }),
            "CHECK FAILED:  id < m_objects.size()  Bad object id: 9");
  // Object 0 exists, so the call gets past the id check and reaches the unknown node type.
  EXPECT_EQ(texts([&] {
              builder.insertObjectNode(0, {static_cast<NodeType>(3), 0});
            }),
            "ABORT: Node type not found");
  EXPECT_EQ(texts([&] { builder.insertFirstObject(Object<3>(unitBoxAt(0, 0, 0), 0)); }),
            "CHECK FAILED:  m_store.empty() && m_store.objectCount() == 0  "
            "insertFirstObject called on a builder that already holds objects");
  EXPECT_EQ(texts([] { bvh::InsertBuilder<3> none(0); }),
            "CHECK FAILED:  max_objects_per_leaf > 0  a leaf must be able to hold an object");
}

} // namespace
