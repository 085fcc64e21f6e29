// Surface-traction element load vectors.
#include "integrators/SurfaceForce.h"

#include "bases/BasisValuesCoef.h"
#include "geometry/QuadratureRule.h"

namespace Zantic::integrators {

// Sums weight times basis value times traction over the quadrature points into a load vector; a
// rule without points leaves it zero.
Eigen::VectorXd LinearForm<3, SurfaceForce>::assembleElement() const {
  Eigen::Index const n = static_cast<Eigen::Index>(m_basis_count);
  // Three entries per basis function: j = 2, c = 1 adds to f[7].
  Eigen::VectorXd f = Eigen::VectorXd::Zero(3 * n);
  for (std::size_t q = 0; q < m_rule.size(); ++q) {
    const double w = m_rule.points()[q].weight;
    Eigen::Vector3d const t = m_traction.value(q);
    for (Eigen::Index j = 0; j < n; ++j)
      for (std::size_t c = 0; c < 3; ++c)
        f[3 * j + c] += w * m_basis_values.value(q, static_cast<std::size_t>(j), c).value() * t[c];
  }
  return f;
}

} // namespace Zantic::integrators
