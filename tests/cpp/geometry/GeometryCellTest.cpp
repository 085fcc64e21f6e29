// Tests of GeometryCell: the material's edges on the cell faces and the exact
// moments of a cell cut by a plane, against closed forms and a second,
// independent integration of the same region.
#include "geometry/GeometryCell.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <Eigen/Geometry>
#include <gtest/gtest.h>
#include <unistd.h>

#include "moments/MomentFitter.h"
#include "moments/MomentTestSupport.h"
#include "utils/quadrature_typedefs.h"

namespace {

using Box = interval::Interval<3>;

// A closed tetrahedron whose face lies in the plane n.x = d, material on the
// side n.x <= d, its other faces far (R) from `centre`.
PolyMesh halfSpaceMesh(const vec3& n, double d, const vec3& centre, double R) {
  const vec3 u = n.normalized();
  const vec3 c0 = centre - (u.dot(centre) - d / n.norm()) * u;
  const vec3 e1 = u.unitOrthogonal();
  const vec3 e2 = u.cross(e1);
  std::vector<vec3> v;
  for (int k = 0; k < 3; ++k) {
    const double a = 2.0 * M_PI * k / 3.0 + 0.1;
    v.push_back(c0 + R * (std::cos(a) * e1 + std::sin(a) * e2));
  }
  v.push_back(c0 - R * u);
  const vec3 middle = 0.25 * (v[0] + v[1] + v[2] + v[3]);
  PolyMesh mesh(v);
  const size_t faces[4][3] = {{0, 1, 2}, {0, 1, 3}, {1, 2, 3}, {2, 0, 3}};
  for (const auto& f : faces) {
    const vec3 normal = (v[f[1]] - v[f[0]]).cross(v[f[2]] - v[f[0]]);
    const vec3 centroid = (v[f[0]] + v[f[1]] + v[f[2]]) / 3.0;
    if (normal.dot(centroid - middle) > 0.0)
      mesh.addFacet(f[0], f[1], f[2]);
    else
      mesh.addFacet(f[0], f[2], f[1]);
  }
  return mesh;
}

std::array<bool, 8> cornerFlags(const Box& cell, const vec3& n, double d) {
  std::array<bool, 8> flags{};
  for (int c = 0; c < 8; ++c)
    flags[static_cast<size_t>(c)] = n.dot(GeometryCell::corner(cell, c)) < d;
  return flags;
}

std::vector<size_t> allFacets(const PolyMesh& mesh) {
  std::vector<size_t> ids(mesh.facetCount());
  for (size_t i = 0; i < ids.size(); ++i) ids[i] = i;
  return ids;
}

// Second method: integral of x^i y^j z^k over {n.x <= d} in [-1, 1]^3 (n_z
// not zero) by nested one-dimensional Gauss rules on the pieces where the
// clamped z bound is polynomial, so every piece is integrated exactly.
double gaussPieces(double lo, double hi, std::vector<double> cuts,
                   const std::function<double(double)>& f) {
  cuts.push_back(lo);
  cuts.push_back(hi);
  std::sort(cuts.begin(), cuts.end());
  std::vector<double> x, w;
  double sum = 0.0;
  for (size_t p = 0; p + 1 < cuts.size(); ++p) {
    const double a = std::max(lo, cuts[p]), b = std::min(hi, cuts[p + 1]);
    if (!(b > a)) continue;
    GaussLegendreQuadrature(a, b, 14, x, w);
    for (size_t g = 0; g < x.size(); ++g) sum += w[g] * f(x[g]);
  }
  return sum;
}

double halfSpaceMoment(int i, int j, int k, const vec3& n, double d) {
  const double a = n.x(), b = n.y(), c = n.z();
  auto zIntegral = [&](double x, double y) {
    const double t = std::clamp((d - a * x - b * y) / c, -1.0, 1.0);
    const double zlo = c > 0.0 ? -1.0 : t, zhi = c > 0.0 ? t : 1.0;
    return (std::pow(zhi, k + 1) - std::pow(zlo, k + 1)) / (k + 1);
  };
  std::vector<double> xcuts;
  if (a != 0.0)
    for (double s1 : {-1.0, 1.0}) {
      xcuts.push_back((d + s1 * c) / a);
      for (double s2 : {-1.0, 1.0}) xcuts.push_back((d + s1 * c + s2 * b) / a);
    }
  return gaussPieces(-1.0, 1.0, xcuts, [&](double x) {
    std::vector<double> ycuts;
    if (b != 0.0)
      for (double s1 : {-1.0, 1.0}) ycuts.push_back((d - a * x + s1 * c) / b);
    return std::pow(x, i) * gaussPieces(-1.0, 1.0, ycuts,
                                        [&](double y) { return std::pow(y, j) * zIntegral(x, y); });
  });
}

struct PlaneCase {
  std::string name;
  vec3 lo;
  double size;
  vec3 n;
  double d;
  bool compact;
  Box expected_box;
};

class GeometryCellPlaneTest : public ::testing::TestWithParam<PlaneCase> {};

// Moments of the material in reference coordinates of the compact box equal
// those of the mapped half space n'.x' <= d' in [-1, 1]^3, and the fitted
// rule has them too: its weights sum to the clipped volume.
TEST_P(GeometryCellPlaneTest, MomentsMatchTheHalfSpaceIntegrals) {
  const PlaneCase& tc = GetParam();
  const Box cell(tc.lo, tc.lo + vec3::Constant(tc.size));
  const PolyMesh mesh = halfSpaceMesh(tc.n, tc.d, cell.centroid(), 50.0 * tc.size);
  const GeometryCell geometry(cell, mesh, allFacets(mesh), cornerFlags(cell, tc.n, tc.d),
                              tc.compact);

  EXPECT_NEAR((geometry.compactBox().min() - tc.expected_box.min()).norm(), 0.0, 1e-12);
  EXPECT_NEAR((geometry.compactBox().max() - tc.expected_box.max()).norm(), 0.0, 1e-12);

  const vec3 half = 0.5 * tc.expected_box.diagonal();
  const vec3 n_ref = tc.n.cwiseProduct(half);
  const double d_ref = tc.d - tc.n.dot(tc.expected_box.centroid());

  MomentFitter fitter;
  fitter.generateNormalizedQuadratures(3);
  for (unsigned p = 1; p <= 3; ++p) {
    const MomentVector m = geometry.computeMomentVector(p);
    ASSERT_EQ(m.order(), p);
    ASSERT_EQ(m.size(), static_cast<Eigen::Index>((p + 1) * (p + 1) * (p + 1)));
    for (unsigned i = 0; i <= p; ++i)
      for (unsigned j = 0; j <= p; ++j)
        for (unsigned k = 0; k <= p; ++k)
          EXPECT_NEAR(m.value(i, j, k), halfSpaceMoment(i, j, k, n_ref, d_ref), 1e-11)
              << tc.name << " order " << p << " moment " << i << j << k;

    const QuadratureRule fitted = m.fit_impl(fitter.points(p), fitter.factorization(p));
    EXPECT_NEAR(fitted.getVolume(), halfSpaceMoment(0, 0, 0, n_ref, d_ref), 1e-11);
    EXPECT_NEAR((MomentVector(fitted, p).moments - m.moments).cwiseAbs().maxCoeff(), 0.0, 1e-10);
  }

  // Every edge has the covered part of its face on the side t x n.
  for (const GeometryCell::edge_struct& e : geometry.edges()) {
    const vec3 t = (e.b - e.a).normalized();
    const vec3 probe = 0.5 * (e.a + e.b) + 1e-6 * t.cross(e.n);
    EXPECT_LT(n_ref.dot(probe), d_ref + 1e-12) << tc.name;
  }
}

const vec3 kRefLo(-1, -1, -1);
const Box kRefCell(vec3(-1, -1, -1), vec3(1, 1, 1));

INSTANTIATE_TEST_SUITE_P(
    Planes, GeometryCellPlaneTest,
    ::testing::Values(PlaneCase{"axis_plane", kRefLo, 2.0, vec3(0, 0, 1), 0.0, false, kRefCell},
                      // The material fills its compact box, the lower half of the cell.
                      PlaneCase{"axis_plane_compact", kRefLo, 2.0, vec3(0, 0, 1), 0.0, true,
                                Box(vec3(-1, -1, -1), vec3(1, 1, 0))},
                      PlaneCase{"oblique", kRefLo, 2.0, vec3(0.3, -0.5, 1.0), 0.2, false, kRefCell},
                      PlaneCase{"oblique_material_above", kRefLo, 2.0, vec3(0.2, 0.4, -1.0), 0.1,
                                false, kRefCell},
                      PlaneCase{"oblique_offset_cell", vec3(2, 2, 2), 2.0, vec3(1, 1, 1), 9.3,
                                false, Box(vec3(2, 2, 2), vec3(4, 4, 4))},
                      PlaneCase{"oblique_small_cell", vec3(0, 0, 0), 0.5, vec3(1, 2, 1.5), 0.9,
                                false, Box(vec3(0, 0, 0), vec3(0.5, 0.5, 0.5))},
                      // The tetrahedron cut off corner 0 fills the box [-1, 0]^3 to a sixth.
                      PlaneCase{"corner_compact", kRefLo, 2.0, vec3(1, 1, 1), -2.0, true,
                                Box(vec3(-1, -1, -1), vec3(0, 0, 0))}),
    [](const ::testing::TestParamInfo<PlaneCase>& info) { return info.param.name; });

// The cell [-1, 1]^3 with material below z = 0, by hand.
class HalfCellTest : public ::testing::Test {
protected:
  HalfCellTest()
      : mesh(halfSpaceMesh(vec3(0, 0, 1), 0.0, vec3::Zero(), 100.0)),
        cell(kRefCell, mesh, allFacets(mesh), cornerFlags(kRefCell, vec3(0, 0, 1), 0.0), false) {}
  PolyMesh mesh;
  GeometryCell cell;
};

TEST_F(HalfCellTest, SurfacePartVanishesAndEdgesCarryTheVolume) {
  const MomentVector surface = cell.computeMomentVectorSurface(2);
  EXPECT_NEAR(surface.moments.cwiseAbs().maxCoeff(), 0.0, 1e-14);
  const MomentVector edges = cell.computeMomentVectorEdges(2);
  EXPECT_NEAR(edges.value(0, 0, 0), 4.0, 1e-13);
  EXPECT_NEAR(cell.computeMomentVector(2).value(0, 0, 0), 4.0, 1e-13);

  // Per face, the line integral of the volume term by Simpson's rule (exact
  // for its quadratic integrand): 4/3 from the bottom, 2/3 from each side.
  std::map<std::string, double> per_face;
  for (const auto& e : cell.edges()) {
    const vec3 d = e.b - e.a;
    const vec3 c = d.normalized().cross(e.n);
    auto f = [&](const vec3& p) {
      return c.z() * e.n.x() * p.x() * p.z() + c.x() * e.n.y() * p.x() * p.y() +
             c.y() * e.n.z() * p.y() * p.z();
    };
    const double integral = d.norm() * (f(e.a) + 4.0 * f(0.5 * (e.a + e.b)) + f(e.b)) / 6.0;
    std::ostringstream key;
    key << e.n.transpose();
    per_face[key.str()] += integral / 3.0;
  }
  ASSERT_EQ(per_face.size(), 5u);
  for (const auto& [face, value] : per_face) {
    const bool bottom = face == (std::ostringstream() << vec3(0, 0, 1).transpose()).str();
    EXPECT_NEAR(value, bottom ? 4.0 / 3.0 : 2.0 / 3.0, 1e-14) << face;
  }
}

TEST_F(HalfCellTest, BottomFaceBordersFollowItsCornerCycle) {
  std::vector<GeometryCell::edge_struct> bottom;
  for (const auto& e : cell.edges())
    if (e.n == vec3(0, 0, 1)) bottom.push_back(e);
  ASSERT_EQ(bottom.size(), 4u);
  const int cycle[4] = {0, 4, 5, 1};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(bottom[static_cast<size_t>(k)].a, GeometryCell::corner(kRefCell, cycle[k]));
    EXPECT_EQ(bottom[static_cast<size_t>(k)].b, GeometryCell::corner(kRefCell, cycle[(k + 1) % 4]));
  }
}

