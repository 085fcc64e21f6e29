// MomentVector: moments of quadrature rules, their sums and their fit.
#include "moments/MomentVector.h"

#include "interface/Logging.h"
#include "moments/MomentPowers.h"

MomentVector::MomentVector(const unsigned& order)
    : moments(Eigen::MatrixXd::Zero(index(order, order, order, order) + 1, 1)), m_order(order) {}

// The moments a rule gives: the right-hand side of moment fitting computed
// from a rule instead of from the geometry (used to check a fit and by the
// sampled geometries).
MomentVector::MomentVector(const QuadratureRule& rule, unsigned order) : MomentVector(order) {
  const Eigen::Index m = static_cast<Eigen::Index>(order) + 1;
  moment_powers::PowerTable powers(order);
  double* out = moments.data();
  for (const QuadraturePoint& point : rule) {
    powers.fill(point.position);
    const double w = point.weight;
    Eigen::Index r = 0;
    for (Eigen::Index i = 0; i < m; ++i)
      for (Eigen::Index j = 0; j < m; ++j) {
        const double xy = powers.y(j) * powers.x(i);
        for (Eigen::Index k = 0; k < m; ++k) out[r++] += (powers.z(k) * xy) * w;
      }
    ZCHECK_DBG_S(r == moments.rows(), r << " moments written of " << moments.rows());
  }
}

void MomentVector::add_impl(const unsigned& i, const unsigned& j, const unsigned& k,
                            const double& value) {
  moments(index(i, j, k, m_order), 0) += value;
}

void MomentVector::check(const MomentVector& other) const { ZCHECK(m_order == other.m_order); }

// Moment fitting: the weights on the fixed points that reproduce the
// moments, w = A^-1 m through the stored QR factorisation (a least-squares
// solve, exact for the square regular system of the Gauss points). Weights
// may come out negative; they are kept as they are.
void MomentVector::fitWeights(const Eigen::FullPivHouseholderQR<Eigen::MatrixXd>& qr,
                              Eigen::VectorXd& weights) const {
  weights = qr.solve(moments.col(0));
  ZCHECK_DBG_S(weights.allFinite(), "fitted weights not finite at order " << m_order);
}

QuadratureRule
MomentVector::fit_impl(const std::vector<Eigen::Vector3d>& points,
                       const Eigen::FullPivHouseholderQR<Eigen::MatrixXd>& qr) const {
  Eigen::VectorXd weights;
  fitWeights(qr, weights);
  return QuadratureRule(points, weights);
}

MomentVector& MomentVector::operator+=(const MomentVector& other) {
  check(other);
  ZCHECK_F(moments.rows() == other.moments.rows(), "Moment counts %ld and %ld differ",
           static_cast<long>(moments.rows()), static_cast<long>(other.moments.rows()));
  moments += other.moments;
  return *this;
}

MomentVector operator+(MomentVector lhs, const MomentVector& rhs) {
  lhs += rhs;
  return lhs;
}
