// Small trilinear finite-element systems on a basis grid, for the solver
// tests and the solver benchmark: a scalar Poisson problem and a clamped
// linear elastic bar. Each element matrix is integrated with 2x2x2 Gauss
// points on a full cubic cell; rows and columns of fixed degrees of freedom
// become identity rows (the pattern keeps its explicit zeros).
#pragma once

#include <array>
#include <cmath>
#include <vector>

#include <Eigen/Dense>
#include <Eigen/SparseCore>

#include "bases/BasisGrid.h"
#include "geometry/Interval.h"
#include "queries/CellComplex.h"

namespace fem_systems {

using Matrix = Eigen::SparseMatrix<double, Eigen::RowMajor, int>;

// Active cells nx x ny x nz of edge h from the origin.
inline void activateBlock(CellComplex& complex, int nx, int ny, int nz, double h) {
  complex.reset(
      h, interval::Interval<3>(Eigen::Vector3d::Zero(), Eigen::Vector3d(nx * h, ny * h, nz * h)));
  for (short k = 0; k < nz; ++k)
    for (short j = 0; j < ny; ++j)
      for (short i = 0; i < nx; ++i) complex.setActive({i, j, k});
}

// Gradients (d/dx, d/dy, d/dz) of the 8 trilinear bases at the 8 Gauss
// points of a cube of edge h, local node order of the grid.
inline std::array<Eigen::Matrix<double, 8, 3>, 8> gaussGradients(const BasisGrid& grid, double h) {
  std::array<Eigen::Matrix<double, 8, 3>, 8> g;
  const double q[2] = {0.5 - 0.5 / std::sqrt(3.0), 0.5 + 0.5 / std::sqrt(3.0)};
  const auto& table = grid.localNodeTable();
  for (int p = 0; p < 8; ++p) {
    const double xi[3] = {q[p & 1], q[(p >> 1) & 1], q[(p >> 2) & 1]};
    for (int b = 0; b < 8; ++b) {
      double f[3], df[3];
      for (int a = 0; a < 3; ++a) {
        const bool upper = table[b][a] == 1;
        f[a] = upper ? xi[a] : 1.0 - xi[a];
        df[a] = (upper ? 1.0 : -1.0) / h;
      }
      g[p](b, 0) = df[0] * f[1] * f[2];
      g[p](b, 1) = f[0] * df[1] * f[2];
      g[p](b, 2) = f[0] * f[1] * df[2];
    }
  }
  return g;
}

inline Eigen::Matrix<double, 8, 8> poissonElement(const BasisGrid& grid, double h) {
  Eigen::Matrix<double, 8, 8> k = Eigen::Matrix<double, 8, 8>::Zero();
  const double w = h * h * h / 8.0;
  for (const auto& g : gaussGradients(grid, h)) k += w * g * g.transpose();
  return k;
}

inline Eigen::Matrix<double, 24, 24> elasticElement(const BasisGrid& grid, double h, double E,
                                                    double nu) {
  Eigen::Matrix<double, 6, 6> D = Eigen::Matrix<double, 6, 6>::Zero();
  const double lam = E * nu / ((1 + nu) * (1 - 2 * nu)), mu = E / (2 * (1 + nu));
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) D(i, j) = lam;
    D(i, i) += 2 * mu;
    D(i + 3, i + 3) = mu;
  }
  Eigen::Matrix<double, 24, 24> k = Eigen::Matrix<double, 24, 24>::Zero();
  const double w = h * h * h / 8.0;
  for (const auto& g : gaussGradients(grid, h)) {
    Eigen::Matrix<double, 6, 24> B = Eigen::Matrix<double, 6, 24>::Zero();
    for (int b = 0; b < 8; ++b) {
      const double dx = g(b, 0), dy = g(b, 1), dz = g(b, 2);
      B(0, 3 * b) = dx;
      B(1, 3 * b + 1) = dy;
      B(2, 3 * b + 2) = dz;
      B(3, 3 * b + 1) = dz, B(3, 3 * b + 2) = dy; // yz
      B(4, 3 * b) = dz, B(4, 3 * b + 2) = dx;     // xz
      B(5, 3 * b) = dy, B(5, 3 * b + 1) = dx;     // xy
    }
    k += w * B.transpose() * D * B;
  }
  return k;
}

