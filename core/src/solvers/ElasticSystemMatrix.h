// The stiffness matrix of an elastic scenario, in the form its solver reads.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <Eigen/Core>
#include <Eigen/SparseCore>

#include "linear_solver/SolutionStats.h"
#include "linear_solver/SymmetricBlockMatrix.h"

class BasisGrid;
class LinearSolver;
struct SolverSetup;

namespace Zantic {

/// K of three unknowns per node, in compressed rows or, for the block
/// multigrid solvers, as its upper triangle of 3x3 node blocks, which they
/// read in place (about 0.4 of the memory). The scenario assembles and
/// queries it alike either way.
///
///     m_stiffness.initialize(grid, LinearSolver::readsNodeBlocks(type));
///     m_stiffness.add(grid.connectivity(cell), Ke); // per cell, race-free within a colour
///     m_stiffness.setIn(setup);
class ElasticSystemMatrix {
public:
  using SparseMatrix = Eigen::SparseMatrix<double, Eigen::RowMajor, int>;

  /// A zero matrix on the pattern of `grid`, as node blocks with
  /// `symmetricBlocks`, else in compressed rows; what was there goes.
  void initialize(const BasisGrid& grid, bool symmetricBlocks);
  /// Adds a cell's symmetric element matrix (3 n x 3 n, basis-major).
  /// Race-free within one colour of a cell loop.
  void add(const std::vector<std::size_t>& nodes, const Eigen::MatrixXd& Ke);

  bool symmetricBlocks() const { return m_symmetric; }
  /// Rows (0 before initialize).
  Eigen::Index rows() const { return m_symmetric ? m_blocks.rows() : m_scalar.rows(); }
  /// K x.
  Eigen::VectorXd times(const Eigen::VectorXd& x) const;
  /// u^T K u, 0 for an empty u.
  double quadraticForm(const Eigen::VectorXd& u) const;
  /// Fatal unless a solve built this matrix and `solver`: `what` needs the
  /// stiffness matrix and solution of a solve, which a scenario rebuilt from
  /// stored result grids has not.
  void requireSolved(const LinearSolver* solver, const char* what) const;
  /// K in compressed rows: a copy, made from the blocks where they hold it.
  SparseMatrix toScalar() const { return m_symmetric ? m_blocks.toScalar() : m_scalar; }
  /// The compressed rows themselves, for what reads K in that form or changes
  /// it in place (inertial relief, the buckling eigen-solve). Kept as node
  /// blocks there are none: a fatal check refuses, whatever the build's check
  /// tier (an empty matrix read as K would pass for a wrong system).
  SparseMatrix& scalar();
  const SparseMatrix& scalar() const;

  /// Points `setup` at the matrix in its form.
  void setIn(SolverSetup& setup) const;
  /// SolverError::checkSolution of x for b with this matrix.
  void checkSolution(const Eigen::VectorXd& b, const Eigen::VectorXd& x, SolutionStats& stats,
                     double tolerance, const std::string& what) const;

private:
  SparseMatrix m_scalar;
  linear_solver::SymmetricBlockMatrix m_blocks;
  bool m_symmetric = false;
};

} // namespace Zantic
