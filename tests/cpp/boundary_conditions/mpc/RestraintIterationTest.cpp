// The restraint multiplier steps on a chain of springs held along its first
// m nodes (a penalty shaped like a surface mass matrix, value g) and pulled
// at its last: the held answer is known in closed form (g on the held
// nodes, then g + F (i - m + 1) / k) where the penalised one gives way, and
// the multiplier the steps end with is the restraint's reaction. A weak
// penalty leaves the steps many modes to converge. The iterative solvers,
// warm-started, give the direct answer; a restraint that cannot hold (its
// load outside the penalty's range) ends at the limit with a warning.
#include "boundary_conditions/mpc/RestraintIteration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "CapturedStderr.h"
#include "QuietLog.h"
#include "linear_solver/LinearSolver.h"
#include "linear_solver/SolverSetup.h"

namespace {

using Matrix = Zantic::mpc::RestraintIteration::SparseMatrix;
using Zantic::SolverType;

struct Chain {
  static constexpr int n = 30, m = 6;
  static constexpr double k = 1.0, F = 0.25, g = 0.1;
  Matrix K, R;
  Eigen::VectorXd f, r;

  // beta: the penalty on nodes 0..m-1 (value g); the load F on node n-1.
  explicit Chain(double beta) : K(n, n), R(n, n), f(Eigen::VectorXd::Zero(n)), r(f) {
    std::vector<Eigen::Triplet<double, int>> springs, penalty;
    auto pair = [](std::vector<Eigen::Triplet<double, int>>& to, int i, double d, double o) {
      to.emplace_back(i, i, d);
      to.emplace_back(i + 1, i + 1, d);
      to.emplace_back(i, i + 1, o);
      to.emplace_back(i + 1, i, o);
    };
    for (int i = 0; i + 1 < n; ++i) pair(springs, i, k, -k);
    for (int i = 0; i + 1 < m; ++i) pair(penalty, i, beta / 3.0, beta / 6.0);
    R.setFromTriplets(penalty.begin(), penalty.end());
    Eigen::VectorXd values = Eigen::VectorXd::Zero(n);
    values.head(m).setConstant(g);
    r = R * values;
    springs.insert(springs.end(), penalty.begin(), penalty.end());
    K.setFromTriplets(springs.begin(), springs.end());
    f = r;
    f[n - 1] += F;
  }
  double held(int i) const { return i < m ? g : g + F * (i - m + 1) / k; }
};

struct Case {
  const char* name;
  SolverType solver;
  double beta;
  bool warm;
};

class RestraintIterationCases : public ::testing::TestWithParam<Case> {};

TEST_P(RestraintIterationCases, HoldsTheRestraintAndEndsWithItsReaction) {
  QuietLog quiet;
  const Case c = GetParam();
  const Chain chain(c.beta);
  SolverSetup setup;
  setup.matrix = &chain.K;
  setup.settings.type = c.solver;
  setup.settings.tolerance = 1e-8;
  const auto solver = LinearSolver::factory(setup);
  Eigen::VectorXd x = Eigen::VectorXd::Zero(Chain::n);
  const auto first = solver->solve(chain.f, x);
  // The penalised answer gives way.
  EXPECT_GT(std::abs(x[0] - Chain::g), 1e-3 * Chain::F / c.beta);

  using Steps = Zantic::mpc::RestraintIteration;
  Steps::Solver how{*solver, {}, setup.settings.tolerance};
  if (c.warm) how.times = [&](const Eigen::VectorXd& v) { return Eigen::VectorXd(chain.K * v); };
  const auto held = Steps(chain.R).hold(how, chain.f, chain.r, x);
  EXPECT_TRUE(held.held);
  EXPECT_GT(held.steps, 0);
  EXPECT_LE(held.giveWay, Steps::giveWayLimit);
  // Rule 4: a warm-started step costs fewer iterations than a solve from zero.
  if (c.warm && first.iters > 1)
    EXPECT_LT(held.stats.iters, std::uint64_t(held.steps) * first.iters);
  const double scale = chain.held(Chain::n - 1);
  for (int i = 0; i < Chain::n; ++i) EXPECT_NEAR(x[i], chain.held(i), 1e-6 * scale) << i;
  // The multiplier R X - w r is the force the restraint takes: the load.
  const Eigen::VectorXd multiplier = chain.R * held.sum - held.count * chain.r;
  EXPECT_NEAR(multiplier.sum(), Chain::F, 1e-6 * Chain::F);
  ASSERT_EQ(held.solvedRhs.size(), Chain::n);
  EXPECT_LT((chain.K * x - held.solvedRhs).norm(), 1e-7 * chain.f.norm());
}

INSTANTIATE_TEST_SUITE_P(
    Chains, RestraintIterationCases,
    ::testing::Values(Case{"DirectStiffPenalty", SolverType::Eigen_SparseLU, 30.0, false},
                      Case{"DirectWeakPenalty", SolverType::Eigen_SparseLU, 0.3, false},
                      Case{"CholeskyWeakPenalty", SolverType::MKL_PardisoLDLT, 0.3, false},
                      Case{"JacobiCgWarmStiffPenalty", SolverType::AMGCL_damped_jacobi_cg, 30.0,
                           true},
                      Case{"Ilu0CgWarmWeakPenalty", SolverType::AMGCL_ilu0_cg, 0.3, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A penalty on the difference of two nodes cannot take a load that pulls
// both the same way: the restraint keeps giving way, and the steps say so.
TEST(RestraintIteration, WarnsHowFarARestraintStillGivesWayAtTheLimit) {
  Matrix K(2, 2), R(2, 2);
  K.insert(0, 0) = 3.0;
  K.insert(1, 1) = 3.0;
  K.insert(0, 1) = K.insert(1, 0) = -1.0;
  R.insert(0, 0) = R.insert(1, 1) = 1.0;
  R.insert(0, 1) = R.insert(1, 0) = -1.0;
  const Eigen::VectorXd r = Eigen::VectorXd::Ones(2), f = r;
  SolverSetup setup;
  setup.matrix = &K;
  setup.settings.type = SolverType::Eigen_SparseLU;
  const auto solver = LinearSolver::factory(setup);
  Eigen::VectorXd x = Eigen::VectorXd::Zero(2);
  solver->solve(f, x);
  Zantic::mpc::RestraintIteration::Result held;
  const std::string log = capturedStderr([&] {
    held = Zantic::mpc::RestraintIteration(R).hold({*solver, {}, 1e-8}, f, r, x);
  });
  EXPECT_FALSE(held.held);
  EXPECT_EQ(held.steps, Zantic::mpc::RestraintIteration::maxSteps);
  EXPECT_GT(held.giveWay, 1e-3);
  EXPECT_NE(log.find("Restraint multiplier steps stopped after 40 steps with the restraints "
                     "still giving way by"),
            std::string::npos)
      << log;
}

} // namespace
