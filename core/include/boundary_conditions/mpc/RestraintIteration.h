// RestraintIteration: the multiplier steps that make penalised restraints
// hold. A scenario that imposes its restraints (displacements or
// temperatures) by a penalty keeps the penalty's own part of the system, R
// and r (R x = r where the restraints hold), solves K x = f once and hands
// the answer here:
//
//   const Zantic::mpc::RestraintIteration steps(restraintStiffness);
//   stats = solver->solve(f, x);
//   const auto held = steps.hold(*solver, f, restraintLoad, x); // x now holds them
//   reaction from held.sum and held.count
//
// Rules:
//  1. The multiplier is kept as R X - w r; X and w (without mixing the sum
//     and the count of the iterates) are returned so that the reactions read
//     as the penalty force of X against w times the prescribed values.
//  2. `solvedRhs` is the right-hand side the final x solves, for its residual.
#pragma once

#include <cstdint>

#include <Eigen/Core>
#include <Eigen/SparseCore>

#include "linear_solver/SolutionStats.h"

class LinearSolver;

namespace Zantic::mpc {

class RestraintIteration {
public:
  using SparseMatrix = Eigen::SparseMatrix<double, Eigen::RowMajor, int>;

  /// What the steps did and the multiplier they ended with.
  struct Result {
    /// The last solve's residual; iterations summed over the steps' solves.
    SolutionStats stats;
    /// Multiplier steps taken (solves after the caller's first).
    int steps = 0;
    /// Whether the steps met their criterion before their limit.
    bool held = false;
    /// The restraint force's change in the last step, relative to itself.
    double change = 0.0;
    /// X and w of the final multiplier R X - w r.
    Eigen::VectorXd sum;
    double count = 1.0;
    /// The right-hand side the final x solves.
    Eigen::VectorXd solvedRhs;
  };

  /// The penalty's stiffness R (borrowed: it must outlive the object).
  explicit RestraintIteration(const SparseMatrix& stiffness);

  /// Augmented-Lagrangian steps after a penalised solve of K x = rhs with
  /// `solver`, r = `load` (zero for an adjoint, whose restraints hold
  /// homogeneously): the accumulated penalty force acts as the restraints'
  /// multiplier, so the averaged restraint values reach their prescribed
  /// ones rather than giving way by reaction over penalty. x is the first
  /// solve's answer on entry and the held one on return.
  Result hold(LinearSolver& solver, const Eigen::VectorXd& rhs, const Eigen::VectorXd& load,
              Eigen::VectorXd& x) const;

private:
  const SparseMatrix& m_stiffness;
};

} // namespace Zantic::mpc