TEST_F(HalfCellTest, CompactCellFitsToTheGaussWeights) {
  const GeometryCell compact(kRefCell, mesh, allFacets(mesh),
                             cornerFlags(kRefCell, vec3(0, 0, 1), 0.0), true);
  MomentFitter fitter;
  fitter.generateNormalizedQuadratures(3);
  const MomentVector m = compact.computeMomentVector(3);
  EXPECT_NEAR(m.value(0, 0, 0), 8.0, 1e-13);
  const QuadratureRule fitted = m.fit_impl(fitter.points(3), fitter.factorization(3));
  const std::vector<double> gauss = fitter.weights(3);
  for (size_t q = 0; q < gauss.size(); ++q) EXPECT_NEAR(fitted.point(q).weight, gauss[q], 1e-11);
}

TEST_F(HalfCellTest, OrderZeroAndInsideCellsGiveEmptyMoments) {
  EXPECT_TRUE(cell.computeMomentVector(0).empty());
  const GeometryCell inside(kRefCell, mesh);
  EXPECT_TRUE(inside.computeMomentVector(2).empty());
  EXPECT_TRUE(inside.edges().empty());
  EXPECT_EQ(inside.compactBox().min(), kRefCell.min());
  EXPECT_EQ(inside.compactBox().max(), kRefCell.max());
}

