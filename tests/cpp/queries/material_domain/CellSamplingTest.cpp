// Per-cell sampling of the volumetric domains: the cell range of a voxel
// (touching a cell is not reaching it), the moments of a rule in a box, and
// the level-set moment estimate against hand computations.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "geometry/Grid.h"
#include "geometry/VoxelGeometry.h"
#include "queries/material_domain/CellSampling.h"

using namespace Zantic::material_domain;

namespace {

Grid unitGrid() { return Grid(IndexTriplet{11, 11, 11}, Eigen::Vector3d::Zero(), 1.0); }

interval::Interval<3> box(const vec3& lo, const vec3& hi) { return interval::Interval<3>(lo, hi); }

struct RangeCase {
  std::string name;
  double lo, hi; // the voxel's extent along every axis
  bool reaches;
  short first, last;
};

} // namespace

TEST(VoxelCellRange, ReachesTheCellsOverlappedBeyondATouch) {
  const std::vector<RangeCase> cases = {
      {"inside one cell", 0.25, 0.75, true, 0, 0},
      {"upper face on a cell face", 0.5, 1.0, true, 0, 0},
      {"lower face on a cell face", 1.0, 1.5, true, 1, 1},
      {"one whole cell", 2.0, 3.0, true, 2, 2},
      {"three cells", 0.5, 2.5, true, 0, 2},
      {"faces within rounding of cell faces", 1.0 - 1e-14, 2.0 + 1e-14, true, 1, 1},
      {"thinner than a touch", 1.0, 1.0 + 1e-12, false, 0, 0},
  };
  const Grid grid = unitGrid();
  for (const RangeCase& c : cases) {
    IndexTriplet lo{}, hi{};
    const bool reaches =
        voxelCellRange(grid, box(vec3::Constant(c.lo), vec3::Constant(c.hi)), lo, hi);
    ASSERT_EQ(reaches, c.reaches) << c.name;
    if (!reaches) continue;
    EXPECT_EQ(lo, (IndexTriplet{c.first, c.first, c.first})) << c.name;
    EXPECT_EQ(hi, (IndexTriplet{c.last, c.last, c.last})) << c.name;
  }
}

TEST(VoxelCellRange, CellRulesOfAlignedAndUnalignedVoxelsAddUpToCountTimesVolume) {
  // Voxels of a quarter cell on lattices aligned with the cell faces and
  // shifted off them; every reached cell gets a rule of positive volume.
  for (double shift : {0.0, 0.1, 0.25}) {
    VoxelGeometry voxels(vec3::Constant(1.0 + shift), 0.25);
    std::size_t count = 0;
    for (short i = 0; i < 9; ++i)
      for (short j = 0; j < 5; ++j)
        for (short k = 0; k < 3; ++k, ++count) voxels.addVoxel(IndexTriplet{i, j, k});
    const Grid grid = unitGrid();
    double total = 0.0;
    for (const IndexTriplet& t : voxels.voxels()) {
      IndexTriplet lo{}, hi{};
      ASSERT_TRUE(voxelCellRange(grid, voxels.voxelBounds(t), lo, hi));
      for (short x = lo[0]; x <= hi[0]; ++x)
        for (short y = lo[1]; y <= hi[1]; ++y)
          for (short z = lo[2]; z <= hi[2]; ++z) {
            VoxelGeometry single(voxels.origin(), voxels.voxelSize());
            single.addVoxel(t);
            const double v =
                single.quadratureWithinCell(grid.tripletToBounds({x, y, z}), 2, false).getVolume();
            EXPECT_GT(v, 0.0) << "shift " << shift;
            total += v;
          }
    }
    EXPECT_NEAR(total, count * std::pow(0.25, 3), 1e-14) << "shift " << shift;
  }
}

