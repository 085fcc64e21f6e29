// Tests of the mesh searches through the facet-box hierarchy: the tree built
// over a mesh, point membership against closed-form answers and the
// brute-force tests, closest-facet distances against a scan of all facets
// and finite differences, box searches against box-overlap scans, and
// parallel queries on one shared mesh.
#include "geometry/MeshSearch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "geometry/BVH.h"
#include "utils/FatalError.h"

#include "FatalText.h"
#include "geometry/TestMeshes.h"

namespace {

using testing::HasSubstr;
using Box = interval::Interval<3>;

// A point whose derivative vectors are the unit vectors, so that a distance's
// derivatives are its gradient.
ADVec3 adPoint(const vec3& p) {
  ADVec3 x;
  for (int i = 0; i < 3; ++i) x[i] = ADScalar(p[i], Eigen::Vector3d::Unit(i));
  return x;
}

struct Closest {
  double value;
  size_t facet;
};

// Scan of every facet; the first of equal distances wins.
Closest bruteClosest(const PolyMesh& mesh, const ADVec3& x) {
  // Starting from the largest double means a facet at any smaller distance replaces the start. A
  // mesh without facets returns that value with facet 0, which names no real facet, so callers
  // pass meshes that have some.
  Closest best{std::numeric_limits<double>::max(), 0};
  for (size_t f = 0; f < mesh.facetCount(); ++f) {
    const double d = mesh.distanceToFacet(x, f).value();
    // The strict comparison keeps the lowest index among equal distances. The tree search may
    // settle such ties differently, so tests compare facet indices with this result only where a
    // tie is ruled out or allowed for.
    if (d < best.value) best = {d, f};
  }
  return best;
}

std::vector<vec3> randomPoints(size_t n, double extent, unsigned seed) {
  // A fixed seed per call keeps the point set the same from run to run, so a failure can be
  // reproduced and the "checked" minimums of the tests do not vary.
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-extent, extent);
  std::vector<vec3> points(n);
  for (vec3& p : points) p = vec3(u(rng), u(rng), u(rng));
  return points;
}

// Takes the mesh by value, so the caller's mesh stays without a tree. Searches on a mesh with
// facets end in a fatal error when no tree was generated, which is why most tests build their mesh
// through this helper.
PolyMesh withBVH(PolyMesh mesh) {
  mesh.generateBVH();
  return mesh;
}

// An n x n grid of unit squares in the plane z = 0, two triangles each,
// listed row by row: facets in spatial order, as mesh files give them.
PolyMesh orderedGrid(size_t n) {
  PolyMesh mesh;
  for (size_t j = 0; j <= n; ++j)
    for (size_t i = 0; i <= n; ++i) mesh.addVertex(vec3(double(i), double(j), 0.0));
  // Vertices were added row by row with n + 1 to a row, so for n = 2 the vertex at column 1, row 2
  // has index 2 * 3 + 1 = 7. The lambda relies on the loop order above, with i running fastest.
  auto at = [n](size_t i, size_t j) { return j * (n + 1) + i; };
  for (size_t j = 0; j < n; ++j)
    for (size_t i = 0; i < n; ++i) {
      mesh.addFacet(at(i, j), at(i + 1, j), at(i + 1, j + 1));
      mesh.addFacet(at(i, j), at(i + 1, j + 1), at(i, j + 1));
    }
  return mesh;
}

// ------------------------------------------------------------ the tree

