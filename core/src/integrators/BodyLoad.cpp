// Body-load element vectors.
#include "integrators/BodyLoad.h"

#include "bases/BasisValuesCoef.h"
#include "geometry/QuadratureRule.h"

namespace Zantic::integrators {

// Basis j owns rows 3j to 3j+2, one per component, so basis 2 in direction 1 adds to row 7. An
// empty rule returns zeros of full length.
Eigen::VectorXd LinearForm<3, BodyLoad>::assembleElement() const {
  Eigen::Index const n = static_cast<Eigen::Index>(m_num_bases);
  Eigen::VectorXd f = Eigen::VectorXd::Zero(3 * n);
  const std::vector<QuadraturePoint>& points = m_rule.points();
  for (std::size_t q = 0; q < points.size(); ++q) {
    // Weight, density and acceleration are the same for each basis at a point, so they are
    // multiplied once here.
    Eigen::Vector3d const a = (points[q].weight * m_density.value(q)) * m_acceleration.value(q);
    for (Eigen::Index j = 0; j < n; ++j)
      for (std::size_t c = 0; c < 3; ++c)
        f[3 * j + static_cast<Eigen::Index>(c)] +=
            a[static_cast<Eigen::Index>(c)] *
            m_basis.value(q, static_cast<std::size_t>(j), c).value();
  }
  return f;
}

} // namespace Zantic::integrators
