// Block multigrid solvers of elasticity.
#include "linear_solver/RigidBodySolver.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>

#include "linear_solver/BaseSolver.h"
#include "utils/Interruption.h"

namespace AMGCL {

namespace {

// Null means that the block matrix is used, which takes precedence when the setup carries both.
// Otherwise the result is non-null and holds whole 3x3 blocks: 12 rows pass as four nodes, 10 rows
// throw. This check has to run before matrixRows, which dereferences setup.matrix untested.
const linear_solver::RowMajorMatrix* checkedBlocks(const SolverSetup& setup) {
  if (setup.blockMatrix) return nullptr;
  if (!setup.matrix) throw std::invalid_argument("The block multigrid solvers need a matrix");
  if (setup.matrix->rows() % 3 != 0 || setup.matrix->cols() % 3 != 0)
    throw std::runtime_error("Matrix size is not divisible by block size!");
  return setup.matrix;
}

Eigen::Index matrixRows(const SolverSetup& setup) {
  return setup.blockMatrix ? setup.blockMatrix->rows() : setup.matrix->rows();
}

// Gives the symmetric block matrix the apply(x, y) form in which solve hands an operator to the
// Krylov method. It holds a reference only, so the matrix must outlive it.
struct SymmetricOperator {
  const linear_solver::SymmetricBlockMatrix& a;
  void apply(const double* x, double* y) const { a.multiply(x, y); }
};

} // namespace

// Exactly one of blockMatrix and m_symmetric is set after the initialisers, and both this
// constructor and solve branch on m_symmetric. The modes are checked and scaled before the
// hierarchy is built, because building it consumes them.
template <class T, class Method>
BlockAmgSolver<T, Method>::BlockAmgSolver(const SolverSetup& setup)
    : blockMatrix(checkedBlocks(setup)), m_symmetric(setup.blockMatrix),
      size(static_cast<int>(matrixRows(setup))), m_method(matrixRows(setup)) {
  const SolverSettings s = solverSettings(setup);
  const int m =
      linear_solver::krylovIterationLimit(static_cast<std::size_t>(size), s.iterationsMultiplier);
  m_prm = krylovParams(s, linear_solver::multigridIterationLimit(m));
  if (setup.nodePositions.empty())
    throw std::invalid_argument(
        "The block multigrid solvers need the node positions of the matrix");
  std::vector<double> modes = linear_solver::rigidBodyModes(setup.nodePositions);
  // Six modes per row and three rows per node make 18 values per node: four nodes give 72 values,
  // which fits 12 rows.
  if (modes.size() != 6 * static_cast<std::size_t>(size))
    throw std::invalid_argument("The node positions give " + std::to_string(modes.size() / 18) +
                                " nodes, the matrix " + std::to_string(size) +
                                " rows: three per node expected");
  // A row's unknown times its factor is the displacement, so a mode entry of 1 under a factor of 2
  // becomes 0.5. NaN fails the comparison with zero; infinity needs its own test, as dividing by
  // it would wipe out the row's modes.
  if (setup.basisFactors) {
    const std::vector<double>& factors = *setup.basisFactors;
    if (factors.size() != static_cast<std::size_t>(size))
      throw std::invalid_argument("The basis factors have " + std::to_string(factors.size()) +
                                  " entries, the matrix " + std::to_string(size) + " rows");
    // the coefficients of a rigid motion; where a factor is not positive no
    // finite coefficient gives it, and the modes are left as they are
    for (std::size_t r = 0; r < factors.size(); ++r)
      if (factors[r] > 0.0 && std::isfinite(factors[r]))
        for (int c = 0; c < 6; ++c) modes[6 * r + std::size_t(c)] /= factors[r];
  }
  Zantic::interruptionPoint();
  // the modes moved in: the multigrid frees them once it has coarse ones
  if (m_symmetric)
    m_amg = std::make_unique<linear_solver::AggregationAmg<T>>(*m_symmetric, std::move(modes), 6,
                                                               linear_solver::AggregationParams{},
                                                               &setup.orderOne, &setup.cellBlocks);
  else
    m_amg = std::make_unique<linear_solver::AggregationAmg<T>>(*blockMatrix, std::move(modes), 6,
                                                               linear_solver::AggregationParams{},
                                                               &setup.orderOne, &setup.cellBlocks);
  logConstructionReport(s.verbose, m_method.describe(), m_amg->describe());
}

template <class T, class Method>
BlockAmgSolver<T, Method>::~BlockAmgSolver() = default;

template <class T, class Method>
Zantic::SolutionStats BlockAmgSolver<T, Method>::solve(const double* b, double* x) {
  // The iteration starts from zero, so whatever the caller left in x has no influence on the
  // result.
  std::fill(x, x + size, 0.0);
  linear_solver::KrylovResult res;
  if (m_symmetric)
    res = m_method.solve(SymmetricOperator{*m_symmetric}, *m_amg, m_prm, b, x);
  else
    res = m_method.solve(MatrixOperator<linear_solver::RowMajorMatrix>{*blockMatrix}, *m_amg, m_prm,
                         b, x);
  // Runs after x has been written, so x holds the last iterate even if this check throws.
  checkSolverError(res.error, m_prm.relTol);
  return {res.iters, res.error};
}

// The template bodies are in this source, so another pairing of precision and Krylov method needs
// its own line here to link. T sets the precision of the multigrid hierarchy; b and x stay double.
template class BlockAmgSolver<float, linear_solver::Cg>;
template class BlockAmgSolver<double, linear_solver::Cg>;
template class BlockAmgSolver<float, linear_solver::BiCgStab>;

} // namespace AMGCL
