// Tests of the surface rules of triangle meshes: exact moments of the
// reference triangle, point order, areas and fluxes of closed meshes, vertex
// tensors carried to the points, and rules of mesh parts clipped to cells
// that tile space, which must count every piece of surface once.
#include "geometry/PolyMesh.h"
#include "geometry/SurfaceQuadratureRule.h"
#include "geometry/TensorBundle.h"
#include "geometry/TestMeshes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using Box = interval::Interval<3>;

double factorial(int k) { return std::tgamma(k + 1.0); }

using testmeshes::triangle;

// The rectangle [0, 2] x [0, 1] in the plane z = 0, facing +z.
PolyMesh flatSquare() {
  PolyMesh mesh(std::vector<vec3>{vec3(0, 0, 0), vec3(2, 0, 0), vec3(2, 1, 0), vec3(0, 1, 0)});
  mesh.addFacet(0, 1, 2);
  mesh.addFacet(0, 2, 3);
  return mesh;
}

// Area and enclosed volume summed facet by facet from the corners.
std::pair<double, double> areaAndVolume(const PolyMesh& mesh) {
  double area = 0.0, volume = 0.0;
  for (const auto& facet : mesh.facets()) {
    const vec3& a = mesh.vertices()[facet.vertices[0]];
    const vec3& b = mesh.vertices()[facet.vertices[1]];
    const vec3& c = mesh.vertices()[facet.vertices[2]];
    area += 0.5 * (b - a).cross(c - a).norm();
    volume += a.dot(b.cross(c)) / 6.0;
  }
  return {area, volume};
}

// Sum over the rule of x . n times the weight: 3 V over a closed surface.
double flux(const SurfaceQuadratureRule& rule) {
  double total = 0.0;
  for (size_t i = 0; i < rule.size(); ++i)
    total += rule.point(i).position.dot(rule.normal(i)) * rule.point(i).weight;
  return total;
}

// Cells of size h tiling [origin, origin + counts h). Neighbours compute their
// shared face with one expression, so the faces coincide bit for bit.
std::vector<Box> cells(const vec3& origin, double h, const Eigen::Vector3i& counts) {
  auto at = [&](int axis, int k) { return origin[axis] + k * h; };
  std::vector<Box> out;
  for (int i = 0; i < counts.x(); ++i)
    for (int j = 0; j < counts.y(); ++j)
      for (int k = 0; k < counts.z(); ++k)
        out.emplace_back(vec3(at(0, i), at(1, j), at(2, k)),
                         vec3(at(0, i + 1), at(1, j + 1), at(2, k + 1)));
  return out;
}

} // namespace

TEST(PolyMeshQuadratureTest, ReferenceTriangleMomentsAreExactUpToDegreeTwoNMinusTwo) {
  const vec3 a(0, 0, 0), b(1, 0, 0), c(0, 1, 0);
  // Rounding of the one-dimensional nodes and weights, not of the collapse.
  const double tol = 2e-14;
  // The collapse depends on the corner order; every order must integrate alike.
  for (const PolyMesh& mesh :
       {triangle(a, b, c), triangle(b, c, a), triangle(c, a, b), triangle(a, c, b)}) {
    for (unsigned n = 1; n <= 5; ++n) {
      const SurfaceQuadratureRule rule = mesh.quadrature(n, false);
      ASSERT_EQ(rule.size(), n * n);
      EXPECT_NEAR(rule.getVolume(), 0.5, tol);
      const int top = 2 * static_cast<int>(n) - 2;
      double worstBeyond = 0.0;
      for (int p = 0; p <= top + 1; ++p)
        for (int q = 0; p + q <= top + 1; ++q) {
          const double exact = factorial(p) * factorial(q) / factorial(p + q + 2);
          const double got = rule.integrate(
              [p, q](const vec3& x) { return std::pow(x.x(), p) * std::pow(x.y(), q); });
          if (p + q <= top)
            EXPECT_NEAR(got, exact, tol) << "n = " << n << ", x^" << p << " y^" << q;
          else
            worstBeyond = std::max(worstBeyond, std::abs(got - exact));
        }
      // One degree more is beyond the rule, so a rule of higher order fails here.
      EXPECT_GT(worstBeyond, 1e-8) << "n = " << n;
    }
  }
}

