// Chebyshev polynomial smoothing preconditioned by the inverted 3x3 diagonal
// blocks (Adams, Brezina, Hu and Tuminaro, "Parallel multigrid smoothing:
// polynomial versus Gauss-Seidel", J. Comput. Phys. 188 (2003) 593-610), the
// point smoother of every level of the block multigrid: its set-up (the
// inverted blocks, the largest eigenvalue of D^-1 A) and its sweep, as
// AMGCL's `relaxation/chebyshev.hpp` keeps them together.
#pragma once

#include <cstddef>
#include <vector>

namespace linear_solver {

template <class T>
struct ChebyshevSmoother {
  std::vector<T> invDiag; // 3x3 per block row
  double lambdaMax = 1.0; // estimate of the largest eigenvalue of D^-1 A

  /// Inverts the diagonal blocks of A and estimates lambdaMax by
  /// `eigenvalueSteps` Lanczos steps. M is a block matrix of the hierarchy
  /// or the caller's symmetric block matrix.
  template <class M>
  void setup(const M& A, int eigenvalueSteps);
  /// One sweep of polynomial `degree` on A x = f from the given x, damping
  /// the eigenvalues of D^-1 A in [1.1 lambdaMax / ratio, 1.1 lambdaMax].
  /// `r` and `d` are work of 3 per block row; `product`, one double per row,
  /// takes the symmetric matrix's whole products (unused for a block matrix).
  template <class M>
  void sweep(const M& A, int degree, double ratio, const T* f, T* x, T* r, T* d,
             double* product) const;

  bool empty() const { return invDiag.empty(); }
  std::size_t bytes() const { return invDiag.size() * sizeof(T); }
};

extern template struct ChebyshevSmoother<float>;
extern template struct ChebyshevSmoother<double>;

} // namespace linear_solver
