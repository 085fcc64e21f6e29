// Finished hierarchies: breadth-first traversal with search handlers checked
// against brute-force scans, empty trees, and the debug PLY writers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "FatalText.h"
#include "geometry/BVH.h"
#include "geometry/BVHInsertBuilder.h"
#include "utils/FatalError.h"

namespace {

using namespace bvh::nodes;
using Box = interval::Interval<3>;
using Eigen::Vector3d;

// Searches finished trees breadth first, compares the results with scans over all boxes, and
// checks the visiting order and the PLY output. The traversal gives leaves to leafCallback and
// parents to parentCallback, which steers the search by adding to next only the children to visit.
// Results gather in the handler and not in the tree, so a new handler is made for each search. In
// trees from buildTree an object's index is its input position, which a scan can be compared with
// directly; HandBuiltTree places its nodes by hand so that their order is known.
Box box(Vector3d lo, Vector3d hi) { return Box(lo, hi); }

// The generator is taken by reference and moves on, so boxes and queries drawn from it one after
// the other are different.
std::vector<Box> randomBoxes(std::size_t n, std::mt19937& rng, double extent, double max_size) {
  std::uniform_real_distribution<double> pos(0.0, extent), size(0.0, max_size);
  std::vector<Box> boxes;
  for (std::size_t i = 0; i < n; ++i) {
    Vector3d lo(pos(rng), pos(rng), pos(rng));
    boxes.push_back(box(lo, lo + Vector3d(size(rng), size(rng), size(rng))));
  }
  return boxes;
}

template <int N>
bvh::BVH<N> buildTree(const std::vector<interval::Interval<N>>& boxes) {
  bvh::InsertBuilder<N> builder(3);
  // insertObject takes the first object too, so an empty list simply gives an empty tree.
  for (std::size_t i = 0; i < boxes.size(); ++i) builder.insertObject(Object<N>(boxes[i], i));
  // The returned tree owns the nodes and does not depend on the builder, which ends here.
  return builder.release();
}

// Objects whose boxes meet a query box.
class OverlapHandler {
public:
  // The handler keeps a reference to the tree's store, so the tree must outlive it. The query is
  // copied and may be a temporary.
  OverlapHandler(const bvh::BVH<3>& tree, const Box& query)
      : m_store(tree.store()), m_query(query) {}

  // The box of a leaf can meet the query while none of its objects do, so each object is tested
  // again.
  void leafCallback(NodeId id) {
    for (auto k : m_store.getLeafNode(id).m_objects)
      if (m_store.getObject(k).interval.nonEmptyIntersection(m_query))
        found.push_back(m_store.getObject(k).index);
  }
  // A child that misses the query can be dropped with everything below it, because a node's box
  // encloses all that it holds. The root is never tested here, since the traversal starts with it.
  void parentCallback(NodeId id, std::vector<NodeId>& next) {
    for (NodeId child : m_store.getParentNode(id).m_children)
      if (m_store.getNode(child).m_interval.nonEmptyIntersection(m_query)) next.push_back(child);
  }

  // Filled in visiting order, which depends on the shape of the tree, so callers sort it before
  // comparing.
  std::vector<std::uint64_t> found;

private:
  const NodeStore<3>& m_store;
  Box m_query;
};

// The object whose box is nearest to a point; "nothing" is the largest double.
class NearestHandler {
public:
  NearestHandler(const bvh::BVH<3>& tree, const Vector3d& p) : m_store(tree.store()), m_p(p) {}

  void leafCallback(NodeId id) {
    for (auto k : m_store.getLeafNode(id).m_objects) {
      const double d = m_store.getObject(k).interval.distance(m_p);
      // The strict comparison keeps the first of several equally near objects.
      if (d < best) {
        best = d;
        closest = m_store.getObject(k).index;
      }
    }
  }
  // No object can be nearer than the box around it, so a child farther away than the best so far
  // cannot improve the result. Before the first leaf is visited, best is the largest double and
  // drops nothing at a finite distance. A node already queued is still visited when best shrinks
  // later, which costs time but leaves the result the same.
  void parentCallback(NodeId id, std::vector<NodeId>& next) {
    for (NodeId child : m_store.getParentNode(id).m_children)
      if (m_store.getNode(child).m_interval.distance(m_p) <= best) next.push_back(child);
  }

