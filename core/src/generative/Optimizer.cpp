// The two solvers of the per-iteration velocity subproblem.
#include "generative/Optimizer.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>

#include <nlopt.hpp>

#include "interface/Logging.h"

namespace {

/// What the NLopt callbacks see: a constant and the gradient of a linear
/// function of x.
struct LinearRecord {
  // Right-hand side that myconstraint subtracts; myfunc does not read it, and the objective's
  // record sets it to 0.
  double offset;
  std::vector<double> gradient;
};

// Gives 0 for an empty or all-zero vector, which the normalising methods test before they divide.
double largestMagnitude(const std::vector<double>& values) {
  double largest = 0.0;
  for (const double v : values) largest = std::max(largest, std::abs(v));
  return largest;
}

// The upper bound is applied last, so it wins if lo exceeds up.
double clamp(double v, double lo, double up) { return std::min(up, std::max(lo, v)); }

void requireFinite(const std::vector<double>& values, const std::string& what) {
  for (const double v : values)
    if (!std::isfinite(v))
      throw std::invalid_argument("Optimizer: " + what + " holds a value that is not finite");
}

} // namespace

Optimizer::Optimizer(std::int32_t numVariables, std::int32_t numConstraints)
    : m_num_variables(numVariables), m_num_constraints(numConstraints) {
  // Tested before the casts below, which would turn -1 into a huge unsigned size.
  if (numVariables < 0 || numConstraints < 0)
    throw std::length_error("Optimizer: negative number of variables or constraints");
  const auto n = static_cast<std::size_t>(numVariables);
  const auto m = static_cast<std::size_t>(numConstraints);
  m_x.assign(n, 0.0);
  m_upper_bounds.assign(n, 1.0);
  m_lower_bounds.assign(n, 0.0);
  m_objective_gradient.assign(n, 0.0);
  m_constraint_gradients.assign(m, std::vector<double>(n, 0.0));
  m_constraint_values.assign(m, 0.0);
}

void Optimizer::NormalizeObjectiveGradients() {
  const double scale = largestMagnitude(m_objective_gradient);
  // Dividing by a zero scale would turn every entry into NaN.
  if (scale == 0.0) return;
  for (double& g : m_objective_gradient) g /= scale;
}

void Optimizer::NormalizeConstraintGradients() {
  for (std::size_t j = 0; j < m_constraint_gradients.size(); ++j) {
    const double scale = largestMagnitude(m_constraint_gradients[j]);
    if (scale == 0.0) continue;
    for (double& a : m_constraint_gradients[j]) a /= scale;
    // Gradient and bound shrink together, so the same x stay feasible: 2 x0 - 4 x1 <= 8 becomes
    // 0.5 x0 - x1 <= 2.
    m_constraint_values[j] /= scale;
  }
}

// The smallest a_j . x takes the lower bound where an entry is positive and the upper bound
// elsewhere. With a = (1, -2), bounds [-1, 1] and fraction 0.5 it is -3, so a bound of -5, which
// no x can meet, is relaxed to -1.5, while a bound of -1 stays.
double Optimizer::constraintTarget(std::size_t j) const {
  const auto& a = m_constraint_gradients.at(j);
  double smallest = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i)
    smallest += a[i] * (a[i] > 0.0 ? m_lower_bounds[i] : m_upper_bounds[i]);
  return std::max(m_constraint_values.at(j), m_target_fraction * smallest);
}

double Optimizer::EstimateTargetConstraintNR() {
  // Overwrites any fraction set by the caller; SolveWithNlopt, in contrast, uses the field as it
  // stands.
  m_target_fraction = 0.5;
  return constraintTarget(0);
}

double Optimizer::FOfLambdaNR(double lambda, double target) const {
  const auto& a = m_constraint_gradients.at(0);
  double sum = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const double lo = m_lower_bounds[i];
    // A variable that has reached a bound no longer changes with lambda and drops out of the
    // slope.
    sum += a[i] * clamp(lo + lambda * m_objective_gradient[i], lo, m_upper_bounds[i]);
  }
  return sum - target;
}