// A cut cell that the mesh only reaches from outside holds no material.
TEST(GeometryCellTest, CellWithoutMaterialHasZeroMoments) {
  const PolyMesh mesh = halfSpaceMesh(vec3(0, 0, 1), -1.5, vec3::Zero(), 100.0);
  const GeometryCell cell(kRefCell, mesh, allFacets(mesh), std::array<bool, 8>{}, false);
  const MomentVector m = cell.computeMomentVector(2);
  ASSERT_FALSE(m.empty());
  EXPECT_TRUE(m.moments.isZero(0.0));
}

// Single facets against the faces of [-1, 1]^3, all corners outside.
PolyMesh triangle(const vec3& a, const vec3& b, const vec3& c) {
  PolyMesh mesh(std::vector<vec3>{a, b, c});
  mesh.addFacet(0, 1, 2);
  return mesh;
}

// With compact bounds, a cell the mesh never enters has no box to speak of
// (the empty box): zero moments, never a division by its extent.
TEST(GeometryCellTest, CompactCellWithoutMaterialHasZeroMoments) {
  const PolyMesh mesh = halfSpaceMesh(vec3(0, 0, 1), -1.5, vec3::Zero(), 100.0);
  const GeometryCell cell(kRefCell, mesh, allFacets(mesh), std::array<bool, 8>{}, true);
  EXPECT_TRUE(cell.compactBox().measureZero());
  const MomentVector m = cell.computeMomentVector(2);
  ASSERT_EQ(m.size(), 27);
  EXPECT_TRUE(m.moments.isZero(0.0));
}

