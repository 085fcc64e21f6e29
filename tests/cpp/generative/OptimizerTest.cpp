// The velocity subproblem: normalisation and targets by hand, both solvers on
// small problems whose optimum is known in closed form, and the refusals that
// keep non-finite or constraint-free subproblems from producing a design.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "FatalText.h"
#include "QuietLog.h"
#include "generative/Optimizer.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

void expectNear(const std::vector<double>& actual, const std::vector<double>& expected,
                double tolerance) {
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < actual.size(); ++i)
    EXPECT_NEAR(actual[i], expected[i], tolerance) << "entry " << i;
}

TEST(OptimizerTest, ConstructionSizesAndFills) {
  const Optimizer opt(3, 2);
  EXPECT_EQ(opt.m_num_variables, 3);
  EXPECT_EQ(opt.m_num_constraints, 2);
  EXPECT_THAT(opt.m_x, ElementsAre(0.0, 0.0, 0.0));
  EXPECT_THAT(opt.m_upper_bounds, ElementsAre(1.0, 1.0, 1.0));
  EXPECT_THAT(opt.m_lower_bounds, ElementsAre(0.0, 0.0, 0.0));
  ASSERT_EQ(opt.m_constraint_gradients.size(), 2u);
  EXPECT_THAT(opt.m_constraint_gradients[1], ElementsAre(0.0, 0.0, 0.0));
  EXPECT_THAT(opt.m_constraint_values, ElementsAre(0.0, 0.0));
  EXPECT_DOUBLE_EQ(opt.m_target_fraction, 0.5);
  EXPECT_THROW(Optimizer(-1, 1), std::length_error);
}

TEST(OptimizerTest, Normalisation) {
  struct Case {
    std::vector<double> gradient, normalised;
  };
  for (const Case& c : {Case{{2, -4, 1}, {0.5, -1, 0.25}}, Case{{3, -3}, {1, -1}},
                        Case{{0, 0}, {0, 0}}, Case{{}, {}}}) {
    Optimizer opt(static_cast<int>(c.gradient.size()), 0);
    opt.m_objective_gradient = c.gradient;
    opt.NormalizeObjectiveGradients();
    EXPECT_EQ(opt.m_objective_gradient, c.normalised);
  }
  Optimizer opt(2, 2);
  opt.m_constraint_gradients = {{0, 2}, {0, 0}};
  opt.m_constraint_values = {4, 7};
  opt.NormalizeConstraintGradients();
  EXPECT_THAT(opt.m_constraint_gradients[0], ElementsAre(0.0, 1.0));
  EXPECT_DOUBLE_EQ(opt.m_constraint_values[0], 2.0);
  // An all-zero gradient is left as it is, with its bound: no division by zero.
  EXPECT_THAT(opt.m_constraint_gradients[1], ElementsAre(0.0, 0.0));
  EXPECT_DOUBLE_EQ(opt.m_constraint_values[1], 7.0);
}

TEST(OptimizerTest, TargetAndResidual) {
  Optimizer opt(2, 1);
  opt.m_lower_bounds = {-1, -1};
  opt.m_upper_bounds = {1, 1};
  opt.m_constraint_gradients[0] = {1, -2};
  opt.m_constraint_values[0] = -10;
  opt.m_target_fraction = 0.9;
  // B = 1 (-1) + (-2) 1 = -3; the bound -10 cannot be met and is raised to 0.5 B.
  EXPECT_DOUBLE_EQ(opt.EstimateTargetConstraintNR(), -1.5);
  EXPECT_DOUBLE_EQ(opt.m_target_fraction, 0.5);
  opt.m_constraint_values[0] = -1.0; // reachable: kept
  EXPECT_DOUBLE_EQ(opt.EstimateTargetConstraintNR(), -1.0);

  opt.m_objective_gradient = {0.3, 0.7};
  // At lambda 0 every variable sits on its lower bound: a . lo - T.
  EXPECT_DOUBLE_EQ(opt.FOfLambdaNR(0.0, -1.5), (1.0 * -1 + -2.0 * -1) + 1.5);
  // x(1) = (-0.7, -0.3): 1 (-0.7) - 2 (-0.3) + 1.5.
  EXPECT_NEAR(opt.FOfLambdaNR(1.0, -1.5), -0.7 + 0.6 + 1.5, 1e-15);
}

TEST(OptimizerTest, NewtonMeetsTheFirstConstraint) {
  // x(lambda) = clamp(lambda g) on [0, 1]^3 with g normalised to (-1, -0.5,
  // 0), so the multiplier is negative; a = (1, 1, 1). For c = 1.5: -1.5 lambda
  // = 1.5, so x = (1, 0.5, 0). For c = 1.8 the first variable clamps:
  // 1 - 0.5 lambda = 1.8, x = (1, 0.8, 0).
  struct Case {
    double bound;
    std::vector<double> x;
  };
  for (const Case& c : {Case{1.5, {1.0, 0.5, 0.0}}, Case{1.8, {1.0, 0.8, 0.0}}}) {
    Optimizer opt(3, 1);
    opt.m_objective_gradient = {-4, -2, 0};
    opt.m_constraint_gradients[0] = {1, 1, 1};
    opt.m_constraint_values[0] = c.bound;
    opt.SolveWithNR();
    expectNear(opt.m_x, c.x, 1e-3 * c.bound);
    EXPECT_THAT(opt.m_objective_gradient, ElementsAre(-1.0, -0.5, 0.0));
  }
}