void Optimizer::SolveWithNR() {
  if (m_constraint_gradients.empty())
    throw std::invalid_argument("Optimizer: the in-house solver needs at least one constraint");
  const auto n = static_cast<std::size_t>(m_num_variables);
  // The vectors are public and may have been replaced since construction, while the loops below
  // index them unchecked up to n.
  if (m_x.size() != n || m_lower_bounds.size() != n || m_upper_bounds.size() != n ||
      m_objective_gradient.size() != n || m_constraint_gradients[0].size() != n)
    throw std::invalid_argument("Optimizer: vector sizes differ from the number of variables");
  requireFinite(m_objective_gradient, "the objective gradient");
  requireFinite(m_constraint_gradients[0], "the gradient of constraint 0");
  requireFinite({m_constraint_values[0]}, "the bound of constraint 0");

  // Must precede the search, because lambda multiplies the scaled gradient. Constraint 0 keeps its
  // own units here.
  NormalizeObjectiveGradients();
  const double target = EstimateTargetConstraintNR();

  // Newton on the multiplier, with a backward difference for the slope; the
  // residual is piecewise linear in lambda.
  constexpr double kStep = 1e-6;
  // At 0 every variable sits on its lower bound. The backward step then looks at lambda just below
  // 0, where only entries with a negative objective gradient leave that bound, so the first slope
  // comes from them.
  double lambda = 0.0;
  // If neither test below stops the loop, the last lambda is used without an error.
  for (int update = 0; update < 101; ++update) {
    const double f = FOfLambdaNR(lambda, target);
    const double f_back = FOfLambdaNR(lambda - kStep, target);
    const double slope = (f - f_back) / kStep;
    // No slope is left, for instance once all variables are clamped; lambda stays, as the division
    // below would blow up.
    if (std::abs(slope) < 1e-16) break;
    if (std::abs(f) < 0.001 * std::abs(target)) break;
    // With one variable, bounds [-1, 1], g = -1, a = 1 and target 0.5, f is -1.5 and the slope -1,
    // so lambda becomes -1.5 and x ends at -1 + 1.5 = 0.5.
    lambda -= f / slope;
  }
  for (std::size_t i = 0; i < n; ++i) {
    const double lo = m_lower_bounds[i];
    // Same expression as in FOfLambdaNR; the two must stay alike, or m_x would not match the
    // residual that was solved.
    m_x[i] = clamp(lo + lambda * m_objective_gradient[i], lo, m_upper_bounds[i]);
  }
}

double Optimizer::myfunc(const std::vector<double>& x, std::vector<double>& grad, void* data) {
  const auto& record = *static_cast<const LinearRecord*>(data);
  // NLopt passes an empty grad when it wants the value alone.
  if (!grad.empty()) grad = record.gradient;
  return std::inner_product(x.begin(), x.end(), record.gradient.begin(), 0.0);
}

double Optimizer::myconstraint(const std::vector<double>& x, std::vector<double>& grad,
                               void* data) {
  const auto& record = *static_cast<const LinearRecord*>(data);
  if (!grad.empty()) grad = record.gradient;
  // Zero or negative means the constraint holds, the sign NLopt expects.
  return std::inner_product(x.begin(), x.end(), record.gradient.begin(), 0.0) - record.offset;
}

void Optimizer::SolveWithNlopt() {
  if (m_num_variables == 0) return;
  requireFinite(m_objective_gradient, "the objective gradient");
  for (std::size_t j = 0; j < m_constraint_gradients.size(); ++j) {
    requireFinite(m_constraint_gradients[j], "the gradient of constraint " + std::to_string(j));
    requireFinite({m_constraint_values[j]}, "the bound of constraint " + std::to_string(j));
  }
  NormalizeObjectiveGradients();
  // Both scalings come before the records below, which copy the gradients, and before
  // constraintTarget, which reads the scaled values.
  NormalizeConstraintGradients();

  nlopt::opt opt(nlopt::LD_MMA, static_cast<unsigned>(m_num_variables));
  opt.set_lower_bounds(m_lower_bounds);
  opt.set_upper_bounds(m_upper_bounds);

  LinearRecord objective{0.0, m_objective_gradient};
  opt.set_min_objective(&Optimizer::myfunc, &objective);
  // NLopt keeps the data pointers, so the records outlive the solve.
  std::vector<LinearRecord> constraints;
  // Without this, a growing vector would move its records and leave NLopt with dangling pointers
  // to the earlier ones.
  constraints.reserve(m_constraint_gradients.size());
  for (std::size_t j = 0; j < m_constraint_gradients.size(); ++j) {
    constraints.push_back({constraintTarget(j), m_constraint_gradients[j]});
    opt.add_inequality_constraint(&Optimizer::myconstraint, &constraints.back(), 1e-8);
  }
  opt.set_xtol_rel(1e-6);
  // Running out of these five seconds is a normal return with code 6, not an exception.
  opt.set_maxtime(5.0);

  double value = 0.0;
  // m_x goes in as the starting point and is overwritten with the solution, so a second solve
  // starts from the previous result.
  const nlopt::result result = opt.optimize(m_x, value);
  ZLOG(Zantic::logging::Info) << "nlopt::optimize return value: "
                              << nloptResultText(static_cast<int>(result));
}

// Positive codes are successes and negative ones failures; a code without a case, such as 0, gives
// an empty string.
std::string nloptResultText(int code) {
  switch (code) {
  case -6: return "not a result, just the number of possible failures";
  case -5: return "forced termination";
  case -4: return "halted because roundoff errors limited progress";
  case -3: return "out of memory";
  case -2: return "invalid arguments";
  case -1: return "generic failure code";
  case 1: return "generic success code";
  case 2: return "objective function stopping value reached";
  case 3: return "objective function tolerance reached";
  case 4: return "optimization parameter tolerance reached";
  case 5: return "maximum number of function evaluations reached";
  case 6: return "optimization time exceeded maxtime";
  case 7: return "not a result, just the number of possible successes";
  default: return {};
  }
}
