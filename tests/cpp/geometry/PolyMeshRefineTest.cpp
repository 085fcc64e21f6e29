// Tests of triangle-mesh refinement: single subdivision passes, the repeated
// refinement and its guards, and the tensors given to midpoints.
#include "FatalText.h"
#include "geometry/PolyMesh.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "geometry/TensorBundle.h"

#include "geometry/TestMeshes.h"

namespace {

using testmeshes::affine;
using testmeshes::area;
using testmeshes::triangle;

// Counts, for each edge of the mesh, the facets that have it as a side. The two vertex indices are
// put in ascending order, so an edge walked as (5, 2) by one facet and (2, 5) by its neighbour
// falls on one key with count 2.
std::map<std::pair<size_t, size_t>, int> edgeUses(const PolyMesh& mesh) {
  std::map<std::pair<size_t, size_t>, int> uses;
  for (const auto& f : mesh.facets())
    for (int k = 0; k < 3; ++k) ++uses[std::minmax(f.vertices[k], f.vertices[(k + 1) % 3])];
  return uses;
}

// Gives an absolute length, so callers scale a tolerance by the box diagonal before comparing. A
// mesh without facets gives 0.
double longestEdge(const PolyMesh& mesh) {
  double longest = 0.0;
  for (const auto& [edge, uses] : edgeUses(mesh))
    longest =
        std::max(longest, (mesh.vertices()[edge.first] - mesh.vertices()[edge.second]).norm());
  return longest;
}

// Looks edges up by position, in either direction, because the index of a new midpoint depends on
// the order in which edges are split. isApprox is relative, so a corner at the origin matches only
// an exact zero.
bool hasEdgeBetween(const PolyMesh& mesh, const vec3& p, const vec3& q) {
  for (const auto& [edge, uses] : edgeUses(mesh)) {
    const vec3& a = mesh.vertices()[edge.first];
    const vec3& b = mesh.vertices()[edge.second];
    if ((a.isApprox(p) && b.isApprox(q)) || (a.isApprox(q) && b.isApprox(p))) return true;
  }
  return false;
}

// ------------------------------------------------------ one pass

TEST(RefineWithTolerance, ZeroSplitsEveryEdgeOfATriangleIntoFour) {
  PolyMesh mesh = triangle({0, 0, 0}, {2, 0, 0}, {0, 2, 0});
  EXPECT_EQ(mesh.refineWithTolerance(0.0), 3u);
  ASSERT_EQ(mesh.facetCount(), 4u);
  EXPECT_EQ(mesh.vertexCount(), 6u);
  for (size_t f = 0; f < 4; ++f) {
    EXPECT_NEAR(mesh.facetArea(f), 0.5, 1e-15);
    EXPECT_TRUE(mesh.facet(f).normal.isApprox(vec3::UnitZ()));
  }
}

// The scalene triangle (0,0,0), (4,0,0), (1,2,0) has edges of 4, sqrt 13 and
// sqrt 5 over a box diagonal of sqrt 20: relative lengths 0.894, 0.806 and
// 0.5. Its corners are listed in each rotation so that every edge takes each
// place in the facet.
struct PassCase {
  // Places by which the corner list is turned to the left.
  int rotation;
  // Longest edge left whole, as a fraction of the box diagonal. The pass ignores its sign: -0.6
  // splits the same edges as 0.6.
  double tolerance;
  // Facets gained. In a lone triangle each split edge also gives one new vertex, so the same
  // number serves both counts.
  size_t added;
};

class RefinePassTest : public testing::TestWithParam<PassCase> {};

TEST_P(RefinePassTest, SplitsTheLongEdgesKeepingAreaAndOrientation) {
  const PassCase c = GetParam();
  std::vector<vec3> corners = {{0, 0, 0}, {4, 0, 0}, {1, 2, 0}};
  // A cyclic turn keeps the corners counterclockwise seen from +z, which the orientation check
  // below relies on.
  std::rotate(corners.begin(), corners.begin() + c.rotation, corners.end());
  PolyMesh mesh = triangle(corners[0], corners[1], corners[2]);
  const double diagonal = std::sqrt(20.0);

  EXPECT_EQ(mesh.refineWithTolerance(c.tolerance), c.added);
  EXPECT_EQ(mesh.facetCount(), 1 + c.added);
  EXPECT_EQ(mesh.vertexCount(), 3 + c.added);
  EXPECT_NEAR(area(mesh), 4.0, 1e-14);
  for (size_t f = 0; f < mesh.facetCount(); ++f) {
    EXPECT_GT(mesh.facetArea(f), 0.0);
    const vec3& p = mesh.vertices()[mesh.facet(f).vertices[0]];
    const vec3& q = mesh.vertices()[mesh.facet(f).vertices[1]];
    const vec3& r = mesh.vertices()[mesh.facet(f).vertices[2]];
    // The z component is twice the signed area, so a facet listed the wrong way round turns it
    // negative.
    EXPECT_GT((q - p).cross(r - p).z(), 0.0) << "facet " << f << " turned over";
  }
  // Unsplit edges are the short ones.
  for (const auto& [edge, uses] : edgeUses(mesh))
    if (edge.first < 3 && edge.second < 3)
      EXPECT_LE((mesh.vertices()[edge.first] - mesh.vertices()[edge.second]).norm() / diagonal,
                std::abs(c.tolerance));
}

// The tolerances fall between the relative lengths: 0.95 is above all three, 0.85 splits one edge,
// 0.6 two and 0.4 all. Only one or two splits depend on which edge comes first, so only those are
// repeated for the other rotations.
INSTANTIATE_TEST_SUITE_P(Splits, RefinePassTest,
                         testing::Values(PassCase{0, 0.95, 0}, PassCase{0, 0.85, 1},
                                         PassCase{0, 0.6, 2}, PassCase{0, 0.4, 3},
                                         PassCase{1, 0.85, 1}, PassCase{1, 0.6, 2},
                                         PassCase{2, 0.85, 1}, PassCase{2, 0.6, 2},
                                         PassCase{2, -0.6, 2}));

TEST(RefineWithTolerance, TwoSplitEdgesLeaveTheShorterDiagonal) {
  // Edges (0,0)-(4,0) and (4,0)-(1,2) split at (2,0) and (2.5,1): the
  // quadrilateral (0,0), (2,0), (2.5,1), (1,2) has diagonals of squared
  // lengths 7.25 and 5; the second is drawn.
  PolyMesh mesh = triangle({0, 0, 0}, {4, 0, 0}, {1, 2, 0});
  ASSERT_EQ(mesh.refineWithTolerance(0.6), 2u);
  EXPECT_TRUE(hasEdgeBetween(mesh, {1, 2, 0}, {2, 0, 0}));
  EXPECT_FALSE(hasEdgeBetween(mesh, {0, 0, 0}, {2.5, 1, 0}));
}

// Edges and box diagonal are all zero, so a relative length would be 0 / 0. Even tolerance 0 must
// add nothing here, since halving such edges gains nothing.
TEST(RefineWithTolerance, CoincidentVerticesSplitNothing) {
  PolyMesh mesh = triangle({1, 1, 1}, {1, 1, 1}, {1, 1, 1});
  EXPECT_EQ(mesh.refineWithTolerance(0.0), 0u);
  EXPECT_EQ(mesh.vertexCount(), 3u);
}

TEST(RefineWithTolerance, NeighboursShareTheMidpointOfTheirEdgeAndItsTensor) {
  // The long diagonal (4,0)-(0,4) alone exceeds the tolerance.
  PolyMesh mesh(std::vector<vec3>{{0, 0, 0}, {4, 0, 0}, {0, 4, 0}, {4, 4, 0}});
  mesh.addFacet(0, 1, 2);
  // Runs the shared edge from 2 to 1 where the first facet runs it from 1 to 2, so both face +z.
  mesh.addFacet(1, 3, 2);
  mesh.setTensors(TensorBundle::make(TensorField(affine), mesh.vertices()));
  // Built only so that the check below can see the pass drop it; a tree over the old facets would
  // not describe the new ones.
  mesh.generateBVH();
  // The result counts facets, not vertices: both triangles are halved, 2 to 4, around a single new
  // vertex. The sides have relative length 4 / sqrt 32 = 0.707 and stay whole.
  EXPECT_EQ(mesh.refineWithTolerance(0.75), 2u);
  EXPECT_EQ(mesh.vertexCount(), 5u);
  EXPECT_TRUE(mesh.vertices()[4].isApprox(vec3(2, 2, 0)));
  EXPECT_TRUE(mesh.tensors().getTensor(4).isApprox(affine(vec3(2, 2, 0))));
  EXPECT_FALSE(mesh.hasBVH());
  EXPECT_NEAR(area(mesh), 16.0, 1e-13);
}

// ------------------------------------------------------ refine

struct ClosedMeshCase {
  const char* name;
  // A function rather than a mesh, so the test can build a second, unrefined copy to compare facet
  // counts.
  PolyMesh (*make)();
  double tolerance;
};

PolyMesh sphere() { return testmeshes::icosphere(1, 1.5, {0.2, -0.1, 0.3}); }
PolyMesh cube() { return testmeshes::unitCube(); }
// Very unequal edges: the limit is 0.05 times 5.10, about 0.255, so edges of 0.2 stay whole while
// those of 5 need five halvings, to 0.156.
PolyMesh slab() { return PolyMesh(vec3(0, 0, 0), vec3(5, 1, 0.2)); }

class RefineClosedMeshTest : public testing::TestWithParam<ClosedMeshCase> {};

TEST_P(RefineClosedMeshTest, KeepsAreaVolumeAndClosureAndEndsWithShortEdges) {
  const ClosedMeshCase& c = GetParam();
  PolyMesh mesh = c.make();
  mesh.setTensors(TensorBundle::make(TensorField(affine), mesh.vertices()));
  // Midpoints lie in the planes of flat facets, so area and volume may change by rounding only.
  const double area0 = area(mesh), volume0 = mesh.getVolume();
  const double diagonal = mesh.bounds().diagonalSize();

  mesh.refine(c.tolerance);

  EXPECT_GT(mesh.facetCount(), c.make().facetCount());
  EXPECT_NEAR(area(mesh), area0, 1e-12 * area0);
  EXPECT_NEAR(mesh.getVolume(), volume0, 1e-12 * volume0);
  EXPECT_LE(longestEdge(mesh), c.tolerance * diagonal);
  // A midpoint used on one side of an edge but not the other would leave a crack, seen as edges
  // used once.
  for (const auto& [edge, uses] : edgeUses(mesh)) ASSERT_EQ(uses, 2);
  ASSERT_EQ(mesh.tensors().size(), mesh.vertexCount());
  for (size_t v = 0; v < mesh.vertexCount(); ++v)
    EXPECT_TRUE(mesh.tensors().getTensor(v).isApprox(affine(mesh.vertices()[v]), 1e-12));
}

INSTANTIATE_TEST_SUITE_P(Meshes, RefineClosedMeshTest,
                         testing::Values(ClosedMeshCase{"sphere", sphere, 0.1},
                                         ClosedMeshCase{"cube", cube, 0.2},
                                         ClosedMeshCase{"slab", slab, 0.05}),
                         [](const auto& info) { return std::string(info.param.name); });

// A single pass accepts 0, but repeated passes could never reach it. NaN fails every ordered
// comparison, so a test for values at or below zero alone would let it through.
TEST(Refine, ToleranceMustBePositiveAndFinite) {
  for (const double tolerance : {0.0, -0.1, std::numeric_limits<double>::quiet_NaN(),
                                 std::numeric_limits<double>::infinity()}) {
    PolyMesh mesh = testmeshes::unitCube();
    EXPECT_THROW(mesh.refine(tolerance), std::invalid_argument) << tolerance;
    EXPECT_EQ(mesh.facetCount(), 12u);
  }
}

// Reports scripted pass results, to watch the loop that calls the virtual
// pass (as a shell's override is called).
class ScriptedMesh : public PolyMesh {
public:
  explicit ScriptedMesh(std::vector<size_t> script) : m_script(std::move(script)) {}
  size_t refineWithTolerance(double) override {
    // Past its end the script repeats its last entry, so {4} reports growth forever. The script
    // must not be empty.
    const size_t added = m_calls < m_script.size() ? m_script[m_calls] : m_script.back();
    ++m_calls;
    return added;
  }
  size_t calls() const { return m_calls; }

private:
  std::vector<size_t> m_script;
  size_t m_calls = 0;
};

TEST(Refine, StopsAfterAPassThatAddsAtMostOneFacet) {
  struct Case {
    std::vector<size_t> script;
    size_t calls;
  };
  // In the first script the second pass adds 1, so the loop ends after two calls and the later 2
  // and 7 are never reported.
  for (const Case& c :
       {Case{{5, 1, 1, 2, 0, 7}, 2}, Case{{5, 3, 0, 7}, 3}, Case{{1}, 1}, Case{{0}, 1}}) {
    ScriptedMesh mesh(c.script);
    mesh.refine(0.1);
    EXPECT_EQ(mesh.calls(), c.calls) << c.script.size();
  }
}

TEST(Refine, RefusesAToleranceWhoseResultWouldPassTheFacetBudget) {
  // One triangle whose edges are about the diagonal: a tolerance t takes
  // about log2(1 / t) halvings, 4^halvings facets.
  PolyMesh triangle;
  triangle.addVertex(vec3(0, 0, 0));
  triangle.addVertex(vec3(1, 0, 0));
  triangle.addVertex(vec3(0, 1, 0));
  triangle.addFacet(0, 1, 2);
  // The hypotenuse equals the box diagonal, so 1/1024 takes 10 halvings and 4^10 = 1048576 facets.
  EXPECT_NEAR(triangle.refinedFacetEstimate(1.0 / 1024), 1024.0 * 1024.0, 1.0);

  const double tiny = 1e-6; // some 2^20 halvings squared: 10^12 facets
  EXPECT_THAT(thrownText<std::invalid_argument>([&] { triangle.refine(tiny); }),
              testing::HasSubstr("budget of 20000000 facets."));
  // The refusal comes before any pass, leaving the mesh as it was.
  EXPECT_EQ(triangle.facetCount(), 1u);

  // Within the budget the same mesh refines, to about the estimate.
  PolyMesh refined = triangle;
  refined.refine(1.0 / 64);
  EXPECT_GT(refined.facetCount(), 1000u);
  // The estimate is 4^6 = 4096; the factor 4 leaves room for one further pass over all edges.
  EXPECT_LE(static_cast<double>(refined.facetCount()), 4 * triangle.refinedFacetEstimate(1.0 / 64));
}

TEST(Refine, PassesAreBoundedWhenEveryPassAddsFacets) {
  ScriptedMesh mesh({4});
  mesh.refine(0.02);
  // Six halvings reach 1/64, below 0.02, so a cap on passes must not cut in that early.
  EXPECT_GT(mesh.calls(), 6u); // at least the halvings from 1 down to 0.02
  EXPECT_LT(mesh.calls(), 1000u);
}

} // namespace
