// RestraintIteration: the multiplier steps that make penalised restraints
// hold. A scenario that imposes its restraints (displacements or
// temperatures) by a penalty keeps the part of the penalty that is to hold,
// R and r (R x = r where the restraints hold; mpc::heldPenalty), solves
// K x = f once and hands the answer here:
//
//   const Zantic::mpc::RestraintIteration steps(restraintStiffness);
//   stats = solver->solve(f, x);
//   const auto held = steps.hold({*solver, times, tolerance}, f, restraintLoad, x);
//   // x now holds the restraints; the reaction is read from held.sum, held.count
//
// Rules:
//  1. The steps stop when the restraints give way by at most giveWayLimit of
//     the solution's range (the penalty force over the penalty's lumped
//     stiffness, root mean square over the restrained rows): a measure of
//     the restrained surface's displacement, not of the force.
//  2. Reaching the step limit with the restraints still giving way more is
//     a warning that says by how much; steps that stop shrinking the give-way
//     (three without halving it, below a hundred times the limit) have
//     reached the solves' round-off or the modes the restrained surface
//     hardly sees, and end there with an information line. Each step is an
//     interruption point.
//  3. The multiplier is kept as R X - w r (without mixing, X and w are the
//     sum and the count of the earlier iterates); X + x and w + 1 are
//     returned, so that the reactions read as the whole penalty's force of
//     x plus the multiplier.
//  4. With `times` (K x) each step of an iterative solver starts from the
//     last answer: it solves for the correction to the caller's tolerance of
//     the whole right-hand side, so a step costs a few iterations. Without
//     it each step is a solve from zero (a back-substitution of a factorisation).
#pragma once

#include <cstdint>
#include <functional>

#include <Eigen/Core>
#include <Eigen/SparseCore>

#include "linear_solver/SolutionStats.h"

class LinearSolver;

namespace Zantic::mpc {

class RestraintIteration {
public:
  using SparseMatrix = Eigen::SparseMatrix<double, Eigen::RowMajor, int>;

  /// At most this many steps after the first solve.
  static constexpr int maxSteps = 40;
  /// The give-way, relative to the solution's range, the steps stop at.
  static constexpr double giveWayLimit = 1e-8;

  /// How each step solves K x = b.
  struct Solver {
    LinearSolver& solver;
    /// K x, for warm starts; empty for a direct solver.
    std::function<Eigen::VectorXd(const Eigen::VectorXd&)> times;
    /// The relative residual the caller's solves are held to.
    double tolerance = 1e-8;
  };

  /// What the steps did and the multiplier they ended with.
  struct Result {
    /// The last solve's statistics; iterations summed over the steps' solves.
    SolutionStats stats;
    /// Multiplier steps taken (solves after the caller's first).
    int steps = 0;
    /// Whether the restraints give way by at most giveWayLimit (or ten times
    /// it where the solves' round-off stops them).
    bool held = false;
    /// How far the restraints still give way, relative to the solution's range.
    double giveWay = 0.0;
    /// The restraint force's change in the last step, relative to itself.
    double change = 0.0;
    /// X + x and w + 1, for the final multiplier R X - w r and answer x.
    Eigen::VectorXd sum;
    double count = 1.0;
    /// The right-hand side the final x solves.
    Eigen::VectorXd solvedRhs;
  };

  /// The penalty's stiffness R (borrowed: it must outlive the object).
  explicit RestraintIteration(const SparseMatrix& stiffness);

  /// Augmented-Lagrangian steps after a penalised solve of K x = rhs, r =
  /// `load` (zero for an adjoint, whose restraints hold homogeneously): the
  /// accumulated penalty force acts as the restraints' multiplier, so the
  /// restraint values reach their prescribed ones rather than giving way by
  /// reaction over penalty. x is the first solve's answer on entry and the
  /// held one on return.
  Result hold(const Solver& solver, const Eigen::VectorXd& rhs, const Eigen::VectorXd& load,
              Eigen::VectorXd& x) const;

  /// The give-way of x (rule 1) for the penalty force R x - r.
  double giveWay(const Eigen::VectorXd& force, const Eigen::VectorXd& x) const;

private:
  const SparseMatrix& m_stiffness;
  /// Sum of |R_ij| over each row: the penalty's lumped stiffness.
  Eigen::VectorXd m_lumped;
  double m_lumped_total = 0.0;
};

} // namespace Zantic::mpc
