// The inputs the block multigrid solvers take from the basis grid: the node
// positions (for the rigid-body modes), the order-one interpolation of a
// quadratic grid and the cells smoothed as blocks, filled into a SolverSetup
// so that the solvers need no basis grid.
//
//   SolverSetup setup;
//   setup.query = &query;
//   m_stiffness.setIn(setup);
//   setMultigridInputs(setup, basisGrid); // after the solver type and restraints
#pragma once

#include "linear_solver/BlockGaussSeidel.h"
#include "linear_solver/SmoothedAggregation.h"
#include "linear_solver/SparseKernels.h"

class BasisGrid;
struct SolverSetup;

namespace Zantic {

/// The trilinear interpolation of an order-2 grid's nodes from its cells'
/// corner nodes; empty (no rows) for any other order.
linear_solver::NodeInterpolation orderOneInterpolation(const BasisGrid& grid);

/// The cells whose nodes the block multigrid smooths together, one sorted
/// node set per cell, grouped by tiles of 3 x 3 x 3 background cells (a tile
/// in lexicographic order, one group per tile): every cell of a grid of
/// order 2 or more (the point smoother alone barely reaches the modes inside
/// a quadratic cell once it is cut or restrained), and of a linear grid the
/// cells that hold a node with a restraint term (a row of `restraints`, three
/// per node, with an entry); none without restraints. Throws
/// std::invalid_argument when the restraint terms do not have three rows per
/// node.
linear_solver::NodeBlocks smoothedCellBlocks(const BasisGrid& grid,
                                             const linear_solver::RowMajorMatrix* restraints);

/// Fills the setup's node positions, order-one interpolation and smoothed
/// cell blocks from `grid` when its solver type is a block multigrid one
/// (LinearSolver::readsNodeBlocks); leaves them empty for any other, which
/// does not read them. Call it once the setup's query (or settings) and
/// restraints are set.
void setMultigridInputs(SolverSetup& setup, const BasisGrid& grid);

} // namespace Zantic