TEST(OptimizerTest, NewtonStopsAtOnceWhenTheLowerBoundsMeetTheTarget) {
  Optimizer opt(2, 1);
  opt.m_lower_bounds = {-0.5, 0.25};
  opt.m_upper_bounds = {1, 1};
  opt.m_objective_gradient = {1, 1};
  opt.m_constraint_gradients[0] = {1, 1};
  opt.m_constraint_values[0] = -0.25 + 1e-4; // a . lo within 0.001 |T| of T
  opt.SolveWithNR();
  EXPECT_THAT(opt.m_x, ElementsAre(-0.5, 0.25));
}

TEST(OptimizerTest, MovingAsymptotesSolveTheLinearProgram) {
  // min x1 + x2 on [-1, 1]^2 with x1 - 2 x2 <= -10, raised to the target -1.5:
  // along the active constraint x1 = 2 x2 - 1.5 the objective is 3 x2 - 1.5,
  // smallest at x2 = 0.25 where x1 reaches its lower bound -1.
  QuietLog quiet;
  Optimizer opt(2, 1);
  opt.m_lower_bounds = {-1, -1};
  opt.m_upper_bounds = {1, 1};
  opt.m_objective_gradient = {1, 1};
  opt.m_constraint_gradients[0] = {1, -2};
  opt.m_constraint_values[0] = -10;
  opt.SolveWithNlopt();
  expectNear(opt.m_x, {-1.0, 0.25}, 1e-4);
  // The constraint was normalised in place: gradient (0.5, -1), bound -5.
  EXPECT_THAT(opt.m_constraint_gradients[0], ElementsAre(0.5, -1.0));
  EXPECT_DOUBLE_EQ(opt.m_constraint_values[0], -5.0);
}

TEST(OptimizerTest, BothSolversAgreeOnASingleVolumeConstraint) {
  // Velocities on [-1, 1]^4 with a uniform volume gradient and an objective
  // favouring growth at the last two points: the volume budget 0 (no net
  // growth) is spent by moving the first two points in and the last two out.
  QuietLog quiet;
  Optimizer mma(4, 1), nr(4, 1);
  for (Optimizer* opt : {&mma, &nr}) {
    opt->m_lower_bounds = {-1, -1, -1, -1};
    opt->m_upper_bounds = {1, 1, 1, 1};
    opt->m_constraint_gradients[0] = {1, 1, 1, 1};
    opt->m_constraint_values[0] = 0.0;
  }
  mma.m_objective_gradient = {1, 1, -1, -1}; // minimised: grow 3 and 4
  mma.SolveWithNlopt();
  expectNear(mma.m_x, {-1, -1, 1, 1}, 1e-4);
  // The in-house solver moves from the lower bounds against g until the
  // constraint is met: x = clamp(-1 + lambda g), lambda = -2, sum x = 0.
  nr.m_objective_gradient = {1, 1, -1, -1};
  nr.SolveWithNR();
  expectNear(nr.m_x, {-1, -1, 1, 1}, 1e-3);
}

TEST(OptimizerTest, SubproblemsThatCannotGiveADesignAreRefused) {
  Optimizer none(2, 0);
  EXPECT_THAT(thrownText<std::invalid_argument>([&] { none.SolveWithNR(); }),
              HasSubstr("at least one constraint"));

  const double nan = std::numeric_limits<double>::quiet_NaN();
  Optimizer bad(2, 1);
  bad.m_objective_gradient = {1, nan};
  bad.m_constraint_gradients[0] = {1, 1};
  EXPECT_THAT(thrownText<std::invalid_argument>([&] { bad.SolveWithNR(); }),
              HasSubstr("objective gradient"));
  EXPECT_THAT(thrownText<std::invalid_argument>([&] { bad.SolveWithNlopt(); }),
              HasSubstr("objective gradient"));
  bad.m_objective_gradient = {1, 1};
  bad.m_constraint_values[0] = std::numeric_limits<double>::infinity();
  EXPECT_THAT(thrownText<std::invalid_argument>([&] { bad.SolveWithNlopt(); }),
              HasSubstr("bound of constraint 0"));

  Optimizer empty(0, 1);
  empty.SolveWithNlopt(); // nothing to solve
  EXPECT_TRUE(empty.m_x.empty());

  // NLopt's own argument checks pass as its exceptions.
  Optimizer sizes(2, 1);
  sizes.m_lower_bounds = {0.0};
  EXPECT_THROW(sizes.SolveWithNlopt(), std::invalid_argument);
}

TEST(OptimizerTest, ResultTexts) {
  EXPECT_EQ(nloptResultText(4), "optimization parameter tolerance reached");
  EXPECT_EQ(nloptResultText(-4), "halted because roundoff errors limited progress");
  EXPECT_EQ(nloptResultText(0), "");
  EXPECT_EQ(nloptResultText(6), "optimization time exceeded maxtime");
}

} // namespace
