// Convection element matrices and loads.
#include "integrators/Convection.h"

#include "bases/BasisValuesCoef.h"
#include "geometry/QuadratureRule.h"

namespace Zantic::integrators {

Eigen::MatrixXd BilinearForm<1, Convection>::assembleElement() const {
  Eigen::Index const n = static_cast<Eigen::Index>(m_basis_count);
  Eigen::MatrixXd K = Eigen::MatrixXd::Zero(n, n);
  Eigen::VectorXd N(n);
  for (std::size_t q = 0; q < m_rule.size(); ++q) {
    const double hw = m_convection.value(q).coefficient * m_rule.points()[q].weight;
    for (Eigen::Index i = 0; i < n; ++i)
      N[i] = m_basis_values.value(q, static_cast<std::size_t>(i), 0).value();
    // Only j >= i is summed, as the product is symmetric in i and j.
    for (Eigen::Index i = 0; i < n; ++i)
      for (Eigen::Index j = i; j < n; ++j) K(i, j) += hw * N[i] * N[j];
  }
  // Must follow the point loop: it copies the finished upper triangle into the still zero lower
  // one, and reads no entry it writes.
  K.triangularView<Eigen::StrictlyLower>() = K.transpose();
  return K;
}

Eigen::VectorXd LinearForm<1, Convection>::assembleElement() const {
  Eigen::Index const n = static_cast<Eigen::Index>(m_basis_count);
  Eigen::VectorXd f = Eigen::VectorXd::Zero(n);
  for (std::size_t q = 0; q < m_rule.size(); ++q) {
    const ConvectionValues c = m_convection.value(q);
    // Without a boundary value the load is driven by the environment temperature alone.
    const double phi = m_boundary_value ? m_boundary_value->value(q) : 0.0;
    // The part of the exchange due to the boundary value goes to the load: coefficient 10,
    // environment 20, phi 5 and weight 0.5 give 75, against 100 with no boundary value.
    const double s = c.coefficient * (c.environment_temperature - phi) * m_rule.points()[q].weight;
    for (Eigen::Index i = 0; i < n; ++i)
      f[i] += s * m_basis_values.value(q, static_cast<std::size_t>(i), 0).value();
  }
  return f;
}

} // namespace Zantic::integrators
