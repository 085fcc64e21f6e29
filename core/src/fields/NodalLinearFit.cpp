// The linear fit of a node's moments.
#include "fields/NodalLinearFit.h"

#include <Eigen/Eigenvalues>

namespace Zantic::fields {

void NodalLinearFit::evaluate(const double* m, double* out) const {
  const double* const s = m + 4 * m_values;
  const double S0 = s[0];
  const Eigen::Vector3d c(s[1] / S0, s[2] / S0, s[3] / S0); // weighted centre - node
  Eigen::Matrix3d C;
  C << s[4], s[5], s[6], s[5], s[7], s[8], s[6], s[8], s[9];
  C = C / S0 - c * c.transpose();
  Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> eigen;
  eigen.computeDirect(C);
  // C^+ c: the slopes' lever from the centre back to the node.
  Eigen::Vector3d lever = Eigen::Vector3d::Zero();
  for (int e = 0; e < 3; ++e) {
    const double spread = eigen.eigenvalues()[e];
    if (!(spread > kMinSpread)) continue;
    const Eigen::Vector3d axis = eigen.eigenvectors().col(e);
    lever += axis * (axis.dot(c) / spread);
  }
  for (std::size_t r = 0; r < m_values; ++r) {
    const double mean = m[r] / S0;
    double slope = 0.0; // the centred first moments along the lever
    for (std::size_t j = 0; j < 3; ++j)
      slope += (m[m_values + 3 * r + j] / S0 - mean * c[Eigen::Index(j)]) * lever[Eigen::Index(j)];
    out[r] = mean - slope;
  }
}

} // namespace Zantic::fields
