// Algebraic multigrid for elasticity on 3x3 blocks, built on the symmetrically
// Jacobi-scaled matrix by smoothed aggregation (Vanek, Mandel and Brezina,
// Computing 56 (1996) 179-196): greedy aggregation of the graph of strong
// couplings, tentative prolongation from a near-null space (the rigid-body
// modes) by a QR factorisation per aggregate, one damped Jacobi step on it,
// Galerkin coarse operators, Chebyshev smoothing on the 3x3 block diagonal
// (on the finest level, block Gauss-Seidel over given node sets, see
// NodeBlocks) and a direct solve on the coarsest level; plain aggregation with
// over-interpolation when smoothing is off. The set-up runs in that order,
// one function per step. Level matrices and transfer operators are kept in T
// (float or double); the set-up accumulates in double, and each coarse
// operator is the Galerkin product with the prolongation as kept, so that the
// set-up never holds a level's prolongation in double beside it, and the
// restriction is made from P last. Every kernel gives the same result on any
// thread count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "linear_solver/RowColouring.h"
#include "linear_solver/SparseKernels.h"
#include "linear_solver/SymmetricBlockMatrix.h"

namespace linear_solver {

/// The six rigid-body modes of a point cloud, as a (3 n) x 6 row-major
/// matrix: three translations and three rotations about the coordinate axes
/// through the centroid, the rotations orthonormalised against the modes
/// before them. Throws std::runtime_error "Coordinate vector size should be
/// divisible by ndim" unless the coordinate count is a multiple of 3.
std::vector<double> rigidBodyModes(const std::vector<double>& coords);

struct AggregationParams {
  /// Over-interpolation factor alpha of the unsmoothed aggregation: the
  /// Galerkin coarse operators are divided by it (see galerkinProduct).
  double overInterpolation = 1.5;
  /// Strong-coupling threshold of the finest level's aggregation, halved on
  /// each coarser level (see aggregate).
  double strongCoupling = 0.0;
  /// Smoothed aggregation (one damped Jacobi step on the tentative
  /// prolongation); off, plain aggregation with over-interpolation.
  bool smoothProlongation = true;
  std::size_t coarseEnough = 1000; // block rows solved directly
  /// Chebyshev smoother: polynomial degree, ratio of the largest to the
  /// smallest eigenvalue of D^-1 A it damps, Lanczos steps for the largest.
  int chebyshevDegree = 3;
  double chebyshevRatio = 30.0;
  int eigenvalueSteps = 10;
  int preSweeps = 1;
  int postSweeps = 1;
  int cyclesPerLevel = 2; // 2: W-cycle
  /// Keep R = P^T on every level for the restriction. Off, the restriction
  /// reads the blocks of P through its transpose index instead (the same
  /// bits): at order one a third less for the transfer operators, about 0.1
  /// GB per 10^6 unknowns, for a restriction some three times slower (a few
  /// per cent of the cycle), as the blocks of a coarse column of P lie one
  /// per fine row.
  bool storedRestriction = true;
};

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

class CoarseDirectSolver;

template <class T>
class AggregationAmg {
public:
  /// `nullspace` is (rows of a) x `nullCols`, row-major; rows of a must be a
  /// multiple of 3. With `orderOne` (rows for every node of a quadratic
  /// basis) the first coarse level is that interpolation's linear basis,
  /// aggregation below it. `blocks` are node sets the finest level's
  /// smoother solves as blocks (see NodeBlocks). `nullspace` is taken by
  /// value: moved in, it is freed as soon as the first coarse level has its
  /// own.
  AggregationAmg(const RowMajorMatrix& a, std::vector<double> nullspace, int nullCols,
                 const AggregationParams& prm, const NodeInterpolation* orderOne = nullptr,
                 const NodeBlocks* blocks = nullptr);
  /// The same on the caller's symmetric block matrix, which the finest level
  /// reads as it stands (in double, unscaled: the hierarchy's spaces are
  /// those of the scaled matrix, see the source) instead of keeping a copy;
  /// `a` must outlive the multigrid and keep its values.
  AggregationAmg(const SymmetricBlockMatrix& a, std::vector<double> nullspace, int nullCols,
                 const AggregationParams& prm, const NodeInterpolation* orderOne = nullptr,
                 const NodeBlocks* blocks = nullptr);
  ~AggregationAmg();

