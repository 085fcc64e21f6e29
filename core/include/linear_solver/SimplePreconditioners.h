// The two simplest preconditioners: the identity and damped Jacobi.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "linear_solver/SparseKernels.h"

namespace linear_solver {

/// z = r.
struct IdentityPreconditioner {
  std::ptrdiff_t n = 0;
  void apply(const double* r, double* z) const {
#pragma omp parallel for schedule(static) if (n > ::linear_solver::parallelRows)
    for (std::ptrdiff_t i = 0; i < n; ++i) z[i] = r[i];
  }
  std::string describe() const { return "identity"; }
};

/// z = damping * D^-1 r with D the diagonal of the matrix (a missing or zero
/// diagonal entry leaves that component of r unscaled).
class DampedJacobi {
public:
  DampedJacobi(const CsrMatrix<double>& a, double damping)
      : m_damping(damping), m_inv(static_cast<std::size_t>(a.rows), 1.0) {
#pragma omp parallel for schedule(static) if (a.rows > ::linear_solver::parallelRows)
    for (std::ptrdiff_t i = 0; i < a.rows; ++i)
      for (std::int64_t k = a.ptr[i]; k < a.ptr[i + 1]; ++k)
        if (a.col[k] == i && a.val[k] != 0.0) m_inv[i] = 1.0 / a.val[k];
  }
  void apply(const double* r, double* z) const {
    std::ptrdiff_t const n = static_cast<std::ptrdiff_t>(m_inv.size());
#pragma omp parallel for schedule(static) if (n > ::linear_solver::parallelRows)
    for (std::ptrdiff_t i = 0; i < n; ++i) z[i] = m_damping * m_inv[i] * r[i];
  }
  std::string describe() const {
    std::ostringstream os;
    os << "damped Jacobi, damping " << m_damping << ", unknowns " << m_inv.size();
    return os.str();
  }

private:
  double m_damping;
  std::vector<double> m_inv;
};

} // namespace linear_solver
