// What a linear solver is built from: borrowed pointers to the scenario's
// query interface and matrix, the settings read from the query, and the plain
// records the block multigrid solvers take from the basis grid.
#pragma once

#include <vector>

#include <Eigen/SparseCore>

#include "interface/EnumTypes.h"
#include "linear_solver/BlockGaussSeidel.h"
#include "linear_solver/SmoothedAggregation.h"

class QueryInterface;
namespace linear_solver {
class SymmetricBlockMatrix;
}

/// The solver settings of a scenario.
struct SolverSettings {
  Zantic::SolverType type = Zantic::SolverType::MKL_PardisoLDLT;
  double tolerance = 1e-8;
  double iterationsMultiplier = 1.0;
  bool verbose = false;
};

/// Borrowed, non-owning pointers. The matrix must outlive every solver built
/// from it; the query interface and the records are read only while a solver
/// is built. When `query` is null, `settings` is used as it stands
/// (tools and tests that have no query interface).
struct SolverSetup {
  const QueryInterface* query = nullptr;
  const Eigen::SparseMatrix<double, Eigen::RowMajor, int>* matrix = nullptr;
  /// The matrix kept as its upper triangle of 3x3 node blocks instead, for
  /// the block multigrid solvers (which then read it as it stands, with no
  /// copy); the other solvers need `matrix`. Set one of the two.
  const linear_solver::SymmetricBlockMatrix* blockMatrix = nullptr;
  /// The restraint penalty terms included in `matrix`, when the scenario
  /// keeps them apart: the block multigrid solvers smooth the cells they
  /// touch as blocks. Read only while a solver is built; may be null.
  const Eigen::SparseMatrix<double, Eigen::RowMajor, int>* restraints = nullptr;
  /// Per unknown (three per node, in the matrix's order), the factor the
  /// scenario's basis multiplies the node's coefficient by, when it is not 1:
  /// the distance function of a solution-structure basis (u = omega sum u_b
  /// N_b). A rigid motion r then has the coefficients r / omega, so the block
  /// multigrid solvers divide their rigid-body modes by it. Read only while a
  /// solver is built; may be null.
  const std::vector<double>* basisFactors = nullptr;
  /// For the block multigrid solvers, from the basis grid of the matrix
  /// (setMultigridInputs fills them): x, y, z of each node, in the matrix's
  /// order; the interpolation of a quadratic grid's nodes from its cells'
  /// corners (no rows for any other order); the cells smoothed as blocks.
  std::vector<double> nodePositions;
  linear_solver::NodeInterpolation orderOne;
  linear_solver::NodeBlocks cellBlocks;
  SolverSettings settings;
};

/// The settings of a setup: the query interface's when it is set (solver
/// type, tolerance, iteration multiplier, verbose flag), else `settings`.
SolverSettings solverSettings(const SolverSetup& setup);
