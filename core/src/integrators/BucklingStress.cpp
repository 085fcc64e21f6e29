// Stress-stiffness blocks of linear buckling.
#include "integrators/BucklingStress.h"

#include "geometry/QuadratureRule.h"

namespace Zantic::integrators {

Eigen::Matrix3d BucklingStress::integrate(std::size_t i, std::size_t j) const {
  // G_i^T diag(S, S, S) G_j is g_i^T S g_j on the diagonal and zero elsewhere.
  double k = 0.0;
  const std::vector<QuadraturePoint>& points = rule.points();
  for (std::size_t q = 0; q < points.size(); ++q) {
    const Eigen::Vector3d& gi = basis.value(q, i, 0).derivatives();
    const Eigen::Vector3d& gj = basis.value(q, j, 0).derivatives();
    const StressVector& s = stress.value(q);
    Eigen::Matrix3d S;
    S << s[0], s[5], s[4], s[5], s[1], s[3], s[4], s[3], s[2];
    k += points[q].weight * gi.dot(S * gj);
  }
  return k * Eigen::Matrix3d::Identity();
}

} // namespace Zantic::integrators
