// Solver settings from the scenario's query interface.
#include "linear_solver/SolverSetup.h"

#include "queries/QueryInterface.h"

// Copies four solver options out of the query when the setup has one; without a query, the
// settings already in the setup are returned unchanged.
SolverSettings solverSettings(const SolverSetup& setup) {
  if (!setup.query) return setup.settings;
  const QueryInterface& q = *setup.query;
  SolverSettings s;
  s.type = q.solver();
  s.tolerance = q.solverTolerance();
  s.iterationsMultiplier = q.solverIterationsMultiplier();
  s.verbose = q.verboseSolver();
  return s;
}
