// SpectraLinearSolveOp: the shift-invert operator y = A^-1 x, A = K - sigma M,
// that Spectra's shift-invert eigen-solvers apply, over one of the library's
// own linear solvers. A is factorised (direct solvers) or preconditioned
// (iterative ones) once, when the operator is built; every application is
// one solve with what was built.
//
//   Zantic::SpectraLinearSolveOp op(qi, basisGrid, std::move(K));  // sigma = 0: A = K
//   Spectra::SparseSymMatProd<double, Eigen::Lower, Eigen::RowMajor, int> mass(M);
//   Spectra::SymGEigsShiftSolver<Zantic::SpectraLinearSolveOp, decltype(mass),
//                                Spectra::GEigsMode::ShiftInvert>
//       eigs(op, mass, nev, ncv, 0.0);
#pragma once

#include <cstdint>
#include <memory>

#include <Eigen/SparseCore>

#include "linear_solver/LinearSolver.h"
#include "linear_solver/SolutionStats.h"

class BasisGrid;
class QueryInterface;

namespace Zantic {

class SpectraLinearSolveOp {
public:
  using Scalar = double;
  using SparseMatrix = Eigen::SparseMatrix<double, Eigen::RowMajor, int>;

  /// Takes over the shifted matrix A and builds the solver of the query
  /// interface's solver type for it (LinearSolver::factory).
  SpectraLinearSolveOp(const QueryInterface& qi, const BasisGrid& grid, SparseMatrix&& shifted);
  SpectraLinearSolveOp(const SpectraLinearSolveOp&) = delete;
  SpectraLinearSolveOp& operator=(const SpectraLinearSolveOp&) = delete;
  ~SpectraLinearSolveOp();

  Eigen::Index rows() const { return m_n; }
  Eigen::Index cols() const { return m_n; }

  /// Only logs the shift: A was formed by the caller and is not rebuilt.
  void set_shift(double sigma);

  /// y = A^-1 x (n doubles each). Logs "Op: <count>, <statistics>" at
  /// information level. A y that does not solve A y = x throws SolverError.
  void perform_op(const double* x, double* y);

  const SolutionStats& lastStats() const { return m_last_stats; }
  std::uint64_t applications() const { return m_applications; }
  const LinearSolver& solver() const { return *m_solver; }

private:
  SolutionStats m_last_stats;
  std::uint64_t m_applications = 0;
  Eigen::Index m_n = 0;
  double m_tolerance = 0.0;
  bool m_direct = false; // its solves report the true residual
  // Before the solver, which keeps a pointer to it: built first, released last.
  SparseMatrix m_matrix;
  std::unique_ptr<LinearSolver> m_solver;
};

} // namespace Zantic
