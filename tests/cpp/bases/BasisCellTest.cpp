// Basis cells: order from the number of bases and its limits, global
// degree-of-freedom numbers, scatter of element matrices (also from parallel
// threads) and element vectors, and the 3 x 6 load summary.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <Eigen/Geometry>
#include <omp.h>

#include "FatalText.h"
#include "bases/BasisCell.h"
#include "bases/BasisGrid.h"
#include "interface/Logging.h"
#include "queries/CellComplex.h"
#include "utils/OmpExceptionCatcher.h"

namespace {

using Eigen::Vector3d;
using Box = interval::Interval<3>;

// Checks BasisCell on cells built from records(), whose node ids and positions are known in
// advance, and on a small grid from gridOf() where several cells share nodes. Each test works out
// its expected entries by hand or with a plain loop and compares them with what the cell adds to a
// global matrix, a global vector or a 3 x 6 summary. Inputs that must be refused run through
// fatalText(), which hands back the message for comparison. SetUp silences standard error and
// TearDown restores the saved verbosity, so the setting does not leak into later tests of the same
// process.
class BasisCellTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Has to be read before the next line changes it; the other way round TearDown would restore
    // Off.
    saved_ = Zantic::logging::stderrVerbosity();
    Zantic::logging::setStderrVerbosity(Zantic::logging::Off); // fatal paths are expected here
  }
  void TearDown() override { Zantic::logging::setStderrVerbosity(saved_); }

  // Nodes with ids 10, 11, ... at distinct positions.
  static std::vector<BasisFunction> records(std::size_t n) {
    // Order and centre stay unset here, because filling them in is the job of the BasisCell
    // constructor. The nodes lie on one line instead of at the corners of a box, so these records
    // serve scatter and load tests, not the evaluation of shape functions.
    std::vector<BasisFunction> list(n);
    for (std::size_t b = 0; b < n; ++b) {
      list[b].m_id = static_cast<std::uint32_t>(10 + b);
      list[b].m_position = Vector3d(double(b), 0.5 * b, -1.0 * b);
      list[b].m_cell_size = 2.0;
    }
    return list;
  }

  static BasisGrid gridOf(const std::vector<IndexTriplet>& cells, int order) {
    CellComplex complex;
    complex.reset(1.0, Box(Vector3d::Zero(), Vector3d::Constant(4.0)));
    for (const auto& t : cells) complex.setActive(t);
    return BasisGrid(complex, order);
  }

  int saved_ = 0;
};

TEST_F(BasisCellTest, TakesOrderAndCentreFromItsBases) {
  // The centroid is (2, 3, 4), while the first eight node positions average (3.5, 1.75, -3.5), so
  // a centre taken from the nodes instead of the box would fail.
  const Box box(Vector3d(1.0, 2.0, 3.0), Vector3d(3.0, 4.0, 5.0));
  struct Case {
    std::size_t n;
    int order;
  };
  // A cell of order p has (p + 1)^3 bases: 8 = 2^3 gives order 1, 27 = 3^3 gives order 2.
  for (const Case c : {Case{8, 1}, Case{27, 2}}) {
    const BasisCell cell(records(c.n), box);
    ASSERT_EQ(cell.size(), c.n);
    EXPECT_EQ(cell.order(), c.order);
    for (std::size_t b = 0; b < c.n; ++b) {
      EXPECT_EQ(cell.connectivity()[b], 10 + b);
      EXPECT_EQ(cell.bases()[b].m_order, c.order);
      for (int a = 0; a < 3; ++a) {
        EXPECT_DOUBLE_EQ(cell.bases()[b].m_center[a].value(), box.centroid()[a]);
        // The centre is a constant for automatic differentiation; a nonzero derivative here would
        // leak into each gradient computed from it.
        EXPECT_EQ(cell.bases()[b].m_center[a].derivatives(), Vector3d::Zero());
      }
    }
  }
  // A cell without bases is accepted instead of being refused for its count.
  const BasisCell empty({}, box);
  EXPECT_EQ(empty.size(), 0u);
  EXPECT_TRUE(empty.connectivity().empty());
}

