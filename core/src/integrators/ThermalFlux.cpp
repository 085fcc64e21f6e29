// Heat-flux element loads.
#include "integrators/ThermalFlux.h"

#include "bases/BasisValuesCoef.h"
#include "geometry/QuadratureRule.h"

namespace Zantic::integrators {

// Turns a scalar flux into one load entry per basis function by summing flux times weight times
// basis value over the quadrature points.
Eigen::VectorXd LinearForm<1, ThermalFlux>::assembleElement() const {
  Eigen::Index const n = static_cast<Eigen::Index>(m_basis_count);
  Eigen::VectorXd f = Eigen::VectorXd::Zero(n);
  for (std::size_t q = 0; q < m_rule.size(); ++q) {
    // Independent of i, so evaluated once per point.
    const double s = m_flux.value(q) * m_rule.points()[q].weight;
    for (Eigen::Index i = 0; i < n; ++i)
      f[i] += s * m_basis_values.value(q, static_cast<std::size_t>(i), 0).value();
  }
  return f;
}

} // namespace Zantic::integrators
