// The records the block multigrid solvers take from the basis grid: the
// order-one interpolation of a quadratic grid and the cells smoothed as
// blocks, on grids of three cells small enough to check by hand; and the
// setup filled only for the solver types that read them.
#include "solvers/MultigridInputs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "bases/BasisGrid.h"
#include "linear_solver/SolverSetup.h"
#include "queries/CellComplex.h"

namespace {

using Eigen::Vector3d;

// The first coarse level of a quadratic basis: an L of three cells. Its coarse
// nodes are the cell corners (as many as the linear basis of the same cells
// has), every row's weights add up to one, and a linear field given at the
// corners comes out exact at every quadratic node.
TEST(OrderOneInterpolation, ReproducesLinearFieldsFromTheCorners) {
  CellComplex complex;
  complex.reset(0.5, interval::Interval<3>(Vector3d::Zero(), Vector3d::Constant(2.0)));
  for (const IndexTriplet& t : std::vector<IndexTriplet>{{1, 1, 1}, {2, 1, 1}, {1, 2, 1}})
    complex.setActive(t);
  const BasisGrid quadratic(complex, 2);
  const linear_solver::NodeInterpolation p = Zantic::orderOneInterpolation(quadratic);
  ASSERT_EQ(p.fineNodes(), std::ptrdiff_t(quadratic.nodeCount()));
  EXPECT_EQ(p.coarseNodes(), std::ptrdiff_t(BasisGrid(complex, 1).nodeCount()));
  EXPECT_EQ(Zantic::orderOneInterpolation(BasisGrid(complex, 1)).fineNodes(), 0);
  const std::vector<double> xyz = quadratic.pointData();
  auto field = [&](std::size_t node) {
    return 1.5 - 2.0 * xyz[3 * node] + 0.75 * xyz[3 * node + 1] + 3.0 * xyz[3 * node + 2];
  };
  for (std::ptrdiff_t i = 0; i < p.fineNodes(); ++i) {
    double sum = 0.0, value = 0.0;
    for (std::int64_t k = p.ptr[i]; k < p.ptr[i + 1]; ++k) {
      sum += p.weight[k];
      value += p.weight[k] * field(std::size_t(p.fineNode[std::size_t(p.col[k])]));
    }
    EXPECT_NEAR(sum, 1.0, 1e-15) << i;
    EXPECT_NEAR(value, field(std::size_t(i)), 1e-13) << i;
  }
}

// The cells the block smoother solves as blocks: every cell of a quadratic
// grid; of a linear one, the cells holding a node with a restraint term.
// Cells are grouped by tiles of the background grid.
TEST(SmoothedCellBlocks, EveryQuadraticCellAndTheRestrainedLinearOnes) {
  CellComplex complex;
  complex.reset(0.5, interval::Interval<3>(Vector3d::Zero(), Vector3d::Constant(2.0)));
  for (const IndexTriplet& t : std::vector<IndexTriplet>{{1, 1, 1}, {2, 1, 1}, {3, 1, 1}})
    complex.setActive(t);
  const BasisGrid linear(complex, 1), quadratic(complex, 2);
  // a restraint term on one node of the first cell only (a corner that no
  // other cell holds), one on a node the second and third cells share
  const auto& first = linear.connectivity(0);
  const auto& second = linear.connectivity(1);
  const auto& third = linear.connectivity(2);
  auto onlyIn = [&](const std::vector<std::size_t>& in, const std::vector<std::size_t>& a,
                    const std::vector<std::size_t>& b) {
    for (std::size_t node : in)
      if (std::find(a.begin(), a.end(), node) == a.end() &&
          std::find(b.begin(), b.end(), node) == b.end())
        return node;
    return in.front();
  };
  std::size_t shared = 0;
  for (std::size_t node : second)
    if (std::find(third.begin(), third.end(), node) != third.end()) shared = node;
  linear_solver::RowMajorMatrix R(3 * Eigen::Index(linear.nodeCount()),
                                  3 * Eigen::Index(linear.nodeCount()));
  const Eigen::Index a = 3 * Eigen::Index(onlyIn(first, second, third)) + 1,
                     b = 3 * Eigen::Index(shared);
  R.insert(a, a) = 2.0;
  R.insert(b, b) = 1.0;
  R.makeCompressed();
  const linear_solver::NodeBlocks restrained = Zantic::smoothedCellBlocks(linear, &R);
  ASSERT_EQ(restrained.count(), 3u);
  for (std::size_t cell = 0; cell < 3; ++cell) {
    std::vector<int> expected(linear.connectivity(cell).begin(), linear.connectivity(cell).end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(std::vector<int>(restrained.nodes.begin() + restrained.ptr[cell],
                               restrained.nodes.begin() + restrained.ptr[cell + 1]),
              expected);
  }
  // only the first cell once the shared node is free
  R.coeffRef(b, b) = 0.0;
  EXPECT_EQ(Zantic::smoothedCellBlocks(linear, &R).count(), 1u);
  EXPECT_EQ(Zantic::smoothedCellBlocks(linear, nullptr).count(), 0u);
  const linear_solver::NodeBlocks every = Zantic::smoothedCellBlocks(quadratic, nullptr);
  ASSERT_EQ(every.count(), 3u);
  EXPECT_EQ(every.ptr[1], 27);
  // three neighbours: one tile, swept by one thread
  EXPECT_EQ(every.groupPtr, (std::vector<int>{0, 3}));
}

// Only the block multigrid types read the records: for any other the setup
// stays as it was (no node positions computed for a direct solve).
TEST(SetMultigridInputs, FillsTheSetupOnlyForTheBlockMultigridTypes) {
  CellComplex complex;
  complex.reset(0.5, interval::Interval<3>(Vector3d::Zero(), Vector3d::Constant(2.0)));
  for (const IndexTriplet& t : std::vector<IndexTriplet>{{1, 1, 1}, {2, 1, 1}, {1, 2, 1}})
    complex.setActive(t);
  const BasisGrid quadratic(complex, 2);
  SolverSetup direct;
  direct.settings.type = Zantic::SolverType::MKL_PardisoLDLT;
  Zantic::setMultigridInputs(direct, quadratic);
  EXPECT_TRUE(direct.nodePositions.empty());
  EXPECT_EQ(direct.orderOne.fineNodes(), 0);
  EXPECT_EQ(direct.cellBlocks.count(), 0u);
  SolverSetup multigrid;
  multigrid.settings.type = Zantic::SolverType::AMGCL_amg_rigid_body;
  Zantic::setMultigridInputs(multigrid, quadratic);
  EXPECT_EQ(multigrid.nodePositions, quadratic.pointData());
  EXPECT_EQ(multigrid.orderOne.fineNodes(), std::ptrdiff_t(quadratic.nodeCount()));
  EXPECT_EQ(multigrid.cellBlocks.count(), 3u);
}

} // namespace