// Adds the same element matrix (d dofs per node) into every cell of the grid
// through the matrix pattern, in parallel with atomic updates.
template <int S>
void assemble(const BasisGrid& grid, const Eigen::Matrix<double, S, S>& ke, int d, Matrix& K) {
  const int* outer = K.outerIndexPtr();
  const int* inner = K.innerIndexPtr();
  double* val = K.valuePtr();
  std::ptrdiff_t const ncells = static_cast<std::ptrdiff_t>(grid.cellCount());
#pragma omp parallel for schedule(static)
  for (std::ptrdiff_t c = 0; c < ncells; ++c) {
    const auto& conn = grid.connectivity(static_cast<std::size_t>(c));
    for (int a = 0; a < 8; ++a)
      for (int i = 0; i < d; ++i) {
        const int row = static_cast<int>(conn[a]) * d + i;
        for (int b = 0; b < 8; ++b)
          for (int j = 0; j < d; ++j) {
            const int col = static_cast<int>(conn[b]) * d + j;
            const int* pos = std::lower_bound(inner + outer[row], inner + outer[row + 1], col);
#pragma omp atomic
            val[pos - inner] += ke(a * d + i, b * d + j);
          }
      }
  }
}

// Rows and columns of the flagged dofs become identity rows scaled by the
// diagonal; their right-hand side entries are zeroed.
inline void fix(Matrix& K, const std::vector<char>& fixed, Eigen::VectorXd& f) {
  const int* outer = K.outerIndexPtr();
  const int* inner = K.innerIndexPtr();
  double* val = K.valuePtr();
#pragma omp parallel for schedule(static)
  for (std::ptrdiff_t r = 0; r < K.rows(); ++r)
    for (int k = outer[r]; k < outer[r + 1]; ++k)
      if ((fixed[r] || fixed[inner[k]]) && inner[k] != r) val[k] = 0.0;
  for (std::ptrdiff_t r = 0; r < K.rows(); ++r)
    if (fixed[r]) f[r] = 0.0;
}

inline double minX(const std::vector<double>& p) {
  double x0 = p.empty() ? 0.0 : p[0];
  for (std::size_t i = 0; i < p.size(); i += 3) x0 = std::min(x0, p[i]);
  return x0;
}

struct System {
  Matrix K;
  Eigen::VectorXd f;
};

// -Laplace u = 1 on the block, u = 0 on its face of least x.
inline System poisson(const BasisGrid& grid, double h) {
  System s;
  s.K = grid.initializeMatrix(1);
  assemble(grid, poissonElement(grid, h), 1, s.K);
  const std::vector<double> p = grid.pointData();
  std::size_t const n = grid.nodeCount();
  s.f = Eigen::VectorXd::Constant(static_cast<Eigen::Index>(n), h * h * h);
  const double x0 = minX(p);
  std::vector<char> fixed(n, 0);
  for (std::size_t i = 0; i < n; ++i) fixed[i] = std::abs(p[3 * i] - x0) < 1e-9 * h;
  fix(s.K, fixed, s.f);
  return s;
}

// A bar clamped at its face of least x under its own weight (-z), E = 1000, nu = 0.3.
inline System clampedElastic(const BasisGrid& grid, double h) {
  System s;
  s.K = grid.initializeMatrix(3);
  assemble(grid, elasticElement(grid, h, 1000.0, 0.3), 3, s.K);
  const std::vector<double> p = grid.pointData();
  std::size_t const n = grid.nodeCount();
  s.f = Eigen::VectorXd::Zero(static_cast<Eigen::Index>(3 * n));
  for (std::size_t i = 0; i < n; ++i) s.f[3 * i + 2] = -h * h * h;
  const double x0 = minX(p);
  std::vector<char> fixed(3 * n, 0);
  for (std::size_t i = 0; i < n; ++i)
    if (std::abs(p[3 * i] - x0) < 1e-9 * h) fixed[3 * i] = fixed[3 * i + 1] = fixed[3 * i + 2] = 1;
  fix(s.K, fixed, s.f);
  return s;
}

} // namespace fem_systems
