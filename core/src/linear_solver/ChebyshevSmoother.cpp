// The Chebyshev smoother of the block multigrid: set-up and sweep.
#include "linear_solver/ChebyshevSmoother.h"

#include <algorithm>
#include <type_traits>

#include <Eigen/Dense>

#include "linear_solver/BlockMatrixAdaptors.h"
#include "linear_solver/LargestEigenvalue.h"

namespace linear_solver {

// The set-up: D^-1 by blocks and lmax from a few Lanczos steps (see
// largestEigenvalue); the sweep adds a 10 % margin. Rows whose diagonal block
// is singular are inverted component by component.
template <class T>
template <class M>
void ChebyshevSmoother<T>::setup(const M& A, int eigenvalueSteps) {
  std::size_t const n = static_cast<std::size_t>(rowsOf(A));
  invDiag.assign(9 * n, T(0));
#pragma omp parallel for schedule(static) if (rowsOf(A) > ::linear_solver::parallelRows)
  for (std::ptrdiff_t i = 0; i < rowsOf(A); ++i) {
    double b[9];
    diagonalOf(A, i, b);
    Eigen::Matrix3d D;
    for (int q = 0; q < 9; ++q) D(q / 3, q % 3) = b[q];
    Eigen::Matrix3d inv;
    bool ok = false;
    double det = 0.0;
    D.computeInverseAndDetWithCheck(inv, det, ok, 0.0);
    if (!ok) {
      // a singular diagonal block: invert what is there, component by component
      inv.setZero();
      for (int d = 0; d < 3; ++d) inv(d, d) = D(d, d) != 0.0 ? 1.0 / D(d, d) : 0.0;
    }
    for (int q = 0; q < 9; ++q) invDiag[9 * i + q] = static_cast<T>(inv(q / 3, q % 3));
  }
  lambdaMax = largestEigenvalue(A, invDiag, eigenvalueSteps);
}

// One sweep (Saad, "Iterative methods for sparse linear systems", 2nd ed.,
// algorithm 12.1, with D^-1 as preconditioner). It needs only matrix-vector
// products: a handful of synchronisations per sweep where a multi-colour
// Gauss-Seidel sweep needs one per colour (over a hundred on the 125-node
// stencil of quadratic bases), and the result does not depend on the thread
// count. The same polynomial before and after the coarse correction keeps the
// cycle symmetric, as CG needs.
template <class T>
template <class M>
void ChebyshevSmoother<T>::sweep(const M& A, int chebyshevDegree, double ratio, const T* f, T* x,
                                 T* r, T* d, double* product) const {
  const double hi = 1.1 * lambdaMax, lo = hi / ratio;
  const double theta = 0.5 * (hi + lo), delta = 0.5 * (hi - lo), sigma = theta / delta;
  // the recurrence's coefficients, before the threads start
  constexpr int maxDegree = 16;
  const int degree = std::min(std::max(chebyshevDegree, 1), maxDegree);
  T keep[maxDegree], add[maxDegree];
  double rho = 1.0 / sigma;
  for (int k = 1; k < degree; ++k) {
    const double next = 1.0 / (2.0 * sigma - rho);
    keep[k] = static_cast<T>(next * rho);
    add[k] = static_cast<T>(2.0 * next / delta);
    rho = next;
  }
  std::ptrdiff_t const n = rowsOf(A);
  const bool parallel = blocksOf(A) > static_cast<std::size_t>(parallelRows);
  const T first = static_cast<T>(1.0 / theta);
  if constexpr (std::is_same_v<M, SymmetricBlockMatrix>) {
    // whole products, which read each stored block once, between the vector
    // steps; the same bits as row by row
    double* y = product;
    auto residual = [&](auto&& step) {
      A.multiplyInto(x, y);
#pragma omp parallel for schedule(static) if (parallel)
      for (std::ptrdiff_t i = 0; i < n; ++i) {
        const T yi[3] = {static_cast<T>(y[3 * i]), static_cast<T>(y[3 * i + 1]),
                         static_cast<T>(y[3 * i + 2])};
        scaledResidual(invDiag.data(), f, yi, i, r + 3 * i);
        step(i);
      }
    };
    residual([&](std::ptrdiff_t i) {
      for (int c = 0; c < 3; ++c) d[3 * i + c] = first * r[3 * i + c];
    });
    for (int k = 1; k < degree; ++k) {
#pragma omp parallel for schedule(static) if (parallel)
      for (std::ptrdiff_t i = 0; i < 3 * n; ++i) x[i] += d[i];
      residual([&](std::ptrdiff_t i) {
        for (int c = 0; c < 3; ++c) d[3 * i + c] = keep[k] * d[3 * i + c] + add[k] * r[3 * i + c];
      });
    }
#pragma omp parallel for schedule(static) if (parallel)
    for (std::ptrdiff_t i = 0; i < 3 * n; ++i) x[i] += d[i];
    return;
  }
#pragma omp parallel if (parallel)
  {
#pragma omp for schedule(static)
    for (std::ptrdiff_t i = 0; i < n; ++i) {
      blockResidual(A, invDiag.data(), f, x, i, r + 3 * i);
      for (int c = 0; c < 3; ++c) d[3 * i + c] = first * r[3 * i + c];
    }
    for (int k = 1; k < degree; ++k) {
#pragma omp for schedule(static)
      for (std::ptrdiff_t i = 0; i < 3 * n; ++i) x[i] += d[i];
#pragma omp for schedule(static)
      for (std::ptrdiff_t i = 0; i < n; ++i) {
        blockResidual(A, invDiag.data(), f, x, i, r + 3 * i);
        for (int c = 0; c < 3; ++c) d[3 * i + c] = keep[k] * d[3 * i + c] + add[k] * r[3 * i + c];
      }
    }
#pragma omp for schedule(static)
    for (std::ptrdiff_t i = 0; i < 3 * n; ++i) x[i] += d[i];
  }
}

template struct ChebyshevSmoother<float>;
template struct ChebyshevSmoother<double>;
template void ChebyshevSmoother<float>::setup(const BlockCsrMatrix<float>&, int);
template void ChebyshevSmoother<float>::setup(const SymmetricBlockMatrix&, int);
template void ChebyshevSmoother<double>::setup(const BlockCsrMatrix<double>&, int);
template void ChebyshevSmoother<double>::setup(const SymmetricBlockMatrix&, int);
template void ChebyshevSmoother<float>::sweep(const BlockCsrMatrix<float>&, int, double,
                                              const float*, float*, float*, float*, double*) const;
template void ChebyshevSmoother<float>::sweep(const SymmetricBlockMatrix&, int, double,
                                              const float*, float*, float*, float*, double*) const;
template void ChebyshevSmoother<double>::sweep(const BlockCsrMatrix<double>&, int, double,
                                               const double*, double*, double*, double*,
                                               double*) const;
template void ChebyshevSmoother<double>::sweep(const SymmetricBlockMatrix&, int, double,
                                               const double*, double*, double*, double*,
                                               double*) const;

} // namespace linear_solver