TEST(MeshHierarchy, MeshWithoutFacetsGivesEmptyTreeThatFindsNothing) {
  // Three vertices but no facet: the mesh is not empty, yet there is nothing to put in a leaf.
  PolyMesh mesh(std::vector<vec3>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
  const bvh::MeshBVH tree = bvh::fromPolyMesh(mesh);
  EXPECT_TRUE(tree.empty());
  // The root of an empty tree still has an id, a parent with index 0, although no such node
  // exists. Callers must ask empty() before they look the root up.
  EXPECT_EQ(tree.root(), (bvh::nodes::NodeId{bvh::nodes::NodeType::Parent, 0}));

  mesh.generateBVH();
  ASSERT_TRUE(mesh.hasBVH());
  const ADScalar d = mesh.distance(adPoint({0.2, 0.2, 1.0}));
  // Without a hint, "nothing found" comes back as the largest double with a zero gradient, not as
  // an error.
  EXPECT_EQ(d.value(), std::numeric_limits<double>::max());
  EXPECT_EQ(d.derivatives(), Eigen::Vector3d::Zero());
  size_t hint = 0;
  // With a hint the same query throws, because the hint must be a valid facet index and with zero
  // facets even 0 is out of range.
  EXPECT_THROW(mesh.distance(adPoint({0.2, 0.2, 1.0}), hint), std::out_of_range);
  EXPECT_FALSE(bvh::PMC(mesh, tree, {0.2, 0.2, 0.0}, {5, 5, 5}));
  EXPECT_TRUE(mesh.crossingFacetsBVH(Box(vec3(-1, -1, -1), vec3(1, 1, 1))).empty());

  bvh::DistanceSearchHandler handler(tree, mesh, adPoint({0, 0, 0}));
  tree.breadthFirstTraverse(handler);
  EXPECT_EQ(handler.getClosestObject(), bvh::DistanceSearchHandler::kNoFacet);
  EXPECT_EQ(handler.getObjectCount(), 0u);
}

TEST(MeshHierarchy, OneFacetIsASingleLeaf) {
  PolyMesh mesh(std::vector<vec3>{{0, 0, 0}, {1, 0, 0}, {0, 1, 2}});
  mesh.addFacet(0, 1, 2);
  const bvh::MeshBVH tree = bvh::fromPolyMesh(mesh);
  // With a single facet no parent node is made, so code that walks the tree must accept a leaf as
  // its root.
  EXPECT_EQ(tree.root(), (bvh::nodes::NodeId{bvh::nodes::NodeType::Leaf, 0}));
  ASSERT_EQ(tree.leafCount(), 1u);
  EXPECT_EQ(tree.parentCount(), 0u);
  const auto& leaf = tree.store().getLeafNode(tree.root());
  ASSERT_EQ(leaf.m_objects.size(), 1u);
  EXPECT_EQ(tree.store().getObject(leaf.m_objects[0]).index, 0u);
  EXPECT_EQ(leaf.m_interval.min(), vec3(0, 0, 0));
  EXPECT_EQ(leaf.m_interval.max(), vec3(1, 1, 2));
}

TEST(MeshHierarchy, HoldsEveryFacetOnceWithItsBox) {
  const PolyMesh mesh = testmeshes::icosphere(3);
  const bvh::MeshBVH tree = bvh::fromPolyMesh(mesh);
  const auto& store = tree.store();
  std::vector<size_t> seen;
  for (const auto& leaf : store.m_leaf_nodes) {
    // Three is the most facets a leaf may hold. The tie test further down relies on this when it
    // expects two facets to share the root leaf.
    EXPECT_LE(leaf.m_objects.size(), 3u);
    for (std::uint64_t k : leaf.m_objects) {
      const auto& object = store.getObject(k);
      seen.push_back(object.index);
      const Box expected = mesh.facetBoundingBox(object.index);
      EXPECT_EQ(object.interval.bounds(), expected.bounds());
      EXPECT_TRUE(leaf.m_interval.contains(expected));
    }
  }
  // After sorting, the indices must be exactly 0, 1, 2 and so on. A lost facet leaves a gap and
  // one stored twice gives a repeat, so this one comparison catches both.
  std::sort(seen.begin(), seen.end());
  std::vector<size_t> all(mesh.facetCount());
  for (size_t f = 0; f < all.size(); ++f) all[f] = f;
  EXPECT_EQ(seen, all);

  Box bounds;
  for (size_t f = 0; f < mesh.facetCount(); ++f) bounds.enclose(mesh.facetBoundingBox(f));
  // The root's box must equal the union of the facet boxes exactly. A smaller one would make
  // searches miss facets, a larger one would only cost time, and the test accepts neither.
  EXPECT_EQ(store.getNode(tree.root()).m_interval.bounds(), bounds.bounds());
}

TEST(MeshHierarchy, StaysShallowForFacetsInSpatialOrder) {
  // 224 * 224 squares with two triangles each give the 100352 facets.
  const PolyMesh mesh = orderedGrid(224); // 100352 facets
  const bvh::MeshBVH tree = bvh::fromPolyMesh(mesh);
  bvh::DepthTraverseHandler<3> depth(tree.store());
  tree.breadthFirstTraverse(depth);
  const auto& leaves = depth.depths().m_leaf_values;
  const int deepest = *std::max_element(leaves.begin(), leaves.end());
  // Halving 100352 facets down to single ones takes about 17 steps, since 2^17 = 131072. The limit
  // of 60 leaves room for uneven splits but fails when ordered input makes the tree degenerate
  // towards a chain.
  EXPECT_LT(deepest, 60);
}

// ----------------------------------------------------------- membership

struct SlabCase {
  // The half line starts at p and runs through q without ending there; lo and hi are opposite
  // corners of the box.
  const char* name;
  vec3 p, q, lo, hi;
  bool hit;
};

TEST(PMCSearchHandler, SlabTestOfTheHalfLine) {
  const PolyMesh mesh = withBVH(testmeshes::unitCube());
  // Touching counts as a hit, except for a box that reaches p only from behind. In "ray through a
  // corner only" the ray is (t, t, 0): x is within the box for t in [1, 2] and y for t in [-5, 1],
  // so the two ranges share just t = 1 and the box is hit. Moving the box to x = 1.001 leaves them
  // nothing in common. In the oblique case the direction is (-1, -1, -1), and the ranges [2.5, 3],
  // [2, 3] and [2.5, 3.5] share [2.5, 3].
  const SlabCase cases[] = {
      {"ahead", {0, 0, 0}, {1, 0, 0}, {2, -1, -1}, {3, 1, 1}, true},
      {"ahead beyond q", {0, 0, 0}, {1, 0, 0}, {20, -1, -1}, {30, 1, 1}, true},
      {"behind", {0, 0, 0}, {1, 0, 0}, {-3, -1, -1}, {-2, 1, 1}, false},
      {"ends at p", {0, 0, 0}, {1, 0, 0}, {-3, -1, -1}, {0, 1, 1}, false},
      {"holds p", {0, 0, 0}, {1, 0, 0}, {-1, -1, -1}, {1, 1, 1}, true},
      {"beside", {0, 0, 0}, {1, 0, 0}, {2, 1, -1}, {3, 2, 1}, false},
      {"ray along a face", {0, 0, 0}, {1, 0, 0}, {2, 0, -1}, {3, 1, 1}, true},
      {"ray along an edge", {0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 1, 1}, true},
      {"ray along a face, first axis", {0, 0, 0}, {0, 1, 0}, {-1, 2, -1}, {0, 3, 1}, true},
      {"ray through a corner only", {0, 0, 0}, {1, 1, 0}, {1, -5, -1}, {2, 1, 1}, true},
      {"ray just past a corner", {0, 0, 0}, {1, 1, 0}, {1.001, -5, -1}, {2, 1, 1}, false},
      {"oblique, negative axis", {1, 2, 3}, {0, 1, 2}, {-2, -1, -0.5}, {-1.5, 0, 0.5}, true},
  };
  for (const SlabCase& c : cases) {
    // No traversal is run. The box test is called directly and the cube is there only because the
    // handler needs a mesh and a tree to be built.
    const bvh::PMCSearchHandler handler(mesh, mesh.getBVH(), c.p, c.q);
    EXPECT_EQ(handler.rayBoundingBoxIntersect(Box(c.lo, c.hi)), c.hit) << c.name;
  }
}

struct CountCase {
  const char* name;
  vec3 p, q;
  size_t crossings;
};

TEST(PMCSearchHandler, CountsFacetsCrossedThroughTheirInterior) {
  const PolyMesh mesh = withBVH(testmeshes::unitCube());
  // The coordinates are uneven on purpose, to stay off edges and face diagonals. The first segment
  // leaves at x = 1 with t = 0.14, where y = 0.834 and z = 0.772, clear of both diagonals of that
  // face.
  const CountCase cases[] = {
      {"inside, out through one face", {0.3, 0.4, 0.45}, {5.3, 3.5, 2.75}, 1},
      {"outside, through the cube", {-1, 0.4, 0.45}, {3, 0.41, 0.47}, 2},
      {"outside, past the cube", {-1, 0.4, 0.45}, {-1, 5, 0.45}, 0},
      {"inside, segment ends inside", {0.3, 0.4, 0.45}, {0.6, 0.5, 0.5}, 0},
  };
  for (const CountCase& c : cases) {
    bvh::PMCSearchHandler handler(mesh, mesh.getBVH(), c.p, c.q);
    mesh.getBVH().breadthFirstTraverse(handler);
    EXPECT_EQ(handler.getIntersectionCount(), c.crossings) << c.name;
    // No touched facets means the crossing count can be trusted, so the parity checked next
    // decides membership: odd is inside, even is outside.
    EXPECT_EQ(handler.getTouchingCount(), 0u) << c.name;
    EXPECT_EQ(handler.isPointInside(), c.crossings % 2 == 1) << c.name;
  }
}

struct MembershipCase {
  const char* name;
  vec3 p, q;
  bool inside;
};

// The unit cube and the cube one gap further along x: points in the gap lie
// within the facets' box but outside the mesh.
PolyMesh twoCubes() {
  PolyMesh mesh = testmeshes::unitCube();
  // The second cube spans x from 2 to 3, which leaves the gap 1 < x < 2. A search that only tested
  // the overall box would call points there inside.
  mesh.append(PolyMesh(vec3(2, 0, 0), vec3(3, 1, 1)));
  return mesh;
}

bool insideTwoCubes(const vec3& p) {
  // The comparisons are strict, so surface points count as outside here. Tests on a lattice must
  // filter them out with onTwoCubes first.
  const bool yz = p.y() > 0 && p.y() < 1 && p.z() > 0 && p.z() < 1;
  return yz && ((p.x() > 0 && p.x() < 1) || (p.x() > 2 && p.x() < 3));
}

bool onTwoCubes(const vec3& p) {
  auto onBox = [&p](double x0) {
    const vec3 lo(x0, 0, 0), hi(x0 + 1, 1, 1);
    // A point is on the surface when it lies in the closed box but not in the open one. For (1,
    // 0.5, 0.5) and the first cube, x <= 1 holds but x < 1 does not. The comparison is exact,
    // which suits coordinates that are multiples of 1/4.
    const bool within = (p.array() >= lo.array()).all() && (p.array() <= hi.array()).all();
    const bool interior = (p.array() > lo.array()).all() && (p.array() < hi.array()).all();
    return within && !interior;
  };
  return onBox(0.0) || onBox(2.0);
}

// Segments through edges, corners and along face planes, where a plain
// crossing count goes wrong.
TEST(MeshPMC, RightWhereTheSegmentGrazesTheCubes) {
  const PolyMesh mesh = withBVH(twoCubes());
  // At a corner such as (1, 1, 1) three faces meet, so a single exit can involve up to six facets,
  // and a segment within a face plane has no clear crossing at all. The parity of the count
  // therefore says nothing in these cases.
  const MembershipCase cases[] = {
      {"centre, through a corner", {0.5, 0.5, 0.5}, {1.5, 1.5, 1.5}, true},
      {"centre, through an edge", {0.5, 0.5, 0.5}, {0.5, 1.5, 1.5}, true},
      {"inside, through a face diagonal", {0.25, 0.75, 0.5}, {0.25, 0.75, 3}, true},
      {"inside, along the gap to the other cube", {0.5, 0.5, 0.5}, {4, 0.5, 0.5}, true},
      {"gap, in a face plane, along a face", {1.5, 0.5, 1}, {-3, 0.5, 1}, false},
      {"gap, along an edge", {1.5, 1, 1}, {-3, 1, 1}, false},
      {"gap, through a face and a corner", {1.5, 0.5, 0.5}, {-1.5, -0.5, -0.5}, false},
      {"gap, through both cubes' corners", {1.5, 0.5, 0.5}, {4.5, 1.5, 1.5}, false},
      {"outside, through two corners", {-1, -1, -1}, {2, 2, 2}, false},
  };
  for (const MembershipCase& c : cases) {
    bvh::PMCSearchHandler first(mesh, mesh.getBVH(), c.p, c.q);
    mesh.getBVH().breadthFirstTraverse(first);
    // Guards the table itself: a case that touched nothing would test only the plain count and
    // pass for the wrong reason.
    EXPECT_GT(first.getTouchingCount(), 0u) << c.name << " does not graze anything";
    EXPECT_EQ(bvh::PMC(mesh, mesh.getBVH(), c.p, c.q), c.inside) << c.name;
    // Here the mesh gets only p and has to pick its own ray, so the answer must not depend on the
    // segment from the table.
    EXPECT_EQ(mesh.PMC(c.p), c.inside) << c.name;
  }
}

// Every lattice point off the surface, against far points: many of the
// segments run through edges and corners or lie in face planes.
TEST(MeshPMC, LatticeAroundTheCubes) {
  const PolyMesh mesh = withBVH(twoCubes());
  int checked = 0;
  for (int i = -2; i <= 14; ++i)
    for (int j = -2; j <= 6; ++j)
      for (int k = -2; k <= 6; ++k) {
        // Quarters are exact in binary, so the lattice hits faces, edges and corners exactly. The
        // ranges cover x from -0.5 to 3.5 and y and z from -0.5 to 1.5, half a unit beyond the
        // cubes.
        const vec3 p(i / 4.0, j / 4.0, k / 4.0);
        if (onTwoCubes(p)) continue;
        const bool inside = insideTwoCubes(p);
        ++checked;
        // The second point must lie outside both cubes for the crossings to tell membership. The
        // three used here give an oblique segment, one straight up and one along -x, which from
        // beyond the second cube passes through both.
        EXPECT_EQ(bvh::PMC(mesh, mesh.getBVH(), p, vec3(4, 2, 2)), inside) << p.transpose();
        EXPECT_EQ(bvh::PMC(mesh, mesh.getBVH(), p, vec3(p.x(), p.y(), 7.0)), inside)
            << p.transpose();
        EXPECT_EQ(bvh::PMC(mesh, mesh.getBVH(), p, vec3(-5.0, p.y(), p.z())), inside)
            << p.transpose();
        EXPECT_EQ(mesh.PMC(p), inside) << p.transpose();
        EXPECT_NEAR(mesh.windingNumber(p), inside ? 1.0 : 0.0, 1e-9) << p.transpose();
      }
  // The lattice has 17 * 9 * 9 = 1377 points, and each cube has 5^3 - 3^3 = 98 of them on its
  // surface, so 1181 are checked. The limit fails if the surface filter starts to skip too much.
  EXPECT_GT(checked, 1000);
}

// Segments from random points aimed through a corner of a cube: whether
// the corner's boxes are entered must not hang on the rounding of the slab
// parameters.
TEST(MeshPMC, RandomSegmentsThroughCorners) {
  const PolyMesh mesh = withBVH(twoCubes());
  std::mt19937 rng(23);
  std::uniform_real_distribution<double> x(0.01, 2.99), yz(0.01, 0.99);
  std::uniform_int_distribution<size_t> corner(0, mesh.vertices().size() - 1);
  for (int trial = 0; trial < 2000; ++trial) {
    // y and z stay strictly between 0 and 1, so p lies in a cube or in the gap, and insideTwoCubes
    // depends on x alone.
    const vec3 p(x(rng), yz(rng), yz(rng));
    const vec3 v = mesh.vertices()[corner(rng)];
    // The corner is reached at one eighth of the way. There y arrives at 0 or 1 from strictly
    // between and then keeps going, so q ends outside both cubes: with p.y at least 0.01 from the
    // corner's y, it overshoots by at least 0.07.
    const vec3 q = p + 8.0 * (v - p);
    ASSERT_EQ(bvh::PMC(mesh, mesh.getBVH(), p, q), insideTwoCubes(p)) << p.transpose();
  }
}

TEST(MeshPMC, AgreesWithTheSphereAtRandomPoints) {
  const PolyMesh mesh = withBVH(testmeshes::icosphere(3));
  // Below this radius a point is inside the faceted mesh, and beyond 1, where the vertices lie, it
  // is outside. In the thin shell between, the answer depends on the nearest facet, so the radius
  // alone gives no expected value.
  const double inner = testmeshes::inscribedRadius(mesh, vec3::Zero());
  const vec3 far(5.0, 4.3, 3.7);
  int checked = 0;
  for (const vec3& p : randomPoints(4000, 1.3, 11)) {
    const double r = p.norm();
    if (r >= inner && r <= 1.0) continue; // between the facets and the sphere
    const bool inside = r < inner;
    ++checked;
    ASSERT_EQ(bvh::PMC(mesh, mesh.getBVH(), p, far), inside) << p.transpose();
    ASSERT_EQ(mesh.PMC(p), inside) << p.transpose();
    ASSERT_EQ(mesh.windingNumber(p) > 0.5, inside) << p.transpose();
  }
  // The skipped shell is a small part of the sampled cube. With an inner radius above 0.9 it holds
  // less than 7 percent of the volume, so well over 3000 of the 4000 points remain.
  EXPECT_GT(checked, 3000);
}

// Segments along the axes run through mesh vertices of the subdivided
// icosahedron (an edge midpoint of the first level lies on each axis).
TEST(MeshPMC, SegmentsThroughSphereVertices) {
  const PolyMesh mesh = withBVH(testmeshes::icosphere(3));
  // Makes |s| = 0.9 a sure inside point, so the plain test |s| < 1 below is right for the values
  // of s in the list.
  ASSERT_GT(testmeshes::inscribedRadius(mesh, vec3::Zero()), 0.9);
  for (double s : {-0.9, -0.5, 0.0, 0.3, 0.7, 1.2, -1.5}) {
    const bool inside = std::abs(s) < 1.0;
    for (int axis = 0; axis < 3; ++axis) {
      const vec3 p = s * vec3::Unit(axis);
      const vec3 q = 5.0 * vec3::Unit(axis);
      bvh::PMCSearchHandler first(mesh, mesh.getBVH(), p, q);
      mesh.getBVH().breadthFirstTraverse(first);
      // Only inside points must graze. From s = 1.2 the segment to 5 runs away from the sphere and
      // touches nothing, while an inside point has to leave through the vertex on the axis.
      if (inside) EXPECT_GT(first.getTouchingCount(), 0u) << p.transpose() << " grazes nothing";
      EXPECT_EQ(bvh::PMC(mesh, mesh.getBVH(), p, q), inside) << p.transpose();
      EXPECT_EQ(bvh::PMC(mesh, mesh.getBVH(), p, -q), inside) << p.transpose();
    }
  }
}

// ------------------------------------------------------------- distance

TEST(MeshDistance, EqualsTheScanOfAllFacets) {
  const PolyMesh mesh = withBVH(testmeshes::icosphere(3));
  std::mt19937 rng(5);
  std::uniform_int_distribution<size_t> anyFacet(0, mesh.facetCount() - 1);
  for (const vec3& p : randomPoints(1000, 1.5, 3)) {
    const ADVec3 x = adPoint(p);
    const Closest expected = bruteClosest(mesh, x);
    const ADScalar d = mesh.distance(x);
    // Equality is exact, without a tolerance. The search must return the very number that
    // distanceToFacet gives for the closest facet, and pruning a box too eagerly would show up as
    // a larger value.
    ASSERT_EQ(d.value(), expected.value) << p.transpose();

    // The argument works both ways: it goes in as a first guess and comes back as the closest
    // facet. A random guess is usually far off, so the search has to correct it.
    size_t facet = anyFacet(rng);
    const ADScalar dh = mesh.distance(x, facet);
    ASSERT_EQ(dh.value(), expected.value) << p.transpose();
    // Ties aside, the same facet; in a tie, a facet at the same distance.
    ASSERT_EQ(mesh.distanceToFacet(x, facet).value(), expected.value) << p.transpose();
    // Gradients are compared only when both searches chose the same facet, since two facets at
    // equal distance can have different gradients.
    if (facet == expected.facet) {
      EXPECT_EQ(dh.derivatives(), mesh.distanceToFacet(x, expected.facet).derivatives());
    }
  }
}

// distance() narrows the search with a first guess; the answer must be the
// one of the plain breadth-first search over the whole tree.
TEST(MeshDistance, SameAsThePlainSearch) {
  const PolyMesh mesh = withBVH(testmeshes::icosphere(3));
  std::mt19937 rng(9);
  std::uniform_int_distribution<size_t> anyFacet(0, mesh.facetCount() - 1);
  std::vector<vec3> points = randomPoints(300, 1.5, 4);
  // Points right on the surface: facet centroids and vertices.
  for (size_t f = 0; f < mesh.facetCount(); f += 37) points.push_back(mesh.facetCentroid(f));
  // At a vertex several facets are at the same distance, so these points check which facet wins a
  // tie, not only the distance.
  for (size_t v = 0; v < mesh.vertices().size(); v += 23) points.push_back(mesh.vertices()[v]);
  for (const vec3& p : points) {
    const ADVec3 x = adPoint(p);
    bvh::DistanceSearchHandler plain(mesh.getBVH(), mesh, x);
    mesh.getBVH().breadthFirstTraverse(plain);
    const ADScalar d = mesh.distance(x);
    ASSERT_EQ(d.value(), plain.getDistance().value()) << p.transpose();
    // Equal derivatives are a stricter demand than equal values: where tied facets have different
    // gradients, distance() must pick the one that the plain traversal picks.
    ASSERT_EQ(d.derivatives(), plain.getDistance().derivatives()) << p.transpose();

    const size_t hint = anyFacet(rng);
    // A hint that ties with other facets is kept, so hinted and plain searches may name different
    // facets. The hinted call is therefore compared with a handler that was given the same hint.
    bvh::DistanceSearchHandler hinted(mesh.getBVH(), mesh, x, hint);
    mesh.getBVH().breadthFirstTraverse(hinted);
    size_t facet = hint;
    mesh.distance(x, facet);
    ASSERT_EQ(facet, hinted.getClosestObject()) << p.transpose();
  }
}

TEST(MeshDistance, GradientMatchesFiniteDifferences) {
  const PolyMesh mesh = withBVH(testmeshes::icosphere(3));
  const double h = 1e-6;
  int checked = 0;
  // Outside a convex mesh the distance is smooth.
  for (const vec3& p : randomPoints(2000, 2.0, 21)) {
    // Starting at radius 1.2 keeps p and its shifted copies away from the surface, where the
    // distance has a kink. About 40 percent of the sampled cube lies between the two radii,
    // roughly 800 of the 2000 points.
    if (p.norm() < 1.2 || p.norm() > 2.0) continue;
    const Eigen::Vector3d grad = mesh.distance(adPoint(p)).derivatives();
    for (int i = 0; i < 3; ++i) {
      const vec3 e = h * vec3::Unit(i);
      // Rounding errors of about 1e-16 in the two distances, divided by 2e-6, leave about 1e-10 in
      // the quotient, far below the tolerance.
      const double fd =
          (mesh.distance(adPoint(p + e)).value() - mesh.distance(adPoint(p - e)).value()) / (2 * h);
      ASSERT_NEAR(grad[i], fd, 1e-6) << p.transpose();
    }
    ++checked;
  }
  EXPECT_GT(checked, 300);
}

struct BoxDistanceCase {
  const char* name;
  vec3 p;
  double value;
  vec3 gradient;
};

TEST(MeshDistance, UnitBoxClosedForms) {
  const PolyMesh mesh = withBVH(testmeshes::unitCube());
  const double r2 = std::sqrt(0.5), r3 = std::sqrt(1.0 / 3.0);
  // The gradient is the unit vector from the nearest surface point to p. For (2, 2, 0.5) that
  // point is (1, 1, 0.5), so the offset is (1, 1, 0) with length sqrt(2), and each component
  // becomes sqrt(0.5). The distance has no sign: inside the cube it is still positive, and its
  // gradient points away from the nearest face into the interior.
  const BoxDistanceCase cases[] = {
      {"above the top face", {0.5, 0.5, 2}, 1.0, {0, 0, 1}},
      {"left of a side face", {-1, 0.3, 0.6}, 1.0, {-1, 0, 0}},
      {"off an edge", {2, 2, 0.5}, std::sqrt(2.0), {r2, r2, 0}},
      {"off a corner", {-1, -1, -1}, std::sqrt(3.0), {-r3, -r3, -r3}},
      {"inside, near the bottom", {0.5, 0.4, 0.25}, 0.25, {0, 0, 1}},
  };
  for (const BoxDistanceCase& c : cases) {
    const ADScalar d = mesh.distance(adPoint(c.p));
    EXPECT_NEAR(d.value(), c.value, 1e-12) << c.name;
    EXPECT_TRUE(d.derivatives().isApprox(c.gradient, 1e-12))
        << c.name << ": " << d.derivatives().transpose();
  }
}

TEST(MeshDistance, OnTheSurfaceTheGradientPointsInward) {
  const PolyMesh mesh = withBVH(testmeshes::unitCube());
  for (const vec3& p : {vec3(0.3, 0.6, 1.0), vec3(0.0, 0.2, 0.7), vec3(0.4, 1.0, 0.1)}) {
    size_t facet = 0;
    const ADScalar d = mesh.distance(adPoint(p), facet);
    EXPECT_LE(d.value(), 1e-5);
    // At zero distance there is no direction from the surface to the point, so the gradient is set
    // by convention to the negated normal of the facet reported.
    EXPECT_EQ(d.derivatives(), -mesh.facet(facet).normal) << p.transpose();
    // Confirms that the facet lies on the face that holds p. For (0.3, 0.6, 1) the offset from the
    // centre is (-0.2, 0.1, 0.5): a normal along z gives 0.5, one along x only 0.2. The absolute
    // value makes the check independent of which way the normal points.
    EXPECT_NEAR(std::abs(mesh.facet(facet).normal.dot(p - vec3(0.5, 0.5, 0.5))), 0.5, 1e-12);
  }
}

TEST(DistanceSearchHandler, HintThatIsClosestStays) {
  const PolyMesh mesh = withBVH(testmeshes::icosphere(2));
  const vec3 p = 1.3 * mesh.facetCentroid(17);
  const ADVec3 x = adPoint(p);
  // The test means something only if facet 17 really is the closest, so the scan of all facets
  // confirms that first.
  ASSERT_EQ(bruteClosest(mesh, x).facet, 17u);
  bvh::DistanceSearchHandler handler(mesh.getBVH(), mesh, x, 17);
  mesh.getBVH().breadthFirstTraverse(handler);
  EXPECT_EQ(handler.getClosestObject(), 17u);
  // The count is 1 when the hint is never replaced, although the traversal may look at other
  // facets too.
  EXPECT_EQ(handler.getObjectCount(), 1u);
  EXPECT_EQ(handler.getDistance().value(), mesh.distanceToFacet(x, 17).value());
}

// Two facets mirrored about the query point: the one seen first wins, and a
// hint at the same distance is kept.
TEST(DistanceSearchHandler, TieKeepsTheFacetSeenFirst) {
  PolyMesh mesh(
      std::vector<vec3>{{-1, -1, 1}, {1, -1, 1}, {0, 1, 1}, {-1, -1, -1}, {0, 1, -1}, {1, -1, -1}});
  // The triangles lie in z = 1 and z = -1, and both contain the projection of the origin, so both
  // distances are exactly 1.
  mesh.addFacet(0, 1, 2);
  mesh.addFacet(3, 4, 5);
  mesh.generateBVH();
  const auto& tree = mesh.getBVH();
  const auto& leaf = tree.store().getLeafNode(tree.root());
  ASSERT_EQ(leaf.m_objects.size(), 2u);
  // Building the tree may reorder the facets, so the one seen first is read from the leaf and not
  // assumed to be facet 0.
  const size_t first = tree.store().getObject(leaf.m_objects[0]).index;

  const ADVec3 x = adPoint(vec3::Zero());
  bvh::DistanceSearchHandler handler(tree, mesh, x);
  tree.breadthFirstTraverse(handler);
  EXPECT_EQ(handler.getClosestObject(), first);
  EXPECT_EQ(handler.getObjectCount(), 1u);
  EXPECT_EQ(handler.getDistance().value(), 1.0);
  for (size_t hint : {size_t(0), size_t(1)}) {
    size_t facet = hint;
    EXPECT_EQ(mesh.distance(x, facet).value(), 1.0);
    // Only a strictly closer facet may replace the hint, so either facet is kept when it is the
    // one passed in.
    EXPECT_EQ(facet, hint);
  }
}

TEST(MeshDistance, Errors) {
  PolyMesh mesh = testmeshes::unitCube();
  EXPECT_FALSE(mesh.hasBVH());
  size_t facet = 0;
  const ADVec3 x = adPoint({0.5, 0.5, 2});
  EXPECT_THAT(fatalText([&] { mesh.distance(x); }), HasSubstr("PolyMesh did not have bvh"));
  EXPECT_THAT(fatalText([&] { mesh.distance(x, facet); }), HasSubstr("PolyMesh did not have bvh"));
  EXPECT_THAT(fatalText([&] { mesh.crossingFacetsBVH(Box(vec3(0, 0, 0), vec3(1, 1, 1))); }),
              HasSubstr("PolyMesh did not have bvh"));

  mesh.generateBVH();
  EXPECT_TRUE(mesh.hasBVH());
  // The cube has 12 facets, numbered 0 to 11, so 12 is the first invalid hint.
  facet = 12;
  EXPECT_THROW(mesh.distance(x, facet), std::out_of_range);
  EXPECT_THROW(bvh::DistanceSearchHandler(mesh.getBVH(), mesh, x, 12), std::out_of_range);
}

// ------------------------------------------------------------ box search

std::vector<size_t> bruteBoxOverlaps(const PolyMesh& mesh, const Box& box) {
  // Facets are added in index order, so the result is sorted. Search results come in the order of
  // the tree and must be sorted before they are compared with it.
  std::vector<size_t> result;
  for (size_t f = 0; f < mesh.facetCount(); ++f)
    if (mesh.facetBoundingBox(f).nonEmptyIntersection(box)) result.push_back(f);
  return result;
}

TEST(CrossingFacetsBVH, FindsEveryFacetWhoseBoxMeetsTheQuery) {
  const PolyMesh mesh = withBVH(testmeshes::icosphere(3));
  std::mt19937 rng(17);
  std::uniform_real_distribution<double> centre(-1.3, 1.3), size(0.0, 0.6);
  size_t cut = 0;
  for (int trial = 0; trial < 300; ++trial) {
    const vec3 lo(centre(rng), centre(rng), centre(rng));
    const Box box(lo, lo + vec3(size(rng), size(rng), size(rng)));
    std::vector<size_t> found = mesh.crossingFacetsBVH(box);
    std::sort(found.begin(), found.end());
    ASSERT_EQ(std::adjacent_find(found.begin(), found.end()), found.end()) << "duplicates";
    ASSERT_EQ(found, bruteBoxOverlaps(mesh, box));
    // A second check that does not rest on box overlaps alone: a facet that really cuts the query
    // box must be among those found. The binary search needs the sort done above.
    for (size_t f = 0; f < mesh.facetCount(); ++f)
      if (mesh.facetIntersectsBox(f, box)) {
        ++cut;
        ASSERT_TRUE(std::binary_search(found.begin(), found.end(), f)) << f;
      }
  }
  // Keeps the check in the loop from passing emptily because none of the random boxes met the
  // surface.
  EXPECT_GT(cut, 100u);
}

TEST(CrossingFacetsBVH, BoxesThatOnlyTouchCount) {
  const PolyMesh mesh = withBVH(testmeshes::unitCube());
  // Both triangles of a cube face contain its diagonal, so each one's box is the whole face. At
  // the corner (1, 1, 1) three faces meet, which gives 3 * 2 = 6 facets, and a box touching only x
  // = 1 meets the 2 of that face.
  struct {
    const char* name;
    Box box;
    size_t count; // facets of the unit cube whose boxes meet it
  } cases[] = {
      {"touching the corner (1,1,1)", Box(vec3(1, 1, 1), vec3(2, 2, 2)), 6},
      {"touching the face x = 1", Box(vec3(1, 0.2, 0.2), vec3(2, 0.8, 0.8)), 2},
      {"far away", Box(vec3(3, 3, 3), vec3(4, 4, 4)), 0},
      {"around everything", Box(vec3(-1, -1, -1), vec3(2, 2, 2)), 12},
  };
  for (const auto& c : cases) {
    std::vector<size_t> found = mesh.crossingFacetsBVH(c.box);
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, bruteBoxOverlaps(mesh, c.box)) << c.name;
    EXPECT_EQ(found.size(), c.count) << c.name;
  }
}

