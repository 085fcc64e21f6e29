// Common part of the direct solvers: factorise once at construction, then
// per solve a back-substitution, the relative residual against the caller's
// matrix and, only where the solution is not yet backward stable, up to two
// steps of iterative refinement.
#pragma once

#include <string>
#include <vector>

#include "linear_solver/LinearSolver.h"

class DirectSolver : public LinearSolver {
public:
  using LinearSolver::solve;

  /// Returns {1, ||b - K x|| / ||b||} with the caller's matrix K. A zero right-hand side gives x =
  /// 0 and error 0; after a failed factorisation x = 0 and the error is NaN, and the failure is
  /// logged.
  Zantic::SolutionStats solve(const double* b, double* x) override;

  /// Whether the factorisation succeeded, and why not.
  bool factorised() const { return m_failure.empty(); }
  const std::string& failure() const { return m_failure; }
  /// Whether the factors are a Cholesky factorisation of the caller's
  /// (symmetric) matrix, which shows that matrix positive definite.
  virtual bool holdsCholesky() const { return false; }

protected:
  explicit DirectSolver(const Eigen::SparseMatrix<double, Eigen::RowMajor, int>* matrix)
      : matrix(matrix) {}
  /// Marks the factorisation failed and logs why.
  void fail(const std::string& reason);
  /// x = K^-1 b with the stored factors.
  virtual void backSolve(const double* b, double* x) = 0;
  /// r = b - F x for the matrix F that was factorised (for the refinement
  /// steps); the caller's matrix unless a subclass factorised another.
  virtual void factorisedResidual(const double* b, const double* x, double* r);
  /// Whether F is the caller's matrix (a symmetric solver given a symmetric
  /// one): the refinement then reuses the residual of the error check.
  void setFactorisedMatrixIsCallers(bool same) { m_factorisedIsCallers = same; }

  const Eigen::SparseMatrix<double, Eigen::RowMajor, int>* matrix;

private:
  struct Residual {
    double relative; // ||b - K x|| / ||b||
    double backward; // max_i |b - K x|_i / (|K| |x| + |b|)_i
  };
  /// r = b - K x with the caller's matrix, and its two measures.
  Residual residual(const double* b, const double* x, std::vector<double>& r);

  std::string m_failure;
  bool m_factorisedIsCallers = true;
  std::vector<double> m_r, m_rNext, m_f, m_d, m_x, m_ratio;
};