TEST(GeometryCellTest, WritesTheFourDebugFiles) {
  namespace fs = std::filesystem;
  const fs::path dir =
      fs::temp_directory_path() / ("geometry_cell_vtk_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path previous = fs::current_path();
  fs::current_path(dir);
  const PolyMesh mesh = halfSpaceMesh(vec3(0.3, -0.5, 1.0), 0.2, vec3::Zero(), 100.0);
  const GeometryCell cell(kRefCell, mesh, allFacets(mesh),
                          cornerFlags(kRefCell, vec3(0.3, -0.5, 1.0), 0.2), true);
  cell.writeVTK({{3, -1, 12}});
  fs::current_path(previous);
  for (const char* prefix :
       {"clipped_mesh_", "line_", "geometry_cell_bounds_", "geometry_cell_compact_box_"})
    EXPECT_TRUE(fs::exists(dir / (std::string(prefix) + "3_-1_12.vtu"))) << prefix;
  fs::remove_all(dir);
}

TEST(GeometryCellTest, FacetInAFacePlaneAddsNothing) {
  const PolyMesh mesh = triangle(vec3(-0.5, -0.5, -1), vec3(0.5, -0.5, -1), vec3(0, 0.5, -1));
  const GeometryCell cell(kRefCell, mesh);
  EXPECT_TRUE(cell.extractEdges(mesh).empty());
}

TEST(GeometryCellTest, SectionInsideAFaceAddsOneEdge) {
  const PolyMesh mesh = triangle(vec3(0, 0, -1.5), vec3(0.2, 0, -0.5), vec3(0, 0.2, -0.5));
  const GeometryCell cell(kRefCell, mesh);
  const auto edges = cell.extractEdges(mesh);
  ASSERT_EQ(edges.size(), 1u);
  const auto& e = edges[0];
  EXPECT_EQ(e.n, vec3(0, 0, 1));
  const bool forward = (e.a - vec3(0.1, 0, -1)).norm() < 1e-15;
  EXPECT_NEAR(((forward ? e.a : e.b) - vec3(0.1, 0, -1)).norm(), 0.0, 1e-15);
  EXPECT_NEAR(((forward ? e.b : e.a) - vec3(0, 0.1, -1)).norm(), 0.0, 1e-15);
  // t x n points away from the facet's outward normal, into the material.
  EXPECT_LT((e.b - e.a).cross(e.n).dot(mesh.facet(0).normal), 0.0);

  // Corner flags that no crossing explains (corner 0 alone inside) add no
  // border piece: the three borders at corner 0 are left out.
  std::array<bool, 8> only_corner_0{};
  only_corner_0[0] = true;
  const GeometryCell inconsistent(kRefCell, mesh, {0}, only_corner_0, false);
  EXPECT_EQ(inconsistent.extractEdges(mesh).size(), 1u);
}

// A facet in x = 0 facing +x crosses the bottom face from border to border;
// with the corners at x = -1 inside, the bottom face's material is the half
// x < 0, bounded by the section and three border pieces ending at its ends.
TEST(GeometryCellTest, SectionAcrossAFaceSplitsItsBorders) {
  const PolyMesh mesh = triangle(vec3(0, -5, -1.1), vec3(0, 5, -1.1), vec3(0, 0, -0.9));
  ASSERT_GT(mesh.facet(0).normal.x(), 0.0);
  std::array<bool, 8> inside{};
  for (int c = 0; c < 8; ++c) inside[static_cast<size_t>(c)] = (c & 1) == 0;
  const GeometryCell cell(kRefCell, mesh, {0}, inside, false);
  std::vector<std::pair<vec3, vec3>> bottom;
  for (const auto& e : cell.extractEdges(mesh))
    if (e.n == vec3(0, 0, 1)) bottom.emplace_back(e.a, e.b);
  const std::vector<std::pair<vec3, vec3>> expected = {
      {vec3(0, 1, -1), vec3(0, -1, -1)},   // the section
      {vec3(-1, -1, -1), vec3(-1, 1, -1)}, // border 0 -> 4
      {vec3(-1, 1, -1), vec3(0, 1, -1)},   // border 4 -> 5 up to the crossing
      {vec3(0, -1, -1), vec3(-1, -1, -1)}, // border 1 -> 0 from the crossing
  };
  ASSERT_EQ(bottom.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_NEAR((bottom[i].first - expected[i].first).norm(), 0.0, 1e-14) << i;
    EXPECT_NEAR((bottom[i].second - expected[i].second).norm(), 0.0, 1e-14) << i;
  }
}

TEST(GeometryCellTest, CornerTablesFollowTheBitConvention) {
  EXPECT_EQ(GeometryCell::corner(kRefCell, 1), vec3(1, -1, -1));
  EXPECT_EQ(GeometryCell::corner(kRefCell, 2), vec3(-1, -1, 1));
  EXPECT_EQ(GeometryCell::corner(kRefCell, 4), vec3(-1, 1, -1));
  // Walking every face's cycle, t x (inward normal) points into the face.
  for (int f = 0; f < 6; ++f) {
    vec3 n = vec3::Zero();
    n[f % 3] = f < 3 ? 1.0 : -1.0;
    const auto& cycle = GeometryCell::face_incidence[static_cast<size_t>(f)];
    vec3 centre = vec3::Zero();
    for (int c : cycle) centre += GeometryCell::corner(kRefCell, c) / 4.0;
    EXPECT_NEAR(std::abs(centre[f % 3]), 1.0, 0.0) << "face " << f;
    EXPECT_EQ(centre[f % 3], f < 3 ? -1.0 : 1.0);
    for (int k = 0; k < 4; ++k) {
      const vec3 a = GeometryCell::corner(kRefCell, cycle[static_cast<size_t>(k)]);
      const vec3 b = GeometryCell::corner(kRefCell, cycle[static_cast<size_t>((k + 1) % 4)]);
      EXPECT_GT((b - a).cross(n).dot(centre - 0.5 * (a + b)), 0.0)
          << "face " << f << " border " << k;
    }
  }
}

} // namespace
