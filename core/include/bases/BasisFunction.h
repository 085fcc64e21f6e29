// BasisFunction: one node's Lagrange basis function as one cell sees it, and
// the one-dimensional Lagrange factors (orders 1 and 2) whose tensor product
// it is. Everything is inline: these evaluations are the innermost loop of
// every assembly, so they use fixed-size types only and never allocate.
#pragma once

#include <array>
#include <cstdint>

#include <Eigen/Core>

#include "geometry/AutoDiffTypes.h"

namespace lagrange {

/// Factor of node-local index l (0..order) at the reference coordinate xi in
/// [-1, 1], nodes at xi = -1, (0,) +1; `dxi` receives its derivative d/dxi.
/// Order 0 is the constant 1, so a degenerate one-node cell still sums to one.
inline double factor(int order, int l, double xi, double& dxi) {
  if (order == 1) {
    if (l == 0) {
      dxi = -0.5;
      return 0.5 * (1.0 - xi);
    }
    dxi = 0.5;
    return 0.5 * (1.0 + xi);
  }
  if (order == 2) {
    switch (l) {
    case 0: dxi = xi - 0.5; return 0.5 * xi * (xi - 1.0);
    case 1: dxi = -2.0 * xi; return 1.0 - xi * xi;
    default: dxi = xi + 0.5; return 0.5 * xi * (xi + 1.0);
    }
  }
  dxi = 0.0;
  return 1.0;
}

/// The same factor for any scalar type that carries its own derivatives
/// (automatic differentiation through the reference coordinate).
template <typename T>
T factor(int order, int l, T const& xi) {
  if (order == 1) return l == 0 ? T(0.5 * (1.0 - xi)) : T(0.5 * (1.0 + xi));
  if (order == 2) {
    switch (l) {
    case 0: return T(0.5 * xi * (xi - 1.0));
    case 1: return T(1.0 - xi * xi);
    default: return T(0.5 * xi * (xi + 1.0));
    }
  }
  return T(1.0 + 0.0 * xi);
}

} // namespace lagrange

struct BasisFunction {
  /// Node-local index (i, j, k) of a basis in its cell, each in 0..order.
  using LocalIndex = std::array<short, 3>;

  std::uint32_t m_id = 0;                               // global node number
  Eigen::Vector3d m_position = Eigen::Vector3d::Zero(); // node coordinates
  ADVec3 m_center = zeroCenter();                       // centre of the owning cell, zero gradients
  int m_order = 0;          // per-axis order in a cell; 0 in a node list
  double m_cell_size = 0.0; // edge length h of the cubic cells

  static ADVec3 zeroCenter() {
    ADVec3 c;
    for (int a = 0; a < 3; ++a) c[a] = ADScalar(0.0, Eigen::Vector3d::Zero());
    return c;
  }

  /// N(x): product of the three axis factors at xi = 2 (x - c) / h.
  double value(const Eigen::Vector3d& x, const LocalIndex& l) const {
    const double s = 2.0 / m_cell_size;
    double d = 0.0;
    double v = 1.0;
    for (int a = 0; a < 3; ++a)
      v *= lagrange::factor(m_order, l[a], s * (x[a] - m_center[a].value()), d);
    return v;
  }

  /// (N, dN/dx, dN/dy, dN/dz) at x, in closed form.
  Eigen::Vector4d valueAndGradient(const Eigen::Vector3d& x, const LocalIndex& l) const {
    const double s = 2.0 / m_cell_size;
    double f[3], df[3];
    for (int a = 0; a < 3; ++a) {
      f[a] = lagrange::factor(m_order, l[a], s * (x[a] - m_center[a].value()), df[a]);
      df[a] *= s;
    }
    return Eigen::Vector4d(f[0] * f[1] * f[2], df[0] * f[1] * f[2], f[0] * df[1] * f[2],
                           f[0] * f[1] * df[2]);
  }

  /// N at a point whose derivatives are carried along: the result's
  /// derivatives are the chain rule through x's own seeds (identity seeds give
  /// the gradient).
  ADScalar evaluate(const ADVec3& x, const LocalIndex& l) const {
    const double s = 2.0 / m_cell_size;
    ADScalar v(1.0, Eigen::Vector3d::Zero());
    for (int a = 0; a < 3; ++a)
      v = v * lagrange::factor<ADScalar>(m_order, l[a], ADScalar(s * (x[a] - m_center[a])));
    return v;
  }
};
