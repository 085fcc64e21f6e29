// The restraint multiplier steps on a chain of springs held along its first
// m nodes (a penalty shaped like a surface mass matrix, value g) and pulled
// at its last: the held answer is known in closed form (g on the held
// nodes, then g + F (i - m + 1) / k) where the penalised one gives way, and
// the multiplier the steps end with is the restraint's reaction. A weak
// penalty leaves the steps many modes to converge.
#include "boundary_conditions/mpc/RestraintIteration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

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
};

class RestraintIterationCases : public ::testing::TestWithParam<Case> {};

TEST_P(RestraintIterationCases, HoldsTheRestraintAndEndsWithItsReaction) {
  QuietLog quiet;
  const Case c = GetParam();
  const Chain chain(c.beta);
  SolverSetup setup;
  setup.matrix = &chain.K;
  setup.settings.type = c.solver;
  setup.settings.tolerance = 1e-12;
  const auto solver = LinearSolver::factory(setup);
  Eigen::VectorXd x = Eigen::VectorXd::Zero(Chain::n);
  solver->solve(chain.f, x);
  // The penalised answer gives way.
  EXPECT_GT(std::abs(x[0] - Chain::g), 1e-3 * Chain::F / c.beta);

  const auto held = Zantic::mpc::RestraintIteration(chain.R).hold(*solver, chain.f, chain.r, x);
  EXPECT_TRUE(held.held);
  EXPECT_GT(held.steps, 0);
  const double scale = chain.held(Chain::n - 1);
  for (int i = 0; i < Chain::n; ++i) EXPECT_NEAR(x[i], chain.held(i), 1e-9 * scale) << i;
  // The multiplier R X - w r is the force the restraint takes: the load.
  const Eigen::VectorXd multiplier = chain.R * held.sum - held.count * chain.r;
  EXPECT_NEAR(multiplier.sum(), Chain::F, 1e-9 * Chain::F);
  ASSERT_EQ(held.solvedRhs.size(), Chain::n);
  EXPECT_LT((chain.K * x - held.solvedRhs).norm(), 1e-9 * chain.f.norm());
}

INSTANTIATE_TEST_SUITE_P(
    Chains, RestraintIterationCases,
    ::testing::Values(Case{"DirectStiffPenalty", SolverType::Eigen_SparseLU, 1e4},
                      Case{"DirectWeakPenalty", SolverType::Eigen_SparseLU, 0.3}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