TEST(PolyMeshQuadratureTest, OnePointRuleSitsHalfwayFromTheFirstEdgeMidpointToTheThirdCorner) {
  const vec3 a(1, 0, 2), b(3, 1, 2), c(0, 4, 5);
  const SurfaceQuadratureRule rule = triangle(a, b, c).quadrature(1, false);
  ASSERT_EQ(rule.size(), 1u);
  EXPECT_LT((rule.point(0).position - (0.25 * a + 0.25 * b + 0.5 * c)).norm(), 1e-15);
  const vec3 cross = (b - a).cross(c - a);
  EXPECT_NEAR(rule.point(0).weight, 0.5 * cross.norm(), 1e-14);
  EXPECT_LT((rule.normal(0) - cross.normalized()).norm(), 1e-15);
  EXPECT_EQ(rule.bounds().min(), rule.point(0).position);
  EXPECT_EQ(rule.bounds().max(), rule.point(0).position);
}

TEST(PolyMeshQuadratureTest, PointsRunAwayFromTheThirdCornerThenAlongTheFirstEdge) {
  // Corners p0 = (0,0), p1 = (1,0), p2 = (0,1): y falls with the outer index
  // (away from p2) and x rises with the inner one (from p0 towards p1).
  const unsigned n = 3;
  const SurfaceQuadratureRule rule =
      triangle(vec3(0, 0, 0), vec3(1, 0, 0), vec3(0, 1, 0)).quadrature(n, false);
  ASSERT_EQ(rule.size(), n * n);
  for (unsigned i = 0; i < n; ++i)
    for (unsigned j = 0; j < n; ++j) {
      const vec3& p = rule.point(i * n + j).position;
      EXPECT_DOUBLE_EQ(p.y(), rule.point(i * n).position.y());
      if (i > 0) EXPECT_LT(p.y(), rule.point((i - 1) * n + j).position.y());
      if (j > 0) EXPECT_GT(p.x(), rule.point(i * n + j - 1).position.x());
    }
}

TEST(PolyMeshQuadratureTest, ClosedMeshesHaveTheirAreaAndFluxThreeTimesTheirVolume) {
  struct Case {
    std::string name;
    PolyMesh mesh;
    double area;
    double volume;
  };
  const auto [sphereArea, sphereVolume] = areaAndVolume(testmeshes::icosphere(2));
  const std::vector<Case> cases{
      {"icosphere", testmeshes::icosphere(2), sphereArea, sphereVolume},
      {"shifted icosphere", testmeshes::icosphere(1, 0.5, vec3(3, -2, 1)),
       0.25 * areaAndVolume(testmeshes::icosphere(1)).first,
       0.125 * areaAndVolume(testmeshes::icosphere(1)).second},
      // 3 x 0.5 x 3, corners given in no particular order.
      {"box", PolyMesh(vec3(2, 1, 0), vec3(-1, 0.5, 3)), 24.0, 4.5},
  };
  for (const Case& c : cases) {
    for (unsigned order : {1u, 2u, 4u}) {
      const SurfaceQuadratureRule rule = c.mesh.quadrature(order, false);
      ASSERT_EQ(rule.size(), order * order * c.mesh.facetCount());
      ASSERT_EQ(rule.normals().size(), rule.size());
      EXPECT_NEAR(rule.getVolume(), c.area, 1e-13 * c.area) << c.name << ", order " << order;
      EXPECT_NEAR(flux(rule), 3.0 * c.volume, 1e-13 * c.volume) << c.name << ", order " << order;
      for (size_t i = 0; i < rule.size(); ++i)
        ASSERT_LT((rule.normal(i) - c.mesh.facet(i / (order * order)).normal).norm(), 1e-14)
            << c.name << ", point " << i;
    }
  }
}

