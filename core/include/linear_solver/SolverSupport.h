// Which linear solver types need the direct-solver (PARDISO) back end.
#pragma once

#include "interface/EnumTypes.h"

namespace Zantic {

inline bool isMKLSolver(SolverType type) {
  return type == SolverType::MKL_PardisoLDLT || type == SolverType::MKL_PardisoLLT ||
         type == SolverType::MKL_PardisoLU;
}

} // namespace Zantic
