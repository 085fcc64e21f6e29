// The voxel domain query through the query interface: the volume of a voxel
// set is count times s^3, exactly, for voxels off the cell faces and on
// them, smaller and larger than the cells; every active cell has an entry;
// the activation does not depend on the thread count; the points per axis
// follow the ratio of cell to voxel size; the tensor rule carries each
// voxel's tensor.
#include "queries/material_domain/Voxel.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FatalText.h"
#include "geometry/TensorBundle.h"
#include "interface/Models.h"
#include "queries/material_domain/DomainQueryTestSupport.h"

using namespace domaintests;
using namespace queryfixtures;

namespace {

Zantic::MaterialDomain voxelDomain(const VoxelGeometry& voxels, const std::string& id = "voxels") {
  Zantic::VoxelModel model(voxels);
  model.instance_id = id;
  return Zantic::MaterialDomain(model, steel());
}

// An L-shaped block of n x n x 2 voxels less a corner quarter, on the lattice
// of origin o and voxel size s.
VoxelGeometry lBlock(const vec3& o, double s, short n) {
  VoxelGeometry voxels(o, s);
  for (short i = 0; i < n; ++i)
    for (short j = 0; j < n; ++j)
      for (short k = 0; k < 2; ++k)
        if (i < n / 2 || j < n / 2) voxels.addVoxel(IndexTriplet{i, j, k});
  return voxels;
}

std::string captured(const std::function<void()>& f) {
  testing::internal::CaptureStderr();
  f();
  return testing::internal::GetCapturedStderr();
}

struct VoxelCase {
  std::string name;
  double h;       // cell size
  double s;       // voxel size
  unsigned order; // points per axis
};

} // namespace

TEST(VoxelQuery, VolumeIsCountTimesVoxelVolumeOffTheCellFaces) {
  const std::vector<VoxelCase> cases = {
      {"cells of 2.5 voxels", 0.25, 0.1, 3},
      {"cells of 7 voxels", 0.7, 0.1, 2},
      {"cells of 12 voxels", 1.2, 0.1, 1},
      {"voxels larger than cells", 0.04, 0.1, 3},
  };
  for (const VoxelCase& c : cases) {
    const VoxelGeometry voxels = lBlock(vec3(0.013, -0.2, 0.31), c.s, 8);
    QueryInterface qi(elastic(c.h), {voxelDomain(voxels)}, true, false);
    const auto& query = dynamic_cast<const Zantic::material_domain::Voxel&>(*qi.domainQueries()[0]);
    EXPECT_EQ(query.quadratureOrder(), c.order) << c.name;
    const EntrySum sum = entryVolume(qi, 0);
    const double exact = double(voxels.voxels().size()) * std::pow(c.s, 3);
    EXPECT_NEAR(sum.volume, exact, 1e-12 * exact) << c.name;
    EXPECT_EQ(sum.entries, qi.cellCount()) << c.name;
  }
}

TEST(VoxelQuery, VoxelsOnCellFacesActivateNoCellTheyOnlyTouch) {
  // The frame fixes the grid; the voxel lattice then shares its planes: with
  // voxels of half a cell, every other voxel face lies on a cell face, and
  // with voxels of one cell, every face does.
  const double h = 0.2;
  const vec3 lo(0.0, 0.0, 0.0), hi(2.0, 2.0, 2.0);
  const Grid grid = gridOver(h, lo, hi);
  for (double s : {0.5 * h, h, 2.0 * h}) {
    const VoxelGeometry voxels = lBlock(grid.m_origin + vec3(h, h, 2 * h), s, 4);
    QueryInterface qi(elastic(h), {domain(frame(lo, hi), "frame"), voxelDomain(voxels)}, true,
                      false);
    ASSERT_EQ(qi.grid().m_origin, grid.m_origin);
    const EntrySum sum = entryVolume(qi, 1);
    const double exact = double(voxels.voxels().size()) * std::pow(s, 3);
    EXPECT_NEAR(sum.volume, exact, 1e-12 * exact) << "s " << s;
    EXPECT_TRUE(entrylessCells(qi).empty()) << "s " << s;
    // the voxels' cells are exactly the cells of their box, less the quarter
    const double cells_per_voxel = std::pow(std::max(1.0, s / h), 3);
    const double voxels_per_cell = std::pow(std::max(1.0, h / s), 3);
    EXPECT_NEAR(double(sum.entries),
                double(voxels.voxels().size()) * cells_per_voxel / voxels_per_cell, 1e-9)
        << "s " << s;
  }
}