TEST(PolyMeshQuadratureTest, NoFacetsOrOrderZeroGiveAnEmptyRule) {
  const SurfaceQuadratureRule noFacets =
      PolyMesh(std::vector<vec3>{vec3(0, 0, 0), vec3(1, 0, 0)}).quadrature(3, true);
  EXPECT_TRUE(noFacets.empty());
  EXPECT_TRUE(noFacets.bounds().isEmpty());
  const SurfaceQuadratureRule orderZero = testmeshes::icosphere(0).quadrature(0, false);
  EXPECT_TRUE(orderZero.empty());
  EXPECT_TRUE(orderZero.normals().empty());
  EXPECT_EQ(orderZero.getVolume(), 0.0);
}

TEST(PolyMeshQuadratureTest, DegenerateFacetGivesZeroWeightsZeroNormalsAndFiniteTensors) {
  // Three points on a line, tensors equal to the x coordinate.
  PolyMesh mesh = triangle(vec3(0, 0, 0), vec3(1, 1, 1), vec3(2, 2, 2));
  mesh.setTensors(TensorBundle::make(std::vector<double>{0.0, 1.0, 2.0}));
  const SurfaceQuadratureRule rule = mesh.quadrature(2, true);
  ASSERT_EQ(rule.size(), 4u);
  ASSERT_EQ(rule.tensors().size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(rule.normal(i), vec3::Zero());
    EXPECT_EQ(rule.point(i).weight, 0.0);
    EXPECT_NEAR(rule.tensors().getTensor(i)(0, 0), rule.point(i).position.x(), 1e-15) << i;
  }
}

TEST(PolyMeshQuadratureTest, VertexTensorsAreInterpolatedToThePointsOnRequest) {
  // Fields linear in the position are reproduced exactly by interpolation.
  struct Case {
    std::string name;
    std::function<Eigen::MatrixXd(const vec3&)> field;
  };
  const std::vector<Case> cases{
      {"3x1 position", [](const vec3& p) { return Eigen::MatrixXd(p); }},
      {"1x1 scalar",
       [](const vec3& p) {
         return Eigen::MatrixXd::Constant(1, 1, 1 + 2 * p.x() - p.y() + 3 * p.z());
       }},
      {"2x3 matrix",
       [](const vec3& p) {
         Eigen::MatrixXd m(2, 3);
         m << p.x(), p.y(), p.z(), 1.0, p.x() - p.z(), 2.0 * p.y();
         return m;
       }},
  };
  for (const Case& c : cases) {
    PolyMesh mesh = testmeshes::icosphere(1, 2.0, vec3(1, 0, -1));
    mesh.projectField(c.field);
    const SurfaceQuadratureRule rule = mesh.quadrature(3, true);
    ASSERT_EQ(rule.tensors().rows(), mesh.tensors().rows()) << c.name;
    ASSERT_EQ(rule.tensors().cols(), mesh.tensors().cols()) << c.name;
    ASSERT_EQ(rule.tensors().size(), rule.size()) << c.name;
    for (size_t i = 0; i < rule.size(); ++i) {
      const Eigen::MatrixXd expected = c.field(rule.point(i).position);
      ASSERT_LT((Eigen::MatrixXd(rule.tensors().getTensor(i)) - expected).norm(), 1e-13)
          << c.name << ", " << i;
    }

    const SurfaceQuadratureRule without = mesh.quadrature(3, false);
    EXPECT_FALSE(without.hasTensors()) << c.name;
    EXPECT_EQ(without.tensors().size(), 0u) << c.name;
  }

  // A mesh without tensors gives the empty 0 x 0 bundle even when asked.
  const SurfaceQuadratureRule none = testmeshes::icosphere(0).quadrature(2, true);
  EXPECT_FALSE(none.hasTensors());
  EXPECT_EQ(none.tensors().size(), 0u);
}

TEST(PolyMeshQuadratureTest, TooFewVertexTensorsThrowOutOfRange) {
  PolyMesh mesh = testmeshes::icosphere(0);
  mesh.setTensors(TensorBundle::make(std::vector<double>{1.0, 2.0}));
  EXPECT_THROW(mesh.quadrature(2, true), std::out_of_range);
  EXPECT_NO_THROW(mesh.quadrature(2, false));
}

