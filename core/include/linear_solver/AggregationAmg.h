// Algebraic multigrid for elasticity on 3x3 blocks: plain (unsmoothed)
// aggregation of the node graph with every non-zero coupling strong, tentative
// prolongation from a near-null space (the rigid-body modes) by a QR
// factorisation per aggregate, Galerkin coarse operators scaled down by the
// over-interpolation factor, multi-colour Gauss-Seidel smoothing (the same
// result on any thread count) and a direct solve on the coarsest level. Level
// matrices and transfer operators are kept in T (float or double); the set-up
// accumulates in double.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "linear_solver/RowColouring.h"
#include "linear_solver/SparseKernels.h"

namespace linear_solver {

/// The six rigid-body modes of a point cloud, as a (3 n) x 6 row-major
/// matrix: three translations and three rotations about the coordinate axes
/// through the centroid, the rotations orthonormalised against the modes
/// before them. Throws std::runtime_error "Coordinate vector size should be
/// divisible by ndim" unless the coordinate count is a multiple of 3.
std::vector<double> rigidBodyModes(const std::vector<double>& coords);

struct AggregationParams {
  double overInterpolation = 1.5;
  std::size_t coarseEnough = 1000; // block rows solved directly
  int preSweeps = 1;
  int postSweeps = 1;
  int cyclesPerLevel = 2; // 2: W-cycle
};

class CoarseDirectSolver;

template <class T>
class AggregationAmg {
public:
  /// `nullspace` is (rows of a) x `nullCols`, row-major; rows of a must be a
  /// multiple of 3.
  AggregationAmg(const RowMajorMatrix& a, const std::vector<double>& nullspace, int nullCols,
                 const AggregationParams& prm);
  ~AggregationAmg();

  /// z = one multigrid cycle applied to r, starting from zero.
  void apply(const double* r, double* z) const;

  std::size_t levelCount() const { return m_levels.size(); }
  std::size_t bytes() const;
  std::string describe() const;

private:
  struct Level {
    BlockCsrMatrix<T> A;
    std::vector<T> invDiag; // 3x3 per block row
    RowColouring colouring; // of the block rows, for the smoother
    /// transfer to the next level
    std::vector<int> agg; // aggregate of each block row, -1 for none
    std::vector<T> Q;     // 3 x 6 per block row (unused columns zero)
    std::vector<std::int64_t> memberPtr;
    std::vector<int> members;     // block rows of each aggregate
    std::vector<int> coarseStart; // first coarse block row of each aggregate
    mutable std::vector<T> f, x;
  };

  void cycle(std::size_t l) const;
  void smooth(const Level& L, bool forward) const;

  AggregationParams m_prm;
  std::vector<Level> m_levels;
  std::unique_ptr<CoarseDirectSolver> m_coarse;
};

extern template class AggregationAmg<float>;
extern template class AggregationAmg<double>;

} // namespace linear_solver
