// MomentFitter: per quadrature order p, the normalised tensor-product
// Gauss-Legendre rule of (p+1)^3 points on the reference box [-1, 1]^3 and a
// QR factorisation of its square moment matrix. Cut-cell rules keep these
// points and only refit the weights, so one factorisation per order serves
// every cell of a scenario.
//
// The method is moment fitting as in the cut-cell literature (Mueller,
// Kummer and Oberlack, "Highly accurate surface and volume integration on
// implicit domains by means of moment-fitting", 2013; also MFEM's
// fem/intrules_cut): the weights w of a fixed point set solve the linear
// system A w = m, where A holds the monomials at the points and m the exact
// integrals of those monomials over the material in the cell. On the Gauss
// points the system is square and regular, so it is solved exactly (up to
// rounding) by a least-squares QR solve with full pivoting.
//
// Index conventions shared with MomentVector and MomentTensors:
//   moment of x^i y^j z^k  -> (i (p+1) + j) (p+1) + k   (z fastest)
//   point (g_a, g_b, g_c)  -> (c (p+1) + b) (p+1) + a   (x fastest)
#pragma once

#include <vector>

#include <Eigen/Core>
#include <Eigen/QR>

#include "geometry/Interval.h"
#include "geometry/QuadratureRule.h"

/// Usage:
///
///   MomentFitter fitter;
///   fitter.generateNormalizedQuadratures(2);                // orders 0, 1 and 2
///   MomentVector m = ...;                                   // moments of the material in a cell
///   Eigen::VectorXd w;
///   m.fitWeights(fitter.factorization(2), w);               // weights on fitter.points(2)
class MomentFitter {
public:
  using Factorization = Eigen::FullPivHouseholderQR<Eigen::MatrixXd>;

  /// The box all normalised rules and all moments live in: [-1, 1]^3.
  static const interval::Interval<3> moment_reference_bounds;
  /// The unit box [0, 1]^3, onto which some element caches map their rules.
  static const interval::Interval<3> mfem_reference_bounds;

  MomentFitter() = default;

  /// Makes every order up to max_order that does not exist yet; orders above
  /// max_order are dropped. Existing orders are never rebuilt.
  void generateNormalizedQuadratures(const unsigned& max_order);

  /// Number of orders held (the largest order generated plus one).
  unsigned orderCount() const { return static_cast<unsigned>(m_points.size()); }

  /// All accessors below throw std::out_of_range for an order not generated.
  QuadratureRule normalizedQuadratureRule(unsigned order) const;
  std::vector<double> weights(unsigned order) const;
  const Eigen::VectorXd& normalizedWeights(unsigned order) const { return m_weights.at(order); }
  const std::vector<Eigen::Vector3d>& points(unsigned order) const { return m_points.at(order); }
  const Factorization& factorization(unsigned order) const { return m_factorizations.at(order); }

  /// The moment matrix of a point list: row r a monomial index, column q a
  /// point index, A(r, q) = x_q^i y_q^j z_q^k.
  static Eigen::MatrixXd momentMatrix(const std::vector<Eigen::Vector3d>& points, unsigned order);

private:
  std::vector<Factorization> m_factorizations;
  std::vector<std::vector<Eigen::Vector3d>> m_points;
  std::vector<Eigen::VectorXd> m_weights;
};
