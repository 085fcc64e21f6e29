// The shift-invert operator of the modal eigen-solve.
#include "solvers/zantic/SpectraLinearSolveOp.h"

#include "interface/Logging.h"
#include "linear_solver/DirectSolver.h"
#include "linear_solver/SolverSetup.h"
#include "queries/QueryInterface.h"
#include "solvers/MultigridInputs.h"
#include "solvers/SolverError.h"
#include "utils/Interruption.h"

namespace Zantic {

// Applies the inverse of a matrix it owns: the constructor moves the matrix in and builds one
// solver for it, and each perform_op solves for y with x as right-hand side. Every result is then
// checked against the query's solver tolerance, by a route that depends on whether the solver is
// direct.
SpectraLinearSolveOp::SpectraLinearSolveOp(const QueryInterface& qi, const BasisGrid& grid,
                                           SparseMatrix&& shifted)
    : m_n(shifted.rows()), m_matrix(std::move(shifted)) {
  SolverSetup setup;
  setup.query = &qi;
  setMultigridInputs(setup, grid);
  // Points at the member, since the parameter has been moved from by now.
  setup.matrix = &m_matrix;
  m_solver = LinearSolver::factory(setup);
  m_direct = dynamic_cast<const DirectSolver*>(m_solver.get()) != nullptr;
  m_tolerance = qi.solverTolerance();
}

SpectraLinearSolveOp::~SpectraLinearSolveOp() = default;

// The matrix was fixed at construction, so sigma is logged and does not alter the operator.
void SpectraLinearSolveOp::set_shift(double sigma) { ZLOG(logging::Info) << "Shift is: " << sigma; }

void SpectraLinearSolveOp::perform_op(const double* x, double* y) {
  interruptionPoint(); // once per iteration of the eigen-solve
  m_last_stats = m_solver->solve(x, y);
  // A direct solve's error is already the residual with this matrix.
  if (m_direct)
    SolverError::checkResidual(m_last_stats, m_tolerance,
                               "shift-invert solve of the eigen-problem");
  else
    SolverError::checkSolution(m_matrix, x, y, m_last_stats, m_tolerance,
                               "shift-invert solve of the eigen-problem");
  // Logged before the increment, so the first application is number 0.
  ZLOG(logging::Info) << "Op: " << m_applications << ", " << m_last_stats;
  ++m_applications;
}

} // namespace Zantic
