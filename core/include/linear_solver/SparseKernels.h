// Compressed-row matrices (scalar and 3x3-block) and the OpenMP vector and
// matrix-vector kernels that the iterative solvers and the multigrid build on.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <type_traits>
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

/// The dot product in double (float entries widened first), with the bits
/// of orderedSum.
template <class T>
double dot(std::ptrdiff_t n, const T* a, const T* b) {
  return orderedSum(n, [&](std::ptrdiff_t i) { return double(a[i]) * double(b[i]); });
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

/// One row of a block matrix: its block columns and their 3x3 blocks.
template <class T>
struct BlockRow {
  const int* col = nullptr;
  const T* val = nullptr; // 9 per block
  std::int64_t size = 0;
};

template <class T>
BlockRow<T> blockRow(const BlockCsrMatrix<T>& M, std::ptrdiff_t i) {
  return {M.col.data() + M.ptr[i], M.val.data() + 9 * M.ptr[i], M.ptr[i + 1] - M.ptr[i]};
}

/// C = A B for block matrices (Gustavson's row-by-row product), summed in
/// double and stored in V, with the rows of A and B given by functions:
/// left(i) is row i of A (of `rows`), right(k) row k of B (of `cols` block
/// columns). Each thread works with a copy of `left`, which may therefore
/// build its rows in scratch of its own (a row need only last until the next
/// call); `right` is shared. Each entry of C sums its products in the order
/// of A's row, so that a row made on the fly gives the bits of the same row
/// stored, and C in float has the bits of C in double converted.
template <class V = double, class Left, class Right>
BlockCsrMatrix<V> blockProductOfRows(std::ptrdiff_t rows, std::ptrdiff_t cols, const Left& left,
                                     const Right& right, bool parallel) {
  BlockCsrMatrix<V> C;
  C.rows = rows;
  C.cols = cols;
  std::vector<std::int64_t> count(static_cast<std::size_t>(rows) + 1, 0);
  std::vector<std::vector<int>> rowCols(static_cast<std::size_t>(rows));
#pragma omp parallel if (parallel)
  {
    Left rowOf = left;
    std::vector<char> seen(static_cast<std::size_t>(cols), 0);
#pragma omp for schedule(dynamic, 64)
    for (std::ptrdiff_t i = 0; i < rows; ++i) {
      std::vector<int>& out = rowCols[i];
      const auto a = rowOf(i);
      for (std::int64_t k = 0; k < a.size; ++k) {
        const auto b = right(a.col[k]);
        for (std::int64_t kk = 0; kk < b.size; ++kk)
          if (!seen[b.col[kk]]) seen[b.col[kk]] = 1, out.push_back(b.col[kk]);
      }
      for (int c : out) seen[c] = 0;
      std::sort(out.begin(), out.end());
      count[i + 1] = static_cast<std::int64_t>(out.size());
    }
  }
  C.ptr.assign(count.size(), 0);
  for (std::ptrdiff_t i = 0; i < rows; ++i) C.ptr[i + 1] = C.ptr[i] + count[i + 1];
  std::vector<std::int64_t>().swap(count);
  C.col.resize(static_cast<std::size_t>(C.ptr.back()));
  C.val.resize(9 * static_cast<std::size_t>(C.ptr.back()));
#pragma omp parallel if (parallel)
  {
    Left rowOf = left;
    std::vector<std::int64_t> pos(static_cast<std::size_t>(cols), -1);
    std::vector<double> sum; // the row in double
#pragma omp for schedule(dynamic, 64)
    for (std::ptrdiff_t i = 0; i < rows; ++i) {
      std::vector<int>& out = rowCols[i];
      for (std::size_t q = 0; q < out.size(); ++q) {
        pos[out[q]] = static_cast<std::int64_t>(q);
        C.col[C.ptr[i] + static_cast<std::int64_t>(q)] = out[q];
      }
      sum.assign(9 * out.size(), 0.0);
      const auto a = rowOf(i);
      for (std::int64_t k = 0; k < a.size; ++k) {
        const auto* ak = &a.val[9 * k];
        const auto b = right(a.col[k]);
        for (std::int64_t kk = 0; kk < b.size; ++kk) {
          const auto* bk = &b.val[9 * kk];
          double* c = &sum[9 * pos[b.col[kk]]];
          for (int r = 0; r < 3; ++r)
            for (int e = 0; e < 3; ++e)
              c[3 * r + e] += double(ak[3 * r]) * double(bk[e]) +
                              double(ak[3 * r + 1]) * double(bk[3 + e]) +
                              double(ak[3 * r + 2]) * double(bk[6 + e]);
        }
      }
      std::transform(sum.begin(), sum.end(), C.val.begin() + 9 * C.ptr[i],
                     [](double v) { return static_cast<V>(v); });
      for (int c : out) pos[c] = -1;
      std::vector<int>().swap(out);
    }
  }
  return C;
}

/// C = A B for block matrices (Gustavson's row-by-row product), in double.
template <class TA, class TB>
BlockCsrMatrix<double> blockProduct(const BlockCsrMatrix<TA>& A, const BlockCsrMatrix<TB>& B) {
  return blockProductOfRows(
      A.rows, B.cols, [&A](std::ptrdiff_t i) { return blockRow(A, i); },
      [&B](std::ptrdiff_t k) { return blockRow(B, k); }, A.rows > parallelRows / 8);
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

/// The transpose of a block matrix M by reference: the blocks of block
/// column c, in the order of their rows (the order blockTranspose gives
/// them), are those at M.ptr[row[q]] + offset[q] for q in [ptr[c], ptr[c+1]).
/// A fifth of the transpose's size in float (a ninth in double), for products
/// with M^T that need not store it.
struct BlockTransposeIndex {
  std::vector<std::int64_t> ptr{0};
  std::vector<int> row;
  std::vector<int> offset;

  std::size_t bytes() const {
    return ptr.size() * sizeof(std::int64_t) + (row.size() + offset.size()) * sizeof(int);
  }
};

/// The transpose index of a block pattern of `rows` rows (row i's block
/// columns col[ptr[i] .. ptr[i+1])) and `cols` columns, leaving out the
/// first `skip` blocks of every row (a diagonal block kept first); offsets
/// count from the row's start.
inline BlockTransposeIndex transposeIndex(std::ptrdiff_t rows, std::ptrdiff_t cols,
                                          const std::vector<std::int64_t>& ptr,
                                          const std::vector<int>& col, int skip = 0) {
  BlockTransposeIndex t;
  t.ptr.assign(static_cast<std::size_t>(cols) + 1, 0);
  for (std::ptrdiff_t i = 0; i < rows; ++i)
    for (std::int64_t k = ptr[i] + skip; k < ptr[i + 1]; ++k) ++t.ptr[col[k] + 1];
  std::partial_sum(t.ptr.begin(), t.ptr.end(), t.ptr.begin());
  t.row.resize(static_cast<std::size_t>(t.ptr.back()));
  t.offset.resize(t.row.size());
  std::vector<std::int64_t> fill(t.ptr.begin(), t.ptr.end() - 1);
  for (std::ptrdiff_t i = 0; i < rows; ++i)
    for (std::int64_t k = ptr[i] + skip; k < ptr[i + 1]; ++k) {
      std::int64_t const p = fill[col[k]]++;
      t.row[p] = static_cast<int>(i);
      t.offset[p] = static_cast<int>(k - ptr[i]);
    }
  return t;
}

template <class T>
BlockTransposeIndex transposeIndex(const BlockCsrMatrix<T>& M) {
  return transposeIndex(M.rows, M.cols, M.ptr, M.col);
}

/// The transpose of a block matrix (each block transposed), from its
/// transpose index.
template <class T>
BlockCsrMatrix<T> blockTranspose(const BlockCsrMatrix<T>& A, const BlockTransposeIndex& t) {
  BlockCsrMatrix<T> R;
  R.rows = A.cols;
  R.cols = A.rows;
  R.ptr = t.ptr;
  R.col = t.row;
  R.val.resize(A.val.size());
  for (std::size_t q = 0; q < t.row.size(); ++q) {
    const T* a = &A.val[9 * (A.ptr[t.row[q]] + t.offset[q])];
    for (int r = 0; r < 3; ++r)
      for (int e = 0; e < 3; ++e) R.val[9 * q + 3 * e + r] = a[3 * r + e];
  }
  return R;
}

template <class T>
BlockCsrMatrix<T> blockTranspose(const BlockCsrMatrix<T>& A) {
  return blockTranspose(A, transposeIndex(A));
}

/// The sums of a block row's products: row-major 3x3 blocks times 3-vectors
/// added in, the three sums read at the end. In float the first eight
/// entries of each block go in two four-wide products against (x0 x1 x2 x0)
/// and (x1 x2 x0 x1), the ninth alone: the multigrid's float levels spend
/// their time here.
template <class T>
class BlockRowSum {
public:
  void add(const T* a, const T* x) {
    if constexpr (std::is_same_v<T, float>) {
      Four a0, a1;
      std::memcpy(&a0, a, sizeof a0);
      std::memcpy(&a1, a + 4, sizeof a1);
      const Four p0 = {x[0], x[1], x[2], x[0]}, p1 = {x[1], x[2], x[0], x[1]};
      m_acc0 += a0 * p0;
      m_acc1 += a1 * p1;
      m_acc2 += a[8] * x[2];
    } else {
      m_s[0] += a[0] * x[0] + a[1] * x[1] + a[2] * x[2];
      m_s[1] += a[3] * x[0] + a[4] * x[1] + a[5] * x[2];
      m_s[2] += a[6] * x[0] + a[7] * x[1] + a[8] * x[2];
    }
  }
  void result(T* y) const {
    if constexpr (std::is_same_v<T, float>) {
      y[0] = m_acc0[0] + m_acc0[1] + m_acc0[2];
      y[1] = m_acc0[3] + m_acc1[0] + m_acc1[1];
      y[2] = m_acc1[2] + m_acc1[3] + m_acc2;
    } else {
      y[0] = m_s[0], y[1] = m_s[1], y[2] = m_s[2];
    }
  }

private:
  typedef float Four __attribute__((vector_size(16)));
  Four m_acc0 = {0, 0, 0, 0}, m_acc1 = {0, 0, 0, 0};
  float m_acc2 = 0;
  T m_s[3] = {0, 0, 0};
};

/// y = (M^T x)_c for block column c of M, with the bits of
/// blockRowProduct(blockTranspose(M), x, c, y).
template <class T>
inline void transposedRowProduct(const BlockCsrMatrix<T>& M, const BlockTransposeIndex& t,
                                 const T* x, std::ptrdiff_t c, T* y) {
  BlockRowSum<T> sum;
  for (std::int64_t q = t.ptr[c]; q < t.ptr[c + 1]; ++q) {
    const int i = t.row[q];
    T const* a = &M.val[9 * (M.ptr[i] + t.offset[q])];
    const T b[9] = {a[0], a[3], a[6], a[1], a[4], a[7], a[2], a[5], a[8]}; // the block transposed
    sum.add(b, x + 3 * static_cast<std::ptrdiff_t>(i));
  }
  sum.result(y);
}

/// P^T A P / alpha in precision T, with the bits of
/// converted<T>(blockProduct(blockProduct(blockTranspose(P), A), P)) (each
/// value divided by alpha in double before the conversion) but neither
/// factor held at all: each coarse row I makes row I of P^T A in the
/// thread's scratch (the rows of A that column I of P reaches, summed in the
/// order of their fine rows, its columns sorted) and multiplies it by P. The
/// set-up's memory then stays that of A, P and the result; the fine matrix is
/// read once per coarse column of each of its rows, mostly from cache, as
/// neighbouring coarse rows reach the same fine rows. `Pt` is
/// transposeIndex(P).
///
/// galerkinTripleProductOfRows takes the rows of A as rowOf(k) (a BlockRow,
/// row k in column order), copied to each thread, which may therefore make
/// them in scratch of its own.
template <class T, class RowsA, class TP>
BlockCsrMatrix<T> galerkinTripleProductOfRows(const RowsA& rowsOfA, const BlockCsrMatrix<TP>& P,
                                              const BlockTransposeIndex& Pt, double alpha) {
  std::ptrdiff_t const n = P.rows, nc = P.cols;
  const bool parallel = n > parallelRows / 8;
  // coarse rows in chunks of a fixed size: each chunk's rows live in scratch
  // until the chunk is copied out
  constexpr std::ptrdiff_t chunkRows = 2048;
  std::ptrdiff_t const chunks = (nc + chunkRows - 1) / chunkRows;
  std::vector<BlockCsrMatrix<T>> parts(static_cast<std::size_t>(chunks));
  std::vector<std::vector<int>> rowCols(static_cast<std::size_t>(std::min(nc, chunkRows)));
  std::vector<std::vector<T>> rowVals(rowCols.size());
  // the 3x3 sum of column j in a row being made: found by its mark, or
  // appended (zero) and marked
  auto slot = [](int j, std::vector<std::int64_t>& pos, std::vector<int>& cols,
                 std::vector<double>& sum) {
    if (pos[j] < 0) {
      pos[j] = static_cast<std::int64_t>(cols.size());
      cols.push_back(j);
      sum.resize(sum.size() + 9, 0.0);
    }
    return &sum[9 * pos[j]];
  };
#pragma omp parallel if (parallel)
  {
    RowsA rowOf = rowsOfA;
    std::vector<std::int64_t> finePos(static_cast<std::size_t>(n), -1),
        coarsePos(static_cast<std::size_t>(nc), -1);
    std::vector<int> fineCols, coarseCols;
    std::vector<double> fineSum, fineSorted, coarseSum;
    for (std::ptrdiff_t c = 0; c < chunks; ++c) {
      std::ptrdiff_t const first = c * chunkRows, last = std::min(nc, first + chunkRows);
#pragma omp for schedule(dynamic, 16)
      for (std::ptrdiff_t I = first; I < last; ++I) {
        // row I of P^T A
        fineCols.clear();
        fineSum.clear();
        for (std::int64_t q = Pt.ptr[I]; q < Pt.ptr[I + 1]; ++q) {
          const int k = Pt.row[q];
          const TP* p = &P.val[9 * (P.ptr[k] + Pt.offset[q])];
          const auto row = rowOf(k);
          for (std::int64_t e = 0; e < row.size; ++e) {
            const auto* a = &row.val[9 * e];
            double* out = slot(row.col[e], finePos, fineCols, fineSum);
            for (int r = 0; r < 3; ++r)
              for (int x = 0; x < 3; ++x)
                out[3 * r + x] += double(p[r]) * double(a[x]) +
                                  double(p[3 + r]) * double(a[3 + x]) +
                                  double(p[6 + r]) * double(a[6 + x]);
          }
        }
        std::sort(fineCols.begin(), fineCols.end());
        fineSorted.resize(fineSum.size());
        for (std::size_t m = 0; m < fineCols.size(); ++m) {
          std::copy_n(&fineSum[9 * finePos[fineCols[m]]], 9, &fineSorted[9 * m]);
          finePos[fineCols[m]] = -1;
        }
        // times P
        coarseCols.clear();
        coarseSum.clear();
        for (std::size_t m = 0; m < fineCols.size(); ++m) {
          const double* ra = &fineSorted[9 * m];
          const int k = fineCols[m];
          for (std::int64_t e = P.ptr[k]; e < P.ptr[k + 1]; ++e) {
            const TP* b = &P.val[9 * e];
            double* out = slot(P.col[e], coarsePos, coarseCols, coarseSum);
            for (int r = 0; r < 3; ++r)
              for (int x = 0; x < 3; ++x)
                out[3 * r + x] += ra[3 * r] * double(b[x]) + ra[3 * r + 1] * double(b[3 + x]) +
                                  ra[3 * r + 2] * double(b[6 + x]);
          }
        }
        std::vector<int>& cols = rowCols[static_cast<std::size_t>(I - first)];
        std::vector<T>& vals = rowVals[static_cast<std::size_t>(I - first)];
        cols = coarseCols;
        std::sort(cols.begin(), cols.end());
        vals.resize(9 * cols.size());
        for (std::size_t m = 0; m < cols.size(); ++m) {
          const double* v = &coarseSum[9 * coarsePos[cols[m]]];
          for (int q = 0; q < 9; ++q) vals[9 * m + q] = static_cast<T>(v[q] / alpha);
          coarsePos[cols[m]] = -1;
        }
      }
      // the chunk's rows copied out (the loop's barrier has passed)
#pragma omp single
      {
        BlockCsrMatrix<T>& part = parts[static_cast<std::size_t>(c)];
        part.rows = last - first;
        part.cols = nc;
        part.ptr.assign(static_cast<std::size_t>(part.rows) + 1, 0);
        for (std::ptrdiff_t i = 0; i < part.rows; ++i)
          part.ptr[i + 1] = part.ptr[i] + static_cast<std::int64_t>(rowCols[i].size());
        part.col.reserve(static_cast<std::size_t>(part.ptr.back()));
        part.val.reserve(9 * static_cast<std::size_t>(part.ptr.back()));
        for (std::ptrdiff_t i = 0; i < part.rows; ++i) {
          part.col.insert(part.col.end(), rowCols[i].begin(), rowCols[i].end());
          part.val.insert(part.val.end(), rowVals[i].begin(), rowVals[i].end());
        }
      }
    }
  }
  std::vector<std::vector<int>>().swap(rowCols);
  std::vector<std::vector<T>>().swap(rowVals);
  BlockCsrMatrix<T> Ac;
  Ac.rows = Ac.cols = nc;
  Ac.ptr.assign(static_cast<std::size_t>(nc) + 1, 0);
  std::size_t blocks = 0;
  for (const auto& part : parts) blocks += part.col.size();
  Ac.col.reserve(blocks);
  Ac.val.reserve(9 * blocks);
  std::ptrdiff_t row = 0;
  for (auto& part : parts) {
    for (std::ptrdiff_t i = 0; i < part.rows; ++i, ++row)
      Ac.ptr[row + 1] = Ac.ptr[row] + (part.ptr[i + 1] - part.ptr[i]);
    Ac.col.insert(Ac.col.end(), part.col.begin(), part.col.end());
    Ac.val.insert(Ac.val.end(), part.val.begin(), part.val.end());
    part = BlockCsrMatrix<T>();
  }
  return Ac;
}

template <class T, class TA, class TP>
BlockCsrMatrix<T> galerkinTripleProduct(const BlockCsrMatrix<TA>& A, const BlockCsrMatrix<TP>& P,
                                        const BlockTransposeIndex& Pt, double alpha) {
  return galerkinTripleProductOfRows<T>([&A](std::ptrdiff_t k) { return blockRow(A, k); }, P, Pt,
                                        alpha);
}

template <class T, class TA, class TP>
BlockCsrMatrix<T> galerkinTripleProduct(const BlockCsrMatrix<TA>& A, const BlockCsrMatrix<TP>& P,
                                        double alpha) {
  return galerkinTripleProduct<T>(A, P, transposeIndex(P), alpha);
}

/// y = (M x)_i for block row i.
template <class T>
inline void blockRowProduct(const BlockCsrMatrix<T>& M, const T* x, std::ptrdiff_t i, T* y) {
  BlockRowSum<T> sum;
  for (std::int64_t k = M.ptr[i]; k < M.ptr[i + 1]; ++k)
    sum.add(&M.val[9 * k], x + 3 * static_cast<std::ptrdiff_t>(M.col[k]));
  sum.result(y);
}

} // namespace linear_solver
