// Which linear solver types need the direct-solver (PARDISO) back end, and the
// iteration budgets shared by the iterative solvers.
#pragma once

#include <cmath>
#include <cstddef>

#include "interface/EnumTypes.h"
#include "utils/BuildInfo.h"

namespace Zantic {

inline bool isMKLSolver(SolverType type) {
  return type == SolverType::MKL_PardisoLDLT || type == SolverType::MKL_PardisoLLT ||
         type == SolverType::MKL_PardisoLU;
}

/// False only for a direct-solver type in a build without that back end.
inline bool isSolverSupported(SolverType type) { return !(isMKLSolver(type) && !mklPresent()); }

} // namespace Zantic

namespace linear_solver {

/// Base limit m: columns times the multiplier, rounded half away from zero.
inline int krylovIterationLimit(std::size_t columns, double multiplier) {
  return static_cast<int>(std::lround(static_cast<double>(columns) * multiplier));
}

/// Limit of the multigrid solvers: 1000 up to m = 2,001,999, m / 2000 beyond.
inline int multigridIterationLimit(int m) { return m <= 2001999 ? 1000 : m / 2000; }

} // namespace linear_solver