TEST(CrossingFacetsBVH, MeshWithoutFacetsNeedsNoHierarchy) {
  // Unlike in the Errors test, no tree is generated and yet there is no fatal error: without
  // facets the result is simply empty.
  const PolyMesh mesh(std::vector<vec3>{{0, 0, 0}, {1, 1, 1}});
  EXPECT_TRUE(mesh.crossingFacetsBVH(Box(vec3(0, 0, 0), vec3(1, 1, 1))).empty());
}

// ---------------------------------------------------------- concurrency

TEST(MeshSearches, ParallelQueriesOnASharedMeshMatchSerial) {
  const PolyMesh mesh = withBVH(testmeshes::icosphere(4));
  const std::vector<vec3> points = randomPoints(2000, 1.3, 31);
  const int n = static_cast<int>(points.size());
  const vec3 far(5.0, 4.3, 3.7);
  struct Answer {
    double distance = 0;
    Eigen::Vector3d gradient = Eigen::Vector3d::Zero();
    size_t facet = 0;
    bool inside = false;
    std::vector<size_t> near;
  };
  auto query = [&](int i) {
    Answer a;
    // The hint depends only on i, so the serial and the parallel run start each query from the
    // same guess and must agree on ties as well.
    size_t facet = static_cast<size_t>(i) % mesh.facetCount();
    const ADScalar d = mesh.distance(adPoint(points[i]), facet);
    a.distance = d.value();
    a.gradient = d.derivatives();
    a.facet = facet;
    a.inside = bvh::PMC(mesh, mesh.getBVH(), points[i], far);
    // The list is left unsorted, so the later comparison also requires the same order of facets in
    // both runs.
    a.near = mesh.crossingFacetsBVH(Box(points[i], points[i] + vec3(0.1, 0.1, 0.1)));
    return a;
  };
  std::vector<Answer> serial(n), parallel(n);
  for (int i = 0; i < n; ++i) serial[i] = query(i);
#pragma omp parallel for schedule(dynamic, 16)
  // Each iteration writes only its own element and reads the shared mesh through a const
  // reference, so no lock is needed. A search that kept scratch data in the mesh or the tree would
  // break this.
  for (int i = 0; i < n; ++i) parallel[i] = query(i);
  // The comparison runs after the parallel loop because a failing ASSERT returns from the
  // function, which is not allowed from within an OpenMP loop.
  for (int i = 0; i < n; ++i) {
    ASSERT_EQ(parallel[i].distance, serial[i].distance) << i;
    ASSERT_EQ(parallel[i].gradient, serial[i].gradient) << i;
    ASSERT_EQ(parallel[i].facet, serial[i].facet) << i;
    ASSERT_EQ(parallel[i].inside, serial[i].inside) << i;
    ASSERT_EQ(parallel[i].near, serial[i].near) << i;
  }
}

