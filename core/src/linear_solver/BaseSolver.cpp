// Result checks, Krylov settings and the construction report of the
// iterative solvers.
#include "linear_solver/BaseSolver.h"

#include <limits>

namespace AMGCL {

// Turns solver settings into Krylov parameters and reports on construction and outcome through the
// log. A poor result is logged here, not returned to the caller.
void checkSolverError(double error, double tolerance) {
  if (error > tolerance) {
    ZLOG(Zantic::logging::Warning) << "Solver did not converge, error: " << error
                                   << " is greater than tolerance: " << tolerance;
  }
  // NaN compares false with the tolerance, so the test above misses it.
  if (std::isnan(error)) {
    ZLOG(Zantic::logging::Error) << "Iterative solver failed, NaN error";
  }
  if (std::abs(error) > std::numeric_limits<double>::max()) {
    ZLOG(Zantic::logging::Error) << "Iterative solver failed, inf error";
  }
}

linear_solver::KrylovParams krylovParams(const SolverSettings& s, long maxIter) {
  linear_solver::KrylovParams p;
  p.maxIter = maxIter;
  p.relTol = s.tolerance;
  // The smallest positive normal double, about 2.2e-308, which in practice leaves the stopping
  // decision to the relative tolerance.
  p.absTol = std::numeric_limits<double>::min();
  p.verbose = s.verbose;
  return p;
}

void logConstructionReport(bool verbose, const std::string& method,
                           const std::string& preconditioner) {
  if (!verbose || Zantic::logging::verbosityCutoff() < Zantic::logging::Info) return;
  Zantic::info("Solver\n======\n" + method + "\n" + "Preconditioner\n==============\n" +
               preconditioner);
}

} // namespace AMGCL
