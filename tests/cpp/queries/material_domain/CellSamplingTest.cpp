// Per-cell sampling of the volumetric domains: the cell range of a voxel
// (touching a cell is not reaching it), the moments of a rule in a box, and
// the level-set moments against closed forms.
#include <cmath>
#include <string>
#include <utility>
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

TEST(LevelSetMoments, CellsWithoutSolidKeepAFloorVolume) {
  // Outside everywhere, or on the surface below z = 1/2 and outside above
  // ({phi < 0} is empty): 1e-8 of the cell, spread uniformly.
  const std::vector<std::pair<std::string, double (*)(const vec3&)>> cases = {
      {"outside", [](const vec3&) { return 1.0; }},
      {"on the surface", [](const vec3& p) { return std::max(0.0, p.z() - 0.5); }},
  };
  for (const auto& [name, phi] : cases) {
    const MomentVector m = levelSetMoments(phi, kUnitCell, 2);
    ASSERT_FALSE(m.empty()) << name;
    EXPECT_NEAR(m.value(0, 0, 0), 8e-8, 1e-20) << name;
    EXPECT_NEAR(m.value(2, 0, 0), 8e-8 / 3.0, 1e-20) << name;
    EXPECT_EQ(m.value(1, 0, 0), 0.0) << name;
    EXPECT_EQ(m.value(0, 0, 1), 0.0) << name;
  }
}

namespace {

// Integral of x^i over [lo, hi].
double power(double lo, double hi, unsigned i) {
  return (std::pow(hi, i + 1) - std::pow(lo, i + 1)) / double(i + 1);
}

// Volume and first moments (world coordinates) of {a . x < d} in the unit
// cube, a > 0, by inclusion-exclusion over the corners: the cube is the
// signed sum of the eight orthants {x >= corner}, and each orthant's part is
// a corner simplex with edges (d - a . corner) / a_i along the axes.
void planeCut(const vec3& a, double d, double& volume, vec3& first) {
  volume = 0.0;
  first = vec3::Zero();
  for (int s = 0; s < 8; ++s) {
    const vec3 corner(s & 1, (s >> 1) & 1, (s >> 2) & 1);
    const double reach = d - a.dot(corner);
    if (reach <= 0.0) continue;
    const double sign = (__builtin_popcount(unsigned(s)) % 2) ? -1.0 : 1.0;
    const vec3 edges = vec3::Constant(reach).cwiseQuotient(a);
    const double v = edges.prod() / 6.0;
    volume += sign * v;
    first += sign * v * (corner + 0.25 * edges);
  }
}

// Moments of the unit cube's part in its reference coordinates [-1, 1]^3,
// from world volume and first moments: x' = 2 x - 1, dV' = 8 dV.
void expectFirstMoments(const MomentVector& m, double volume, const vec3& first, double tol,
                        const std::string& name) {
  EXPECT_NEAR(m.value(0, 0, 0), 8.0 * volume, tol) << name;
  EXPECT_NEAR(m.value(1, 0, 0), 8.0 * (2.0 * first.x() - volume), tol) << name;
  EXPECT_NEAR(m.value(0, 1, 0), 8.0 * (2.0 * first.y() - volume), tol) << name;
  EXPECT_NEAR(m.value(0, 0, 1), 8.0 * (2.0 * first.z() - volume), tol) << name;
}

} // namespace

TEST(LevelSetMoments, EveryMomentOfAnAxisCutIsExact) {
  // phi = z - c: the solid is the box below z' = 2 c - 1 in reference
  // coordinates, on sub-cell planes or between them, at every order.
  for (double c : {0.37, 0.5, 0.9})
    for (unsigned p = 0; p <= 4; ++p)
      for (unsigned sub_cells : {0u, 7u}) {
        const MomentVector m =
            levelSetMoments([c](const vec3& q) { return q.z() - c; }, kUnitCell, p, sub_cells);
        ASSERT_EQ(m.order(), p);
        const double top = 2.0 * c - 1.0;
        for (unsigned i = 0; i <= p; ++i)
          for (unsigned j = 0; j <= p; ++j)
            for (unsigned k = 0; k <= p; ++k)
              EXPECT_NEAR(m.value(i, j, k), power(-1, 1, i) * power(-1, 1, j) * power(-1, top, k),
                          1e-11)
                  << "c " << c << " order " << p << " sub-cells " << sub_cells << " moment " << i
                  << j << k;
      }
}

