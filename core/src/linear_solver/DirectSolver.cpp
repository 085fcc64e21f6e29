// Solve, refinement and residual of the direct solvers; BLAS thread cap.
#include "linear_solver/DirectSolver.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include <dlfcn.h>
#include <omp.h>
#include <sched.h>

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

namespace {

// Physical cores (distinct package and core ids) among the CPUs this process
// may run on: a process pinned to a few CPUs, or given a few by its
// container, gets no more threads than those.
int physicalCores() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  const bool masked = sched_getaffinity(0, sizeof(allowed), &allowed) == 0;
  const int logical = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  std::set<std::pair<int, int>> cores;
  int cpus = 0;
  for (int c = 0; c < std::max(logical, masked ? CPU_SETSIZE : 0); ++c) {
    if (masked ? !CPU_ISSET(c, &allowed) : c >= logical) continue;
    ++cpus;
    std::string const base = "/sys/devices/system/cpu/cpu" + std::to_string(c) + "/topology/";
    std::ifstream pkg(base + "physical_package_id"), core(base + "core_id");
    int p = 0, k = 0;
    if (pkg >> p && core >> k)
      cores.emplace(p, k);
    else
      cores.emplace(-1, c); // no topology: count the CPU as a core
  }
  return std::max(1, cores.empty() ? cpus : static_cast<int>(cores.size()));
}

} // namespace

int capBlasThreads(std::ptrdiff_t rows, double flops) {
  // Small factorisations have small supernodes, where BLAS threads only
  // wait; below about half a second of one core's work they save nothing.
  const bool small = flops >= 0.0 ? flops < 1e10 : rows < 50000;
  int n = small ? 1 : std::max(1, std::min(omp_get_max_threads(), physicalCores()));
  // A count the user gave OpenBLAS (to keep it off a busy machine's cores)
  // caps ours, rather than being overridden by it.
  if (const char* given = std::getenv("OPENBLAS_NUM_THREADS"))
    if (const int cap = std::atoi(given); cap > 0) n = std::min(n, cap);
  useBlasThreads(n);
  return n;
}

void useBlasThreads(int n) {
  using SetThreads = void (*)(int);
  static const auto set =
      reinterpret_cast<SetThreads>(dlsym(RTLD_DEFAULT, "openblas_set_num_threads"));
  if (set) set(n);
}
