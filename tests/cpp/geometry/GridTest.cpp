// Background grid: laying it over boxes, its limits, and the point/cell maps.
#include <gtest/gtest.h>

#include "FatalText.h"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "geometry/Grid.h"

namespace {

using Box = interval::Interval<3>;
using Eigen::Vector3d;

// Per-axis grid shift in cell sizes, worked out from the fixed factors.
constexpr double kShiftX = 0.05 * 0.17510334671000005;
constexpr double kShiftY = 0.05 * -0.39685873289;
constexpr double kShiftZ = 0.05 * -0.36300913415;

Box box(Vector3d lo, Vector3d hi) { return Box(lo, hi); }

TEST(GridTest, LaysNodesAndOriginOverABox) {
  // Expected counts and origins worked out by hand from
  // n = ceil((extent + 0.2 h) / h) + 1 (at least 3) and
  // origin = centre - 0.5 h (n - 1) + shift h.
  struct Case {
    const char* what;
    Vector3d lo, hi;
    double h;
    IndexTriplet n;
    Vector3d origin;
  };
  const Case cases[] = {
      // [0, 10] with h = 1: ceil(10.2) + 1 = 12 nodes, origin.x = 5 - 5.5 + shift.
      {"worked example",
       {0, 0, 0},
       {10, 10, 10},
       1.0,
       {12, 12, 12},
       {-0.4912448326645, -0.5 + kShiftY, -0.5 + kShiftZ}},
      // Zero extent: ceil(0.2) + 1 = 2, raised to 3 nodes centred on the point.
      {"zero extent",
       {5, -2, 7},
       {5, -2, 7},
       2.0,
       {3, 3, 3},
       {5 - 2 + 2 * kShiftX, -2 - 2 + 2 * kShiftY, 7 - 2 + 2 * kShiftZ}},
      // Flat along z only.
      {"flat in z",
       {0, 0, 3},
       {4, 4, 3},
       1.0,
       {6, 6, 3},
       {2 - 2.5 + kShiftX, 2 - 2.5 + kShiftY, 3 - 1 + kShiftZ}},
      // Extent exactly k h (k = 6, 3, 1): k + 1 cells, not k.
      {"extent k h",
       {0, 1, -1},
       {3, 2.5, -0.5},
       0.5,
       {8, 5, 3},
       {1.5 - 1.75 + 0.5 * kShiftX, 1.75 - 1.0 + 0.5 * kShiftY, -0.75 - 0.5 + 0.5 * kShiftZ}},
      // Padded extent a whole number of cells (28 + 2 = 3 h): the origin is
      // lo - 0.1 h plus the shift, not lo - 0.1 h.
      {"padded extent whole",
       {0, 0, 0},
       {28, 28, 28},
       10.0,
       {4, 4, 4},
       {-1 + 10 * kShiftX, -1 + 10 * kShiftY, -1 + 10 * kShiftZ}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Grid g(c.h, box(c.lo, c.hi));
    EXPECT_EQ(g.nodeCounts(), c.n);
    EXPECT_EQ(g.cellSize(), c.h);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(g.origin()[i], c.origin[i], 1e-12) << "axis " << i;
    // The box lies inside the grid with a margin of more than 0.08 h.
    Box inner = box(c.lo, c.hi);
    inner.offset(0.08 * c.h);
    EXPECT_TRUE(g.bounds().contains(inner));
  }
}

TEST(GridTest, ShiftOfAWholeNumberOfPaddedCellsIsPositiveInXNegativeInYZ) {
  const Grid g(10.0, box({0, 0, 0}, {28, 28, 28}));
  const Vector3d plain = Vector3d::Constant(-1.0); // lo - 0.1 h
  EXPECT_GT(g.origin()[0], plain[0]);
  EXPECT_LT(g.origin()[1], plain[1]);
  EXPECT_LT(g.origin()[2], plain[2]);
}

TEST(GridTest, SetBoundsKeepsTheCellSize) {
  Grid g(0.5, box({0, 0, 0}, {1, 1, 1}));
  g.setBounds(box({0, 0, 0}, {3, 3, 3}));
  EXPECT_EQ(g.cellSize(), 0.5);
  EXPECT_EQ(g.nodeCounts(), (IndexTriplet{8, 8, 8}));
}

TEST(GridTest, NodeCountLimitIsEnforcedWithoutWrapping) {
  // [0, 32765] with h = 1 needs ceil(32765.2) + 1 = 32767 nodes: the largest grid.
  const Grid largest(1.0, box({0, 0, 0}, {32765, 1, 1}));
  EXPECT_EQ(largest.n_x(), 32767);

  // One more node along y would not fit 16 bits.
  std::string const text = thrownText<std::invalid_argument>([] {
    Grid(1.0, box({0, 0, 0}, {1, 32766, 1}));
  });
  EXPECT_NE(text.find(" y"), std::string::npos) << text;
  EXPECT_NE(text.find("32768"), std::string::npos) << text;
  EXPECT_NE(text.find("cell_size 1"), std::string::npos) << text;

  // 65536 + 3 nodes would wrap to a small, plausible count.
  std::string const wrapped = thrownText<std::invalid_argument>([] {
    Grid(0.5, box({0, 0, 0}, {1, 1, 32768.5}));
  });
  EXPECT_NE(wrapped.find(" z"), std::string::npos) << wrapped;
  EXPECT_NE(wrapped.find("65539"), std::string::npos) << wrapped;

  // setBounds refuses the same way and leaves the grid as it was.
  Grid g(1.0, box({0, 0, 0}, {10, 10, 10}));
  EXPECT_THROW(g.setBounds(box({0, 0, 0}, {1e6, 1, 1})), std::invalid_argument);
  EXPECT_EQ(g.nodeCounts(), (IndexTriplet{12, 12, 12}));
}

TEST(GridTest, RefusesBadCellSizesNodeCountsAndBoxes) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const Box unit = box({0, 0, 0}, {1, 1, 1});
  for (double h : {0.0, -1.0, nan})
    EXPECT_EQ(thrownText<std::invalid_argument>([&] { Grid(h, unit); }),
              "cell_size must be positive.")
        << h;
  EXPECT_THROW(Grid(inf, unit), std::invalid_argument);
  EXPECT_THROW(Grid(1.0, box({0, nan, 0}, {1, 1, 1})), std::invalid_argument);
  EXPECT_THROW(Grid(1.0, box({0, 0, 0}, {1, 1, inf})), std::invalid_argument);

  for (IndexTriplet n : {IndexTriplet{1, 2, 2}, IndexTriplet{2, 2, 0}, IndexTriplet{2, -5, 2}})
    EXPECT_EQ(thrownText<std::invalid_argument>([&] { Grid(n, Vector3d::Zero(), 1.0); }),
              "Number of supports must be 2 or larger");
  // The explicit constructor takes the fields as they are, any cell size included.
  const Grid g({2, 3, 4}, Vector3d(1, 2, 3), -0.5);
  EXPECT_EQ(g.nodeCounts(), (IndexTriplet{2, 3, 4}));
  EXPECT_EQ(g.origin(), Vector3d(1, 2, 3));
  EXPECT_EQ(g.cellSize(), -0.5);
}

TEST(GridTest, PositionToTripletFloorsWithoutClamping) {
  // Origin and cell size exact in binary, so faces are hit exactly.
  const Grid g({5, 5, 5}, Vector3d(0.5, -1.0, 2.0), 0.25);
  struct Case {
    Vector3d p;
    IndexTriplet t;
  };
  const Case cases[] = {
      {{0.5, -1.0, 2.0}, {0, 0, 0}},                       // the origin
      {{std::nextafter(0.5, 0.0), -1.0, 2.0}, {-1, 0, 0}}, // just below it
      {{0.75, -0.5, 2.125}, {1, 2, 0}},                    // faces go to the upper cell
      {{1.49, -0.01, 2.99}, {3, 3, 3}},                    // last cell
      {{1.5, -1.0, 2.0}, {4, 0, 0}},                       // on the far face: outside
      {{-10.0, 5.0, 0.0}, {-42, 24, -8}},                  // well outside
  };
  for (const Case& c : cases) {
    EXPECT_EQ(g.positionToTriplet(c.p), c.t) << c.p.transpose();
    EXPECT_EQ(g.isValidCell(c.t), c.t[0] >= 0 && c.t[0] <= 3 && c.t[1] >= 0 && c.t[1] <= 3 &&
                                      c.t[2] >= 0 && c.t[2] <= 3);
  }
}

TEST(GridTest, PointsBeyondTheTripletRangeStayOutsideTheGrid) {
  const Grid g({12, 12, 12}, Vector3d::Zero(), 1.0);
  // 65536.5 would wrap to cell 0 if cut to 16 bits.
  const IndexTriplet far = g.positionToTriplet(Vector3d(65536.5, -65535.5, 1e300));
  EXPECT_EQ(far, (IndexTriplet{32767, -32768, 32767}));
  EXPECT_FALSE(g.isValidCell(far));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(g.isValidCell(g.positionToTriplet(Vector3d(nan, 0.5, 0.5))));
}

TEST(GridTest, CellBoxesAndGridBox) {
  const Grid g(1.0, box({0, 0, 0}, {10, 10, 10}));
  // Cell (3, 0, -1): lo = t h + origin, hi = lo + h; outside triplets are fine.
  const Box cell = g.tripletToBounds({3, 0, -1});
  const Vector3d lo = g.origin() + Vector3d(3, 0, -1);
  EXPECT_TRUE(cell.min().isApprox(lo, 1e-15));
  EXPECT_TRUE(cell.max().isApprox(lo + Vector3d::Ones(), 1e-15));

  const Box all = g.bounds();
  EXPECT_EQ(all.min(), g.origin());
  EXPECT_TRUE(all.max().isApprox(g.origin() + Vector3d::Constant(11.0), 1e-15));
  EXPECT_TRUE(all.contains(box({0, 0, 0}, {10, 10, 10})));

  // The box of a point's cell contains the point.
  for (Vector3d p : {Vector3d(0, 0, 0), Vector3d(3.3, 7.9, 0.01), Vector3d(10, 10, 10),
                     Vector3d(5.5, 2.25, 9.75)}) {
    const IndexTriplet t = g.positionToTriplet(p);
    EXPECT_TRUE(g.isValidCell(t));
    EXPECT_TRUE(g.tripletToBounds(t).contains(p)) << p.transpose();
  }
}

// Neighbouring cells share bit-identical face coordinates, and a point is
// given to the cell whose half-open box holds it, also on rounded grids.
TEST(GridTest, NeighbourFacesAreBitIdenticalAndPointsFollowTheHalfOpenBoxes) {
  struct Case {
    Vector3d origin;
    double h;
  };
  const Case cases[] = {{{0.1234567, -0.37, 0.0501}, 0.1 / 3.0},
                        {{-1e3 / 7.0, 12.3456789, 3e-3}, 0.07},
                        {{0.1, 0.2, 0.3}, 0.3}};
  for (const Case& c : cases) {
    const Grid g({40, 40, 40}, c.origin, c.h);
    for (short i = 0; i < 38; ++i)
      for (short j = 0; j < 38; j += 7)
        for (int a = 0; a < 3; ++a) {
          IndexTriplet t{i, j, short(37 - i)};
          IndexTriplet n = t;
          ++n[a];
          const Box cell = g.tripletToBounds(t), next = g.tripletToBounds(n);
          ASSERT_EQ(cell.max()[a], next.min()[a]) << a << " " << i << " " << j;
          EXPECT_EQ(g.positionToTriplet(cell.min()), t);
          EXPECT_EQ(g.positionToTriplet(next.min()), n);
          Vector3d below = next.min();
          below[a] = std::nextafter(below[a], -1e300);
          EXPECT_EQ(g.positionToTriplet(below), t);
        }
  }
}

TEST(GridTest, LinearNumberingRunsXFastest) {
  const Grid g({4, 3, 5}, Vector3d::Zero(), 1.0); // 3 x 2 x 4 cells
  EXPECT_EQ(g.cellCount(), 24u);
  EXPECT_EQ(g.nodeCount(), 60u);
  EXPECT_EQ(g.cellIndex({1, 0, 0}), 1u);
  EXPECT_EQ(g.cellIndex({0, 1, 0}), 3u);
  EXPECT_EQ(g.cellIndex({2, 1, 3}), 2u + 3u + 18u);
  EXPECT_EQ(g.nodeIndex({3, 2, 4}), 59u);
  for (std::size_t m = 0; m < g.cellCount(); ++m) EXPECT_EQ(g.cellIndex(g.cellTriplet(m)), m);
  // The largest grid counts its cells without overflowing 32 bits.
  const Grid big({32767, 32767, 32767}, Vector3d::Zero(), 1.0);
  EXPECT_EQ(big.cellCount(), std::size_t(32766) * 32766 * 32766);
}

} // namespace
