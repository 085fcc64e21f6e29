// Stress-stiffness blocks of linear buckling.
#include "integrators/BucklingStress.h"

#include "geometry/QuadratureRule.h"

namespace Zantic::integrators {

Eigen::Matrix3d BucklingStress::integrate(std::size_t i, std::size_t j) const {
  // G_i^T diag(S, S, S) G_j is g_i^T S g_j on the diagonal and zero elsewhere.
  double k = 0.0;
  std::vector<QuadraturePoint> const& points = rule.points();
  for (std::size_t q = 0; q < points.size(); ++q) {
    Eigen::Vector3d const& gi = basis.value(q, i, 0).derivatives();
    Eigen::Vector3d const& gj = basis.value(q, j, 0).derivatives();
    StressVector const& s = stress.value(q);
    Eigen::Matrix3d S;
    S << s[0], s[5], s[4], s[5], s[1], s[3], s[4], s[3], s[2];
    k += points[q].weight * gi.dot(S * gj);
  }
  return k * Eigen::Matrix3d::Identity();
}

} // namespace Zantic::integrators
