// Algebraic multigrid for elasticity on 3x3 blocks, built on the symmetrically
// Jacobi-scaled matrix by smoothed aggregation (Vanek, Mandel and Brezina,
// Computing 56 (1996) 179-196): greedy aggregation of the graph of strong
// couplings, tentative prolongation from a near-null space (the rigid-body
// modes) by a QR factorisation per aggregate, one damped Jacobi step on it,
// Galerkin coarse operators (SmoothedAggregation.h), Chebyshev smoothing on
// the 3x3 block diagonal (ChebyshevSmoother.h; on the finest level, block
// Gauss-Seidel over given node sets, BlockGaussSeidel.h) and a direct solve on
// the coarsest level; plain aggregation with over-interpolation when
// smoothing is off. The set-up runs in that order, one function per step
// (build in the source); this class holds the hierarchy and its cycle. Level matrices and transfer
// operators are kept in T (float or double); the set-up accumulates in double, and each coarse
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

#include "linear_solver/BlockGaussSeidel.h"
#include "linear_solver/ChebyshevSmoother.h"
#include "linear_solver/SmoothedAggregation.h"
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
  /// Galerkin coarse operators are divided by it (see
  /// aggregation::galerkinProduct).
  double overInterpolation = 1.5;
  /// Strong-coupling threshold of the finest level's aggregation, halved on
  /// each coarser level (see aggregation::aggregate).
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
    BlockCsrMatrix<T> A;           // empty on the finest level when that reads the caller's matrix
    ChebyshevSmoother<T> smoother; // the point smoother
    /// transfer to and from the next level: the prolongation, and the
    /// restriction as R = P^T or (storedRestriction off) P^T by reference
    BlockCsrMatrix<T> P, R;
    BlockTransposeIndex Pt;
    mutable std::vector<T> f, x, r, d; // right-hand side, iterate, smoother work
  };

  /// The set-up once the finest level's matrix is in place, step by step.
  void build(std::ptrdiff_t rows, std::vector<double> nullspace, const NodeInterpolation* orderOne,
             const NodeBlocks* blocks);
  /// Steps of the set-up that read a level's matrix through onMatrix.
  void setupPointSmoother(Level& L) const;
  BlockCsrMatrix<T> coarseOperator(const Level& L, double alpha) const;
  void keepRestriction(Level& L) const;
  void setupCoarseSolve();
  /// f(matrix of level L): the caller's on the finest level when it is read
  /// in place, else L.A.
  template <class F>
  decltype(auto) onMatrix(const Level& L, F&& f) const;
  std::ptrdiff_t blockRows(const Level& L) const;

  void cycle(std::size_t l) const;
  void smooth(const Level& L) const;
  void blockSweep(const Level& L, bool backward) const;
  void restrictResidual(const Level& L, const Level& C) const;

  AggregationParams m_prm;
  /// symmetric Jacobi scaling of the finest level; empty (one) when it is
  /// the caller's matrix as it stands
  std::vector<double> m_scale;
  const SymmetricBlockMatrix* m_top = nullptr;
  mutable std::vector<double> m_product; // the finest level's products, when it is m_top
  std::vector<Level> m_levels;
  std::unique_ptr<CoarseDirectSolver> m_coarse;
  BlockGaussSeidel<T> m_blocks; // the finest level's node sets
};

extern template class AggregationAmg<float>;
extern template class AggregationAmg<double>;

} // namespace linear_solver
