// BaseSolver: the iterative solvers, Krylov methods with simple
// preconditioners, and the check of their result (checkSolverError). All of
// it is this library's own code; the namespace keeps the solver family's name
// (AMGCL_cg, AMGCL_amg, ...). The multigrid solvers are in AMGSolver.h and
// RigidBodySolver.h.
#pragma once

#include <cmath>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "interface/Logging.h"
#include "linear_solver/Ilu0.h"
#include "linear_solver/KrylovMethods.h"
#include "linear_solver/LinearSolver.h"
#include "linear_solver/SimplePreconditioners.h"
#include "linear_solver/SolverSupport.h"
#include "linear_solver/SparseKernels.h"

namespace AMGCL {

/// Logs a warning when error > tolerance, an error for a NaN and for an
/// infinite error; never throws.
void checkSolverError(double error, double tolerance);

/// Krylov settings of a setup: the given iteration limit, the scenario's
/// tolerance and verbose flag, no absolute criterion.
linear_solver::KrylovParams krylovParams(const SolverSettings& s, long maxIter);

/// The construction report of the iterative solvers (logged only when the
/// verbose flag is set and information messages are shown).
void logConstructionReport(bool verbose, const std::string& method,
                           const std::string& preconditioner);

template <class M>
struct MatrixOperator {
  M const& a;
  void apply(const double* x, double* y) const { linear_solver::spmv(a, x, y); }
};

/// Iterates on `op` from zero, checks the true residual of the caller's
/// double matrix and, while that misses the tolerance and the budget lasts,
/// solves for the correction again (iterative refinement).
template <class Method, class Op, class Prec>
linear_solver::KrylovResult
refinedSolve(Method& method, const Op& op, const Prec& P, const linear_solver::KrylovParams& prm,
             const linear_solver::RowMajorMatrix& A, const double* b, double* x,
             std::vector<double>& r, std::vector<double>& d) {
  using namespace linear_solver;
  std::ptrdiff_t const n = A.rows();
  const double normB = norm2(n, b);
  std::fill(x, x + n, 0.0);
  if (normB < zeroRhsNorm) return {0, normB};
  r.assign(b, b + n);
  d.assign(static_cast<std::size_t>(n), 0.0);
  std::size_t total = 0;
  double err = 1.0;
  for (int outer = 0; outer < 20; ++outer) {
    KrylovParams p = prm;
    p.maxIter = prm.maxIter - static_cast<long>(total);
    const double normR = err * normB;
    p.relTol = std::min(1.0, prm.relTol * normB / normR);
    std::fill(d.begin(), d.end(), 0.0);
    const KrylovResult inner = method.solve(op, P, p, r.data(), d.data());
    total += inner.iters;
    axpby(n, 1.0, d.data(), 1.0, x);
    spmv(A, x, r.data());
#pragma omp parallel for schedule(static) if (n > ::linear_solver::parallelRows)
    for (std::ptrdiff_t i = 0; i < n; ++i) r[i] = b[i] - r[i];
    const double next = norm2(n, r.data()) / normB;
    if (!std::isfinite(next) || inner.iters == 0) {
      err = next;
      break;
    }
    err = next;
    if (err <= prm.relTol || static_cast<long>(total) >= prm.maxIter) break;
  }
  return {total, err};
}

/// A Krylov method with a simple preconditioner on a copy of the matrix in
/// precision T. With T = float (type AMGCL_cg) the iteration runs on the
/// single-precision copy and the result is checked, and refined, against the
/// caller's double matrix, whose pointer the solver keeps for that.
template <class T, class Precond, class Method>
class BaseSolver : public LinearSolver {
public:
  using LinearSolver::solve;

  struct Params {
    linear_solver::KrylovParams krylov;
    double damping = 1.0;
  };

  /// Iteration limit m, the scenario's tolerance; damping 1.
  explicit BaseSolver(const SolverSetup& setup) : BaseSolver(defaults(setup), setup) {}

  /// The caller's parameters as they stand; the setup gives the matrix and the verbose flag.
  BaseSolver(Params prm, const SolverSetup& setup)
      : m_prm(prm), size(static_cast<int>(setup.matrix->rows())), m_double(setup.matrix),
        m_copy(linear_solver::toCsr<T>(*setup.matrix)), m_precond(makePrecond(prm.damping)),
        m_method(setup.matrix->rows()) {
    logConstructionReport(solverSettings(setup).verbose, m_method.describe(),
                          m_precond->describe());
  }

  Zantic::SolutionStats solve(const double* b, double* x) override {
    MatrixOperator<linear_solver::CsrMatrix<T>> op{m_copy};
    linear_solver::KrylovResult res;
    if constexpr (std::is_same_v<T, float>) {
      res = refinedSolve(m_method, op, *m_precond, m_prm.krylov, *m_double, b, x, m_r, m_d);
    } else {
      std::fill(x, x + size, 0.0);
      res = m_method.solve(op, *m_precond, m_prm.krylov, b, x);
    }
    checkSolverError(res.error, m_prm.krylov.relTol);
    return {res.iters, res.error};
  }

  void setTolerance(double relative) override { m_prm.krylov.relTol = relative; }

  static Params defaults(const SolverSetup& setup) {
    const SolverSettings s = solverSettings(setup);
    Params p;
    p.krylov = krylovParams(
        s, linear_solver::krylovIterationLimit(static_cast<std::size_t>(setup.matrix->cols()),
                                               s.iterationsMultiplier));
    return p;
  }

private:
  std::unique_ptr<Precond> makePrecond(double damping) const {
    if constexpr (std::is_same_v<Precond, linear_solver::IdentityPreconditioner>)
      return std::make_unique<Precond>(Precond{m_copy.rows});
    else
      return std::make_unique<Precond>(m_copy, damping);
  }

  Params m_prm;
  int size;
  const linear_solver::RowMajorMatrix* m_double;
  linear_solver::CsrMatrix<T> m_copy;
  std::unique_ptr<Precond> m_precond;
  Method m_method;
  std::vector<double> m_r, m_d;
};

using CgSolver = BaseSolver<float, linear_solver::IdentityPreconditioner, linear_solver::Cg>;
using Ilu0CgSolver = BaseSolver<double, linear_solver::Ilu0, linear_solver::Cg>;
using DampedJacobiCgSolver = BaseSolver<double, linear_solver::DampedJacobi, linear_solver::Cg>;
using Ilu0LgmresSolver = BaseSolver<double, linear_solver::Ilu0, linear_solver::Lgmres>;

} // namespace AMGCL
