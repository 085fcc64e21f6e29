// Consistent element mass matrices.
#include "integrators/ConsistentMass.h"

#include "bases/BasisValuesCoef.h"
#include "geometry/QuadratureRule.h"

namespace Zantic::integrators {

Eigen::MatrixXd BilinearForm<3, ConsistentMass>::assembleElement() const {
  Eigen::MatrixXd M;
  assembleElement(M);
  return M;
}

void BilinearForm<3, ConsistentMass>::assembleElement(Eigen::MatrixXd& M) const {
  Eigen::Index const n = static_cast<Eigen::Index>(m_num_bases);
  // Resizes M as well as clearing it, so a caller can reuse one matrix across elements. It must
  // precede the early return, which otherwise would leave old entries behind.
  M.setZero(3 * n, 3 * n);
  const std::vector<QuadraturePoint>& points = m_rule.points();
  if (n == 0 || points.empty()) return;
  for (Eigen::Index i = 0; i < n; ++i)
    for (Eigen::Index j = i; j < n; ++j) {
      // Only equal components couple, so three sums describe the whole 3x3 block of a basis pair.
      Eigen::Vector3d m = Eigen::Vector3d::Zero();
      for (std::size_t q = 0; q < points.size(); ++q) {
        const double a = m_density.value(q) * points[q].weight;
        for (std::size_t c = 0; c < 3; ++c)
          m[c] += (a * m_basis.value(q, static_cast<std::size_t>(i), c).value()) *
                  m_basis.value(q, static_cast<std::size_t>(j), c).value();
      }
      for (Eigen::Index c = 0; c < 3; ++c) {
        M(3 * i + c, 3 * j + c) += m[c];
        // Mirrors the block into the lower triangle. The guard keeps diagonal blocks, already
        // added above, from counting twice.
        if (i != j) M(3 * j + c, 3 * i + c) += m[c];
      }
    }
}

} // namespace Zantic::integrators
