// The coarsening of the block multigrid, one function per step of its set-up,
// as AMGCL's `coarsening/smoothed_aggregation.hpp` keeps aggregates, transfer
// operators and coarse operator together: smoothed aggregation (Vanek, Mandel
// and Brezina, "Algebraic multigrid by smoothed aggregation for second and
// fourth order elliptic problems", Computing 56 (1996) 179-196), the
// tentative prolongation from the near-null space, its damped Jacobi
// smoothing, the Galerkin coarse operator, and for quadratic bases the
// interpolation to the linear basis of the same cells that comes first. M is
// a block matrix of the hierarchy or the caller's symmetric block matrix.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "linear_solver/SparseKernels.h"

namespace linear_solver {

/// Interpolation of the nodes of a quadratic basis from the corner nodes of
/// its cells (the trilinear interpolant, exact on the linear space): row i,
/// one per fine node, holds the coarse nodes and weights that give node i.
/// `fineNode[c]` is the fine node coarse node c stands on.
struct NodeInterpolation {
  std::vector<std::int64_t> ptr{0};
  std::vector<int> col;
  std::vector<double> weight;
  std::vector<int> fineNode;

  std::ptrdiff_t fineNodes() const { return static_cast<std::ptrdiff_t>(ptr.size()) - 1; }
  std::ptrdiff_t coarseNodes() const { return static_cast<std::ptrdiff_t>(fineNode.size()); }
};

namespace aggregation {

/// The aggregates of one level while the next is built.
struct Aggregates {
  std::vector<int> agg; // aggregate of each block row, -1 for none
  std::vector<std::int64_t> memberPtr;
  std::vector<int> members;     // block rows of each aggregate
  std::vector<int> coarseStart; // first coarse block row of each aggregate
};

/// Step 1: the aggregate of each block row (-1: none) on the strong couplings
/// at threshold `eps`; returns the number of aggregates.
template <class M>
int aggregate(const M& A, double eps, std::vector<int>& agg);
/// Members of each aggregate and its coarse block rows.
void groupMembers(Aggregates& ag, int naggs);
/// Step 2: the tentative prolongation of `n` fine block rows from the
/// near-null space B ((3 n) x 6), and the coarse near-null space Bc.
BlockCsrMatrix<double> tentativeProlongation(const Aggregates& ag, std::ptrdiff_t n,
                                             const std::vector<double>& B, std::vector<double>& Bc);
/// Step 3: P = (I - omega D^-1 A) P0, D^-1 given as 9 per block row, omega
/// from the estimate `lambdaMax` of the largest eigenvalue of D^-1 A.
template <class T, class M>
BlockCsrMatrix<T> smoothedProlongation(const M& A, const std::vector<T>& invDiag, double lambdaMax,
                                       const BlockCsrMatrix<double>& P0);
/// Step 4: the coarse operator P^T A P / alpha, P^T read through Pt.
template <class T, class M>
BlockCsrMatrix<T> galerkinProduct(const M& A, const BlockCsrMatrix<T>& P,
                                  const BlockTransposeIndex& Pt, double alpha);
/// The first coarse level of a quadratic basis: the interpolation in the
/// unknowns scaled by `scale` (empty: unscaled), and the near-null space's
/// coarse form Bc.
template <class T>
BlockCsrMatrix<T>
orderOneProlongation(const NodeInterpolation& orderOne, const std::vector<double>& scale,
                     const std::vector<double>& nullspace, std::vector<double>& Bc);

} // namespace aggregation

} // namespace linear_solver
