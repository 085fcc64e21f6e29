// Tests of the mesh domain query: its cell-count estimate, the answers of
// inside, cut and outside cells before and after finalisation, tensor rules,
// the factory's choice, and cut cells without material.
#include "queries/material_domain/Mesh.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "FatalText.h"
#include "geometry/TensorBundle.h"
#include "geometry/TestMeshes.h"
#include "moments/MomentFitter.h"
#include "queries/CellComplex.h"
#include "queries/QueryFixtures.h"
#include "queries/QueryInterface.h"

namespace {

using namespace queryfixtures;
using Zantic::material_domain::Mesh;

// The query is built straight on a cell complex with a default-constructed interface, so no set-up
// runs. The estimate is surface area over cell face area plus volume over cell volume, for cells
// of edge 0.1.
TEST(MeshDomainQueryTest, EstimateOfAUnitCube) {
  const QueryInterface placeholder;
  CellComplex complex;
  complex.reset(0.1, interval::Interval<3>(Eigen::Vector3d(0, 0, 0), Eigen::Vector3d(1, 1, 1)));
  Zantic::MaterialDomain const cube = domain(box({0, 0, 0}, {1, 1, 1}), "cube");
  const Mesh query(cube, placeholder, complex);
  // 6 / 0.01 + 1 / 0.001.
  EXPECT_EQ(query.resolutionEstimate(), 1600u);
  // The grid is swapped after the query was built, so the second estimate also shows that the cell
  // size is read from the complex at call time. With 1e-9 the volume term alone is 1 / 1e-27 =
  // 1e27, above the 1.8e19 a 64-bit size_t can hold.
  complex.mutGrid() = Grid(IndexTriplet{3, 3, 3}, Eigen::Vector3d::Zero(), 1e-9);
  // Far beyond any count: saturates instead of wrapping.
  EXPECT_EQ(query.resolutionEstimate(), std::numeric_limits<std::size_t>::max());
}

TEST(MeshDomainQueryTest, CellAnswersFollowTheClassification) {
  const PolyMesh sphere = testmeshes::icosphere(2, 1.0);
  QueryInterface qi(elastic(0.3), {domain(sphere, "ball")}, true, false);
  auto& query = static_cast<Mesh&>(*qi.domainQueries()[0]);
  // With one domain, each active cell falls in exactly one of three groups: filled by the part,
  // cut with material left, or cut and dropped.
  EXPECT_EQ(query.insideCellCount() + query.cutCellCount() + query.droppedCutCellCount(),
            qi.cellCount());
  std::size_t inside = 0;
  for (std::size_t c = 0; c < qi.cellCount(); ++c) {
    const IndexTriplet t = qi.cellTriplet(c);
    const auto box = query.compactBounds(t);
    // A dropped cut cell stays active but has no compact box, so it is left out of the checks
    // below.
    if (!box) continue;
    const auto moments = query.momentVector(t, 3);
    ASSERT_TRUE(moments);
    // Once a box exists, a null geometry cell means the part fills the cell. The box is then the
    // exact cell, and the moments are present but empty, which is how a full cell differs from one
    // without an answer.
    if (query.geometryCell(t) == nullptr) {
      ++inside;
      EXPECT_EQ(box->min(), qi.cellBounds(c).min());
      EXPECT_EQ(box->max(), qi.cellBounds(c).max());
      EXPECT_TRUE(moments->empty());
    } else {
      EXPECT_FALSE(moments->empty());
      // At order 0 even a cut cell gives an empty vector, still wrapped in a filled optional, so
      // an empty vector alone does not prove a full cell.
      EXPECT_TRUE(query.momentVector(t, 0)->empty());
    }
  }
  EXPECT_EQ(inside, query.insideCellCount());
  EXPECT_GT(inside, 0u);
  // Outside the part, and outside the grid.
  EXPECT_FALSE(query.compactBounds(IndexTriplet{0, 0, 0}));
  EXPECT_FALSE(query.momentVector(IndexTriplet{-3, 0, 0}, 2));

  // A fresh classification drops the per-cell data until finalised again.
  query.setActiveCells();
  // The same cell answers again after finalizeCells, so callers must run setActiveCells and
  // finalizeCells as a pair before they read per-cell data.
  EXPECT_FALSE(query.compactBounds(qi.cellTriplet(0)));
  query.finalizeCells();
  EXPECT_TRUE(query.compactBounds(qi.cellTriplet(0)));
}

TEST(MeshDomainQueryTest, CutCellsWithoutClippedMaterialAreNeverFullCells) {
  // Boxes that touch cells only with their faces, edges or corners on grid
  // planes: a cut cell whose clipped piece has no facets (or no extent) must
  // get no entry, rather than pass for a cell the part fills.
  const double h = 0.25;
  // The big box is the first domain here and in each case below, with the same h, so the origin
  // read from this probe also holds for the grids the small boxes are placed in.
  QueryInterface probe(elastic(h), {domain(box({0, 0, 0}, {4, 3, 2}), "big")}, true, false);
  Eigen::Vector3d const o = probe.globalMin();
  struct Case {
    const char* name;
    Eigen::Vector3d lo, hi; // in cells from the grid origin
  };
  // Bounds count cells from the origin: {4, 4, 2} to {5, 5, 3} is one whole cell, 0.25 wide, with
  // its corners on nodes, while 5 to 5.5 is half a cell, 0.125 wide.
  const Case cases[] = {{"HalfCellOnLowerPlanes", {5, 5, 3}, {5.5, 5.5, 3.5}},
                        {"OneCellOnNodes", {4, 4, 2}, {5, 5, 3}},
                        {"LowerFacesOnPlanes", {3, 3, 2}, {8.4, 7.3, 5.6}}};
  for (const Case& c : cases) {
    std::unique_ptr<QueryInterface> qi;
    // Cells are dropped and reported while the interface is being constructed, so the capture has
    // to surround the constructor.
    testing::internal::CaptureStderr();
    qi = std::make_unique<QueryInterface>(elastic(h),
                                          std::vector{domain(box({0, 0, 0}, {4, 3, 2}), "big"),
                                                      domain(box(o + h * c.lo, o + h * c.hi), "s")},
                                          true, false);
    std::string const log = testing::internal::GetCapturedStderr();
    const auto& query = static_cast<const Mesh&>(*qi->domainQueries()[1]);
    for (std::size_t cell = 0; cell < qi->cellCount(); ++cell) {
      const IndexTriplet t = qi->cellTriplet(cell);
      // Null covers cells that are full, dropped or not touched by the small box. The rest must
      // hold a clipped mesh with facets and a box with extent along all three axes.
      if (const GeometryCell* g = query.geometryCell(t)) {
        EXPECT_GT(g->clippedMesh().facetCount(), 0u) << c.name;
        EXPECT_TRUE((g->compactBox().diagonal().array() > 0.0).all()) << c.name;
      }
    }
    if (query.droppedCutCellCount() > 0)
      EXPECT_THAT(log, testing::HasSubstr("Cut cells without material dropped: " +
                                          std::to_string(query.droppedCutCellCount())))
          << c.name;
  }
}

TEST(MeshDomainQueryTest, TensorRuleCarriesTheFieldAtEveryPoint) {
  // Two parameters per point, the first linear in x, so a tensor evaluated at the wrong point
  // shows up in the comparison.
  auto field = [](const std::array<double, 3>& p) {
    return Zantic::Tensor({2e11 * (1.0 + 0.1 * p[0]), 0.3}, 2, 1);
  };
  Zantic::MeshModel model(box({0, 0, 0}, {1, 1, 1}));
  model.instance_id = "graded";
  QueryInterface qi(elastic(0.3), {Zantic::MaterialDomain(model, steel(), field)}, true, false);
  const auto& query = *qi.domainQueries()[0];
  ASSERT_TRUE(query.domain().isSpatiallyVariable());
  const IndexTriplet t = qi.cellTriplet(0);
  const QuadratureRule cell_rule = qi.momentFitter().normalizedQuadratureRule(2);
  const QuadratureRule rule = query.tensorRule(t, cell_rule);
  // Order 2 gives 3 points per axis, 3 x 3 x 3 = 27. The mesh query keeps the points of the rule
  // it is given and adds one tensor to each.
  ASSERT_EQ(rule.size(), 27u);
  ASSERT_EQ(rule.tensors().rows(), 2);
  const interval::Interval<3> cell = qi.cellBounds(0);
  for (std::size_t i = 0; i < rule.size(); ++i) {
    // Rule positions run from -1 to 1 across the cell, so half the diagonal scales them to
    // physical lengths around the centroid.
    Eigen::Vector3d const x =
        cell.centroid() + 0.5 * cell.diagonal().cwiseProduct(cell_rule.point(i).position);
    // Doubles near 2e11 are about 3e-5 apart, so 1e-3 leaves room for some thirty rounding steps
    // and no more.
    EXPECT_NEAR(rule.tensors().getTensor(i)(0, 0), 2e11 * (1.0 + 0.1 * x[0]), 1e-3);
  }
}

// Cell and rule are valid here, which leaves the missing field as the reason for the fatal error.
TEST(MeshDomainQueryTest, TensorRuleWithoutAFieldIsFatal) {
  QueryInterface qi(elastic(0.5), {domain(box({0, 0, 0}, {1, 1, 1}), "plain")}, true, false);
  const auto& query = *qi.domainQueries()[0];
  EXPECT_THAT(fatalText([&] {
                query.tensorRule(qi.cellTriplet(0), qi.momentFitter().normalizedQuadratureRule(1));
              }),
              testing::HasSubstr("Mesh models must have TensorFunction defined"));
}

} // namespace