  /// z = one multigrid cycle applied to r, starting from zero.
  void apply(const double* r, double* z) const;

  std::size_t levelCount() const { return m_levels.size(); }
  /// node sets the finest level solves as blocks (those with a positive
  /// definite block of the matrix)
  std::size_t smoothedBlocks() const { return m_blocks.solvable; }
  std::size_t bytes() const;
  std::string describe() const;

private:
  struct Level {
    BlockCsrMatrix<T> A;    // empty on the finest level when that reads the caller's matrix
    std::vector<T> invDiag; // 3x3 per block row
    double lambdaMax = 1.0; // estimate of the largest eigenvalue of D^-1 A
    /// transfer to and from the next level: the prolongation, and the
    /// restriction as R = P^T or (storedRestriction off) P^T by reference
    BlockCsrMatrix<T> P, R;
    BlockTransposeIndex Pt;
    mutable std::vector<T> f, x, r, d; // right-hand side, iterate, smoother work
  };
  /// The block smoother of the finest level: the node sets, coloured so that
  /// no two sets of one colour are coupled (each is updated from a residual
  /// the others of its colour do not change), and the Cholesky factor of each
  /// set's diagonal block (factorised in double, kept in T).
  struct BlockSmoother {
    NodeBlocks sets;
    RowColouring colouring;
    std::vector<std::int64_t> factorStart{0}; // packed lower triangle of order 3 nodes
    std::vector<T> factors;
    std::vector<unsigned char> factored; // 0: not positive definite, left to the points
    mutable std::vector<T> work;         // 3 per node of every set
    std::size_t solvable = 0;
    bool coversAll = false; // every node in a solvable set: no point smoothing
  };

  /// The aggregates of one level while the next is built.
  struct Aggregates {
    std::vector<int> agg; // aggregate of each block row, -1 for none
    std::vector<std::int64_t> memberPtr;
    std::vector<int> members;     // block rows of each aggregate
    std::vector<int> coarseStart; // first coarse block row of each aggregate
  };

  template <class M>
  static int aggregate(const M& A, double eps, std::vector<int>& agg);
  static void groupMembers(Aggregates& ag, int naggs);
  static BlockCsrMatrix<double> tentativeProlongation(const Aggregates& ag, std::ptrdiff_t n,
                                                      const std::vector<double>& B,
                                                      std::vector<double>& Bc);
  template <class M>
  static BlockCsrMatrix<T> smoothedProlongation(const M& A, const Level& L,
                                                const BlockCsrMatrix<double>& P0);
  template <class M>
  static void setupSmoother(const M& A, Level& L, const AggregationParams& prm);
  static void keepRestriction(Level& L, const AggregationParams& prm);
  BlockCsrMatrix<T> interpolationLevel(const NodeInterpolation& orderOne,
                                       const std::vector<double>& nullspace,
                                       std::vector<double>& Bc) const;
  /// The set-up once the finest level's matrix is in place.
  void build(std::ptrdiff_t rows, std::vector<double> nullspace, const NodeInterpolation* orderOne,
             const NodeBlocks* blocks);
  /// f(matrix of level L): the caller's on the finest level when it is read
  /// in place, else L.A.
  template <class F>
  decltype(auto) onMatrix(const Level& L, F&& f) const;
  std::ptrdiff_t blockRows(const Level& L) const;
  void setupCoarseSolve();
  void setupBlockSmoother(const NodeBlocks& blocks);
  void blockSweep(const Level& L, bool backward) const;
  template <class M>
  void blockSweepOn(const M& A, const Level& L, bool backward) const;

  void cycle(std::size_t l) const;
  void smooth(const Level& L) const;
  template <class M>
  void smoothOn(const M& A, const Level& L) const;

  AggregationParams m_prm;
  /// symmetric Jacobi scaling of the finest level; empty (one) when it is
  /// the caller's matrix as it stands
  std::vector<double> m_scale;
  const SymmetricBlockMatrix* m_top = nullptr;
  mutable std::vector<double> m_product; // the finest level's products, when it is m_top
  std::vector<Level> m_levels;
  std::unique_ptr<CoarseDirectSolver> m_coarse;
  BlockSmoother m_blocks;
};

extern template class AggregationAmg<float>;
extern template class AggregationAmg<double>;

} // namespace linear_solver
