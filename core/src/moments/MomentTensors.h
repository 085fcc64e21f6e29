// MomentTensors: moments weighted by a per-point tensor field (materials that
// vary in space), one column of (p+1)^3 moments per tensor component, and the
// fit that yields one weighted tensor per normalised point.
//
// Components are flattened column-major: component c is the tensor entry
// (c mod rows, c div rows).
#pragma once

#include <cstdint>
#include <vector>

#include <Eigen/Core>
#include <Eigen/QR>

#include "geometry/QuadratureRule.h"

class MomentTensors {
public:
  /// Failed check when the rule carries no tensors; a point without a tensor
  /// throws std::out_of_range.
  MomentTensors(const QuadratureRule& rule, unsigned order);

  unsigned order() const { return m_order; }
  std::int64_t rows() const { return m_rows; }
  std::int64_t cols() const { return m_cols; }
  const Eigen::MatrixXd& matrix() const { return m_matrix; }

  /// The moments of tensor entry (row, col); failed check beyond the shape.
  Eigen::VectorXd component_moments(int row, int col) const;

  /// Adds values[c] to moment (i, j, k) of every component c.
  void add_impl(const unsigned& i, const unsigned& j, const unsigned& k,
                const Eigen::VectorXd& values);
  /// Failed check unless shape and order agree.
  void check(const MomentTensors& other) const;

  /// One rows x cols matrix per point, the point's weight multiplied into its
  /// tensor; pass the point list and factorisation of this order.
  std::vector<Eigen::MatrixXd>
  fit_impl(const std::vector<Eigen::Vector3d>& points,
           const Eigen::FullPivHouseholderQR<Eigen::MatrixXd>& qr) const;

private:
  Eigen::MatrixXd m_matrix;
  unsigned m_order = 0;
  std::int64_t m_rows = 0;
  std::int64_t m_cols = 0;
};
