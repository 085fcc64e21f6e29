// MomentTensors: tensor-weighted moments of quadrature rules and their fit.
#include "moments/MomentTensors.h"

#include <cstddef>

#include "geometry/TensorBundle.h"
#include "interface/Logging.h"
#include "moments/MomentPowers.h"
#include "moments/MomentVector.h"

// Sums weight times monomial times tensor entry over a rule's points, giving one column of moments
// per tensor component, and later solves those columns for one weighted tensor per fixed point.
// The row order has to match MomentVector::index, which add_impl uses, and the monomial order
// behind the factorisation given to fit_impl. The constructor sets shape and order, and the other
// methods rely on both.
MomentTensors::MomentTensors(const QuadratureRule& quadrature_rule, unsigned order)
    : m_order(order) {
  ZCHECK(quadrature_rule.hasTensors());
  const TensorBundle& bundle = quadrature_rule.tensors();
  m_rows = bundle.rows();
  m_cols = bundle.cols();
  const Eigen::Index components = static_cast<Eigen::Index>(m_rows * m_cols);
  const Eigen::Index m = static_cast<Eigen::Index>(order) + 1;
  // Starts from zero because the loops below only add; a rule without points therefore leaves all
  // moments zero.
  m_matrix = Eigen::MatrixXd::Zero(m * m * m, components);

  moment_powers::PowerTable powers(order);
  for (std::size_t q = 0; q < quadrature_rule.size(); ++q) {
    const QuadraturePoint& point = quadrature_rule.points()[q];
    const Eigen::Map<const Eigen::MatrixXd> tensor = bundle.getTensor(q);
    // The innermost loop reads this many values through the raw pointer t, so each tensor must
    // have the full bundle size.
    ZCHECK_DBG_S(tensor.size() == components,
                 "tensor " << q << " holds " << tensor.size() << " of " << components);
    const double* t = tensor.data();
    powers.fill(point.position);
    // r advances in step with k, the fastest index, and so equals MomentVector::index(i, j, k,
    // order) without computing it: at order 1, (1, 0, 1) is row 5.
    Eigen::Index r = 0;
    for (Eigen::Index i = 0; i < m; ++i)
      for (Eigen::Index j = 0; j < m; ++j) {
        const double xy = powers.y(j) * powers.x(i);
        for (Eigen::Index k = 0; k < m; ++k, ++r) {
          const double f = powers.z(k) * xy * point.weight;
          for (Eigen::Index c = 0; c < components; ++c) m_matrix(r, c) += t[c] * f;
        }
      }
    ZCHECK_DBG_S(r == m_matrix.rows(), r << " moments written of " << m_matrix.rows());
  }
}

Eigen::VectorXd MomentTensors::component_moments(int row, int col) const {
  // Column-major flattening: in a 3 x 3 tensor, entry (1, 2) is column 2 * 3 + 1 = 7.
  const Eigen::Index matrix_col = static_cast<Eigen::Index>(col) * m_rows + row;
  ZCHECK(matrix_col < m_matrix.cols());
  return m_matrix.col(matrix_col);
}

// values needs one entry per component, in the same column-major order as the matrix columns.
void MomentTensors::add_impl(const unsigned& i, const unsigned& j, const unsigned& k,
                             const Eigen::VectorXd& values) {
  const Eigen::Index r = MomentVector::index(i, j, k, m_order);
  for (Eigen::Index c = 0; c < m_matrix.cols(); ++c) m_matrix(r, c) += values[c];
}

void MomentTensors::check(const MomentTensors& other) const {
  ZCHECK(m_rows == other.m_rows);
  ZCHECK(m_cols == other.m_cols);
  ZCHECK(m_order == other.m_order);
}

// Moment fitting with a tensor-valued right-hand side: one solve of
// A W = M for all components at once with the same factorisation, so that
// row q of W is point q's weight multiplied into its tensor.
std::vector<Eigen::MatrixXd>
MomentTensors::fit_impl(const std::vector<Eigen::Vector3d>& points,
                        const Eigen::FullPivHouseholderQR<Eigen::MatrixXd>& qr) const {
  const Eigen::MatrixXd w = qr.solve(m_matrix);
  // The solve returns one row per column of the factored matrix, that is, per point. A point list
  // of another order stops here: order 1 needs 8 points, order 2 needs 27.
  ZCHECK_F(static_cast<std::size_t>(w.rows()) == points.size(), "%zu points for %ld fitted weights",
           points.size(), static_cast<long>(w.rows()));
  std::vector<Eigen::MatrixXd> tensors;
  tensors.reserve(points.size());
  const Eigen::Index rows = static_cast<Eigen::Index>(m_rows);
  const Eigen::Index cols = static_cast<Eigen::Index>(m_cols);
  for (std::size_t q = 0; q < points.size(); ++q) {
    Eigen::MatrixXd t(rows, cols);
    // Undoes the flattening: with 3 rows, component 7 goes back to row 7 % 3 = 1 and column 7 / 3
    // = 2.
    for (Eigen::Index c = 0; c < w.cols(); ++c)
      t(c % rows, c / rows) = w(static_cast<Eigen::Index>(q), c);
    tensors.push_back(std::move(t));
  }
  return tensors;
}
