// The largest eigenvalue of D^-1 A by a few Lanczos steps (see the source),
// for the Chebyshev smoother and the smoothed prolongation's damping.
#pragma once

#include <vector>

namespace linear_solver {

/// Estimate of the largest eigenvalue of D^-1 A (D the 3x3 block diagonal of
/// A, `invDiag` its inverse, 9 per block row) by `steps` Lanczos steps from a
/// fixed start; 1 for an empty matrix or no steps. M is a block matrix of the
/// hierarchy or the caller's symmetric block matrix.
template <class M, class T>
double largestEigenvalue(const M& A, const std::vector<T>& invDiag, int steps);

} // namespace linear_solver
