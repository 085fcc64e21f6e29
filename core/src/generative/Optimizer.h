// The bounded linear subproblem of one level-set optimisation iteration: one
// normal velocity per boundary point, a linear objective, linear inequality
// constraints and per-point bounds, with its two solvers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

/// min g . x  subject to  a_j . x <= c_j (j < m),  lo <= x <= up.
///
///   Optimizer opt(n, 1);
///   opt.m_objective_gradient = g;          // one entry per boundary point
///   opt.m_constraint_gradients[0] = a;     // the volume constraint
///   opt.m_constraint_values[0] = c;
///   opt.m_lower_bounds = lo; opt.m_upper_bounds = up;
///   opt.SolveWithNR();                     // or SolveWithNlopt()
///   use(opt.m_x);
///
/// Both solvers normalise the gradients in place first. SolveWithNR moves all
/// variables along the objective gradient and finds, by a Newton iteration on
/// one multiplier, the step that meets the first constraint; SolveWithNlopt
/// runs NLopt's method of moving asymptotes (Svanberg 1987) on all constraints.
class Optimizer {
public:
  /// n variables and m constraints; negative sizes throw std::length_error.
  Optimizer(std::int32_t numVariables, std::int32_t numConstraints);

  /// Writes m_x. Uses constraint 0 only; without constraints, or with a
  /// gradient or bound that is not finite, throws std::invalid_argument.
  void SolveWithNR();
  /// Writes m_x; NLopt's failures pass as its exceptions. Without variables
  /// there is nothing to solve and m_x stays empty; a gradient or bound that
  /// is not finite throws std::invalid_argument.
  void SolveWithNlopt();

  /// g /= max |g_i|; an all-zero gradient is left as it is.
  void NormalizeObjectiveGradients();
  /// a_j /= max |a_ji| and c_j by the same factor; an all-zero a_j is left
  /// as it is, with its bound.
  void NormalizeConstraintGradients();
  /// Resets m_target_fraction to 0.5 and returns the target of constraint 0.
  double EstimateTargetConstraintNR();
  /// sum_i a_0i clamp(lo_i + lambda g_i, lo_i, up_i) - target.
  double FOfLambdaNR(double lambda, double target) const;

  /// NLopt callbacks; data points to an objective or constraint record.
  static double myfunc(const std::vector<double>& x, std::vector<double>& grad, void* data);
  static double myconstraint(const std::vector<double>& x, std::vector<double>& grad, void* data);

  /// max(c_j, f B_j), with B_j the smallest a_j . x within the bounds.
  double constraintTarget(std::size_t j) const;

  double m_target_fraction = 0.5;
  std::int32_t m_num_variables;
  std::int32_t m_num_constraints;
  std::vector<double> m_x;
  std::vector<double> m_upper_bounds;
  std::vector<double> m_lower_bounds;
  std::vector<double> m_objective_gradient;
  std::vector<std::vector<double>> m_constraint_gradients;
  std::vector<double> m_constraint_values;
};

/// The text of an NLopt result code, as logged after a solve.
std::string nloptResultText(int code);