TEST_F(BasisCellTest, RefusesOrdersAboveTwo) {
  const Box box(Vector3d::Zero(), Vector3d::Ones());
  struct Case {
    std::size_t n;
    const char* text;
  };
  // 64 = 4^3 means order 3, which passes the check on basis_order and stops at the one on m_order;
  // 125 = 5^3 means order 4 and already fails the check on basis_order.
  const Case cases[] = {
      {64, "CHECK FAILED:  b.m_order < 3  Maximum order supported is quadratic for now"},
      {125, "CHECK FAILED:  basis_order < 4  Only linear, quadratic, cubic bases supported"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(fatalText([&] { BasisCell(records(c.n), box); }), c.text) << c.n;
}

TEST_F(BasisCellTest, GlobalIdsAreNodeMajor) {
  const BasisCell cell(records(8), Box(Vector3d::Zero(), Vector3d::Ones()));
  const std::vector<int> one = cell.global_ids(1);
  const std::vector<int> three = cell.global_ids(3);
  ASSERT_EQ(one.size(), 8u);
  ASSERT_EQ(three.size(), 24u);
  for (int b = 0; b < 8; ++b) {
    EXPECT_EQ(one[b], 10 + b);
    // Component c of node id n is global number 3 * n + c, so node 11, the second basis, fills
    // places 3 to 5 with 33, 34 and 35.
    for (int c = 0; c < 3; ++c) EXPECT_EQ(three[3 * b + c], 3 * (10 + b) + c);
  }
}

TEST_F(BasisCellTest, VectorScatterSkipsAllZeroVectors) {
  const BasisCell cell(records(8), Box(Vector3d::Zero(), Vector3d::Ones()));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Ids 10 to 17 with three components reach entries 30 to 53, so 60 entries leave untouched ones
  // on both sides.
  Eigen::VectorXd const start = Eigen::VectorXd::LinSpaced(60, 1.0, 60.0);

  for (double zero : {0.0, -0.0}) {
    Eigen::VectorXd F = start;
    cell.assembleGlobalVector(F, Eigen::VectorXd::Constant(24, zero));
    EXPECT_EQ(F, start);
  }
  Eigen::VectorXd F = start;
  // A vector of length zero counts as nothing to add, not as a wrong size.
  cell.assembleGlobalVector(F, Eigen::VectorXd());
  EXPECT_EQ(F, start);

  // One NaN: every entry goes in, the others unchanged where fe is zero.
  Eigen::VectorXd fe = Eigen::VectorXd::Zero(24);
  // Local entry 5 is basis 1, component 2, which lands in global entry 3 * 11 + 2 = 35. The NaN
  // must not pass for a zero when the vector is tested.
  fe(5) = nan;
  fe(0) = 2.0;
  cell.assembleGlobalVector(F, fe);
  EXPECT_EQ(F(30), start(30) + 2.0); // node 10, component 0
  EXPECT_TRUE(std::isnan(F(3 * 11 + 2)));
  EXPECT_EQ(F(31), start(31));

  // d = 1: F(id) += fe(b).
  F = start;
  // No component count is passed: 8 values over 8 bases mean one per node. Ids 10 to 17 are then
  // the indices themselves, and entries 9 and 18 just outside must keep their values.
  cell.assembleGlobalVector(F, Eigen::VectorXd::LinSpaced(8, 1.0, 8.0));
  for (int b = 0; b < 8; ++b) EXPECT_EQ(F(10 + b), start(10 + b) + (b + 1));
  EXPECT_EQ(F(9), start(9));
  EXPECT_EQ(F(18), start(18));
}

// Element matrix of ones on two face neighbours: every pattern entry counts
// the cells its two nodes share, assembled from parallel threads.
TEST_F(BasisCellTest, MatrixScatterAddsIntoThePatternFromParallelThreads) {
  // A 2 x 2 x 1 block with 18 nodes. The two nodes on its middle edge belong to all four cells, so
  // threads compete most for their rows.
  const BasisGrid grid = gridOf({{1, 1, 1}, {2, 1, 1}, {1, 2, 1}, {2, 2, 1}}, 1);
  const int d = 3;
  BasisGrid::SparseMatrix K = grid.initializeMatrix(d);
  Eigen::Index const nnzBefore = K.nonZeros();
  Eigen::MatrixXd const Ke = Eigen::MatrixXd::Ones(8 * d, 8 * d);

  const int rounds = 8; // each cell several times, so that threads meet on shared rows
  // An exception must not leave an OpenMP region, or the program terminates; the catcher holds it
  // until rethrow() after the loop.
  Zantic::OmpExceptionCatcher catcher;
#pragma omp parallel for schedule(dynamic, 1) num_threads(4)
  // The 32 iterations pick cell i % 4, so neighbouring iterations, handed out one at a time, work
  // on different cells with common nodes. One lost addition would show in the sums.
  for (int i = 0; i < rounds * int(grid.cellCount()); ++i)
    catcher.run([&] { grid.cell(std::size_t(i) % grid.cellCount()).assembleGlobalMatrix(K, Ke); });
  catcher.rethrow();
  EXPECT_EQ(K.nonZeros(), nnzBefore);

  // Expected: rounds x number of cells holding both nodes, by brute force.
  Eigen::MatrixXd shared = Eigen::MatrixXd::Zero(K.rows(), K.cols());
  for (const BasisCell& cell : grid.cells())
    for (std::size_t i : cell.connectivity())
      for (std::size_t j : cell.connectivity()) shared.block(i * d, j * d, d, d).array() += rounds;
  // Exact comparison is sound: the sums are whole numbers of at most 8 * 4 = 32, whatever order
  // the threads add in. Pairs outside the pattern must read as zero on both sides.
  EXPECT_EQ(Eigen::MatrixXd(K), shared);
}

TEST_F(BasisCellTest, MissingEntryIsInsertedOnlyOutsideParallelRegions) {
  const BasisCell cell(records(8), Box(Vector3d::Zero(), Vector3d::Ones()));
  Eigen::MatrixXd Ke = Eigen::MatrixXd::Zero(8, 8);
  // Bases 1 and 2 are nodes 11 and 12, so this value belongs at row 11, column 12.
  Ke(1, 2) = 5.0;

  BasisCell::SparseMatrix K(20, 20); // no pattern at all
  cell.assembleGlobalMatrix(K, Ke);
  EXPECT_EQ(K.nonZeros(), 64); // zeros are added like any other value
  EXPECT_EQ(K.coeff(11, 12), 5.0);

  BasisCell::SparseMatrix empty(20, 20);
  Zantic::OmpExceptionCatcher catcher;
  // Written by thread 0 alone, hence no race. The runtime may grant fewer threads than requested,
  // and with a team of one the checks below do not apply.
  int team = 0;
#pragma omp parallel num_threads(2)
  catcher.run([&] {
    if (omp_get_thread_num() == 0) {
      team = omp_get_num_threads();
      cell.assembleGlobalMatrix(empty, Ke);
    }
  });
  if (team > 1) {
    EXPECT_TRUE(catcher.failed());
    // The refusal comes before anything is inserted, so the matrix is still empty.
    EXPECT_EQ(empty.nonZeros(), 0);
  }

  // 7 rows cannot be split over 8 bases. Here and in the next check any message will do, since
  // only the refusal matters.
  EXPECT_NE(fatalText([&] { cell.assembleGlobalMatrix(K, Eigen::MatrixXd::Zero(7, 7)); }), "");
  // The ids run up to 17, beyond the 12 rows of this matrix.
  BasisCell::SparseMatrix small(12, 12);
  EXPECT_NE(fatalText([&] { cell.assembleGlobalMatrix(small, Ke); }), "");
}

TEST_F(BasisCellTest, LoadSummaryOfOneNodeByHand) {
  const BasisCell cell(records(8), Box(Vector3d::Zero(), Vector3d::Ones()));
  const Vector3d point(0.5, -1.0, 2.0);
  Eigen::VectorXd fe = Eigen::VectorXd::Zero(24);
  fe.segment<3>(9) = Vector3d(1.0, 2.0, 3.0); // basis 3
  // The positions are passed in, not taken from the cell's bases. Seven nodes sit away from the
  // point but carry no force, so they must add no moment.
  std::vector<Vector3d> at(8, Vector3d(7.0, 7.0, 7.0));

  struct Case {
    Vector3d where;
    double m15, m24;
  };
  // With the arm r = (1, 0, 0) and f = (1, 2, 3), r x f = (0, -3, 2). Entry (i, 3 + k) holds the
  // moment about axis k caused by force component i, so the 2 stands at (1, 5) and the -3 at (2,
  // 4). In the first case the arm is zero.
  for (const Case& c : {Case{point, 0.0, 0.0}, Case{point + Vector3d(1.0, 0.0, 0.0), 2.0, -3.0}}) {
    at[3] = c.where;
    Eigen::Matrix<double, 3, 6> summary = Eigen::Matrix<double, 3, 6>::Constant(-9.0);
    // The nine entries that are never written keep the caller's values.
    for (int i = 0; i < 3; ++i) {
      // The call adds to what is there, so the entries it writes must start at zero: three forces
      // on the diagonal and six moments.
      summary(i, i) = 0.0;
      for (int k = 0; k < 3; ++k)
        if (k != i) summary(i, 3 + k) = 0.0;
    }
    cell.collectReactionForce(summary, fe, at, point);
    EXPECT_EQ(summary(0, 0), 1.0);
    EXPECT_EQ(summary(1, 1), 2.0);
    EXPECT_EQ(summary(2, 2), 3.0);
    EXPECT_EQ(summary(1, 5), c.m15);
    EXPECT_EQ(summary(2, 4), c.m24);
    for (int k : {4, 5}) EXPECT_EQ(summary(0, k), 0.0);
    EXPECT_EQ(summary(1, 3), 0.0);
    EXPECT_EQ(summary(2, 3), 0.0);
    for (int i = 0; i < 3; ++i) {
      // A force along axis i has no moment about axis i, so these places are left alone.
      EXPECT_EQ(summary(i, 3 + i), -9.0);
      for (int k = 0; k < 3; ++k)
        if (k != i) EXPECT_EQ(summary(i, k), -9.0);
    }
  }
}

// Column sums of the moment block are the total moment sum r x f.
TEST_F(BasisCellTest, AppliedLoadSumsForcesAndMoments) {
  const BasisCell cell(records(8), Box(Vector3d::Zero(), Vector3d::Ones()));
  const int d = 4; // a fourth component per node is not read
  Eigen::VectorXd fe(8 * d);
  for (int i = 0; i < fe.size(); ++i) fe(i) = std::sin(1.0 + i);
  const Vector3d point(0.3, 0.2, -0.4);

  Vector3d force = Vector3d::Zero(), moment = Vector3d::Zero();
  for (int b = 0; b < 8; ++b) {
    // The step is d = 4 but three values are read, which skips the fourth component of each node.
    const Vector3d f = fe.segment<3>(b * d);
    force += f;
    moment += (cell.bases()[b].m_position - point).cross(f);
  }
  Eigen::Matrix<double, 3, 6> summary = Eigen::Matrix<double, 3, 6>::Zero();
  cell.collectAppliedLoad(summary, fe, point);
  // The sums may run in another order than the loop above, hence a tolerance instead of equality.
  EXPECT_NEAR((summary.leftCols<3>().diagonal() - force).norm(), 0.0, 1e-13);
  EXPECT_NEAR((summary.rightCols<3>().colwise().sum().transpose() - moment).norm(), 0.0, 1e-13);
  EXPECT_EQ(summary.rightCols<3>().diagonal(), Vector3d::Zero());
}

} // namespace
