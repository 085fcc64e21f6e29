// The direct solver types of the platform's sparse direct solver, served by
// SuiteSparse: Cholesky (CHOLMOD supernodal LL^T), symmetric LDL^T (CHOLMOD
// LL^T, falling back to CHOLMOD LDL^T and then UMFPACK LU when a
// factorisation fails) and LU (UMFPACK). SuiteSparse's headers stay in the
// source file.
#pragma once

#include <memory>
#include <vector>

#include "linear_solver/DirectSolver.h"

/// Symmetric positive definite matrices; the lower triangle is factorised
/// (and refined against).
class PardisoLLTSolver : public DirectSolver {
public:
  explicit PardisoLLTSolver(const SolverSetup& setup);
  ~PardisoLLTSolver() override;
  bool holdsCholesky() const override { return factorised(); }

protected:
  void backSolve(const double* b, double* x) override;
  void factorisedResidual(const double* b, const double* x, double* r) override;

private:
  struct Factorization;
  std::unique_ptr<Factorization> factorization;
};

/// Symmetric matrices, definite or not.
class PardisoLDLTSolver : public DirectSolver {
public:
  explicit PardisoLDLTSolver(const SolverSetup& setup);
  ~PardisoLDLTSolver() override;
  /// "LLT", "LDLT" or "LU": the factorisation in use.
  const char* method() const;
  bool holdsCholesky() const override;

protected:
  void backSolve(const double* b, double* x) override;
  void factorisedResidual(const double* b, const double* x, double* r) override;

private:
  struct Factorization;
  std::unique_ptr<Factorization> factorization;
};

/// Whether the supernodal Cholesky factorisation of the LL^T solver succeeds
/// on the symmetric matrix `K` (its lower triangle): the test of positive
/// definiteness. Logs nothing; the factors are dropped.
bool choleskySucceeds(const Eigen::SparseMatrix<double, Eigen::RowMajor, int>& K);

/// The fill-reducing permutation the symmetric solvers order `K` with from
/// 50k rows on (METIS's nested dissection of the node graph, or of the
/// scalar graph when the unknowns do not come in node triples); empty below
/// that size, where CHOLMOD chooses itself.
std::vector<int>
fillReducingPermutation(const Eigen::SparseMatrix<double, Eigen::RowMajor, int>& K);

/// Square non-singular matrices.
class PardisoLUSolver : public DirectSolver {
public:
  explicit PardisoLUSolver(const SolverSetup& setup);
  ~PardisoLUSolver() override;

protected:
  void backSolve(const double* b, double* x) override;

private:
  struct Factorization;
  std::unique_ptr<Factorization> factorization;
};