// ------------------------------------------- compact tree vs brute force

PolyMesh rotatedCube() {
  // A rotation and a shift keep the cube's shape but tilt its faces, so the facet boxes are no
  // longer flat and overlap each other, unlike those of the axis-aligned cube.
  Eigen::Matrix4d m = Eigen::Matrix4d::Identity();
  m.topLeftCorner<3, 3>() =
      Eigen::AngleAxisd(0.7, vec3(1.0, 2.0, 0.5).normalized()).toRotationMatrix();
  m.block<3, 1>(0, 3) = vec3(0.1, -0.2, 0.3);
  return testmeshes::unitCube().transform(m);
}

struct SearchCase {
  const char* name;
  // Meshes and points are made by functions, so a case is built only when its turn comes, and the
  // points can be taken from the finished mesh's vertices and centroids.
  std::function<PolyMesh()> mesh;
  // Points to ask about: random ones around the mesh, and ones whose axis
  // rays run through edges and corners or along faces.
  std::function<std::vector<vec3>(const PolyMesh&)> points;
};

std::vector<vec3> aroundAndOn(const PolyMesh& mesh, unsigned seed) {
  std::vector<vec3> points = randomPoints(400, 1.6, seed);
  for (const vec3& v : mesh.vertices()) points.push_back(v);
  for (size_t f = 0; f < mesh.facetCount(); f += 7) points.push_back(mesh.facetCentroid(f));
  return points;
}

