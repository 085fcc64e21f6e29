// The cell-block Gauss-Seidel smoother of the block multigrid's finest level:
// given node sets (a cell's nodes) solved exactly in a symmetric
// multiplicative sweep over a colouring of the sets, a block relaxation in the
// manner of the overlapping Schwarz smoothers of Schoeberl and Zulehner (the
// "vertex-patch" smoothers, SIAM J. Matrix Anal. Appl. 29 (2007) 752-773) and
// of deal.II's `RelaxationBlockSSOR`: its set-up (colouring, Cholesky factor of
// each set's block) and its sweep.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "linear_solver/RowColouring.h"

namespace linear_solver {

/// Sets of nodes (block rows of the finest level) that the smoother solves
/// together, each set exactly, in a symmetric multiplicative sweep after the
/// point smoother (and before it once the coarse correction is in); where
/// the sets cover every node they replace the point smoother on that level.
/// Meant for the nodes of cells: where a restraint penalty dominates the
/// diagonal, the modes it leaves free (functions that vanish on the
/// restrained surface but oscillate from node to node), and inside cut
/// quadratic cells, the modes a sliver of material hardly holds, are neither
/// smooth nor damped by a point smoother; a solve over each cell's nodes
/// reaches them. Set b holds nodes[ptr[b] .. ptr[b+1]).
///
/// Sets groupPtr[g] .. groupPtr[g+1]) form group g, swept in turn by one
/// thread (groups are what is coloured); empty, every set is a group. Sets
/// of neighbouring cells share most of the matrix rows their residuals read,
/// so a group of nearby cells reads them from cache instead of memory.
struct NodeBlocks {
  std::vector<std::int64_t> ptr{0};
  std::vector<int> nodes;
  std::vector<int> groupPtr;

  std::size_t count() const { return ptr.size() - 1; }
};

/// The node sets, coloured so that no two sets of one colour are coupled
/// (each is updated from a residual the others of its colour do not change),
/// and the Cholesky factor of each set's diagonal block (factorised in double,
/// kept in T).
template <class T>
struct BlockGaussSeidel {
  NodeBlocks sets;
  RowColouring colouring;
  std::vector<std::int64_t> factorStart{0}; // packed lower triangle of order 3 nodes
  std::vector<T> factors;
  std::vector<unsigned char> factored; // 0: not positive definite, left to the points
  mutable std::vector<T> work;         // 3 per node of every set
  std::size_t solvable = 0;
  bool coversAll = false; // every node in a solvable set: no point smoothing

  /// Colours and factorises the sets on A (a block matrix of the hierarchy or
  /// the caller's symmetric one). Throws std::invalid_argument "A smoothed
  /// block holds no node of the matrix" for a node outside A.
  template <class M>
  void setup(const M& A, const NodeBlocks& blocks);
  /// One sweep on A x = f, forward or backward (see the source).
  template <class M>
  void sweep(const M& A, const T* f, T* x, bool backward) const;
  std::size_t bytes() const;

private:
  template <class M>
  void factorise(const M& A);
};

extern template struct BlockGaussSeidel<float>;
extern template struct BlockGaussSeidel<double>;

} // namespace linear_solver
