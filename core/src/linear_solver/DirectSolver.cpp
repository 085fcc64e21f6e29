// Solve, refinement and residual of the direct solvers.
#include "linear_solver/DirectSolver.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "interface/Logging.h"
#include "linear_solver/SparseKernels.h"

void DirectSolver::fail(const std::string& reason) {
  m_failure = reason;
  ZLOG(Zantic::logging::Error) << "Direct solver factorisation failed: " << reason;
}

Zantic::SolutionStats DirectSolver::solve(const double* b, double* x) {
  std::ptrdiff_t const n = matrix->rows();
  std::fill(x, x + n, 0.0);
  if (!m_failure.empty()) {
    ZLOG(Zantic::logging::Error) << "Direct solve without a factorisation (" << m_failure << ")";
    return {1, std::numeric_limits<double>::quiet_NaN()};
  }
  const double normB = linear_solver::norm2(n, b);
  if (normB == 0.0) return {1, 0.0};
  backSolve(b, x);
  Residual res = residual(b, x, m_r);
  // A componentwise backward error of a few rounding errors is what a stable
  // factorisation gives and what refinement in the same precision cannot
  // lower: such a solution is left alone (the usual case, at the cost of
  // one back-substitution). Otherwise up to two steps, each kept only when
  // it lowers the residual of the caller's matrix, the second only after a
  // first that halved the backward error (LAPACK's rule).
  constexpr double stable = 8.0 * std::numeric_limits<double>::epsilon();
  for (int step = 0; step < 2 && std::isfinite(res.relative) && res.backward > stable; ++step) {
    const double* rhs = m_r.data();
    if (!m_factorisedIsCallers) {
      m_f.resize(static_cast<std::size_t>(n));
      factorisedResidual(b, x, m_f.data());
      rhs = m_f.data();
    }
    m_d.resize(static_cast<std::size_t>(n));
    backSolve(rhs, m_d.data());
    m_x.assign(x, x + n);
    for (std::ptrdiff_t i = 0; i < n; ++i) m_x[i] += m_d[i];
    const Residual next = residual(b, m_x.data(), m_rNext);
    if (!(next.relative < res.relative)) break;
    std::copy(m_x.begin(), m_x.end(), x);
    std::swap(m_r, m_rNext);
    const bool halved = next.backward <= 0.5 * res.backward;
    res = next;
    if (!halved) break;
  }
  return {1, res.relative};
}

DirectSolver::Residual DirectSolver::residual(const double* b, const double* x,
                                              std::vector<double>& r) {
  const auto& a = *matrix;
  std::ptrdiff_t const n = a.rows();
  r.resize(static_cast<std::size_t>(n));
  m_ratio.resize(static_cast<std::size_t>(n));
  const int* outer = a.outerIndexPtr();
  const int* nnz = a.innerNonZeroPtr();
  const int* inner = a.innerIndexPtr();
  const double* v = a.valuePtr();
  // One pass over the matrix for r, |K| |x| and the sum of squares, in an
  // order that does not depend on the thread count.
  const double rr = linear_solver::orderedSum(n, [&](std::ptrdiff_t i) {
    const int end = nnz ? outer[i] + nnz[i] : outer[i + 1];
    double s = 0.0, magnitude = std::abs(b[i]);
    for (int k = outer[i]; k < end; ++k) {
      const double t = v[k] * x[inner[k]];
      s += t;
      magnitude += std::abs(t);
    }
    const double ri = b[i] - s;
    r[i] = ri;
    m_ratio[i] = magnitude > 0.0 ? std::abs(ri) / magnitude : std::abs(ri);
    return ri * ri;
  });
  double backward = 0.0;
#pragma omp parallel for schedule(static)                                                          \
    reduction(max                                                                                  \
              : backward) if (n > linear_solver::parallelRows)
  for (std::ptrdiff_t i = 0; i < n; ++i) backward = std::max(backward, m_ratio[i]);
  if (std::any_of(m_ratio.begin(), m_ratio.end(), [](double q) { return std::isnan(q); }))
    backward = std::numeric_limits<double>::quiet_NaN();
  return {std::sqrt(rr) / linear_solver::norm2(n, b), backward};
}

void DirectSolver::factorisedResidual(const double* b, const double* x, double* r) {
  std::ptrdiff_t const n = matrix->rows();
  linear_solver::spmv(*matrix, x, r);
  for (std::ptrdiff_t i = 0; i < n; ++i) r[i] = b[i] - r[i];
}
