// Ruge-Stueben multigrid with conjugate gradients.
#include "linear_solver/AMGSolver.h"

#include "linear_solver/BaseSolver.h"

namespace AMGCL {

// Builds the multigrid hierarchy and the iteration parameters once, at construction, so that each
// solve only runs the iteration. The hierarchy serves there both as preconditioner and, through
// its finest level, as operator.
AMGSolver::AMGSolver(const SolverSetup& setup)
    : m_matrix(setup.matrix), m_cg(setup.matrix->rows()) {
  const SolverSettings s = solverSettings(setup);
  const int m = linear_solver::krylovIterationLimit(static_cast<std::size_t>(setup.matrix->cols()),
                                                    s.iterationsMultiplier);
  m_prm = krylovParams(s, linear_solver::multigridIterationLimit(m));
  m_amg = std::make_unique<linear_solver::RugeStubenAmg>(*setup.matrix,
                                                         linear_solver::RugeStubenParams{});
  logConstructionReport(s.verbose, m_cg.describe(), m_amg->describe());
}

Zantic::SolutionStats AMGSolver::solve(const double* b, double* x) {
  // The operator is in single precision, while m_matrix, b and x go to refinedSolve beside it.
  MatrixOperator<linear_solver::CsrMatrix<float>> op{m_amg->finest()};
  linear_solver::KrylovResult const res =
      refinedSolve(m_cg, op, *m_amg, m_prm, *m_matrix, b, x, m_r, m_d);
  // Judged against the same relative tolerance the iteration was given.
  checkSolverError(res.error, m_prm.relTol);
  return {res.iters, res.error};
}

} // namespace AMGCL
