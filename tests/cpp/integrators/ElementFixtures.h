// Shared pieces of the element-integrator tests: an isotropic elasticity
// matrix, Gauss rules on boxes, blocks of cells with their basis grids, and
// Lagrange shape functions written out independently of the library's bases.
#pragma once

#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include <Eigen/Core>

#include "bases/BasisGrid.h"
#include "geometry/Grid.h"
#include "geometry/QuadratureRule.h"
#include "queries/CellComplex.h"

namespace element_fixtures {

using Eigen::Vector3d;
using Box = interval::Interval<3>;
using Matrix6 = Eigen::Matrix<double, 6, 6>;
using Vector6 = Eigen::Matrix<double, 6, 1>;

// Isotropic linear elasticity, engineering shear strains, order xx yy zz yz xz xy.
inline Matrix6 isotropic(double E, double nu) {
  const double l = E * nu / ((1 + nu) * (1 - 2 * nu)), m = E / (2 * (1 + nu));
  Matrix6 D = Matrix6::Zero();
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) D(i, j) = l;
    D(i, i) = l + 2 * m;
    D(3 + i, 3 + i) = m;
  }
  return D;
}

// n^3-point Gauss-Legendre rule on a box.
inline QuadratureRule gauss(const Box& box, unsigned n) {
  QuadratureRule r(-1.0, 1.0, n);
  r.map(Box(Vector3d(-1, -1, -1), Vector3d(1, 1, 1)), box);
  return r;
}

// A block of nx x ny x nz active cells of size h with its lowest corner at
// `origin`, cells activated x fastest.
struct Block {
  CellComplex cells;
  std::unique_ptr<BasisGrid> basis;

  Block(int nx, int ny, int nz, int order, double h = 1.0,
        const Vector3d& origin = Vector3d::Zero()) {
    cells.mutGrid() = Grid(IndexTriplet{short(nx + 1), short(ny + 1), short(nz + 1)}, origin, h);
    for (short k = 0; k < nz; ++k)
      for (short j = 0; j < ny; ++j)
        for (short i = 0; i < nx; ++i) cells.setActive({i, j, k});
    basis = std::make_unique<BasisGrid>(cells, order);
  }
};

// One-dimensional Lagrange polynomial of node `xk` among the equidistant
// nodes of `order` on [lo, hi], and its derivative.
inline double lagrange1(int order, double lo, double hi, double xk, double x, double& dx) {
  std::vector<double> nodes;
  for (int i = 0; i <= order; ++i) nodes.push_back(lo + (hi - lo) * i / order);
  double v = 1.0;
  dx = 0.0;
  for (double xm : nodes) {
    if (std::abs(xm - xk) < 1e-12 * (hi - lo)) continue;
    const double f = (x - xm) / (xk - xm);
    dx = dx * f + v / (xk - xm);
    v *= f;
  }
  return v;
}

// Value and gradient at x of the tensor-product Lagrange function of the node
// at `node` in the cell `box`.
inline Eigen::Vector4d shape(int order, const Box& box, const Vector3d& node, const Vector3d& x) {
  double f[3], d[3];
  for (int a = 0; a < 3; ++a)
    f[a] = lagrange1(order, box.min()[a], box.max()[a], node[a], x[a], d[a]);
  return {f[0] * f[1] * f[2], d[0] * f[1] * f[2], f[0] * d[1] * f[2], f[0] * f[1] * d[2]};
}

// Engineering strain of a displacement gradient H (H(r, d) = du_r / dx_d).
inline Vector6 strainOf(const Eigen::Matrix3d& H) {
  Vector6 e;
  e << H(0, 0), H(1, 1), H(2, 2), H(1, 2) + H(2, 1), H(0, 2) + H(2, 0), H(0, 1) + H(1, 0);
  return e;
}

// Displacement gradient with symmetric part eps (engineering shears halved).
inline Eigen::Matrix3d gradientOf(const Vector6& e) {
  Eigen::Matrix3d H;
  H << e[0], e[5] / 2, e[4] / 2, e[5] / 2, e[1], e[3] / 2, e[4] / 2, e[3] / 2, e[2];
  return H;
}

// The six rigid-body modes as nodal displacement vectors (3 per node).
inline Eigen::MatrixXd rigidModes(const std::vector<Vector3d>& nodes) {
  Eigen::MatrixXd R = Eigen::MatrixXd::Zero(3 * Eigen::Index(nodes.size()), 6);
  for (std::size_t k = 0; k < nodes.size(); ++k) {
    Eigen::Index const r = 3 * Eigen::Index(k);
    for (int c = 0; c < 3; ++c) R(r + c, c) = 1.0;
    const Vector3d& x = nodes[k];
    for (int a = 0; a < 3; ++a) {
      Vector3d e = Vector3d::Zero();
      e[a] = 1.0;
      R.block<3, 1>(r, 3 + a) = e.cross(x);
    }
  }
  return R;
}

} // namespace element_fixtures
