// The shell domain query through the query interface: the volume of a shell
// is its area times its thickness (also with the shell lying in grid planes
// and next to a mesh in one assembly), every active cell has an entry, the
// activation does not depend on the thread count, and the tensor rule is the
// shell's own order-3 rule.
#include "queries/material_domain/Shell.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FatalText.h"
#include "geometry/MeshShell.h"
#include "geometry/TensorBundle.h"
#include "interface/Models.h"
#include "queries/material_domain/DomainQueryTestSupport.h"

using namespace domaintests;
using namespace queryfixtures;

namespace {

// A square [x0, x0 + a] x [y0, y0 + a] at height z (rising by slope along
// x), split into n x n quads of two triangles.
PolyMesh square(double x0, double y0, double a, double z, int n, double slope = 0.0) {
  std::vector<vec3> vertices;
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i) {
      const double x = x0 + a * i / n;
      vertices.emplace_back(x, y0 + a * j / n, z + slope * (x - x0));
    }
  PolyMesh mesh(vertices);
  auto id = [n](int i, int j) { return std::size_t(j * (n + 1) + i); };
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      mesh.addFacet(id(i, j), id(i + 1, j), id(i + 1, j + 1));
      mesh.addFacet(id(i, j), id(i + 1, j + 1), id(i, j + 1));
    }
  return mesh;
}

Zantic::MaterialDomain shellDomain(const PolyMesh& mid, double thickness,
                                   const std::string& id = "shell") {
  Zantic::SurfaceModel model(MeshShell(mid, thickness));
  model.instance_id = id;
  return Zantic::MaterialDomain(model, steel());
}

struct ShellCase {
  std::string name;
  double h;
  double z;
  double slope;
  double thickness;
};

} // namespace

TEST(ShellQuery, VolumeIsAreaTimesThicknessAndEveryCellHasAnEntry) {
  const std::vector<ShellCase> cases = {
      {"flat", 0.3, 0.537, 0.0, 0.05},
      {"flat, fine cells", 0.1, 0.537, 0.0, 0.05},
      {"tilted", 0.25, 0.41, 0.3, 0.08},
      {"thicker than a cell", 0.05, 0.5, 0.1, 0.12},
  };
  for (const ShellCase& c : cases) {
    const double a = 1.3;
    QueryInterface qi(elastic(c.h),
                      {shellDomain(square(0.11, 0.23, a, c.z, 6, c.slope), c.thickness)}, true,
                      false);
    const double area = a * a * std::sqrt(1.0 + c.slope * c.slope);
    const EntrySum sum = entryVolume(qi, 0);
    EXPECT_NEAR(sum.volume, area * c.thickness, 1e-10 * area * c.thickness) << c.name;
    EXPECT_EQ(sum.entries, qi.cellCount()) << c.name;
    EXPECT_TRUE(entrylessCells(qi).empty()) << c.name;
  }
}

TEST(ShellQuery, ShellsOnGridPlanesAndNextToAMeshKeepTheirVolumes) {
  // A frame fixes the grid, so that the shell's mid-surface, and in a second
  // case its lowest layer, lie in grid planes, and its sides on cell faces;
  // a mesh block in the same assembly overlaps some of the shell's cells.
  const double h = 0.25;
  const vec3 lo(0.0, 0.0, 0.0), hi(2.0, 2.0, 2.0);
  const Grid grid = gridOver(h, lo, hi);
  auto plane = [&](int k, int axis) { return grid.m_origin[axis] + k * h; };
  const double t = 0.04;
  const double x0 = plane(2, 0), y0 = plane(2, 1), a = 4 * h;
  for (double z : {plane(4, 2), plane(4, 2) + 0.5 * t}) {
    // The mesh block overlaps the shell's last cells (off the cell planes:
    // mesh faces on cell planes are not this test's business).
    const vec3 block_lo(x0 + a - 0.1, y0 + 0.031, plane(2, 2) + 0.011);
    const vec3 block_hi(x0 + a + 0.37, y0 + a - 0.029, plane(6, 2) + 0.1);
    QueryInterface qi(elastic(h),
                      {domain(frame(lo, hi), "frame"), shellDomain(square(x0, y0, a, z, 4), t),
                       domain(box(block_lo, block_hi), "block")},
                      true, false);
    ASSERT_EQ(qi.grid().m_origin, grid.m_origin);
    EXPECT_NEAR(entryVolume(qi, 1).volume, a * a * t, 1e-10 * a * a * t) << "z " << z;
    const double block_volume = (block_hi - block_lo).prod();
    EXPECT_NEAR(entryVolume(qi, 2).volume, block_volume, 1e-10 * block_volume) << "z " << z;
    EXPECT_TRUE(entrylessCells(qi).empty()) << "z " << z;
  }
}

