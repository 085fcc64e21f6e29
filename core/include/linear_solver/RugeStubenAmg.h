// Classical (Ruge-Stueben) algebraic multigrid for scalar systems: strength
// of connection by the largest negative coupling, greedy C/F splitting,
// direct interpolation with truncation, Galerkin coarse operators,
// multi-colour Gauss-Seidel smoothing (the same result on any thread count)
// and a direct solve on the coarsest level. The hierarchy is built in double
// and kept in single precision.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "linear_solver/RowColouring.h"
#include "linear_solver/SparseKernels.h"

namespace linear_solver {

struct RugeStubenParams {
  double strongThreshold = 0.25;
  bool truncate = true;
  double truncationThreshold = 0.2;
  std::size_t coarseEnough = 3000; // rows solved directly
  int preSweeps = 1;
  int postSweeps = 1;
  int cyclesPerLevel = 1; // V-cycle
};

class CoarseDirectSolver;

class RugeStubenAmg {
public:
  RugeStubenAmg(const RowMajorMatrix& a, const RugeStubenParams& prm);
  ~RugeStubenAmg();

  /// z = one cycle applied to r, starting from zero.
  void apply(const double* r, double* z) const;
  /// The single-precision copy of the matrix (the finest level).
  const CsrMatrix<float>& finest() const { return m_levels.front().A; }

  std::size_t levelCount() const { return m_levels.size(); }
  std::size_t bytes() const;
  std::string describe() const;

private:
  struct Level {
    CsrMatrix<float> A, P, R;
    std::vector<float> invDiag;
    RowColouring colouring; // for the smoother
    mutable std::vector<float> f, x, r;
  };
  void cycle(std::size_t l) const;
  void smooth(const Level& L, bool forward) const;

  RugeStubenParams m_prm;
  std::vector<Level> m_levels;
  std::unique_ptr<CoarseDirectSolver> m_coarse;
};

/// C = A B for scalar CSR matrices (sorted columns), OpenMP over rows.
CsrMatrix<double> multiply(const CsrMatrix<double>& a, const CsrMatrix<double>& b);
/// The transpose of a scalar CSR matrix.
CsrMatrix<double> transpose(const CsrMatrix<double>& a);

} // namespace linear_solver