TEST(RuleMoments, AreTheMomentsInTheReferenceCoordinatesOfTheBox) {
  // One point of weight 2 at the centre of the box's upper x half.
  QuadratureRule rule({vec3(1.75, 2.5, 3.5)}, std::vector<double>{2.0});
  const MomentVector m = ruleMoments(rule, box(vec3(1.0, 2.0, 3.0), vec3(2.0, 3.0, 4.0)), 2);
  // In [-1, 1]^3 the point sits at (0.5, 0, 0) and weighs 2 * 8.
  EXPECT_DOUBLE_EQ(m.value(0, 0, 0), 16.0);
  EXPECT_DOUBLE_EQ(m.value(1, 0, 0), 8.0);
  EXPECT_DOUBLE_EQ(m.value(2, 0, 0), 4.0);
  EXPECT_DOUBLE_EQ(m.value(0, 1, 0), 0.0);
}

namespace {
const interval::Interval<3> kUnitCell = box(vec3::Zero(), vec3::Ones());
}

TEST(LevelSetMoments, CellsInsideTheSolidAreFull) {
  EXPECT_TRUE(levelSetMoments([](const vec3&) { return -1.0; }, kUnitCell, 3).empty());
  // One corner exactly on the surface: the lattice test fails, no corner
  // value is positive, so the cell is full after all.
  EXPECT_TRUE(levelSetMoments([](const vec3& p) { return p.sum() - 3.0; }, kUnitCell, 2).empty());
}

TEST(LevelSetMoments, OrderZeroIsTheInsideFractionOfTheWholeCell) {
  // phi = x - 0.3: corners 4 x -0.3 and 4 x 0.7, so |N / S| = 1.2 / 4.
  const MomentVector m = levelSetMoments([](const vec3& p) { return p.x() - 0.3; }, kUnitCell, 0);
  ASSERT_EQ(m.size(), 1);
  EXPECT_NEAR(m.value(0, 0, 0), 0.3 * 8.0 + 1e-8, 1e-15);
}

TEST(LevelSetMoments, OrderOneSumsSubCellEstimatesAtTheirCentres) {
  // phi = z - 0.25 on a cell of edge 2: the four lower sub-cells are half
  // inside (fraction exact for a plane), the four upper ones empty.
  const interval::Interval<3> cell = box(vec3(1.0, 1.0, 1.0), vec3(3.0, 3.0, 3.0));
  const MomentVector m = levelSetMoments([](const vec3& p) { return p.z() - 1.5; }, cell, 1);
  const double lower = 0.5 * 8.0 / 8.0 + 1e-8;
  const double upper = 1e-8;
  EXPECT_NEAR(m.value(0, 0, 0), 4 * lower + 4 * upper, 1e-15); // volume 2 of 8
  EXPECT_NEAR(m.value(0, 0, 1), 4 * lower * -0.5 + 4 * upper * 0.5,
              1e-15); // sub-cell centres z = -+0.5
  EXPECT_NEAR(m.value(1, 0, 0), 0.0, 1e-15);
  EXPECT_NEAR(m.value(1, 1, 1), 0.0, 1e-15);
  EXPECT_NEAR(m.value(0, 1, 1), 0.0, 1e-15);
}

TEST(LevelSetMoments, SubCellsWithAllCornersOnTheSurfaceWeighTheFloorValue) {
  // phi = 0 below z = 0.5 and positive above: every sub-cell contributes
  // only the floor value 1e-8.
  const MomentVector m =
      levelSetMoments([](const vec3& p) { return std::max(0.0, p.z() - 0.5); }, kUnitCell, 1);
  ASSERT_FALSE(m.empty());
  EXPECT_NEAR(m.value(0, 0, 0), 8e-8, 1e-20);
}

TEST(LevelSetMoments, VolumeBelowAFacePlaneIsExactForEveryOrder) {
  // A plane parallel to a face, between sub-cell layers or not: each
  // sub-cell's corner fraction is its inside fraction.
  for (unsigned p = 0; p <= 4; ++p) {
    const MomentVector m =
        levelSetMoments([](const vec3& q) { return q.z() - 0.37; }, kUnitCell, p);
    EXPECT_NEAR(m.value(0, 0, 0), 0.37 * 8.0 + std::pow(p + 1.0, 3) * 1e-8, 1e-12) << "order " << p;
  }
}