TEST(LevelSetMoments, VolumeAndFirstMomentsOfObliquePlanesAreExact) {
  // Linear phi is its own interpolation: the moments are those of the
  // plane's cut, whichever side holds less of a sub-cell.
  struct Plane {
    std::string name;
    vec3 a;
    double d;
  };
  const std::vector<Plane> planes = {
      {"corner cut", vec3(0.3, 0.5, 0.8), 0.4},
      {"through the middle", vec3(0.3, 0.5, 0.8), 0.8},
      {"most of the cell", vec3(1.0, 1.0, 1.0), 2.6},
      {"steep", vec3(0.05, 1.0, 0.2), 0.61},
  };
  for (const Plane& plane : planes)
    for (unsigned p : {1u, 2u, 4u})
      for (unsigned sub_cells : {0u, 6u}) {
        double volume = 0.0;
        vec3 first;
        planeCut(plane.a, plane.d, volume, first);
        const MomentVector m = levelSetMoments(
            [&](const vec3& q) { return plane.a.dot(q) - plane.d; }, kUnitCell, p, sub_cells);
        expectFirstMoments(m, volume, first, 1e-11,
                           plane.name + " order " + std::to_string(p) + " sub-cells " +
                               std::to_string(sub_cells));
      }
}

TEST(LevelSetMoments, CurvedSurfacesConvergeToTheirMomentsAsSubCellsShrink) {
  // A spherical cap (radius 0.5, centre 0.2 below the cell, so a cap 0.3
  // high whose base fits in the lower face) and a ball inside the cell
  // (radius 0.3): closed forms of volume, first moments and, for the ball,
  // the second moment (4 pi r^5 / 15 about its centre).
  const double pi = std::acos(-1.0);
  struct Ball {
    std::string name;
    vec3 centre;
    double radius;
    double volume;
    vec3 first;  // world
    double xx;   // integral of x'^2 (reference), or NaN
    double area; // of the curved surface
  };
  const double R = 0.5, cap = 0.3, r = 0.3;
  const double cap_volume = pi * cap * cap * (3 * R - cap) / 3.0;
  // The cap's centroid above the sphere's centre.
  const double cap_centroid = 3.0 * (2 * R - cap) * (2 * R - cap) / (4.0 * (3 * R - cap));
  const double ball_volume = 4.0 / 3.0 * pi * r * r * r;
  const std::vector<Ball> balls = {
      {"cap", vec3(0.5, 0.5, -0.2), R, cap_volume, cap_volume * vec3(0.5, 0.5, cap_centroid - 0.2),
       std::nan(""), 2.0 * pi * R * cap},
      {"ball", vec3(0.5, 0.45, 0.55), r, ball_volume, ball_volume * vec3(0.5, 0.45, 0.55),
       8.0 * 4.0 * 4.0 * pi * std::pow(r, 5) / 15.0, 4.0 * pi * r * r},
  };
  for (const Ball& ball : balls) {
    double last_error = 1.0;
    for (unsigned sub_cells : {4u, 8u, 16u}) {
      const MomentVector m =
          levelSetMoments([&](const vec3& q) { return (q - ball.centre).norm() - ball.radius; },
                          kUnitCell, 2, sub_cells);
      // The interpolation of a convex phi lies above it, so its solid lies
      // inside the sphere, by at most |Hessian| / 2 times the squared
      // circumradius of a Kuhn tetrahedron (half a sub-cell diagonal):
      // 3 s^2 / (8 R). Every moment here weighs at most 1 in [-1, 1]^3.
      const double s = 1.0 / double(sub_cells);
      const double tol = 8.0 * ball.area * 3.0 * s * s / (8.0 * ball.radius);
      const std::string name = ball.name + " sub-cells " + std::to_string(sub_cells);
      expectFirstMoments(m, ball.volume, ball.first, tol, name);
      if (!std::isnan(ball.xx)) {
        EXPECT_NEAR(m.value(2, 0, 0), ball.xx, 2.0 * tol) << name;
      }
      const double error = std::abs(m.value(0, 0, 0) - 8.0 * ball.volume);
      EXPECT_LT(error, 0.5 * last_error) << name;
      last_error = error;
    }
  }
}

TEST(LevelSetMoments, SubCellsPerEdgeAreCapped) {
  // However many sub-cells are asked for, no more than the cap per edge.
  for (unsigned asked : {3u, 10u, 1000u}) {
    std::size_t calls = 0;
    levelSetMoments(
        [&calls](const vec3& q) {
          ++calls;
          return q.z() - 0.5;
        },
        kUnitCell, 2, asked);
    const std::size_t edge = std::max(3u, std::min(asked, kMaxLevelSetSubCells)) + 1;
    // The membership lattice stops at its first point outside.
    EXPECT_LE(calls, edge * edge * edge + 6 * 6 * 6) << asked;
    EXPECT_GE(calls, edge * edge * edge) << asked;
  }
}
