// MomentFitter: generation of the normalised rules and their factorisations.
#include "moments/MomentFitter.h"

#include <cstddef>

#include "moments/MomentPowers.h"
#include "utils/quadrature_typedefs.h"

const interval::Interval<3> MomentFitter::moment_reference_bounds(Eigen::Vector3d(-1.0, -1.0, -1.0),
                                                                  Eigen::Vector3d(1.0, 1.0, 1.0));
const interval::Interval<3> MomentFitter::mfem_reference_bounds(Eigen::Vector3d(0.0, 0.0, 0.0),
                                                                Eigen::Vector3d(1.0, 1.0, 1.0));

// The Vandermonde-type matrix of moment fitting: A(r, q) is monomial r at
// point q, so that A w is the vector of moments a rule of weights w gives.
Eigen::MatrixXd MomentFitter::momentMatrix(const std::vector<Eigen::Vector3d>& points,
                                           unsigned order) {
  const Eigen::Index m = order + 1;
  Eigen::MatrixXd a(m * m * m, static_cast<Eigen::Index>(points.size()));
  moment_powers::PowerTable powers(order);
  for (std::size_t q = 0; q < points.size(); ++q) {
    powers.fill(points[q]);
    Eigen::Index r = 0;
    for (Eigen::Index i = 0; i < m; ++i)
      for (Eigen::Index j = 0; j < m; ++j) {
        const double xy = powers.y(j) * powers.x(i);
        for (Eigen::Index k = 0; k < m; ++k)
          a(r++, static_cast<Eigen::Index>(q)) = powers.z(k) * xy;
      }
  }
  return a;
}

void MomentFitter::generateNormalizedQuadratures(const unsigned& max_order) {
  const std::size_t n = static_cast<std::size_t>(max_order) + 1;
  const std::size_t existing = m_points.size();
  m_factorizations.resize(n);
  m_points.resize(n);
  m_weights.resize(n);
  if (n <= existing) return;

  const auto& lo = moment_reference_bounds.min();
  const auto& hi = moment_reference_bounds.max();
  std::vector<double> g;
  std::vector<double> w;
  for (std::size_t p = existing; p < n; ++p) {
    // 1. The fixed point set: the (p+1)-point Gauss-Legendre rule in each
    //    direction, exact on the uncut box for every monomial of degree
    //    2p + 1 per variable, so the fit of a whole cell gives back these
    //    very weights.
    const unsigned m = static_cast<unsigned>(p) + 1;
    GaussLegendreQuadrature(lo.x(), hi.x(), m, g, w);

    std::vector<Eigen::Vector3d> points;
    points.reserve(static_cast<std::size_t>(m) * m * m);
    Eigen::VectorXd weights(static_cast<Eigen::Index>(m) * m * m);
    Eigen::Index q = 0;
    for (unsigned c = 0; c < m; ++c)
      for (unsigned b = 0; b < m; ++b)
        for (unsigned a = 0; a < m; ++a) {
          points.emplace_back(g[a], g[b], g[c]);
          weights[q++] = (w[a] * w[b]) * w[c];
        }

    // 2. The moment matrix of those points (one row per monomial x^i y^j z^k,
    //    i, j, k <= p) and its QR factorisation with full pivoting, done once
    //    per order; every cut cell then costs one solve against it.
    m_factorizations[p] = Factorization(momentMatrix(points, static_cast<unsigned>(p)));
    m_points[p] = std::move(points);
    m_weights[p] = std::move(weights);
  }
}

QuadratureRule MomentFitter::normalizedQuadratureRule(unsigned order) const {
  const std::vector<Eigen::Vector3d>& points = m_points.at(order);
  const Eigen::VectorXd& weights = m_weights.at(order);
  return QuadratureRule(points, weights);
}

std::vector<double> MomentFitter::weights(unsigned order) const {
  const Eigen::VectorXd& w = m_weights.at(order);
  return std::vector<double>(w.data(), w.data() + w.size());
}