std::vector<vec3> quarterLattice(double x_from, double x_to) {
  std::vector<vec3> points;
  // A step of 0.25 adds up without rounding, so the last value is reached and the points fall
  // exactly on faces and edges. From -0.5 to 1.5 that is 9 values per axis, or 729 points for the
  // unit cube.
  for (double x = x_from; x <= x_to; x += 0.25)
    for (double y = -0.5; y <= 1.5; y += 0.25)
      for (double z = -0.5; z <= 1.5; z += 0.25) points.emplace_back(x, y, z);
  return points;
}

// Distances equal the scan of all facets, the facet reported is one at that
// distance, the gradient is that facet's, and the answers (facet included,
// so also the choice among equal distances) are those of the breadth-first
// handler over the node store. Membership equals the winding number for
// points off the surface, also where the axis ray grazes edges and corners.
TEST(CompactTree, AnswersAsTheBruteForceSearch) {
  const SearchCase cases[] = {
      {"unit cube", [] { return testmeshes::unitCube(); },
       [](const PolyMesh&) { return quarterLattice(-0.5, 1.5); }},
      {"two cubes", [] { return twoCubes(); },
       [](const PolyMesh&) { return quarterLattice(-0.5, 3.5); }},
      {"rotated cube", [] { return rotatedCube(); },
       [](const PolyMesh& m) { return aroundAndOn(m, 41); }},
      {"sphere", [] { return testmeshes::icosphere(3); },
       [](const PolyMesh& m) {
         std::vector<vec3> points = aroundAndOn(m, 43);
         // Axis rays through the vertices on the axes.
         for (double s : {-0.9, -0.5, 0.0, 0.3, 0.7})
           for (int a = 0; a < 3; ++a) points.push_back(s * vec3::Unit(a));
         return points;
       }},
      {"grid of squares", [] { return orderedGrid(12); },
       [](const PolyMesh&) {
         std::vector<vec3> points = randomPoints(300, 8.0, 47);
         // These points run a quarter unit above the grid and pass over vertices, such as (2, 1),
         // where several facets are equally close.
         for (double x = -0.5; x <= 12.5; x += 0.5) points.emplace_back(x, 0.5 * x, 0.25);
         return points;
       }},
  };
  const vec3 far(5.0, 4.3, 3.7);
  for (const SearchCase& c : cases) {
    SCOPED_TRACE(c.name);
    const PolyMesh mesh = withBVH(c.mesh());
    // The grid is an open sheet with no inside, so the membership checks are skipped for it. The
    // string must match the name in the table, or they would run on the grid too.
    const bool closed = std::string(c.name) != "grid of squares";
    size_t grazing = 0;
    for (const vec3& p : c.points(mesh)) {
      const ADVec3 x = adPoint(p);
      const Closest expected = bruteClosest(mesh, x);
      size_t facet = 0;
      const ADScalar d = mesh.distance(x, facet);
      ASSERT_EQ(d.value(), expected.value) << p.transpose();
      ASSERT_EQ(mesh.distanceToFacet(x, facet).value(), expected.value) << p.transpose();
      // Taken from the facet reported, not from the one the scan found, because tied facets may
      // have different gradients.
      ASSERT_EQ(d.derivatives(), mesh.distanceToFacet(x, facet).derivatives()) << p.transpose();

      bvh::DistanceSearchHandler plain(mesh.getBVH(), mesh, x);
      mesh.getBVH().breadthFirstTraverse(plain);
      ASSERT_EQ(mesh.distance(x).derivatives(), plain.getDistance().derivatives()) << p.transpose();
      bvh::DistanceSearchHandler hinted(mesh.getBVH(), mesh, x, expected.facet);
      mesh.getBVH().breadthFirstTraverse(hinted);
      // Starting from the scan's winner, a facet already at the smallest distance, checks that the
      // search keeps it just as the hinted handler does.
      size_t from_hint = expected.facet;
      mesh.distance(x, from_hint);
      ASSERT_EQ(from_hint, hinted.getClosestObject()) << p.transpose();
      double value = 0.0;
      size_t found = 0;
      // This overload takes the bare point and returns facet and distance through its last two
      // arguments. With no hint given, it must choose the same facet as the plain traversal, ties
      // included.
      ASSERT_TRUE(bvh::closestFacet(mesh.getBVH(), mesh, p, nullptr, found, value));
      ASSERT_EQ(found, plain.getClosestObject()) << p.transpose();
      ASSERT_EQ(value, plain.getDistance().value()) << p.transpose();

      // Points on the surface, such as the vertices and centroids added above, are neither inside
      // nor outside, so only their distances are checked.
      if (!closed || expected.value <= 1e-9) continue;
      const bool inside = mesh.windingNumber(p) > 0.5;
      ASSERT_EQ(bvh::PMC(mesh, mesh.getBVH(), p, far), inside) << p.transpose();
      // The opposite direction sends the segment through other facets, and the answer must stay
      // the same.
      ASSERT_EQ(bvh::PMC(mesh, mesh.getBVH(), p, -far), inside) << p.transpose();
      // Whether the ray that the search casts first (along the axis that
      // leaves the box soonest) runs through an edge or a corner.
      for (int a = 0; a < 3; ++a) {
        vec3 q = p;
        // A shift of 100 takes q far outside these meshes, which reach only a few units from the
        // origin. All three axes are tried, so one point can add up to three to the count.
        q[a] += 100.0;
        bvh::PMCSearchHandler along(mesh, mesh.getBVH(), p, q);
        mesh.getBVH().breadthFirstTraverse(along);
        if (along.getTouchingCount() > 0) ++grazing;
      }
    }
    // Picks the two lattice cases by name. "rotated cube" also contains "cube" and is excluded by
    // its first letter, since its tilted edges do not line up with the axes.
    if (closed && std::string(c.name).find("cube") != std::string::npos && c.name[0] != 'r')
      EXPECT_GT(grazing, 50u) << "the lattice should graze edges along the axes";
  }
}

} // namespace
