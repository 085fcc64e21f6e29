// Block multigrid solvers of elasticity.
#include "linear_solver/RigidBodySolver.h"

#include <stdexcept>
#include <string>

#include "bases/BasisGrid.h"
#include "linear_solver/BaseSolver.h"

namespace AMGCL {

namespace {

const linear_solver::RowMajorMatrix& checkedBlocks(const SolverSetup& setup) {
  if (setup.matrix->rows() % 3 != 0 || setup.matrix->cols() % 3 != 0)
    throw std::runtime_error("Matrix size is not divisible by block size!");
  return *setup.matrix;
}

} // namespace

template <class T, class Method>
BlockAmgSolver<T, Method>::BlockAmgSolver(const SolverSetup& setup)
    : blockMatrix(&checkedBlocks(setup)), size(static_cast<int>(setup.matrix->rows())),
      m_method(setup.matrix->rows()) {
  const SolverSettings s = solverSettings(setup);
  const int m = linear_solver::krylovIterationLimit(static_cast<std::size_t>(setup.matrix->cols()),
                                                    s.iterationsMultiplier);
  m_prm = krylovParams(s, linear_solver::multigridIterationLimit(m));
  if (!setup.basisGrid)
    throw std::invalid_argument("The block multigrid solvers need the basis grid of the matrix");
  const std::vector<double> modes = linear_solver::rigidBodyModes(setup.basisGrid->pointData());
  if (modes.size() != 6 * static_cast<std::size_t>(size))
    throw std::invalid_argument("The basis grid has " + std::to_string(modes.size() / 18) +
                                " nodes, the matrix " + std::to_string(size) +
                                " rows: three per node expected");
  m_amg = std::make_unique<linear_solver::AggregationAmg<T>>(*setup.matrix, modes, 6,
                                                             linear_solver::AggregationParams{});
  logConstructionReport(s.verbose, m_method.describe(), m_amg->describe());
}

template <class T, class Method>
BlockAmgSolver<T, Method>::~BlockAmgSolver() = default;

template <class T, class Method>
Zantic::SolutionStats BlockAmgSolver<T, Method>::solve(const double* b, double* x) {
  std::fill(x, x + size, 0.0);
  MatrixOperator<linear_solver::RowMajorMatrix> op{*blockMatrix};
  linear_solver::KrylovResult const res = m_method.solve(op, *m_amg, m_prm, b, x);
  checkSolverError(res.error, m_prm.relTol);
  return {res.iters, res.error};
}

template class BlockAmgSolver<float, linear_solver::Cg>;
template class BlockAmgSolver<double, linear_solver::Cg>;
template class BlockAmgSolver<float, linear_solver::BiCgStab>;

} // namespace AMGCL
