// Solve, refinement and residual of the direct solvers; BLAS thread cap.
#include "linear_solver/DirectSolver.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include <dlfcn.h>
#include <omp.h>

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
  double err = linear_solver::relativeResidual(*matrix, b, x, m_work);
  // Up to two refinement steps against the factorised matrix, each kept only
  // when it lowers the residual of the caller's matrix.
  for (int step = 0;
       step < 2 && std::isfinite(err) && err > 4.0 * std::numeric_limits<double>::epsilon();
       ++step) {
    m_r.resize(static_cast<std::size_t>(n));
    m_d.resize(static_cast<std::size_t>(n));
    factorisedResidual(b, x, m_r.data());
    backSolve(m_r.data(), m_d.data());
    m_x.assign(x, x + n);
    for (std::ptrdiff_t i = 0; i < n; ++i) m_x[i] += m_d[i];
    const double next = linear_solver::relativeResidual(*matrix, b, m_x.data(), m_work);
    if (!(next < err)) break;
    std::copy(m_x.begin(), m_x.end(), x);
    err = next;
  }
  return {1, err};
}

void DirectSolver::factorisedResidual(const double* b, const double* x, double* r) {
  std::ptrdiff_t const n = matrix->rows();
  linear_solver::spmv(*matrix, x, r);
  for (std::ptrdiff_t i = 0; i < n; ++i) r[i] = b[i] - r[i];
}

namespace {

int physicalCores() {
  std::set<std::pair<int, int>> cores;
  const unsigned logical = std::max(1u, std::thread::hardware_concurrency());
  for (unsigned c = 0; c < logical; ++c) {
    std::string const base = "/sys/devices/system/cpu/cpu" + std::to_string(c) + "/topology/";
    std::ifstream pkg(base + "physical_package_id"), core(base + "core_id");
    int p = 0, k = 0;
    if (!(pkg >> p) || !(core >> k)) return static_cast<int>(logical);
    cores.emplace(p, k);
  }
  return cores.empty() ? static_cast<int>(logical) : static_cast<int>(cores.size());
}

} // namespace

int capBlasThreads(std::ptrdiff_t rows) {
  static const int cores = physicalCores();
  // Small factorisations have small supernodes, where BLAS threads only wait.
  const int n = rows < 50000 ? 1 : std::max(1, std::min(omp_get_max_threads(), cores));
  using SetThreads = void (*)(int);
  if (auto set = reinterpret_cast<SetThreads>(dlsym(RTLD_DEFAULT, "openblas_set_num_threads")))
    set(n);
  return n;
}
