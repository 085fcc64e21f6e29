// MomentVector: the (p+1)^3 moments of some geometry in reference coordinates,
// moment (i, j, k) being the integral of x^i y^j z^k, and the fit that turns
// them into weights on the normalised points of MomentFitter.
#pragma once

#include <cstddef>
#include <vector>

#include <Eigen/Core>
#include <Eigen/QR>

#include "geometry/QuadratureRule.h"

class MomentVector {
public:
  /// Empty: no moments, order 0. Stands for "the whole reference box", for
  /// which the normalised rule itself applies.
  MomentVector() = default;
  /// All moments zero.
  explicit MomentVector(const unsigned& order);
  /// The moments of a rule, its positions taken as given (callers map rules
  /// into the reference box first).
  MomentVector(const QuadratureRule& rule, unsigned order);

  static Eigen::Index index(unsigned i, unsigned j, unsigned k, unsigned order) {
    const Eigen::Index m = static_cast<Eigen::Index>(order) + 1;
    return (static_cast<Eigen::Index>(i) * m + j) * m + k;
  }

  unsigned order() const { return m_order; }
  bool empty() const { return moments.size() == 0; }
  Eigen::Index size() const { return moments.rows(); }
  double value(unsigned i, unsigned j, unsigned k) const {
    return moments(index(i, j, k, m_order), 0);
  }

  /// Indices are not tested; callers keep them within 0..order.
  void add_impl(const unsigned& i, const unsigned& j, const unsigned& k, const double& value);
  /// Failed check unless both orders agree.
  void check(const MomentVector& other) const;

  /// The rule made of `points` with the fitted weights; pass the point list
  /// and factorisation of this vector's order. Weights may come out negative.
  QuadratureRule fit_impl(const std::vector<Eigen::Vector3d>& points,
                          const Eigen::FullPivHouseholderQR<Eigen::MatrixXd>& qr) const;
  /// The fitted weights alone, in point-index order.
  void fitWeights(const Eigen::FullPivHouseholderQR<Eigen::MatrixXd>& qr,
                  Eigen::VectorXd& weights) const;

  MomentVector& operator+=(const MomentVector& other);

  /// One column of (p+1)^3 rows.
  Eigen::MatrixXd moments;

private:
  unsigned m_order = 0;
};

MomentVector operator+(MomentVector lhs, const MomentVector& rhs);
