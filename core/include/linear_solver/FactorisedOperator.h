// FactorisedOperator: a symmetric positive definite matrix K seen by the
// Spectra eigen-solvers through one of the library's linear solvers, so K is
// factorised (or its preconditioner built) once and reused for every
// iteration of the eigen-solve.
//
// It is the B operation of Spectra's regular-inverse mode, which solves
// A x = mu K x for the largest mu (y = K^{-1} x through `solve`, y = K x
// through `perform_op`):
//
//   FactorisedOperator Kop(K, *solver);
//   Spectra::SparseSymMatProd<double, Eigen::Lower, Eigen::RowMajor> Aop(A);
//   Spectra::SymGEigsSolver<decltype(Aop), FactorisedOperator, Spectra::GEigsMode::RegularInverse>
//       eigs(Aop, Kop, nev, ncv);
//
// Spectra's shift-invert modes want y = (K - sigma B)^{-1} x as the OpType's
// `perform_op`; `inverse()` gives that view, with K already holding the shift
// (0 unless given) so `set_shift` accepts that one shift only.
#pragma once

#include <algorithm>
#include <cstdint>
#include <stdexcept>

#include <Eigen/Core>
#include <Eigen/SparseCore>

#include "linear_solver/LinearSolver.h"
#include "utils/Interruption.h"

class FactorisedOperator {
public:
  using Scalar = double;
  using Matrix = Eigen::SparseMatrix<double, Eigen::RowMajor, int>;

  /// `K` is the full (both triangles) symmetric matrix `solver` was built
  /// from; both are borrowed and must outlive the operator. `shift` is the
  /// shift already folded into K, for shift-invert use.
  FactorisedOperator(const Matrix& K, LinearSolver& solver, double shift = 0.0)
      : m_K(&K), m_solver(&solver), m_shift(shift) {
    if (K.rows() != K.cols())
      throw std::invalid_argument("FactorisedOperator: the matrix must be square");
  }

  Eigen::Index rows() const { return m_K->rows(); }
  Eigen::Index cols() const { return m_K->cols(); }

  /// y = K^{-1} x through the linear solver.
  void solve(const double* x_in, double* y_out) const {
    Zantic::interruptionPoint(); // once per iteration of the eigen-solve
    const Zantic::SolutionStats stats = m_solver->solve(x_in, y_out);
    ++m_solves;
    m_worstError = std::max(m_worstError, stats.error);
  }

  /// y = K x in the regular-inverse mode (Spectra names it so).
  void perform_op(const double* x_in, double* y_out) const {
    Eigen::Map<const Eigen::VectorXd> x(x_in, m_K->cols());
    Eigen::Map<Eigen::VectorXd> y(y_out, m_K->rows());
    y.noalias() = (*m_K) * x;
  }

  /// y = K x.
  void mat_prod(const double* x_in, double* y_out) const { perform_op(x_in, y_out); }

  /// The operation y = K^{-1} x under the names of Spectra's shift-invert
  /// OpType. K cannot be refactorised here, so only the shift it was built
  /// with is accepted.
  class Inverse {
  public:
    using Scalar = double;
    explicit Inverse(const FactorisedOperator& op) : m_op(&op) {}
    Eigen::Index rows() const { return m_op->rows(); }
    Eigen::Index cols() const { return m_op->cols(); }
    void set_shift(double sigma) const {
      if (sigma != m_op->m_shift)
        throw std::invalid_argument("FactorisedOperator: the shift is fixed when K is factorised");
    }
    void perform_op(const double* x_in, double* y_out) const { m_op->solve(x_in, y_out); }

  private:
    const FactorisedOperator* m_op;
  };

  Inverse inverse() const { return Inverse(*this); }

  /// Linear solves so far.
  std::uint64_t solves() const { return m_solves; }
  /// Largest relative residual a linear solve has reported so far.
  double worstError() const { return m_worstError; }

private:
  const Matrix* m_K;
  LinearSolver* m_solver;
  double m_shift;
  mutable std::uint64_t m_solves = 0;
  mutable double m_worstError = 0.0;
};
