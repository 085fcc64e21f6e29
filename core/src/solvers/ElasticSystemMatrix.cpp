// The stiffness matrix of an elastic scenario in either of its forms.
#include "solvers/ElasticSystemMatrix.h"

#include <cmath>

#include "bases/BasisGrid.h"
#include "domain_integral/IntegrateOverCells.h"
#include "interface/Logging.h"
#include "linear_solver/SolverSetup.h"
#include "solvers/SolverError.h"

namespace Zantic {

// Holds a three-unknowns-per-node matrix in one of two storages and passes assembly, products and
// checks to the one in use. initialize sets the flag and empties the other storage, so it has to
// run before add, and running it again discards what was assembled. The remaining methods branch
// on that flag, which lets a caller assemble, multiply and check without knowing the storage. Only
// scalar() refuses the block form.
void ElasticSystemMatrix::initialize(const BasisGrid& grid, bool symmetricBlocks) {
  m_symmetric = symmetricBlocks;
  if (m_symmetric) {
    m_scalar = SparseMatrix();
    m_blocks = linear_solver::SymmetricBlockMatrix::pattern(grid);
  } else { // swapped in: Eigen's sparse assignment would copy the returned matrix
    m_blocks = linear_solver::SymmetricBlockMatrix();
    SparseMatrix pattern = grid.initializeMatrix(3);
    m_scalar.swap(pattern);
  }
}

void ElasticSystemMatrix::add(const std::vector<std::size_t>& nodes, const Eigen::MatrixXd& Ke) {
  if (m_symmetric)
    m_blocks.addElement(nodes, Ke);
  else
    domain_integral::scatterMatrix(m_scalar, nodes, Ke);
}

const ElasticSystemMatrix::SparseMatrix& ElasticSystemMatrix::scalar() const {
  ZCHECK_S(!m_symmetric, "The stiffness matrix is kept as node blocks, not in compressed rows");
  return m_scalar;
}

ElasticSystemMatrix::SparseMatrix& ElasticSystemMatrix::scalar() {
  // The object itself is not const here, so casting the result back is legal, and the storage
  // check stays in the const overload alone.
  return const_cast<SparseMatrix&>(static_cast<const ElasticSystemMatrix*>(this)->scalar());
}

Eigen::VectorXd ElasticSystemMatrix::times(const Eigen::VectorXd& x) const {
  ZCHECK_S(x.size() == rows(),
           "A vector of " << x.size() << " entries does not fit a matrix of " << rows() << " rows");
  // K symmetric: the compressed rows' product by columns, as compliance sums it
  if (!m_symmetric) return m_scalar.transpose() * x;
  Eigen::VectorXd y(m_blocks.rows());
  m_blocks.multiply(x.data(), y.data());
  return y;
}

double ElasticSystemMatrix::quadraticForm(const Eigen::VectorXd& u) const {
  // Leaves before times, whose size check would reject an empty vector against a filled matrix.
  if (u.size() == 0) return 0.0;
  const Eigen::VectorXd w = times(u);
  return u.dot(w);
}

void ElasticSystemMatrix::requireSolved(const LinearSolver* solver, const char* what) const {
  // The row count also catches a matrix that was never initialized although a solver is given.
  if (solver == nullptr || rows() == 0)
    ZABORT(what << " needs the stiffness matrix and solution of a solve; this scenario was "
                   "rebuilt from stored result grids and has neither");
}

void ElasticSystemMatrix::setIn(SolverSetup& setup) const {
  // The setup borrows the address of a member: this object must outlive its use, and exactly one
  // of the two pointers is set.
  setup.matrix = m_symmetric ? nullptr : &m_scalar;
  setup.blockMatrix = m_symmetric ? &m_blocks : nullptr;
}

void ElasticSystemMatrix::checkSolution(const Eigen::VectorXd& b, const Eigen::VectorXd& x,
                                        SolutionStats& stats, double tolerance,
                                        const std::string& what) const {
  if (m_symmetric && !x.allFinite()) {
    // A non-finite x gets a NaN error directly, without the block product.
    stats.error = std::nan("");
    SolverError::checkResidual(stats, tolerance, what);
  } else if (m_symmetric)
    SolverError::checkProduct(b, times(x), stats, tolerance, what);
  else
    SolverError::checkSolution(m_scalar, b, x, stats, tolerance, what);
}

} // namespace Zantic
