// Element conduction matrices.
#include "integrators/ThermalConductivity.h"

#include "bases/BasisValuesCoef.h"
#include "geometry/QuadratureRule.h"

namespace Zantic::integrators {

// Sums conductivity times weight times the dot product of two basis gradients over the quadrature
// points, once per unordered pair of basis functions, and mirrors the sum into a symmetric matrix.
Eigen::MatrixXd BilinearForm<1, ThermalConductivity>::assembleElement() const {
  Eigen::Index const n = static_cast<Eigen::Index>(m_num_bases);
  Eigen::MatrixXd K = Eigen::MatrixXd::Zero(n, n);
  const std::vector<QuadraturePoint>& points = m_rule.points();
  if (n == 0 || points.empty()) return K;
  for (Eigen::Index i = 0; i < n; ++i)
    for (Eigen::Index j = i; j < n; ++j) {
      double k = 0.0;
      for (std::size_t q = 0; q < points.size(); ++q) {
        const Eigen::Vector3d& gi = m_basis.value(q, static_cast<std::size_t>(i), 0).derivatives();
        const Eigen::Vector3d& gj = m_basis.value(q, static_cast<std::size_t>(j), 0).derivatives();
        k += m_conductivity.value(q) * (points[q].weight * gi.dot(gj));
      }
      K(i, j) += k;
      // The diagonal already received k in the line above; adding it here too would double K(i,
      // i).
      if (i != j) K(j, i) += k;
    }
  return K;
}

} // namespace Zantic::integrators
