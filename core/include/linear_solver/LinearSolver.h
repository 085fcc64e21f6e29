// LinearSolver: the one interface of every sparse solver of the library.
//
//   SolverSetup setup{&query, &K};
//   setMultigridInputs(setup, basisGrid); // solvers/MultigridInputs.h: the block multigrid's
//   records std::unique_ptr<LinearSolver> solver = LinearSolver::factory(setup);
//   Zantic::SolutionStats stats = solver->solve(f, u); // u sized to N
#pragma once

#include <memory>

#include <Eigen/Core>

#include "linear_solver/SolutionStats.h"
#include "linear_solver/SolverSetup.h"

class LinearSolver {
public:
  virtual ~LinearSolver() = default;

  /// Solves K x = b for N doubles each; x is overwritten (never a starting
  /// guess), b is not changed. Numerical trouble shows in the returned
  /// record and the log, never as an exception.
  virtual Zantic::SolutionStats solve(const double* b, double* x) = 0;

  /// Sets the relative residual later solves stop at, for a solve whose
  /// right-hand side is a small correction (iterative solvers; a direct
  /// solver answers to round-off and ignores it).
  virtual void setTolerance(double /*relative*/) {}

  /// The same on Eigen vectors; x is not resized.
  Zantic::SolutionStats solve(const Eigen::VectorXd& b, Eigen::VectorXd& x) {
    return solve(b.data(), x.data());
  }

  /// The ready solver of the setup's solver type, with all of its set-up
  /// done. Throws std::invalid_argument for a type outside the enumeration,
  /// and for a setup with only the block matrix and a type that needs the
  /// scalar one.
  static std::unique_ptr<LinearSolver> factory(const SolverSetup& setup);

  /// The form of the matrix solvers of this type read: true for the block
  /// multigrid ones, which take an elastic matrix as its symmetric 3x3 node
  /// blocks (SolverSetup::blockMatrix) in place, and the basis factors; false
  /// for compressed rows (SolverSetup::matrix).
  static bool readsNodeBlocks(Zantic::SolverType type);
};
