// Compressed-row matrices (scalar and 3x3-block) and the OpenMP vector and
// matrix-vector kernels that the iterative solvers and the multigrid build on.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <vector>

#include <Eigen/SparseCore>

namespace linear_solver {

using RowMajorMatrix = Eigen::SparseMatrix<double, Eigen::RowMajor, int>;

/// Loops over fewer rows than this run on the calling thread: below it the
/// cost of waking a team exceeds the work, badly so on a loaded machine.
constexpr std::ptrdiff_t parallelRows = 20000;

/// Scalar compressed-row matrix with values of type T.
template <class T>
struct CsrMatrix {
  std::ptrdiff_t rows = 0, cols = 0;
  std::vector<std::int64_t> ptr{0};
  std::vector<int> col;
  std::vector<T> val;

  std::size_t nonZeros() const { return col.size(); }
  std::size_t bytes() const {
    return ptr.size() * sizeof(std::int64_t) + col.size() * sizeof(int) + val.size() * sizeof(T);
  }
};

/// Compressed-row matrix of 3x3 blocks (row-major inside a block).
template <class T>
struct BlockCsrMatrix {
  std::ptrdiff_t rows = 0, cols = 0; // block rows and columns
  std::vector<std::int64_t> ptr{0};
  std::vector<int> col;
  std::vector<T> val; // 9 per block

