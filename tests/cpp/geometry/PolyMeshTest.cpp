// Tests of the triangle mesh: construction, measures, crossing and membership
// tests, winding numbers, facet-box overlap, distance to a facet, appending,
// transforming, and what copies and assignments do with the hierarchy.
#include "geometry/PolyMesh.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "geometry/BVH.h"
#include "geometry/BVHInsertBuilder.h"
#include "geometry/MeshBVH.h"
#include "geometry/TensorBundle.h"
#include "utils/FatalError.h"

#include "FatalText.h"
#include "geometry/TestMeshes.h"

namespace {

using testing::HasSubstr;

using testmeshes::triangle;

// The corners run counterclockwise seen from +z, so the facet normal is (0, 0, 1) and the area is
// 1/2; the crossing, distance and winding tests rely on that orientation.
PolyMesh unitTriangle() { return triangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0}); }

// Builds the corner tetrahedron of the unit axes. The listed faces are wound so their normals
// point out: (0, 2, 1), for example, gives (0, 1, 0) x (1, 0, 0) = (0, 0, -1). Swapping the last
// two corners of all four faces turns the mesh inside out, which makes its signed volume -1/6.
PolyMesh tetrahedron(bool outward) {
  PolyMesh mesh(std::vector<vec3>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
  const size_t faces[4][3] = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
  for (const auto& f : faces) {
    if (outward)
      mesh.addFacet(f[0], f[1], f[2]);
    else
      mesh.addFacet(f[0], f[2], f[1]);
  }
  return mesh;
}

// ---------------------------------------------------------------- box meshes

struct BoxCase {
  // Two opposite corners handed to the constructor in any order, so a coordinate of the first may
  // exceed that of the second.
  vec3 a, b;
  vec3 lo, hi; // the box the mesh must bound
};

class BoxMeshTest : public testing::TestWithParam<BoxCase> {};

TEST_P(BoxMeshTest, ClosedOutwardBoxWithVolumeSixAndArea22) {
  const BoxCase c = GetParam();
  const PolyMesh box(c.a, c.b);
  ASSERT_EQ(box.vertexCount(), 8u);
  ASSERT_EQ(box.facetCount(), 12u);
  // All the cases span 1 x 2 x 3, hence volume 6 and area 2 * (2 + 6 + 3) = 22. The signed volume
  // would cancel or turn negative if some facets were wound inwards.
  EXPECT_NEAR(box.getVolume(), 6.0, 1e-12);
  EXPECT_NEAR(box.getArea(), 22.0, 1e-12);
  EXPECT_TRUE(box.bounds().min().isApprox(c.lo));
  EXPECT_TRUE(box.bounds().max().isApprox(c.hi));

  const vec3 centre = 0.5 * (c.lo + c.hi);
  for (size_t f = 0; f < box.facetCount(); ++f) {
    const vec3 n = box.facet(f).normal;
    EXPECT_NEAR(n.norm(), 1.0, 1e-12);
    // Axis-aligned and pointing away from the centre.
    EXPECT_NEAR(n.cwiseAbs().maxCoeff(), 1.0, 1e-12);
    // A box is convex, so a facet faces outwards exactly when its normal has a positive component
    // along the vector from the box centre to the facet's centroid.
    EXPECT_GT(n.dot(box.facetCentroid(f) - centre), 0.0) << "facet " << f;
  }
  EXPECT_TRUE(box.getAreaWeightedCentroid().isApprox(centre, 1e-12));
}

// The corners come in order, fully swapped, and with y alone swapped. The last is a mirrored box,
// where taking the corners as given would turn the facets inwards.
INSTANTIATE_TEST_SUITE_P(Corners, BoxMeshTest,
                         testing::Values(BoxCase{{0, 0, 0}, {1, 2, 3}, {0, 0, 0}, {1, 2, 3}},
                                         BoxCase{{1, 2, 3}, {0, 0, 0}, {0, 0, 0}, {1, 2, 3}},
                                         BoxCase{{0, 2, 0}, {1, 0, 3}, {0, 0, 0}, {1, 2, 3}}));

TEST(PolyMesh, BoxFromSwappedCornersIsTheSameMesh) {
  const PolyMesh ab(vec3(0, 0, 0), vec3(1, 2, 3));
  const PolyMesh ba(vec3(1, 2, 3), vec3(0, 0, 0));
  // Compared exactly and index by index: the corner order must influence neither the coordinates
  // nor the numbering of vertices and facets.
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(ab.vertices()[i], ba.vertices()[i]);
  for (size_t f = 0; f < 12; ++f) EXPECT_EQ(ab.facet(f).vertices, ba.facet(f).vertices);
}

// ------------------------------------------------------------ measures, facets

TEST(PolyMesh, TetrahedronVolumeAndArea) {
  const PolyMesh tet = tetrahedron(true);
  EXPECT_NEAR(tet.getVolume(), 1.0 / 6.0, 1e-15);
  // Three right-angled faces of area 1/2 plus an equilateral face of side sqrt(2), whose area is
  // sqrt(3)/4 * 2 = sqrt(3)/2.
  EXPECT_NEAR(tet.getArea(), 1.5 + std::sqrt(3.0) / 2.0, 1e-14);
}

TEST(PolyMesh, InwardMeshIsFatalAndEmptyMeshHasNoVolume) {
  const PolyMesh inward = tetrahedron(false);
  EXPECT_THAT(fatalText([&] { inward.getVolume(); }),
              HasSubstr("Invalid mesh because it has negative volume"));
  // With no facets the volume is plainly zero, not an error; the fatal path is for a negative sum.
  EXPECT_EQ(PolyMesh().getVolume(), 0.0);
}

TEST(PolyMesh, AreaMustBePositive) {
  // Two vertices but no facet, so the area sums to zero. This is reported by a catchable
  // std::invalid_argument, unlike the negative volume above.
  const PolyMesh noFacets(std::vector<vec3>{{0, 0, 0}, {1, 0, 0}});
  EXPECT_EQ(thrownText<std::invalid_argument>([&] { noFacets.getArea(); }),
            "Invalid mesh because mesh area must be positive.");
}

TEST(PolyMesh, AddFacetChecksIndicesAndComputesNormals) {
  PolyMesh mesh(std::vector<vec3>{{0, 0, 0}, {2, 0, 0}, {0, 3, 0}, {1, 0, 0}, {4, 0, 0}});
  EXPECT_THAT(fatalText([&] { mesh.addFacet(0, 1, 7); }), HasSubstr("Vertex out of bounds: 7"));
  // The rejected call must not leave a half-added facet behind, which the next addFacet confirms
  // by returning index 0.
  EXPECT_EQ(mesh.facetCount(), 0u);

  EXPECT_EQ(mesh.addFacet(0, 1, 2), 0u);
  EXPECT_TRUE(mesh.facet(0).normal.isApprox(vec3(0, 0, 1)));
  // The legs are 2 and 3 long, so the area is 2 * 3 / 2 = 3.
  EXPECT_DOUBLE_EQ(mesh.facetArea(0), 3.0);

  // Collinear corners: zero normal, zero area, never crossed.
  EXPECT_EQ(mesh.addFacet(0, 3, 4), 1u);
  EXPECT_EQ(mesh.facet(1).normal, vec3::Zero());
  EXPECT_EQ(mesh.facetArea(1), 0.0);
  // The segment passes through (2, 0, 0), which does lie on the collapsed triangle between x = 0
  // and x = 4, yet it must not count as a crossing.
  EXPECT_FALSE(mesh.rayTriangleIntersect({2, 0, -1}, {2, 0, 1}, 1));
}

TEST(PolyMesh, FacetQueriesRejectBadIndices) {
  // One facet, so index 1 is the first one past the end, the value an off-by-one check would let
  // through.
  const PolyMesh mesh = unitTriangle();
  EXPECT_THROW(mesh.facetArea(1), std::out_of_range);
  EXPECT_THROW(mesh.facetCentroid(1), std::out_of_range);
  EXPECT_THROW(mesh.facetBoundingBox(1), std::out_of_range);
  EXPECT_THROW(mesh.barycentricCoordinates(vec3::Zero(), 1), std::out_of_range);
  EXPECT_THROW(mesh.rayTriangleIntersect(vec3::Zero(), vec3::Ones(), 1), std::out_of_range);
  EXPECT_THROW(mesh.distanceToFacet(ADVec3::Zero(), 1), std::out_of_range);
}

TEST(PolyMesh, CentroidBarycentricsAndFacetBox) {
  const PolyMesh mesh = triangle({1, 0, 0}, {3, 0, 0}, {1, 4, 2});
  EXPECT_TRUE(mesh.facetCentroid(0).isApprox(vec3(5.0 / 3, 4.0 / 3, 2.0 / 3)));
  // p = 0.5 A + 0.25 B + 0.25 C, then moved off the plane along its normal.
  const vec3 onPlane = 0.5 * vec3(1, 0, 0) + 0.25 * vec3(3, 0, 0) + 0.25 * vec3(1, 4, 2);
  // The weights come back in corner order, and the offset of 3 along the normal must drop out
  // because the coordinates describe the point's projection onto the facet's plane.
  const vec3 uvw = mesh.barycentricCoordinates(onPlane + 3.0 * mesh.facet(0).normal, 0);
  EXPECT_TRUE(uvw.isApprox(vec3(0.5, 0.25, 0.25), 1e-12));
  const interval::Interval<3> box = mesh.facetBoundingBox(0);
  // Exact comparison is fine here, since the box's limits are corner coordinates taken over
  // without arithmetic.
  EXPECT_EQ(box.min(), vec3(1, 0, 0));
  EXPECT_EQ(box.max(), vec3(3, 4, 2));
}

// ----------------------------------------------------------- segment crossing

struct RayCase {
  // Becomes part of the test's name through the generator passed to the suite, so it must be
  // unique within the list and hold only letters, digits and underscores.
  const char* name;
  vec3 p, q;
  bool crosses;
};

class RayTriangleTest : public testing::TestWithParam<RayCase> {};

TEST_P(RayTriangleTest, CountsOnlyTheOpenInterior) {
  const RayCase c = GetParam();
  EXPECT_EQ(unitTriangle().rayTriangleIntersect(c.p, c.q, 0), c.crosses);
  // Swapping the ends must not change the answer. For endsOnFacet this also covers a segment that
  // starts on the facet, which counts as crossing.
  EXPECT_EQ(unitTriangle().rayTriangleIntersect(c.q, c.p, 0), c.crosses) << "reversed";
}

// Hits on a corner or edge and segments within the plane do not count, so a segment through an
// edge shared by two facets is counted by neither. Callers that need the side of a closed mesh
// must cope with such hits themselves, which the membership tests below exercise.
INSTANTIATE_TEST_SUITE_P(
    Cases, RayTriangleTest,
    testing::Values(RayCase{"interior", {0.25, 0.25, -1}, {0.25, 0.25, 1}, true},
                    RayCase{"vertex", {0, 0, -1}, {0, 0, 1}, false},
                    RayCase{"edgePoint", {0.5, 0, -1}, {0.5, 0, 1}, false},
                    RayCase{"hypotenuse", {0.5, 0.5, -1}, {0.5, 0.5, 1}, false},
                    RayCase{"alongEdge", {-1, 0, 0}, {2, 0, 0}, false},
                    RayCase{"inPlane", {0.2, 0.2, 0}, {0.3, 0.3, 0}, false},
                    RayCase{"endsOnFacet", {0.25, 0.25, -1}, {0.25, 0.25, 0}, true},
                    RayCase{"stopsShort", {0.25, 0.25, -1}, {0.25, 0.25, -0.1}, false},
                    RayCase{"outside", {2, 2, -1}, {2, 2, 1}, false}),
    [](const testing::TestParamInfo<RayCase>& info) { return std::string(info.param.name); });

// ------------------------------------------------------------ point membership

// Strictly inside / on the closed boundary of a union of disjoint boxes.
struct Boxes {
  // Lower and upper corner of each box, in that order: the comparisons below and their strictness
  // depend on it.
  std::vector<std::pair<vec3, vec3>> boxes;
  // Strict on all six sides, so a point on a face is not inside. With several boxes, being inside
  // one of them is enough.
  bool inside(const vec3& p) const {
    for (const auto& b : boxes)
      if ((p.array() > b.first.array()).all() && (p.array() < b.second.array()).all()) return true;
    return false;
  }
  // Within some closed box but strictly inside none. The box (0,0,0)-(1,1,1) has (1, 0.5, 0.5) on
  // its surface, while (1.25, 0.5, 0.5) is neither inside nor on it.
  bool onSurface(const vec3& p) const {
    for (const auto& b : boxes)
      if ((p.array() >= b.first.array()).all() && (p.array() <= b.second.array()).all() &&
          !inside(p))
        return true;
    return false;
  }
  // The boxes are appended as separate closed shells without merging vertices. They must not
  // overlap, or the winding number would reach 2 in the common part.
  PolyMesh mesh() const {
    PolyMesh m;
    for (const auto& b : boxes) m.append(PolyMesh(b.first, b.second));
    return m;
  }
};

TEST(PolyMeshMembership, BoxCentreAndInteriorPoint) {
  const PolyMesh box(vec3(0, 0, 0), vec3(1, 1, 1));
  // The first ray from the centre leaves through the corner (1, 1, 1).
  EXPECT_TRUE(box.PMC({0.5, 0.5, 0.5}));
  EXPECT_TRUE(box.PMC({0.2, 0.3, 0.4}));
  EXPECT_FALSE(box.PMC({1.5, 0.5, 0.5}));
  // Without facets there is no inside, so the point counts as outside.
  EXPECT_FALSE(PolyMesh().PMC({0, 0, 0}));
}

struct SegmentCase {
  const char* name;
  vec3 p, q;
  bool same;
};

class SamePMCTest : public testing::TestWithParam<SegmentCase> {};

TEST_P(SamePMCTest, UnitBox) {
  const SegmentCase c = GetParam();
  const PolyMesh box(vec3(0, 0, 0), vec3(1, 1, 1));
  EXPECT_EQ(box.samePMC(c.p, c.q), c.same);
  // Membership of the pair is symmetric, so crossings must be judged alike whichever end the
  // segment starts from.
  EXPECT_EQ(box.samePMC(c.q, c.p), c.same) << "reversed";
}

// The expected value depends on whether the ends lie on the same side, not on whether the surface
// is hit. The segment from x = -0.5 to x = 1.5 passes through two faces, but both its ends are
// outside, so the answer is true. Several cases hit diagonals, edges or corners, where the facet
// test alone reports no crossing.
INSTANTIATE_TEST_SUITE_P(
    Cases, SamePMCTest,
    testing::Values(SegmentCase{"bothInside", {0.2, 0.3, 0.4}, {0.7, 0.6, 0.5}, true},
                    SegmentCase{"throughFaceInterior", {0.2, 0.3, 0.4}, {0.2, 0.3, 1.6}, false},
                    // The faces are split along diagonals through their centres.
                    SegmentCase{"throughFaceDiagonal", {0.5, 0.5, -0.5}, {0.5, 0.5, 0.5}, false},
                    SegmentCase{"throughSideDiagonal", {-0.5, 0.5, 0.5}, {0.5, 0.5, 0.5}, false},
                    SegmentCase{"throughBoxEdge", {-0.5, -0.5, 0.5}, {0.5, 0.5, 0.5}, false},
                    SegmentCase{"throughCorner", {-0.5, -0.5, -0.5}, {0.5, 0.5, 0.5}, false},
                    SegmentCase{
                        "inAndOutThroughDiagonals", {-0.5, 0.5, 0.5}, {1.5, 0.5, 0.5}, true},
                    SegmentCase{"acrossFaceInItsPlane", {0.5, -0.5, 1}, {0.5, 1.5, 1}, true},
                    SegmentCase{"alongEdgeLine", {-0.5, 0, 0}, {1.5, 0, 0}, true}),
    [](const testing::TestParamInfo<SegmentCase>& info) { return std::string(info.param.name); });

TEST(PolyMeshMembership, SamePMCWithoutFacetsIsTrue) {
  // With no surface to separate them, any two points have the same membership.
  EXPECT_TRUE(PolyMesh().samePMC({0, 0, 0}, {1, 1, 1}));
}

// Every node of a lattice aligned with the faces, as the nodes of a
// background grid are: on face planes, edge lines and corners' lines.
TEST(PolyMeshMembership, GridAlignedLattice) {
  const std::vector<Boxes> configurations = {
      Boxes{{{vec3(0, 0, 0), vec3(1, 1, 1)}}},
      Boxes{{{vec3(0, 0, 0), vec3(1, 1, 1)}, {vec3(2, 0, 0), vec3(3, 1, 2)}}},
      Boxes{{{vec3(-1, -0.5, 0.25), vec3(0.5, 1.5, 1)}}},
  };
  // A power of two that divides all the box coordinates above, so the nodes are exact in floating
  // point and the exact comparisons in inside() and onSurface() classify them correctly.
  const double h = 0.25;
  for (const Boxes& config : configurations) {
    const PolyMesh mesh = config.mesh();
    const interval::Interval<3> bounds = mesh.bounds();
    // Two cells of margin on each side give outside nodes whose neighbours reach or pass the
    // surface.
    const vec3 lo = bounds.min() - vec3::Constant(2 * h);
    // For the unit box, 1 / 0.25 = 4 cells need 5 nodes per axis, and the two margins add 4,
    // giving 9 nodes from -0.5 to 1.5.
    const Eigen::Vector3i n = ((bounds.diagonal() / h).array().round().cast<int>() + 5).matrix();
    // The vec3 wrapper forces evaluation. Without it the lambda would return an Eigen expression
    // that refers to temporaries already destroyed.
    auto node = [&](int i, int j, int k) { return vec3(lo + h * vec3(i, j, k)); };

    int checked = 0, pairs = 0;
    for (int i = 0; i < n.x(); ++i)
      for (int j = 0; j < n.y(); ++j)
        for (int k = 0; k < n.z(); ++k) {
          const vec3 p = node(i, j, k);
          // Membership is ambiguous on the surface itself, and the winding number there is neither
          // 0 nor 1.
          if (config.onSurface(p)) continue;
          const bool in = config.inside(p);
          ASSERT_EQ(mesh.PMC(p), in) << "PMC at " << p.transpose();
          ASSERT_NEAR(mesh.windingNumber(p), in ? 1.0 : 0.0, 1e-9) << p.transpose();
          ++checked;
          // Neighbours along the axes and diagonals, as the classifier pairs
          // grid nodes.
          const int steps[5][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {1, 1, 1}};
          for (const auto& s : steps) {
            // At the upper end of the lattice q lies one step beyond the last node. That is
            // harmless, because it is computed from the indices and not looked up.
            const vec3 q = node(i + s[0], j + s[1], k + s[2]);
            if (config.onSurface(q)) continue;
            ASSERT_EQ(mesh.samePMC(p, q), in == config.inside(q))
                << p.transpose() << " -> " << q.transpose();
            ++pairs;
          }
        }
    // Guards against a loop that skips nearly everything and passes emptily. The unit box has 9^3
    // = 729 nodes, of which 125 - 27 = 98 are on the surface, leaving 631 checked.
    EXPECT_GT(checked, 300);
    EXPECT_GT(pairs, 1000);
  }
}

TEST(PolyMeshMembership, SphereMeshAgreesWithDistanceFromCentre) {
  const vec3 centre(0.3, -0.2, 0.1);
  const double r = 1.5;
  const PolyMesh sphere = testmeshes::icosphere(3, r, centre);
  // Three subdivisions of the 20 icosahedron faces, four facets for one each time: 20 * 4^3 =
  // 1280.
  ASSERT_EQ(sphere.facetCount(), 1280u);
  const double rIn = testmeshes::inscribedRadius(sphere, centre);
  // Keeps the shell skipped below thinner than 1% of the radius, so few samples are lost.
  ASSERT_GT(rIn, 0.99 * r);

  // A fixed seed makes the sampled points, and thus any failure, repeatable.
  std::mt19937 rng(12345);
  std::uniform_real_distribution<double> coord(-1.3 * r, 1.3 * r);
  int tested = 0;
  std::vector<vec3> points;
  while (tested < 3000) {
    const vec3 p = centre + vec3(coord(rng), coord(rng), coord(rng));
    const double d = (p - centre).norm();
    // In this shell the answer depends on the direction, not just on the distance, so d < rIn
    // would be no valid reference. Skipped points do not count towards the 3000.
    if (d >= rIn && d <= r) continue; // between the facets and the sphere
    const bool in = d < rIn;
    ASSERT_EQ(sphere.PMC(p), in) << p.transpose();
    ASSERT_NEAR(sphere.windingNumber(p), in ? 1.0 : 0.0, 1e-6) << p.transpose();
    points.push_back(p);
    ++tested;
  }
  // Pairs consecutive samples at a stride of 7, which gives 429 segments from the 3000 points; the
  // bound keeps i + 1 valid.
  for (size_t i = 0; i + 1 < points.size(); i += 7) {
    const vec3& p = points[i];
    const vec3& q = points[i + 1];
    EXPECT_EQ(sphere.samePMC(p, q), ((p - centre).norm() < rIn) == ((q - centre).norm() < rIn));
  }
  // Rays from the centre through vertices and edge midpoints of the mesh.
  EXPECT_TRUE(sphere.PMC(centre));
  // A ray through a vertex meets the corners of several facets at once. It must still register as
  // one passage through the surface: the point at 1.2 times the radius is outside, and going on to
  // 1.5 changes nothing.
  for (size_t v = 0; v < sphere.vertexCount(); v += 37) {
    const vec3 dir = sphere.vertices()[v] - centre;
    EXPECT_FALSE(sphere.samePMC(centre, centre + 1.2 * dir));
    EXPECT_TRUE(sphere.samePMC(centre + 1.2 * dir, centre + 1.5 * dir));
  }
}

// ------------------------------------------------------------- winding number

TEST(PolyMesh, WindingNumber) {
  const PolyMesh box(vec3(0, 0, 0), vec3(1, 1, 1));
  EXPECT_NEAR(box.windingNumber({0.2, 0.3, 0.4}), 1.0, 1e-10);
  EXPECT_NEAR(box.windingNumber({2.0, 0.3, 0.4}), 0.0, 1e-10);
  // Points on the surface give exactly one half, whatever solid angle the edge or corner really
  // spans, hence the comparison without tolerance.
  EXPECT_EQ(box.windingNumber({0.5, 0, 0}), 0.5); // on an edge
  EXPECT_EQ(box.windingNumber({1, 1, 1}), 0.5);   // on a corner
  EXPECT_EQ(PolyMesh().windingNumber({0, 0, 0}), 0.0);
  // From here the facet (2,0,2), (2,1,0), (2,0,0) fills exactly half the view,
  // where the solid-angle formula's denominator vanishes off any edge.
  EXPECT_NEAR(PolyMesh(vec3(2, 0, 0), vec3(3, 1, 2)).windingNumber({1.75, 0.5, 0.25}), 0.0, 1e-10);
  // Seen from far out on the side its normal points to: a small negative share.
  const double far = unitTriangle().windingNumber({1.0 / 3, 1.0 / 3, 100});
  // Far away the solid angle is about area / distance^2 = 0.5 / 100^2. Divided by the full
  // sphere's 4 pi, that is about 4e-6, well above the tolerance, so the sign is really tested.
  EXPECT_NEAR(far, -0.5 / (4 * M_PI * 100 * 100), 1e-9);
}

// ------------------------------------------------------------ facet-box tests

TEST(PolyMesh, FacetIntersectsBox) {
  const PolyMesh top = triangle({0, 0, 1}, {1, 0, 1}, {0, 1, 1});
  const auto box = [](vec3 lo, vec3 hi) { return interval::Interval<3>(lo, hi); };
  EXPECT_FALSE(top.facetIntersectsBox(0, box({0, 0, 0}, {1, 1, 1}))); // touches only
  // Raising the top from 1 to 1.5 puts the facet's plane through the box's interior, which turns
  // the mere contact above into an overlap.
  EXPECT_TRUE(top.facetIntersectsBox(0, box({0, 0, 0}, {1, 1, 1.5})));
  EXPECT_TRUE(top.facetIntersectsBox(0, box({0.1, 0.1, 0.9}, {0.2, 0.2, 1.1}))); // inside facet
  // Inside the facet's box but beyond its hypotenuse: only an edge axis separates.
  EXPECT_FALSE(top.facetIntersectsBox(0, box({0.8, 0.8, 0.9}, {0.9, 0.9, 1.1})));
  // The box spans the plane z = 1, but is apart from the facet in x and y, so the plane alone must
  // not decide.
  EXPECT_FALSE(top.facetIntersectsBox(0, box({2, 2, 0}, {3, 3, 2})));
}

// ------------------------------------------------------- distance to a facet

ADVec3 seeded(const vec3& p) {
  ADVec3 x;
  // Gives coordinate k the k-th unit vector as its derivatives, so the derivatives of any result
  // computed from x are its gradient with respect to the point.
  for (int k = 0; k < 3; ++k) x[k] = ADScalar(p[k], Eigen::Vector3d::Unit(k));
  return x;
}

struct DistanceCase {
  const char* name;
  vec3 a, b, c;
  vec3 x;
  double distance;
  vec3 gradient;
};

class DistanceToFacetTest : public testing::TestWithParam<DistanceCase> {};

TEST_P(DistanceToFacetTest, ValueAndGradient) {
  const DistanceCase c = GetParam();
  const ADScalar d = triangle(c.a, c.b, c.c).distanceToFacet(seeded(c.x), 0);
  EXPECT_NEAR(d.value(), c.distance, 1e-12);
  // isApprox is relative to the size of the vectors, so the case with a zero gradient passes only
  // if the result is exactly zero.
  EXPECT_TRUE(d.derivatives().isApprox(c.gradient, 1e-12)) << d.derivatives().transpose();
}

// About 0.7071. From (1, 1, 0) to the line x + y = 1 the distance is |2 - 1| / sqrt(2) = s2, and
// from (-1, -1, 0) to the origin it is sqrt(2) = 2 * s2.
const double s2 = std::sqrt(0.5);
// Off the facet the gradient is the unit vector from the nearest facet point to x. Collinear and
// coincident corners have no normal, so the nearest point must come from the edges or corners; on
// such a facet no direction is left and the gradient is zero.
INSTANTIATE_TEST_SUITE_P(
    Cases, DistanceToFacetTest,
    testing::Values(
        DistanceCase{"above", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.25, 0.25, 2}, 2, {0, 0, 1}},
        DistanceCase{"below", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.25, 0.25, -2}, 2, {0, 0, -1}},
        DistanceCase{"edgeAC", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0.5, 0}, 1, {-1, 0, 0}},
        DistanceCase{"edgeAB", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.5, -2, 0}, 2, {0, -1, 0}},
        DistanceCase{"hypotenuse", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, s2, {s2, s2, 0}},
        DistanceCase{"corner", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {-1, -1, 0}, 2 * s2, {-s2, -s2, 0}},
        // On the facet the direction points into the material: minus the normal.
        DistanceCase{"onFacet", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.25, 0.25, 0}, 0, {0, 0, -1}},
        DistanceCase{"collinear", {0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {1, 1, 0}, 1, {0, 1, 0}},
        DistanceCase{"collinearEnd", {0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, 1, {1, 0, 0}},
        DistanceCase{"onCollinear", {0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {1.5, 0, 0}, 0, {0, 0, 0}},
        DistanceCase{"coincident", {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 3}, 2, {0, 0, 1}}),
    [](const testing::TestParamInfo<DistanceCase>& info) { return std::string(info.param.name); });

TEST(PolyMesh, DistanceGradientFollowsThePointsDerivatives) {
  // x = (0.25, 0.25, 2 + 3 s) depends on one parameter s.
  ADVec3 x;
  x[0] = ADScalar(0.25, Eigen::Vector3d::Zero());
  x[1] = ADScalar(0.25, Eigen::Vector3d::Zero());
  // Only z moves with s, at rate 3. The distance's own gradient is (0, 0, 1), so the chain rule
  // gives 3 in the first derivative slot and zero in the others.
  x[2] = ADScalar(2.0, Eigen::Vector3d(3, 0, 0));
  const ADScalar d = unitTriangle().distanceToFacet(x, 0);
  EXPECT_TRUE(d.derivatives().isApprox(Eigen::Vector3d(3, 0, 0)));
}

// ----------------------------------------------------- append and transform

TEST(PolyMesh, AppendCopyDoublesTheMeshWithOffsetIndices) {
  PolyMesh mesh(vec3(0, 0, 0), vec3(1, 1, 1));
  // Stores each vertex's position as its 3 x 1 tensor, so that a tensor can later be matched to
  // the vertex it came from.
  mesh.projectField([](const vec3& p) { return Eigen::MatrixXd(p); });
  const PolyMesh copy(mesh);
  mesh.append(copy);
  ASSERT_EQ(mesh.vertexCount(), 16u);
  ASSERT_EQ(mesh.facetCount(), 24u);
  for (size_t f = 0; f < 12; ++f)
    for (int k = 0; k < 3; ++k)
      EXPECT_EQ(mesh.facet(f + 12).vertices[k], copy.facet(f).vertices[k] + 8);
  EXPECT_FALSE(mesh.hasBVH());
  ASSERT_EQ(mesh.tensors().size(), 16u);
  // Vertex 15 is 8 + 7, so its tensor must be the one of the copy's vertex 7: tensors are appended
  // in the same order as vertices.
  EXPECT_TRUE(mesh.tensors().getTensor(15).isApprox(Eigen::MatrixXd(copy.vertices()[7])));
  // Coinciding shells are not merged; both add their volume of 1.
  EXPECT_NEAR(mesh.getVolume(), 2.0, 1e-12);

  // Appending a mesh to itself reads it before it grows.
  PolyMesh self(vec3(0, 0, 0), vec3(1, 1, 1));
  // Source and destination are the same object, so the counts and offsets must be fixed before
  // anything is added. Facet 23 repeats facet 11 with its indices raised by 8.
  self.append(self);
  EXPECT_EQ(self.facetCount(), 24u);
  EXPECT_EQ(self.facet(23).vertices[2], 12u);
}

TEST(PolyMesh, TransformMapsHomogeneousCoordinates) {
  PolyMesh box(vec3(0, 0, 0), vec3(1, 2, 3));
  box.projectField([](const vec3& p) { return Eigen::MatrixXd(p); });
  Eigen::Matrix4d m = Eigen::Matrix4d::Identity();
  // Points are extended by a fourth coordinate of 1, which this entry turns into 2. Dividing by it
  // halves all coordinates, so the volume falls by 2^3 to 6 / 8 = 0.75.
  m(3, 3) = 2.0;
  const PolyMesh half = box.transform(m);
  ASSERT_EQ(half.vertexCount(), 8u);
  for (size_t i = 0; i < 8; ++i) EXPECT_TRUE(half.vertices()[i].isApprox(0.5 * box.vertices()[i]));
  for (size_t f = 0; f < 12; ++f) EXPECT_EQ(half.facet(f).vertices, box.facet(f).vertices);
  EXPECT_NEAR(half.getVolume(), 6.0 / 8.0, 1e-12);
  EXPECT_TRUE(half.bounds().max().isApprox(vec3(0.5, 1, 1.5)));
  ASSERT_EQ(half.tensors().size(), 8u);
  // The tensors follow their vertices unchanged: they still hold the original positions, not the
  // halved ones.
  EXPECT_TRUE(half.tensors().getTensor(7).isApprox(box.tensors().getTensor(7)));

  Eigen::Matrix4d shift = Eigen::Matrix4d::Identity();
  // The translation sits in the last column, so the matrix acts on column vectors. Vertex 7, at
  // (1, 2, 3), moves to (11, 2, 3).
  shift.block<3, 1>(0, 3) = vec3(10, 0, 0);
  EXPECT_TRUE(box.transform(shift).vertices()[7].isApprox(vec3(11, 2, 3)));
}

// ------------------------------------------------------------ the hierarchy

class TreeMesh : public PolyMesh {
public:
  using PolyMesh::PolyMesh;
  // Fills the inherited m_bvh directly, with one object per facet that pairs its bounding box with
  // its index. The facets must be complete by then, as the tree describes just those present when
  // it is built.
  void buildTree() {
    bvh::InsertBuilder<3> builder(3);
    for (size_t f = 0; f < facetCount(); ++f)
      builder.insertObject(bvh::nodes::Object<3>(facetBoundingBox(f), f));
    m_bvh = std::make_unique<MeshBVH>(builder.bvh());
  }
};

TEST(PolyMeshHierarchy, CopiesAreDeepAndAssignmentsNeverKeepAStaleTree) {
  TreeMesh tree(vec3(0, 0, 0), vec3(1, 1, 1));
  tree.buildTree();
  ASSERT_TRUE(tree.hasBVH());
  // Taken now because the tree is compared with its copy below and later moved from.
  const size_t leaves = tree.getBVH().leafCount();

  const PolyMesh copy(tree);
  ASSERT_TRUE(copy.hasBVH());
  // Different addresses show that the copy has its own tree and does not share the source's.
  EXPECT_NE(&copy.getBVH(), &tree.getBVH());
  EXPECT_EQ(copy.getBVH().leafCount(), leaves);

  PolyMesh target(tree);
  // The target starts with a tree for the unit box. Keeping it would leave queries working on
  // boxes of geometry that has been replaced.
  target = PolyMesh(vec3(0, 0, 0), vec3(2, 2, 2)); // move from a mesh without one
  EXPECT_FALSE(target.hasBVH());
  target = copy;
  EXPECT_TRUE(target.hasBVH());
  const PolyMesh plain(vec3(0, 0, 0), vec3(3, 3, 3));
  target = plain; // copy from a mesh without one
  EXPECT_FALSE(target.hasBVH());
  EXPECT_NEAR(target.getVolume(), 27.0, 1e-12);

  PolyMesh moved(std::move(tree));
  EXPECT_TRUE(moved.hasBVH());
  EXPECT_EQ(moved.facetCount(), 12u);

  // A new facet is missing from the existing tree, so adding one has to drop the hierarchy; asking
  // for it afterwards is fatal.
  moved.addFacet(0, 1, 2);
  EXPECT_FALSE(moved.hasBVH());
  EXPECT_THAT(fatalText([&] { moved.getBVH(); }), HasSubstr("PolyMesh did not have bvh"));
}

TEST(PolyMeshHierarchy, CopiesOwnTheirTensors) {
  PolyMesh mesh(vec3(0, 0, 0), vec3(1, 1, 1));
  mesh.projectField([](const vec3&) { return Eigen::MatrixXd::Constant(1, 1, 2.0); });
  PolyMesh copy(mesh);
  copy.projectField([](const vec3&) { return Eigen::MatrixXd::Constant(1, 1, 5.0); });
  // Projecting a new field onto the copy must leave the source's value of 2 alone, which would
  // fail if both meshes shared one bundle.
  EXPECT_EQ(mesh.tensors().getTensor(0)(0, 0), 2.0);
  EXPECT_EQ(copy.tensors().getTensor(0)(0, 0), 5.0);
}

} // namespace