  double best = std::numeric_limits<double>::max();
  // Keeps this value, which is no valid position, if no object is ever accepted.
  std::uint64_t closest = std::numeric_limits<std::uint64_t>::max();

private:
  const NodeStore<3>& m_store;
  Vector3d m_p;
};

// Records every visit; a parent passes on the children `keep` accepts.
struct RecordingHandler {
  // Without a second argument every child is passed on, so the record shows the complete order.
  explicit RecordingHandler(
      const NodeStore<3>& s, std::function<bool(NodeId)> k = [](NodeId) { return true; })
      : store(s), keep(std::move(k)) {}

  const NodeStore<3>& store;
  std::function<bool(NodeId)> keep;
  std::vector<NodeId> visits;

  void leafCallback(NodeId id) { visits.push_back(id); }
  void parentCallback(NodeId id, std::vector<NodeId>& next) {
    visits.push_back(id);
    for (NodeId child : store.getParentNode(id).m_children)
      if (keep(child)) next.push_back(child);
  }
};

TEST(BVHTest, OverlapSearchFindsWhatABruteForceScanFinds) {
  std::mt19937 rng(11);
  const auto boxes = randomBoxes(4000, rng, 100.0, 4.0);
  const auto tree = buildTree<3>(boxes);
  const auto queries = randomBoxes(300, rng, 100.0, 15.0);
  std::size_t total = 0;
  for (const Box& q : queries) {
    std::vector<std::uint64_t> expected;
    for (std::size_t k = 0; k < boxes.size(); ++k)
      if (boxes[k].nonEmptyIntersection(q)) expected.push_back(k);
    OverlapHandler handler(tree, q);
    tree.breadthFirstTraverse(handler);
    // The scan lists positions in ascending order, so sorting makes the two lists comparable. An
    // object reported twice would still fail.
    std::sort(handler.found.begin(), handler.found.end());
    ASSERT_EQ(handler.found, expected);
    total += expected.size();
  }
  EXPECT_GT(total, 500u); // the queries are not all empty
}

TEST(BVHTest, TouchingBoxesCountAsOverlapping) {
  // Five boxes are more than one leaf can hold, so the touching boxes must pass the test in
  // parentCallback as well as the one in leafCallback.
  const std::vector<Box> boxes = {box({0, 0, 0}, {1, 1, 1}), box({2, 0, 0}, {3, 1, 1}),
                                  box({4, 0, 0}, {5, 1, 1}), box({6, 0, 0}, {7, 1, 1}),
                                  box({8, 0, 0}, {9, 1, 1})};
  const auto tree = buildTree<3>(boxes);
  OverlapHandler handler(tree, box({1, 1, 1}, {2, 2, 2})); // shares one edge with 0 and 1
  tree.breadthFirstTraverse(handler);
  std::sort(handler.found.begin(), handler.found.end());
  EXPECT_EQ(handler.found, (std::vector<std::uint64_t>{0, 1}));
}

TEST(BVHTest, NearestBoxSearchMatchesBruteForce) {
  std::mt19937 rng(12);
  const auto boxes = randomBoxes(3000, rng, 50.0, 1.0);
  const auto tree = buildTree<3>(boxes);
  // Lower corners of the boxes lie between 0 and 50, so the points fall both among the boxes and
  // up to 20 outside them.
  std::uniform_real_distribution<double> u(-20.0, 70.0);
  for (int i = 0; i < 300; ++i) {
    const Vector3d p(u(rng), u(rng), u(rng));
    double expected = std::numeric_limits<double>::max();
    for (const Box& b : boxes) expected = std::min(expected, b.distance(p));
    NearestHandler handler(tree, p);
    tree.breadthFirstTraverse(handler);
    // Exact equality is fair, since both sides take the minimum of the same distance calls.
    ASSERT_EQ(handler.best, expected) << p.transpose();
    ASSERT_LT(handler.closest, boxes.size());
    // Several boxes may be equally near, so the test checks the distance of the box found and not
    // which one it is.
    EXPECT_EQ(boxes[handler.closest].distance(p), expected);
  }
}

TEST(BVHTest, ConcurrentSearchesOnOneTreeAgreeWithSerialOnes) {
  std::mt19937 rng(13);
  const auto boxes = randomBoxes(2000, rng, 50.0, 2.0);
  const bvh::BVH<3> tree = buildTree<3>(boxes);
  std::vector<Vector3d> points;
  std::uniform_real_distribution<double> u(0.0, 50.0);
  for (int i = 0; i < 400; ++i) points.emplace_back(u(rng), u(rng), u(rng));

  // Both vectors have their full size before the loops, so each parallel step writes its own
  // element and nothing is reallocated.
  std::vector<double> serial(points.size()), parallel(points.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    NearestHandler h(tree, points[i]);
    tree.breadthFirstTraverse(h);
    serial[i] = h.best;
  }
#pragma omp parallel for schedule(dynamic)
  for (long i = 0; i < static_cast<long>(points.size()); ++i) {
    // Each step has its own handler, and the threads share only the tree, which they read. A
    // handler shared between threads would mix up their best distances.
    NearestHandler h(tree, points[i]);
    tree.breadthFirstTraverse(h);
    parallel[i] = h.best;
  }
  EXPECT_EQ(parallel, serial);
}

TEST(BVHTest, EmptyTreeCallsNoHandler) {
  const bvh::BVH<3> empty;
  EXPECT_TRUE(empty.empty());
  EXPECT_EQ(empty.parentCount(), 0u);
  EXPECT_EQ(empty.leafCount(), 0u);
  // An empty tree still reports a root id, although no such node is stored, so check empty()
  // before looking the root up.
  EXPECT_EQ(empty.root(), (NodeId{NodeType::Parent, 0}));

  NearestHandler nearest(empty, Vector3d(1, 2, 3));
  empty.breadthFirstTraverse(nearest);
  // An unchanged starting value shows that no leaf was visited.
  EXPECT_EQ(nearest.best, std::numeric_limits<double>::max());

  RecordingHandler recorder(empty.store());
  empty.breadthFirstTraverse(recorder);
  EXPECT_TRUE(recorder.visits.empty());

  // A builder fed nothing gives the same empty tree.
  bvh::InsertBuilder<3> builder(3);
  EXPECT_TRUE(builder.bvh().empty());
  // A tree made from the builder's view can be traversed even when there is nothing in it.
  const bvh::BVH<3> copied(builder.bvh());
  OverlapHandler overlap(copied, box({0, 0, 0}, {1, 1, 1}));
  copied.breadthFirstTraverse(overlap);
  EXPECT_TRUE(overlap.found.empty());
}

// Root P0 -> [P1, L0]; P1 -> [L1, P2]; P2 -> [L2]. No box is ever set, so
// the traversal cannot depend on boxes.
class HandBuiltTree : public ::testing::Test {
protected:
  void SetUp() override {
    for (int i = 0; i < 3; ++i) {
      LeafNode<3> leaf;
      // The leaves name object ids, but the fixture stores no objects, so a handler used here must
      // not look them up.
      leaf.m_objects = {std::uint64_t(i)};
      store.insertNode(leaf);
    }
    ParentNode<3> p0, p1, p2;
    // Children are named by ids that are given out only further down. The parents must be inserted
    // in the order p0, p1, p2 to receive the ids 0, 1 and 2 used here.
    p0.m_children = {{NodeType::Parent, 1}, {NodeType::Leaf, 0}};
    p1.m_children = {{NodeType::Leaf, 1}, {NodeType::Parent, 2}};
    p2.m_children = {{NodeType::Leaf, 2}};
    store.insertNode(p0);
    store.insertNode(p1);
    store.insertNode(p2);
  }
  NodeStore<3> store;
};

TEST_F(HandBuiltTree, VisitsLevelByLevelInListOrder) {
  using V = std::vector<NodeId>;
  const NodeId P0{NodeType::Parent, 0}, P1{NodeType::Parent, 1}, P2{NodeType::Parent, 2};
  const NodeId L0{NodeType::Leaf, 0}, L1{NodeType::Leaf, 1}, L2{NodeType::Leaf, 2};
  struct Case {
    const char* what;
    NodeId root;
    std::function<bool(NodeId)> keep;
    V expected;
  };
  // Starting from P0, the queue receives P1 and L0. P1 then adds L1 and P2 behind L0, and P2 adds
  // L2 at the end, which gives P0, P1, L0, L1, P2, L2. Refusing a child removes its whole subtree,
  // and the given root is visited even if keep would refuse it.
  const Case cases[] = {
      {"everything", P0, [](NodeId) { return true; }, V{P0, P1, L0, L1, P2, L2}},
      {"parents only", P0, [](NodeId c) { return c.type == NodeType::Parent; }, V{P0, P1, P2}},
      {"nothing below the root", P0, [](NodeId) { return false; }, V{P0}},
      {"a subtree", P1, [](NodeId) { return true; }, V{P1, L1, P2, L2}},
      {"a leaf root", L2, [](NodeId) { return true; }, V{L2}},
  };
  for (const auto& c : cases) {
    // With a reference as the store type the tree refers to the fixture's store and copies
    // nothing, so any node can serve as the root cheaply.
    const bvh::BVH<3, const NodeStore<3>&> tree(store, c.root);
    RecordingHandler recorder(store, c.keep);
    tree.breadthFirstTraverse(recorder);
    EXPECT_EQ(recorder.visits, c.expected) << c.what;
  }
}

TEST_F(HandBuiltTree, DepthHandlerCountsLevels) {
  bvh::DepthTraverseHandler<3> depths(store);
  bvh::BVH<3, const NodeStore<3>&>(store, {NodeType::Parent, 0}).breadthFirstTraverse(depths);
  // Depth counts the steps from the root: P1 and L0 are at 1, P2 and L1 at 2, and L2 at 3. The
  // values are listed by node index, parents and leaves apart.
  EXPECT_EQ(depths.depths().m_parent_values, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(depths.depths().m_leaf_values, (std::vector<int>{1, 2, 3}));
}

TEST_F(HandBuiltTree, UnknownNodeTypeIsFatal) {
  struct BadHandler {
    void leafCallback(NodeId) {}
    void parentCallback(NodeId, std::vector<NodeId>& next) {
      // The handler never asks the store, so the abort must come from the traversal itself when it
      // meets type 7.
      next.push_back({static_cast<NodeType>(7), 0});
    }
  };
  const bvh::BVH<3> tree(store, {NodeType::Parent, 0});
  EXPECT_EQ(fatalText([&] { tree.breadthFirstTraverse(BadHandler{}); }),
            "ABORT: Node type not found");
}

// Debug writers -------------------------------------------------------------

std::string tempPath(const std::string& name) {
  // The process id keeps test processes that run at the same time from writing to the same file.
  return (std::filesystem::path(testing::TempDir()) /
          ("bvh_test_" + std::to_string(::getpid()) + "_" + name))
      .string();
}

// Copies the file unchanged, line ends included. A file that cannot be opened gives an empty text,
// which then fails the comparison.
std::string readText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A segment is a pair of positions in points.
struct LineSet {
  std::vector<Vector3d> points;
  std::vector<std::pair<std::size_t, std::size_t>> segments;
};

// Reads back what writePLY wrote, after checking its fixed header.
LineSet readLineSet(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::vector<std::string> header;
  while (std::getline(in, line) && line != "end_header") header.push_back(line);
  // ASSERT needs a void function, so a wrong count does not stop the reading here. If the header
  // is too short, at() throws instead of reading past its end.
  EXPECT_EQ(header.size(), 8u);
  std::size_t n_points = 0, n_segments = 0;
  std::sscanf(header.at(2).c_str(), "element vertex %zu", &n_points);
  std::sscanf(header.at(6).c_str(), "element face %zu", &n_segments);
  LineSet set;
  for (std::size_t i = 0; i < n_points; ++i) {
    Vector3d p;
    in >> p.x() >> p.y() >> p.z();
    set.points.push_back(p);
  }
  for (std::size_t i = 0; i < n_segments; ++i) {
    // A segment is stored as a face with two corners, so each row starts with the number 2.
    int two = 0;
    std::size_t a = 0, b = 0;
    in >> two >> a >> b;
    EXPECT_EQ(two, 2);
    set.segments.emplace_back(a, b);
  }
  // A stream stays failed after a missing or malformed number, so this single check covers all the
  // reads above.
  EXPECT_TRUE(in) << path;
  return set;
}

TEST(BVHTest, WritePLYWritesTheFixedHeaderAndPlainNumbers) {
  std::string const path = tempPath("plain.ply");
  // Numbers use the default stream format with six significant digits, so 123456789 is written as
  // 1.23457e+08. The tests that read files back can compare exactly only because their coordinates
  // are short.
  bvh::writePLY(path, {Vector3d(0.5, 1, -2), Vector3d(1e-7, 123456789, 0.1)}, {{0, 1}, {1, 0}});
  EXPECT_EQ(readText(path), "ply\n"
                            "format ascii 1.0\n"
                            "element vertex 2\n"
                            "property float32 x\n"
                            "property float32 y\n"
                            "property float32 z\n"
                            "element face 2\n"
                            "property list uint8 int32 vertex_indices\n"
                            "end_header\n"
                            "0.5 1 -2\n"
                            "1e-07 1.23457e+08 0.1\n"
                            "2 0 1\n"
                            "2 1 0\n");
}

TEST(BVHTest, WritePLYToAnUnwritablePathIsFatal) {
  // The prefix from tempPath ends up in the directory part, which names a directory that the test
  // never creates, so the file cannot be opened.
  std::string const path = tempPath("no_such_dir/x.ply");
  EXPECT_THROW(bvh::writePLY(path, {}, {}), Zantic::FatalError);
}

TEST(BVHTest, Write3DPLYListsEveryBoxWithItsTwelveEdges) {
  const std::vector<Box> boxes = {box({0, 0, 0}, {1, 2, 3}), box({4, 0, 0}, {5, 1, 1}),
                                  box({0, 4, 0}, {1, 5, 1}), box({-1, -1, -1}, {0, 0, 0})};
  // One leaf: the corners in bit order (x for bit 2, y for bit 1, z for bit 0).
  {
    const auto tree = buildTree<3>({boxes[0]});
    std::string const path = tempPath("one.ply");
    bvh::write3DPLY(tree, path);
    const LineSet set = readLineSet(path);
    // Corner 5 is 101 in binary, so it takes the upper x, the lower y and the upper z, which gives
    // (1, 0, 3).
    const std::vector<Vector3d> corners = {{0, 0, 0}, {0, 0, 3}, {0, 2, 0}, {0, 2, 3},
                                           {1, 0, 0}, {1, 0, 3}, {1, 2, 0}, {1, 2, 3}};
    EXPECT_EQ(set.points, corners);
  }
  // Root parent plus four leaves: parents first, then leaves by index.
  const auto tree = buildTree<3>(boxes);
  std::string const path = tempPath("five.ply");
  bvh::write3DPLY(tree, path);
  const LineSet set = readLineSet(path);
  // The loops below index by these sizes, so the test has to stop here if one is wrong.
  ASSERT_EQ(set.points.size(), 5u * 8);
  ASSERT_EQ(set.segments.size(), 5u * 12);
  // The first entry is the union of all four boxes. Leaf 0 keeps object 0 when the fourth object
  // splits it, and leaves 1 to 3 take objects 1 to 3, so leaf order equals input order.
  const std::vector<Box> expected_boxes = {box({-1, -1, -1}, {5, 5, 3}), boxes[0], boxes[1],
                                           boxes[2], boxes[3]};
  for (std::size_t node = 0; node < 5; ++node) {
    Box written;
    for (std::size_t k = 0; k < 8; ++k) written.enclose(set.points[8 * node + k]);
    EXPECT_EQ(written.bounds(), expected_boxes[node].bounds()) << "node " << node;
    // Each edge joins two corners of this node differing in one coordinate,
    // and no edge is listed twice.
    std::vector<std::pair<std::size_t, std::size_t>> edges;
    for (std::size_t e = 0; e < 12; ++e) {
      auto [a, b] = set.segments[12 * node + e];
      // Points come in blocks of eight for each node, so dividing by 8 gives the owner: point 17
      // belongs to node 2.
      ASSERT_EQ(a / 8, node);
      ASSERT_EQ(b / 8, node);
      const Vector3d d = set.points[a] - set.points[b];
      // One differing coordinate means an edge, while a diagonal would give 2 or 3. This works
      // because no box here is flat, as a flat one has corners that coincide.
      EXPECT_EQ((d.array() != 0).count(), 1);
      // Putting the smaller end first makes 0-1 and 1-0 the same edge.
      edges.emplace_back(std::min(a, b), std::max(a, b));
    }
    // unique compares only neighbours, so the list must be sorted first. If it returns the end,
    // nothing was repeated, and twelve different edges are all that a box has.
    std::sort(edges.begin(), edges.end());
    EXPECT_EQ(std::unique(edges.begin(), edges.end()), edges.end());
  }
}

TEST(BVHTest, Write2DPLYLiftsRectanglesByDepth) {
  using Rect = interval::Interval<2>;
  using Eigen::Vector2d;
  std::vector<Rect> rects;
  // The unit squares start at x = 0, 2, 4 and 6, so the root rectangle ends at x = 7.
  for (int i = 0; i < 4; ++i) rects.emplace_back(Vector2d(2.0 * i, 0), Vector2d(2.0 * i + 1, 1));
  const auto tree = buildTree<2>(rects);
  std::string const path = tempPath("flat.ply");
  bvh::write2DPLY(tree, path);
  const LineSet set = readLineSet(path);
  ASSERT_EQ(set.points.size(), 5u * 4);
  ASSERT_EQ(set.segments.size(), 5u * 4);
  // Root (depth 0) first, then the leaves (depth 1) holding objects 0, 1, 2, 3.
  const std::vector<Rect> expected = {Rect(Vector2d(0, 0), Vector2d(7, 1)), rects[0], rects[1],
                                      rects[2], rects[3]};
  for (std::size_t node = 0; node < 5; ++node) {
    // The exact comparison of z holds because the text 0.2 is read back as the same double as the
    // literal.
    const double z = node == 0 ? 0.0 : 0.2;
    Rect written;
    for (std::size_t k = 0; k < 4; ++k) {
      const Vector3d& p = set.points[4 * node + k];
      EXPECT_EQ(p.z(), z) << "node " << node;
      written.enclose(Vector2d(p.x(), p.y()));
    }
    EXPECT_EQ(written.bounds(), expected[node].bounds()) << "node " << node;
    for (std::size_t e = 0; e < 4; ++e) {
      auto [a, b] = set.segments[4 * node + e];
      ASSERT_EQ(a / 4, node);
      ASSERT_EQ(b / 4, node);
      // z is the same for all points of a node, so the coordinate that differs is x or y, and a
      // diagonal would give 2.
      EXPECT_EQ(((set.points[a] - set.points[b]).array() != 0).count(), 1);
    }
  }
}

} // namespace
