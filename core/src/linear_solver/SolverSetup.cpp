// Solver settings from the scenario's query interface.
#include "linear_solver/SolverSetup.h"

#if __has_include("queries/QueryInterface.h")
#include "queries/QueryInterface.h"
#define ZANTIC_HAVE_QUERY_INTERFACE 1
#endif

#include "interface/Logging.h"

SolverSettings solverSettings(SolverSetup const& setup) {
  if (!setup.query) return setup.settings;
#ifdef ZANTIC_HAVE_QUERY_INTERFACE
  QueryInterface const& q = *setup.query;
  SolverSettings s;
  s.type = q.solver();
  s.tolerance = q.solverTolerance();
  s.iterationsMultiplier = q.solverIterationsMultiplier();
  s.verbose = q.verboseSolver();
  return s;
#else
  ZABORT("Solver settings need the query interface, which this build lacks");
#endif
}
