// Incomplete LU factorisation without fill (ILU(0)) as a preconditioner.
#pragma once

#include <string>
#include <vector>

#include "linear_solver/SparseKernels.h"

namespace linear_solver {

/// The factors share the pattern of the matrix: L unit lower, U upper. The
/// triangular solves run serially below four OpenMP threads (and for small or
/// narrow dependency graphs) and by dependency levels, the rows of one level
/// in parallel, otherwise.
class Ilu0 {
public:
  explicit Ilu0(const CsrMatrix<double>& a, double damping = 1.0);
  void apply(const double* r, double* z) const;
  std::string describe() const;

private:
  void buildLevels();

  double m_damping;
  bool m_parallel = false;
  CsrMatrix<double> m_lu;
  std::vector<std::int64_t> m_diag; // position of the diagonal in each row
  std::vector<double> m_invDiag;
  /// rows grouped by dependency level, for the lower and the upper solve
  std::vector<int> m_lowerRows, m_upperRows;
  std::vector<std::size_t> m_lowerLevels, m_upperLevels;
};

} // namespace linear_solver
