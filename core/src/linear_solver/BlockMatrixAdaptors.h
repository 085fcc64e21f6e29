// Matrix adaptors of the block multigrid: what its set-up and cycle read of
// a level's matrix, the same for a block matrix of the hierarchy and for the
// caller's symmetric one on the finest level, as AMGCL's backend adaptors let
// one coarsening read any matrix type: its block rows, its blocks (both
// triangles), a row in column order (by a reader, which a thread copies: the
// symmetric matrix's rows are made in the reader's scratch), a row's product
// and its diagonal block. Also the caller's scalar matrix in blocks and the
// block-diagonal products the smoothers share.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "linear_solver/SparseKernels.h"
#include "linear_solver/SymmetricBlockMatrix.h"

namespace linear_solver {

/// Symmetric Jacobi scaling: s_i = 1 / sqrt(a_ii), 1 where the diagonal is
/// not positive (see the source).
std::vector<double> jacobiScaling(const RowMajorMatrix& a);

/// The caller's scalar matrix, scaled to S A S, as 3x3 blocks in precision T;
/// blocks that are entirely zero are left out.
template <class T>
BlockCsrMatrix<T> toBlocks(const RowMajorMatrix& a, const std::vector<double>& s);

template <class T>
double frobeniusSquared(T const* b) {
  double s = 0.0;
  for (int q = 0; q < 9; ++q) s += double(b[q]) * double(b[q]);
  return s;
}

template <class T>
std::ptrdiff_t rowsOf(const BlockCsrMatrix<T>& A) {
  return A.rows;
}
inline std::ptrdiff_t rowsOf(const SymmetricBlockMatrix& A) { return A.blockRows(); }
template <class T>
std::size_t blocksOf(const BlockCsrMatrix<T>& A) {
  return A.nonZeros();
}
inline std::size_t blocksOf(const SymmetricBlockMatrix& A) {
  return 2 * A.blocks() - static_cast<std::size_t>(A.blockRows());
}

template <class T>
struct BlockRowReader {
  const BlockCsrMatrix<T>* A;
  BlockRow<T> operator()(std::ptrdiff_t i) const { return blockRow(*A, i); }
};
struct SymmetricRowReader {
  const SymmetricBlockMatrix* A;
  std::vector<int> col;
  std::vector<double> val;
  BlockRow<double> operator()(std::ptrdiff_t i) { return A->row(i, col, val); }
};
template <class T>
BlockRowReader<T> rowReader(const BlockCsrMatrix<T>& A) {
  return {&A};
}
inline SymmetricRowReader rowReader(const SymmetricBlockMatrix& A) { return {&A, {}, {}}; }

template <class T>
inline void rowProductOf(const BlockCsrMatrix<T>& A, const T* x, std::ptrdiff_t i, T* y) {
  blockRowProduct(A, x, i, y);
}
template <class V>
inline void rowProductOf(const SymmetricBlockMatrix& A, const V* x, std::ptrdiff_t i, V* y) {
  A.rowProduct(x, i, y);
}

// The diagonal block of row i in double (zero where the row has none).
template <class T>
void diagonalOf(const BlockCsrMatrix<T>& A, std::ptrdiff_t i, double* d) {
  std::fill(d, d + 9, 0.0);
  for (std::int64_t k = A.ptr[i]; k < A.ptr[i + 1]; ++k)
    if (A.col[k] == i)
      for (int q = 0; q < 9; ++q) d[q] = double(A.val[9 * k + q]);
}
inline void diagonalOf(const SymmetricBlockMatrix& A, std::ptrdiff_t i, double* d) {
  std::copy_n(A.diagonal(i), 9, d);
}

// Frobenius norm of the diagonal block of every block row.
template <class M>
std::vector<double> diagonalNorms(const M& A) {
  std::ptrdiff_t const n = rowsOf(A);
  std::vector<double> d(static_cast<std::size_t>(n), 0.0);
#pragma omp parallel for schedule(static) if (n > parallelRows)
  for (std::ptrdiff_t i = 0; i < n; ++i) {
    double b[9];
    diagonalOf(A, i, b);
    d[i] = std::sqrt(frobeniusSquared(b));
  }
  return d;
}

// D_i^-1 (f_i - y) of block row i, y = (A x)_i, in T.
template <class T>
inline void scaledResidual(const T* invDiag, const T* f, const T* y, std::ptrdiff_t i, T* out) {
  const T s0 = f[3 * i] - y[0], s1 = f[3 * i + 1] - y[1], s2 = f[3 * i + 2] - y[2];
  T const* d = invDiag + 9 * i;
  out[0] = d[0] * s0 + d[1] * s1 + d[2] * s2;
  out[1] = d[3] * s0 + d[4] * s1 + d[5] * s2;
  out[2] = d[6] * s0 + d[7] * s1 + d[8] * s2;
}

// D_i^-1 (f_i - (A x)_i) of block row i, in T.
template <class M, class T>
inline void blockResidual(const M& A, const T* invDiag, const T* f, const T* x, std::ptrdiff_t i,
                          T* out) {
  T y[3];
  rowProductOf(A, x, i, y);
  scaledResidual(invDiag, f, y, i, out);
}

// y = D^-1 x, D^-1 given as one 3x3 block per row.
template <class T>
inline void blockDiagonalProduct(const T* invDiag, const T* x, std::ptrdiff_t i, T* y) {
  T const* d = invDiag + 9 * i;
  T const* xi = x + 3 * i;
  for (int c = 0; c < 3; ++c) y[c] = d[3 * c] * xi[0] + d[3 * c + 1] * xi[1] + d[3 * c + 2] * xi[2];
}

} // namespace linear_solver