TEST(VoxelQuery, VoxelsLargerThanCellsAreReportedOncePerFinalisation) {
  const VoxelGeometry voxels = lBlock(vec3::Zero(), 0.1, 4);
  std::string const log =
      captured([&] { QueryInterface qi(elastic(0.05), {voxelDomain(voxels)}, true, false); });
  std::string const message =
      "Cell size is smaller than voxel size. Consider using lower resolution.";
  std::size_t const first = log.find(message);
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(log.find(message, first + 1), std::string::npos);
}

TEST(VoxelQuery, ActivationIsTheSameAtOneAndEightThreads) {
  const VoxelGeometry voxels = lBlock(vec3(0.01, 0.02, 0.03), 0.03, 20);
  auto make = [&] {
    return std::make_unique<QueryInterface>(
        elastic(0.07), std::vector<Zantic::MaterialDomain>{voxelDomain(voxels)}, true, false);
  };
  EXPECT_EQ(activationAt(1, make), activationAt(8, make));
}

TEST(VoxelQuery, TensorRuleCarriesEachVoxelsTensor) {
  VoxelGeometry voxels(vec3::Zero(), 0.1);
  voxels.setTensors(TensorBundle::make(1, 1));
  for (short i = 0; i < 4; ++i)
    voxels.addVoxel(IndexTriplet{i, 0, 0}, Zantic::Tensor({0.25 * (i + 1)}, 1, 1));
  QueryInterface qi(elastic(0.17), {voxelDomain(voxels)}, true, false);
  const auto& query = dynamic_cast<const Zantic::material_domain::Voxel&>(*qi.domainQueries()[0]);
  ASSERT_EQ(query.quadratureOrder(), 3u);
  const QuadratureRule given(-1.0, 1.0, 2);
  double volume = 0.0;
  for (std::size_t c = 0; c < qi.cellCount(); ++c) {
    const IndexTriplet cell = qi.cellTriplet(c);
    const QuadratureRule rule = query.tensorRule(cell, given);
    ASSERT_EQ(rule.size(), 27u * query.cellVoxels(cell)->voxels().size());
    ASSERT_EQ(rule.tensors().size(), rule.size());
    const interval::Interval<3> cb = *query.compactBounds(cell);
    for (std::size_t q = 0; q < rule.size(); ++q) {
      const vec3 physical =
          cb.centroid().array() + 0.5 * rule.point(q).position.array() * cb.diagonal().array();
      const double voxel = std::floor(physical.x() / 0.1);
      EXPECT_DOUBLE_EQ(rule.tensors().getTensor(q)(0, 0), 0.25 * (voxel + 1));
    }
    volume += rule.getVolume() / 8.0 * cb.measure();
  }
  EXPECT_NEAR(volume, 4e-3, 1e-15);

  const IndexTriplet far{-5, -5, -5};
  EXPECT_NE(
      fatalText([&] { query.tensorRule(far, given); }).find("find_cell != m_voxel_cells.end()"),
      std::string::npos);
}

TEST(VoxelQuery, ResolutionSearchEndsWithEveryCellHoldingVoxels) {
  const VoxelGeometry voxels = lBlock(vec3(0.013, -0.2, 0.31), 0.1, 8);
  QueryInterface qi(elastic(std::nullopt, 300), {voxelDomain(voxels)}, true, false);
  EXPECT_GT(qi.cellCount(), 100u);
  const double exact = double(voxels.voxels().size()) * 1e-3;
  EXPECT_NEAR(entryVolume(qi, 0).volume, exact, 1e-12 * exact);
  EXPECT_TRUE(entrylessCells(qi).empty());
}
