// Lanczos estimate of the largest eigenvalue of the block-Jacobi preconditioned
// operator (Lanczos, J. Res. Natl. Bur. Stand. 45 (1950) 255-282; the bound
// from the Ritz value and its residual as in Saad, "Numerical methods for
// large eigenvalue problems", 2nd ed., section 6.6), as AMGCL's
// `spectral_radius` estimates it for its Chebyshev relaxation.
#include "linear_solver/LargestEigenvalue.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <Eigen/Dense>

#include "linear_solver/BlockMatrixAdaptors.h"

namespace linear_solver {

namespace {

// Entry i of the estimate's start: uniform in [-1, 1) from a hash of i
// (splitmix64), so that every mode is in it to about the same extent. A
// smooth start is close to the near-null space, which the largest
// eigenvalues' modes are farthest from.
inline double startEntry(std::uint64_t i) {
  std::uint64_t z = i + 0x9e3779b97f4a7c15ull;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  z ^= z >> 31;
  return double(z >> 11) * 0x1.0p-52 - 1.0;
}

} // namespace

// The largest eigenvalue of D^-1 A (D the 3x3 block diagonal of A) by
// `steps` Lanczos steps in the D inner product, in which D^-1 A is
// self-adjoint, from a fixed start (the same estimate on any thread count):
// the largest Ritz value plus its residual bound. The power method converges
// too slowly where the largest eigenvalues cluster on a few nodes (a corner
// of the part on a coarse level): ten steps of it fell 20 % short, and the
// Chebyshev smoother amplified by six what it was meant to damp. D v is
// carried beside v, so that no product with D is needed.
template <class M, class T>
double largestEigenvalue(const M& A, const std::vector<T>& invDiag, int steps) {
  const std::ptrdiff_t n = rowsOf(A);
  const std::size_t m = 3 * static_cast<std::size_t>(n);
  if (n == 0 || steps < 1) return 1.0;
  const bool parallel = n > ::linear_solver::parallelRows;
  std::vector<T> u(m), v(m), uPrev(m, T(0)), vPrev(m, T(0)), y(m);
  for (std::size_t i = 0; i < m; ++i) u[i] = static_cast<T>(startEntry(i));
#pragma omp parallel for schedule(static) if (parallel)
  for (std::ptrdiff_t i = 0; i < n; ++i)
    blockDiagonalProduct(invDiag.data(), u.data(), i, &v[3 * i]);
  const double start = dot(std::ptrdiff_t(m), u.data(), v.data());
  if (!(start > 0.0)) return 1.0;
  {
    const T s = static_cast<T>(1.0 / std::sqrt(start));
    for (std::size_t i = 0; i < m; ++i) u[i] *= s, v[i] *= s;
  }
  std::vector<double> alpha, beta;
  double next = 0.0; // beta of the step after the last
  for (int k = 0; k < steps; ++k) {
#pragma omp parallel for schedule(static) if (parallel)
    for (std::ptrdiff_t i = 0; i < n; ++i) rowProductOf(A, v.data(), i, &y[3 * i]);
    const double a = dot(std::ptrdiff_t(m), y.data(), v.data());
    const double b = beta.empty() ? 0.0 : beta.back();
    alpha.push_back(a);
    // the next vector w = D^-1 A v - a v - b vPrev into vPrev, D w into uPrev
    const T ta = static_cast<T>(a), tb = static_cast<T>(b);
#pragma omp parallel for schedule(static) if (parallel)
    for (std::ptrdiff_t i = 0; i < n; ++i) {
      T w[3];
      blockDiagonalProduct(invDiag.data(), y.data(), i, w);
      for (int c = 0; c < 3; ++c) {
        const std::size_t j = 3 * std::size_t(i) + c;
        vPrev[j] = w[c] - ta * v[j] - tb * vPrev[j];
        uPrev[j] = y[j] - ta * u[j] - tb * uPrev[j];
      }
    }
    const double ww = dot(std::ptrdiff_t(m), vPrev.data(), uPrev.data());
    next = ww > 0.0 ? std::sqrt(ww) : 0.0;
    // an invariant subspace: the Ritz values are eigenvalues
    if (next <= 1e-10 * std::abs(a) || k + 1 == steps) break;
    beta.push_back(next);
    const T s = static_cast<T>(1.0 / next);
    for (std::size_t i = 0; i < m; ++i) vPrev[i] *= s, uPrev[i] *= s;
    v.swap(vPrev);
    u.swap(uPrev);
  }
  const Eigen::Index k = static_cast<Eigen::Index>(alpha.size());
  Eigen::VectorXd diagonal = Eigen::Map<const Eigen::VectorXd>(alpha.data(), k);
  Eigen::VectorXd sub = Eigen::VectorXd::Zero(std::max<Eigen::Index>(k - 1, 0));
  for (Eigen::Index i = 0; i + 1 < k; ++i) sub[i] = beta[std::size_t(i)];
  Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> ritz;
  ritz.computeFromTridiagonal(diagonal, sub, Eigen::ComputeEigenvectors);
  const double theta = ritz.eigenvalues()[k - 1];
  return theta + next * std::abs(ritz.eigenvectors()(k - 1, k - 1));
}

template double largestEigenvalue(const BlockCsrMatrix<float>&, const std::vector<float>&, int);
template double largestEigenvalue(const BlockCsrMatrix<double>&, const std::vector<double>&, int);
template double largestEigenvalue(const SymmetricBlockMatrix&, const std::vector<float>&, int);
template double largestEigenvalue(const SymmetricBlockMatrix&, const std::vector<double>&, int);

} // namespace linear_solver
