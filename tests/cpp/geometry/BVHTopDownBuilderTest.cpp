// Tests of the top-down builder and the compact tree of a mesh hierarchy:
// every object in exactly one leaf, boxes that are the exact unions below
// them, breadth-first ranks, the node store made from the compact form, and
// the same tree on any number of threads.
#include "geometry/BVHTopDownBuilder.h"

#include <gtest/gtest.h>

#include <omp.h>

#include <algorithm>
#include <random>
#include <vector>

#include "geometry/BVHInsertBuilder.h"
#include "geometry/MeshBVH.h"
#include "geometry/MeshSearch.h"
#include "geometry/TestMeshes.h"

namespace {

using Box = interval::Interval<3>;
using bvh::nodes::NodeId;
using bvh::nodes::NodeType;
using bvh::nodes::Object;

std::vector<Object<3>> randomObjects(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> pos(-5.0, 5.0), size(0.0, 0.3);
  std::vector<Object<3>> objects;
  for (std::size_t i = 0; i < n; ++i) {
    const vec3 lo(pos(rng), pos(rng), pos(rng));
    objects.emplace_back(Box(lo, lo + vec3(size(rng), size(rng), size(rng))), i);
  }
  return objects;
}

// Sound compact tree: objects once each, at most `max` per leaf, every box
// the exact union of what lies below it, ranks a permutation.
void expectSound(const bvh::FlatTree& flat, const std::vector<Object<3>>& objects,
                 std::size_t max) {
  ASSERT_FALSE(flat.nodes.empty());
  std::vector<int> seen(objects.size(), 0);
  std::vector<std::uint32_t> stack{0};
  while (!stack.empty()) {
    const bvh::FlatNode node = flat.nodes[stack.back()];
    stack.pop_back();
    Box expected;
    if (node.leaf) {
      ASSERT_GE(node.count, 1u);
      ASSERT_LE(node.count, max);
      for (std::uint32_t s = node.first; s < node.first + node.count; ++s) {
        ++seen.at(flat.items[s]);
        expected.enclose(objects[flat.items[s]].interval);
      }
    } else {
      ASSERT_EQ(node.count, 2u);
      for (std::uint32_t c = node.first; c < node.first + 2; ++c) {
        const bvh::FlatNode& child = flat.nodes[c];
        expected.enclose(Box(vec3(child.lo[0], child.lo[1], child.lo[2]),
                             vec3(child.hi[0], child.hi[1], child.hi[2])));
        stack.push_back(c);
      }
    }
    for (int a = 0; a < 3; ++a) {
      EXPECT_EQ(node.lo[a], expected.min()[a]);
      EXPECT_EQ(node.hi[a], expected.max()[a]);
    }
  }
  for (int s : seen) ASSERT_EQ(s, 1);
  std::vector<std::uint32_t> ranks = flat.ranks;
  std::sort(ranks.begin(), ranks.end());
  for (std::size_t i = 0; i < ranks.size(); ++i) ASSERT_EQ(ranks[i], i);
}

TEST(TopDownBuilder, GivesASoundTree) {
  struct Case {
    const char* name;
    std::vector<Object<3>> objects;
    std::size_t max;
  };
  std::vector<Object<3>> same;
  for (std::size_t i = 0; i < 50; ++i) same.emplace_back(Box(vec3(1, 2, 3), vec3(2, 3, 4)), i);
  std::vector<Object<3>> line;
  for (std::size_t i = 0; i < 1000; ++i)
    line.emplace_back(Box(vec3(i, 0, 0), vec3(i + 1.5, 0, 0)), i);
  const Case cases[] = {{"one", randomObjects(1, 1), 3},
                        {"three", randomObjects(3, 2), 3},
                        {"four", randomObjects(4, 3), 3},
                        {"random", randomObjects(20000, 4), 3},
                        {"one per leaf", randomObjects(500, 5), 1},
                        {"all in one box", same, 3},
                        {"flat along a line", line, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bvh::FlatTree flat = bvh::TopDownBuilder(c.max).build(c.objects);
    expectSound(flat, c.objects, c.max);
    if (c.objects.size() <= c.max) {
      EXPECT_EQ(flat.nodes.size(), 1u);
      EXPECT_TRUE(flat.nodes[0].leaf);
    }
  }
  EXPECT_TRUE(bvh::TopDownBuilder(3).build({}).nodes.empty());
}

TEST(TopDownBuilder, SameTreeOnAnyNumberOfThreads) {
  const PolyMesh mesh = testmeshes::icosphere(5);
  const int saved = omp_get_max_threads();
  omp_set_num_threads(1);
  const bvh::MeshBVH one = bvh::fromPolyMesh(mesh);
  omp_set_num_threads(8);
  const bvh::MeshBVH eight = bvh::fromPolyMesh(mesh);
  omp_set_num_threads(saved);
  ASSERT_EQ(one.flatNodes().size(), eight.flatNodes().size());
  for (std::size_t i = 0; i < one.flatNodes().size(); ++i) {
    const bvh::FlatNode &a = one.flatNodes()[i], &b = eight.flatNodes()[i];
    ASSERT_EQ(std::vector<double>(a.lo, a.lo + 3), std::vector<double>(b.lo, b.lo + 3)) << i;
    ASSERT_EQ(std::vector<double>(a.hi, a.hi + 3), std::vector<double>(b.hi, b.hi + 3)) << i;
    ASSERT_EQ(a.first, b.first) << i;
    ASSERT_EQ(a.count, b.count) << i;
  }
  EXPECT_EQ(one.slotItems(), eight.slotItems());
  EXPECT_EQ(one.slotRanks(), eight.slotRanks());
}

// The node store made from the compact form holds the same tree: leaves
// hold the objects of the compact leaves, the breadth-first traversal meets
// the objects in rank order, and object k is facet k.
TEST(MeshBVH, StoreAndCompactFormAreOneTree) {
  const PolyMesh mesh = testmeshes::icosphere(3);
  const bvh::MeshBVH tree = bvh::fromPolyMesh(mesh);
  const auto& store = tree.store();
  ASSERT_EQ(store.objectCount(), mesh.facetCount());
  for (std::size_t k = 0; k < store.objectCount(); ++k) {
    EXPECT_EQ(store.getObject(k).index, k);
    EXPECT_EQ(store.getObject(k).interval.bounds(), mesh.facetBoundingBox(k).bounds());
  }
  EXPECT_EQ(tree.root(), (NodeId{NodeType::Parent, 0}));

  // Objects in the order a breadth-first traversal meets them.
  std::vector<std::uint64_t> met;
  std::vector<NodeId> level{tree.root()}, next;
  while (!level.empty()) {
    for (NodeId id : level) {
      if (id.type == NodeType::Leaf) {
        for (std::uint64_t k : store.getLeafNode(id).m_objects)
          met.push_back(store.getObject(k).index);
      } else {
        for (NodeId c : store.getParentNode(id).m_children) next.push_back(c);
      }
    }
    level.swap(next);
    next.clear();
  }
  ASSERT_EQ(met.size(), mesh.facetCount());
  for (std::size_t s = 0; s < tree.slotItems().size(); ++s)
    EXPECT_EQ(met.at(tree.slotRanks()[s]), tree.slotItems()[s]);

  // Copies carry both forms; a tree from an insertion builder gets its
  // compact form from its store.
  const bvh::MeshBVH copy(tree);
  EXPECT_EQ(copy.slotItems(), tree.slotItems());
  EXPECT_EQ(copy.store().leafCount(), store.leafCount());
  bvh::InsertBuilder<3> builder(3);
  for (std::size_t f = 0; f < mesh.facetCount(); ++f)
    builder.insertObject(Object<3>(mesh.facetBoundingBox(f), f));
  const bvh::MeshBVH inserted(builder.bvh());
  EXPECT_EQ(inserted.slotItems().size(), mesh.facetCount());
  EXPECT_EQ(inserted.flatNodes().size(), inserted.parentCount() + inserted.leafCount());
}

} // namespace