TEST(PolyMeshQuadratureTest, PieceInASharedCellFaceBelongsToTheCellAboveIt) {
  // A cell owns what lies in its lower faces, not what lies in its upper ones.
  struct Case {
    std::string name;
    PolyMesh mesh;
    Box cell;
    double area;
  };
  const std::vector<Case> cases{
      {"square, cell above", flatSquare(), Box(vec3(0, 0, 0), vec3(1, 1, 1)), 1.0},
      {"square, cell below", flatSquare(), Box(vec3(0, 0, -1), vec3(1, 1, 0)), 0.0},
      {"square, right cell above", flatSquare(), Box(vec3(1, 0, 0), vec3(2, 1, 1)), 1.0},
      {"square, cell clear of it", flatSquare(), Box(vec3(0, 0, 0.5), vec3(2, 1, 1)), 0.0},
      // The unit cube in its own cell keeps its faces x = 0, y = 0, z = 0.
      {"cube, own cell", testmeshes::unitCube(), Box(vec3(0, 0, 0), vec3(1, 1, 1)), 3.0},
      {"cube, cell beyond x = 1", testmeshes::unitCube(), Box(vec3(1, 0, 0), vec3(2, 1, 1)), 1.0},
      {"cube, cell before x = 0", testmeshes::unitCube(), Box(vec3(-1, 0, 0), vec3(0, 1, 1)), 0.0},
  };
  for (const Case& c : cases) {
    const SurfaceQuadratureRule rule = c.mesh.quadratureWithinCell(c.cell, 2);
    EXPECT_NEAR(rule.getVolume(), c.area, 1e-14) << c.name;
    EXPECT_EQ(rule.size() % 4, 0u) << c.name;
  }
}

TEST(PolyMeshQuadratureTest, CellRulesOverAPartitionAddUpToTheWholeMesh) {
  struct Case {
    std::string name;
    PolyMesh mesh;
    double area;
    double volume; // 0 for the open square, whose x . n vanishes anyway
    vec3 origin;
    double h;
    Eigen::Vector3i counts;
  };
  const auto [sphereArea, sphereVolume] = areaAndVolume(testmeshes::icosphere(1));
  const std::vector<Case> cases{
      // Every face of the box lies in cell faces.
      {"grid-aligned box, unit cells", PolyMesh(vec3(0, 0, 0), vec3(2, 2, 1)), 16.0, 4.0,
       vec3(-1, -1, -1), 1.0, Eigen::Vector3i(4, 4, 3)},
      // Faces x = 0.25, x = 1.75 cut cells; the others lie in cell faces.
      {"box, half cells", PolyMesh(vec3(0.25, 0, -0.5), vec3(1.75, 1.5, 1)), 13.5, 3.375,
       vec3(-1, -1, -1), 0.5, Eigen::Vector3i(6, 6, 5)},
      // Edges and vertices of the icosphere lie in the planes x, y, z = 0.
      {"icosphere, half cells", testmeshes::icosphere(1), sphereArea, sphereVolume,
       vec3(-1.5, -1.5, -1.5), 0.5, Eigen::Vector3i(6, 6, 6)},
      {"square in a cell face", flatSquare(), 2.0, 0.0, vec3(-1, -1, -1), 1.0,
       Eigen::Vector3i(4, 3, 2)},
  };
  for (Case c : cases) {
    c.mesh.setTensors(TensorBundle::make(c.mesh.vertexCount(), 1, 1));
    double area = 0.0, total = 0.0;
    for (const Box& cell : cells(c.origin, c.h, c.counts)) {
      const SurfaceQuadratureRule rule = c.mesh.quadratureWithinCell(cell, 2);
      EXPECT_FALSE(rule.hasTensors()) << c.name;
      area += rule.getVolume();
      total += flux(rule);
    }
    EXPECT_NEAR(area, c.area, 1e-13 * c.area) << c.name;
    EXPECT_NEAR(total, 3.0 * c.volume, 1e-13 * c.area) << c.name;
  }
}
