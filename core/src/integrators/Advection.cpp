// Upwind-weighted advection element matrices.
#include "integrators/Advection.h"

#include <cmath>

#include "bases/BasisValuesCoef.h"
#include "geometry/QuadratureRule.h"

namespace Zantic::integrators {

Eigen::MatrixXd BilinearForm<1, Advection>::assembleElement() const {
  const Eigen::Index n = static_cast<Eigen::Index>(m_num_bases);
  Eigen::MatrixXd K = Eigen::MatrixXd::Zero(n, n);
  const std::vector<QuadraturePoint>& points = m_rule.points();
  // Per point: test weights N_i + tau v.grad N_i and streamline derivatives
  // v.grad N_j, then one rank-one update.
  Eigen::VectorXd test(n), streamline(n);
  for (std::size_t q = 0; q < points.size(); ++q) {
    const Eigen::Vector3d& v = m_velocity.value(q);
    if ((v.array().abs() <= 1e-12).all()) continue;
    const double tau = m_h / (2.0 * v.norm());
    for (Eigen::Index i = 0; i < n; ++i) {
      const auto& record = m_basis.value(q, static_cast<std::size_t>(i), 0);
      streamline[i] = v.dot(record.derivatives());
      test[i] = record.value() + tau * streamline[i];
    }
    const double scale = points[q].weight * m_specific_heat.value(q) * m_density.value(q);
    K.noalias() += (scale * test) * streamline.transpose();
  }
  return K;
}

} // namespace Zantic::integrators