TEST(ShellQuery, ActivationIsTheSameAtOneAndEightThreads) {
  auto make = [] {
    return std::make_unique<QueryInterface>(elastic(0.07),
                                            std::vector<Zantic::MaterialDomain>{shellDomain(
                                                square(0.1, 0.2, 1.1, 0.4, 12, 0.35), 0.05)},
                                            true, false);
  };
  const std::vector<IndexTriplet> one = activationAt(1, make);
  EXPECT_FALSE(one.empty());
  EXPECT_EQ(one, activationAt(8, make));
}

TEST(ShellQuery, TensorRuleIsTheShellsOwnOrderThreeRule) {
  Zantic::SurfaceModel model(MeshShell(square(0.1, 0.1, 0.3, 0.2, 1), 0.02));
  Zantic::MaterialDomain const with_field(model, steel(), [](const std::array<double, 3>& p) {
    return Zantic::Tensor({p[0], p[1], p[2]}, 3, 1);
  });
  QueryInterface qi(elastic(0.5), {with_field}, true, false);
  const auto& shell = dynamic_cast<const Zantic::material_domain::Shell&>(*qi.domainQueries()[0]);
  const QuadratureRule given(-1.0, 1.0, 2);
  double volume = 0.0;
  for (std::size_t c = 0; c < qi.cellCount(); ++c) {
    const IndexTriplet cell = qi.cellTriplet(c);
    const QuadratureRule rule = shell.tensorRule(cell, given);
    ASSERT_EQ(rule.size(), shell.piece(cell)->quadrature(3, false).size());
    ASSERT_EQ(rule.tensors().size(), rule.size());
    // Points in the reference box of the compact box; tensors from the
    // field at the physical points.
    const interval::Interval<3> cb = *shell.compactBounds(cell);
    for (std::size_t q = 0; q < rule.size(); ++q) {
      const vec3 ref = rule.point(q).position;
      EXPECT_LE(ref.cwiseAbs().maxCoeff(), 1.0 + 1e-12);
      const vec3 physical = cb.centroid().array() + 0.5 * ref.array() * cb.diagonal().array();
      EXPECT_NEAR(rule.tensors().getTensor(q)(0, 0), physical.x(), 1e-12);
      EXPECT_NEAR(rule.tensors().getTensor(q)(1, 0), physical.y(), 1e-12);
    }
    volume += rule.getVolume() / 8.0 * cb.measure();
  }
  EXPECT_NEAR(volume, 0.3 * 0.3 * 0.02, 1e-12);

  // A cell without a piece has no compact box: the check fails.
  const IndexTriplet far{-5, -5, -5};
  ASSERT_FALSE(shell.compactBounds(far).has_value());
  EXPECT_NE(
      fatalText([&] { shell.tensorRule(far, given); }).find("maybe_compact_bounds.has_value()"),
      std::string::npos);
}

TEST(ShellQuery, TensorRuleCarriesTheShellsOwnTensors) {
  Zantic::SurfaceModel model(MeshShell(square(0.1, 0.1, 0.3, 0.2, 2), 0.02));
  model.setDensities(std::vector<double>(model.model().tensorCapacity(), 0.5));
  QueryInterface qi(elastic(0.13), {Zantic::MaterialDomain(model, steel())}, true, false);
  const auto& shell = *qi.domainQueries()[0];
  for (std::size_t c = 0; c < qi.cellCount(); ++c) {
    const QuadratureRule rule = shell.tensorRule(qi.cellTriplet(c), QuadratureRule(-1.0, 1.0, 2));
    ASSERT_EQ(rule.tensors().size(), rule.size());
    for (std::size_t q = 0; q < rule.size(); ++q)
      EXPECT_DOUBLE_EQ(rule.tensors().getTensor(q)(0, 0), 0.5);
  }
}

TEST(ShellQuery, ResolutionSearchEndsWithEveryCellHoldingAPiece) {
  // The search counts the classifier's cells; the final set-up clips.
  QueryInterface qi(elastic(std::nullopt, 400),
                    {shellDomain(square(0.11, 0.23, 1.3, 0.537, 6, 0.2), 0.05)}, true, false);
  EXPECT_GT(qi.cellCount(), 100u);
  EXPECT_NEAR(entryVolume(qi, 0).volume, 1.3 * 1.3 * std::sqrt(1.04) * 0.05, 1e-10);
  EXPECT_TRUE(entrylessCells(qi).empty());
}