  std::size_t nonZeros() const { return col.size(); }
  std::size_t bytes() const {
    return ptr.size() * sizeof(std::int64_t) + col.size() * sizeof(int) + val.size() * sizeof(T);
  }
};

/// Copy of a row-major Eigen matrix in precision T; rows sorted as Eigen keeps them.
template <class T>
CsrMatrix<T> toCsr(const RowMajorMatrix& a) {
  CsrMatrix<T> m;
  m.rows = a.rows();
  m.cols = a.cols();
  m.ptr.assign(static_cast<std::size_t>(m.rows) + 1, 0);
  const int* outer = a.outerIndexPtr();
  const int* nnz = a.innerNonZeroPtr();
  for (std::ptrdiff_t i = 0; i < m.rows; ++i)
    m.ptr[i + 1] = m.ptr[i] + (nnz ? nnz[i] : outer[i + 1] - outer[i]);
  m.col.resize(static_cast<std::size_t>(m.ptr.back()));
  m.val.resize(static_cast<std::size_t>(m.ptr.back()));
  const int* inner = a.innerIndexPtr();
  const double* v = a.valuePtr();
#pragma omp parallel for schedule(static) if (m.rows > ::linear_solver::parallelRows)
  for (std::ptrdiff_t i = 0; i < m.rows; ++i) {
    std::int64_t dst = m.ptr[i];
    for (int k = outer[i]; k < outer[i] + static_cast<int>(m.ptr[i + 1] - m.ptr[i]); ++k, ++dst) {
      m.col[dst] = inner[k];
      m.val[dst] = static_cast<T>(v[k]);
    }
  }
  return m;
}

/// y = A x for a scalar CSR matrix (any value type), double vectors.
template <class T>
void spmv(const CsrMatrix<T>& a, const double* x, double* y) {
#pragma omp parallel for schedule(static) if (a.rows > ::linear_solver::parallelRows)
  for (std::ptrdiff_t i = 0; i < a.rows; ++i) {
    double s = 0.0;
    for (std::int64_t k = a.ptr[i]; k < a.ptr[i + 1]; ++k)
      s += static_cast<double>(a.val[k]) * x[a.col[k]];
    y[i] = s;
  }
}

/// y = A x straight on the caller's Eigen matrix (no copy).
inline void spmv(const RowMajorMatrix& a, const double* x, double* y) {
  const int* outer = a.outerIndexPtr();
  const int* nnz = a.innerNonZeroPtr();
  const int* inner = a.innerIndexPtr();
  const double* v = a.valuePtr();
  std::ptrdiff_t const n = a.rows();
#pragma omp parallel for schedule(static) if (n > ::linear_solver::parallelRows)
  for (std::ptrdiff_t i = 0; i < n; ++i) {
    const int end = nnz ? outer[i] + nnz[i] : outer[i + 1];
    double s = 0.0;
    for (int k = outer[i]; k < end; ++k) s += v[k] * x[inner[k]];
    y[i] = s;
  }
}

/// y = A x for a block matrix; x and y hold 3 values per block row.
template <class T, class V>
void spmv(const BlockCsrMatrix<T>& a, V const* x, V* y) {
#pragma omp parallel for schedule(static) if (a.rows > ::linear_solver::parallelRows)
  for (std::ptrdiff_t i = 0; i < a.rows; ++i) {
    V s0 = 0, s1 = 0, s2 = 0;
    for (std::int64_t k = a.ptr[i]; k < a.ptr[i + 1]; ++k) {
      T const* b = &a.val[9 * k];
      V const* xj = x + 3 * static_cast<std::ptrdiff_t>(a.col[k]);
      s0 += b[0] * xj[0] + b[1] * xj[1] + b[2] * xj[2];
      s1 += b[3] * xj[0] + b[4] * xj[1] + b[5] * xj[2];
      s2 += b[6] * xj[0] + b[7] * xj[1] + b[8] * xj[2];
    }
    y[3 * i] = s0;
    y[3 * i + 1] = s1;
    y[3 * i + 2] = s2;
  }
}

/// The sum of term(i) over i in [0, n), where term may also update entry i of
/// its vectors. The range is cut into chunks that depend on n alone and their
/// partial sums are added in order, so the result has the same bits on any
/// number of threads: a plain OpenMP reduction adds in an order that depends on
/// the team, and a Krylov method turns that rounding into other iterates and,
/// at the end, other iteration counts.
template <class Term>
double orderedSum(std::ptrdiff_t n, Term term) {
  constexpr std::ptrdiff_t maxChunks = 512;
  std::ptrdiff_t const chunk = std::max<std::ptrdiff_t>(4096, (n + maxChunks - 1) / maxChunks);
  std::ptrdiff_t const chunks = (n + chunk - 1) / chunk;
  double partial[maxChunks];
#pragma omp parallel for schedule(static) if (n > ::linear_solver::parallelRows)
  for (std::ptrdiff_t c = 0; c < chunks; ++c) {
    double s = 0.0;
    std::ptrdiff_t const e = std::min(n, (c + 1) * chunk);
    for (std::ptrdiff_t i = c * chunk; i < e; ++i) s += term(i);
    partial[c] = s;
  }
  double s = 0.0;
  for (std::ptrdiff_t c = 0; c < chunks; ++c) s += partial[c];
  return s;
}

inline double dot(std::ptrdiff_t n, const double* a, const double* b) {
  return orderedSum(n, [&](std::ptrdiff_t i) { return a[i] * b[i]; });
}

inline double norm2(std::ptrdiff_t n, const double* a) { return std::sqrt(dot(n, a, a)); }

/// y = a x + b y
inline void axpby(std::ptrdiff_t n, double a, const double* x, double b, double* y) {
#pragma omp parallel for schedule(static) if (n > ::linear_solver::parallelRows)
  for (std::ptrdiff_t i = 0; i < n; ++i) y[i] = a * x[i] + b * y[i];
}

/// Relative residual ||b - A x|| / ||b|| with the caller's double matrix.
inline double relativeResidual(const RowMajorMatrix& a, const double* b, const double* x,
                               std::vector<double>& work) {
  std::ptrdiff_t const n = a.rows();
  work.resize(static_cast<std::size_t>(n));
  spmv(a, x, work.data());
  const double rr = orderedSum(n, [&](std::ptrdiff_t i) {
    const double r = b[i] - work[i];
    return r * r;
  });
  const double bb = dot(n, b, b);
  return std::sqrt(rr) / std::sqrt(bb);
}

/// C = A B for block matrices (Gustavson's row-by-row product), in double.
template <class TA, class TB>
BlockCsrMatrix<double> blockProduct(const BlockCsrMatrix<TA>& A, const BlockCsrMatrix<TB>& B) {
  BlockCsrMatrix<double> C;
  C.rows = A.rows;
  C.cols = B.cols;
  std::vector<std::int64_t> count(static_cast<std::size_t>(A.rows) + 1, 0);
  std::vector<std::vector<int>> rowCols(static_cast<std::size_t>(A.rows));
#pragma omp parallel if (A.rows > parallelRows / 8)
  {
    std::vector<char> seen(static_cast<std::size_t>(B.cols), 0);
#pragma omp for schedule(dynamic, 64)
    for (std::ptrdiff_t i = 0; i < A.rows; ++i) {
      std::vector<int>& cols = rowCols[i];
      for (std::int64_t k = A.ptr[i]; k < A.ptr[i + 1]; ++k)
        for (std::int64_t kk = B.ptr[A.col[k]]; kk < B.ptr[A.col[k] + 1]; ++kk)
          if (!seen[B.col[kk]]) seen[B.col[kk]] = 1, cols.push_back(B.col[kk]);
      for (int c : cols) seen[c] = 0;
      std::sort(cols.begin(), cols.end());
      count[i + 1] = static_cast<std::int64_t>(cols.size());
    }
  }
  C.ptr.assign(count.size(), 0);
  for (std::ptrdiff_t i = 0; i < A.rows; ++i) C.ptr[i + 1] = C.ptr[i] + count[i + 1];
  C.col.resize(static_cast<std::size_t>(C.ptr.back()));
  C.val.assign(9 * static_cast<std::size_t>(C.ptr.back()), 0.0);
#pragma omp parallel if (A.rows > parallelRows / 8)
  {
    std::vector<std::int64_t> pos(static_cast<std::size_t>(B.cols), -1);
#pragma omp for schedule(dynamic, 64)
    for (std::ptrdiff_t i = 0; i < A.rows; ++i) {
      std::vector<int>& cols = rowCols[i];
      for (std::size_t q = 0; q < cols.size(); ++q) {
        pos[cols[q]] = C.ptr[i] + static_cast<std::int64_t>(q);
        C.col[C.ptr[i] + static_cast<std::int64_t>(q)] = cols[q];
      }
      for (std::int64_t k = A.ptr[i]; k < A.ptr[i + 1]; ++k) {
        TA const* a = &A.val[9 * k];
        for (std::int64_t kk = B.ptr[A.col[k]]; kk < B.ptr[A.col[k] + 1]; ++kk) {
          TB const* b = &B.val[9 * kk];
          double* c = &C.val[9 * pos[B.col[kk]]];
          for (int r = 0; r < 3; ++r)
            for (int e = 0; e < 3; ++e)
              c[3 * r + e] += double(a[3 * r]) * double(b[e]) +
                              double(a[3 * r + 1]) * double(b[3 + e]) +
                              double(a[3 * r + 2]) * double(b[6 + e]);
        }
      }
      for (int c : cols) pos[c] = -1;
      std::vector<int>().swap(cols);
    }
  }
  return C;
}

/// The transpose of a block matrix (each block transposed).
template <class T>
BlockCsrMatrix<T> blockTranspose(const BlockCsrMatrix<T>& A) {
  BlockCsrMatrix<T> R;
  R.rows = A.cols;
  R.cols = A.rows;
  R.ptr.assign(static_cast<std::size_t>(R.rows) + 1, 0);
  for (int c : A.col) ++R.ptr[c + 1];
  std::partial_sum(R.ptr.begin(), R.ptr.end(), R.ptr.begin());
  R.col.resize(A.col.size());
  R.val.resize(A.val.size());
  std::vector<std::int64_t> fill(R.ptr.begin(), R.ptr.end() - 1);
  for (std::ptrdiff_t i = 0; i < A.rows; ++i)
    for (std::int64_t k = A.ptr[i]; k < A.ptr[i + 1]; ++k) {
      std::int64_t const p = fill[A.col[k]]++;
      R.col[p] = static_cast<int>(i);
      for (int r = 0; r < 3; ++r)
        for (int e = 0; e < 3; ++e) R.val[9 * p + 3 * e + r] = A.val[9 * k + 3 * r + e];
    }
  return R;
}

/// A block matrix in precision T.
template <class T>
BlockCsrMatrix<T> converted(const BlockCsrMatrix<double>& A) {
  BlockCsrMatrix<T> m;
  m.rows = A.rows;
  m.cols = A.cols;
  m.ptr = A.ptr;
  m.col = A.col;
  m.val.resize(A.val.size());
  for (std::size_t q = 0; q < A.val.size(); ++q) m.val[q] = static_cast<T>(A.val[q]);
  return m;
}

/// y = (M x)_i for block row i.
template <class T>
inline void blockRowProduct(const BlockCsrMatrix<T>& M, const T* x, std::ptrdiff_t i, T* y) {
  T s0 = 0, s1 = 0, s2 = 0;
  for (std::int64_t k = M.ptr[i]; k < M.ptr[i + 1]; ++k) {
    T const* xj = x + 3 * static_cast<std::ptrdiff_t>(M.col[k]);
    T const* a = &M.val[9 * k];
    s0 += a[0] * xj[0] + a[1] * xj[1] + a[2] * xj[2];
    s1 += a[3] * xj[0] + a[4] * xj[1] + a[5] * xj[2];
    s2 += a[6] * xj[0] + a[7] * xj[1] + a[8] * xj[2];
  }
  y[0] = s0, y[1] = s1, y[2] = s2;
}

} // namespace linear_solver
