// Block aggregation multigrid: set-up (scaling, aggregates, tentative
// prolongation, Galerkin products, smoother, coarse solve) and the cycle.
#include "linear_solver/AggregationAmg.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <numeric>
#include <sstream>
#include <stdexcept>
#include <type_traits>

#include "linear_solver/CoarseDirectSolver.h"
#include "utils/Interruption.h"
#include <Eigen/Dense>

namespace linear_solver {

std::vector<double> rigidBodyModes(const std::vector<double>& coords) {
  if (coords.size() % 3 != 0)
    throw std::runtime_error("Coordinate vector size should be divisible by ndim");
  std::size_t const n = coords.size() / 3;
  std::vector<double> B(coords.size() * 6, 0.0);
  Eigen::Vector3d c = Eigen::Vector3d::Zero();
  for (std::size_t i = 0; i < n; ++i)
    c += Eigen::Vector3d(coords[3 * i], coords[3 * i + 1], coords[3 * i + 2]);
  if (n) c /= static_cast<double>(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double x = coords[3 * i] - c[0], y = coords[3 * i + 1] - c[1],
                 z = coords[3 * i + 2] - c[2];
    double* r0 = &B[(3 * i) * 6];
    double* r1 = &B[(3 * i + 1) * 6];
    double* r2 = &B[(3 * i + 2) * 6];
    r0[0] = 1.0;
    r1[1] = 1.0;
    r2[2] = 1.0;
    // rotations about x, y and z
    r1[3] = -z, r2[3] = y;
    r0[4] = z, r2[4] = -x;
    r0[5] = -y, r1[5] = x;
  }
  // Gram-Schmidt over the columns (translations first).
  std::size_t const m = coords.size();
  for (int k = 0; k < 6; ++k) {
    for (int j = 0; j < k; ++j) {
      double d = 0.0;
      for (std::size_t i = 0; i < m; ++i) d += B[i * 6 + k] * B[i * 6 + j];
      for (std::size_t i = 0; i < m; ++i) B[i * 6 + k] -= d * B[i * 6 + j];
    }
    double nn = 0.0;
    for (std::size_t i = 0; i < m; ++i) nn += B[i * 6 + k] * B[i * 6 + k];
    nn = std::sqrt(nn);
    if (nn > 0.0)
      for (std::size_t i = 0; i < m; ++i) B[i * 6 + k] /= nn;
  }
  return B;
}

namespace {

// Symmetric Jacobi scaling: s_i = 1 / sqrt(a_ii) (1 where the diagonal is not
// positive), so that the hierarchy is built on S A S, whose diagonal is one.
// Penalty rows of restraints and the rows of nodes that only touch a sliver of
// a cut cell then differ from the others in their couplings, not in their
// scale, which is what the strength test and the single-precision levels need.
std::vector<double> jacobiScaling(const RowMajorMatrix& a) {
  std::vector<double> s(static_cast<std::size_t>(a.rows()), 1.0);
#pragma omp parallel for schedule(static) if (a.rows() > parallelRows)
  for (std::ptrdiff_t i = 0; i < a.rows(); ++i) {
    const double d = a.coeff(i, i);
    if (d > 0.0 && std::isfinite(d)) s[i] = 1.0 / std::sqrt(d);
  }
  return s;
}

// The caller's scalar matrix, scaled to S A S, as 3x3 blocks in precision T;
// blocks that are entirely zero are left out. The distinct block columns of
// a block row are found with a mark per block column (a thread's own), so
// that only they, a ninth of the row's entries, are sorted.
template <class T>
BlockCsrMatrix<T> toBlocks(const RowMajorMatrix& a, const std::vector<double>& s) {
  BlockCsrMatrix<T> m;
  m.rows = a.rows() / 3;
  m.cols = a.cols() / 3;
  const int* outer = a.outerIndexPtr();
  const int* nnz = a.innerNonZeroPtr();
  const int* inner = a.innerIndexPtr();
  const double* v = a.valuePtr();
  auto rowEnd = [&](std::ptrdiff_t r) { return nnz ? outer[r] + nnz[r] : outer[r + 1]; };
  // the sorted non-zero block columns of block row I, each marked with its
  // place in `cols`
  auto blockColumns = [&](std::ptrdiff_t I, std::vector<int>& cols, std::vector<int>& mark) {
    cols.clear();
    for (int d = 0; d < 3; ++d)
      for (int k = outer[3 * I + d]; k < rowEnd(3 * I + d); ++k) {
        const int J = inner[k] / 3;
        if (v[k] != 0.0 && mark[J] < 0) mark[J] = 0, cols.push_back(J);
      }
    std::sort(cols.begin(), cols.end());
    for (std::size_t q = 0; q < cols.size(); ++q) mark[cols[q]] = static_cast<int>(q);
  };
  std::vector<std::int64_t> count(static_cast<std::size_t>(m.rows) + 1, 0);
  // Pass 1: how many block columns each block row has.
#pragma omp parallel if (3 * m.rows > parallelRows)
  {
    std::vector<int> cols, mark(static_cast<std::size_t>(m.cols), -1);
#pragma omp for schedule(static)
    for (std::ptrdiff_t I = 0; I < m.rows; ++I) {
      blockColumns(I, cols, mark);
      count[I + 1] = static_cast<std::int64_t>(cols.size());
      for (int J : cols) mark[J] = -1;
    }
  }
  m.ptr.assign(count.size(), 0);
  for (std::ptrdiff_t I = 0; I < m.rows; ++I) m.ptr[I + 1] = m.ptr[I] + count[I + 1];
  std::vector<std::int64_t>().swap(count);
  m.col.resize(static_cast<std::size_t>(m.ptr.back()));
  m.val.assign(9 * static_cast<std::size_t>(m.ptr.back()), T(0));
#pragma omp parallel if (3 * m.rows > parallelRows)
  {
    std::vector<int> cols, mark(static_cast<std::size_t>(m.cols), -1);
#pragma omp for schedule(static)
    for (std::ptrdiff_t I = 0; I < m.rows; ++I) {
      blockColumns(I, cols, mark);
      std::int64_t const base = m.ptr[I];
      std::copy(cols.begin(), cols.end(), m.col.begin() + base);
      for (int d = 0; d < 3; ++d)
        for (int k = outer[3 * I + d]; k < rowEnd(3 * I + d); ++k) {
          if (v[k] == 0.0) continue;
          std::int64_t const p = base + mark[inner[k] / 3];
          m.val[9 * p + 3 * d + inner[k] % 3] = static_cast<T>(s[3 * I + d] * v[k] * s[inner[k]]);
        }
      for (int J : cols) mark[J] = -1;
    }
  }
  return m;
}

template <class T>
double frobeniusSquared(T const* b) {
  double s = 0.0;
  for (int q = 0; q < 9; ++q) s += double(b[q]) * double(b[q]);
  return s;
}

// What the set-up and the cycle read of a level's matrix, the same for a
// block matrix of the hierarchy and for the caller's symmetric one on the
// finest level: its block rows, its blocks (both triangles), a row in column
// order (by a reader, which a thread copies: the symmetric matrix's rows are
// made in the reader's scratch), a row's product and its diagonal block.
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

} // namespace

template <class T>
template <class F>
decltype(auto) AggregationAmg<T>::onMatrix(const Level& L, F&& f) const {
  if (m_top && &L == &m_levels.front()) return f(*m_top);
  return f(L.A);
}

template <class T>
std::ptrdiff_t AggregationAmg<T>::blockRows(const Level& L) const {
  return onMatrix(L, [](const auto& A) { return rowsOf(A); });
}

// Step 1, aggregation: the plain (greedy, three-pass) aggregation of the
// graph of strong couplings of Vanek, Mandel and Brezina, "Algebraic
// multigrid by smoothed aggregation for second and fourth order elliptic
// problems", Computing 56 (1996) 179-196, section 3. A coupling of block rows
// i and j is strong when ||A_ij||^2 > eps^2 ||A_ii|| ||A_jj|| (Frobenius
// norms). With eps = 0 every coupling counts, and the 125-node stencil of a
// quadratic basis makes aggregates of up to 125 nodes (375 unknowns for six
// coarse ones); the threshold keeps the near couplings. Rows without a strong
// coupling (penalty-dominated rows, nodes of slivers of cut cells) join no
// aggregate: the smoother alone treats them. Returns the number of aggregates.
template <class T>
template <class M>
int AggregationAmg<T>::aggregate(const M& A, double eps, std::vector<int>& agg) {
  std::ptrdiff_t const n = rowsOf(A);
  constexpr int undefined = -2, removed = -1;
  const std::vector<double> dn = diagonalNorms(A);
  // the strong couplings of every row in column order, with their weights:
  // counted, then listed
  std::vector<std::int64_t> sptr(static_cast<std::size_t>(n) + 1, 0);
  std::vector<int> scol;
  std::vector<double> sw;
  for (int pass = 0; pass < 2; ++pass) {
#pragma omp parallel if (n > parallelRows)
    {
      auto rowOf = rowReader(A);
#pragma omp for schedule(static)
      for (std::ptrdiff_t i = 0; i < n; ++i) {
        const auto row = rowOf(i);
        std::int64_t at = pass == 0 ? 0 : sptr[i];
        for (std::int64_t k = 0; k < row.size; ++k) {
          const int j = row.col[k];
          if (j == i) continue;
          const double w = frobeniusSquared(&row.val[9 * k]);
          if (!(w > 0.0 && w > eps * eps * dn[i] * dn[j])) continue;
          if (pass == 1) scol[std::size_t(at)] = j, sw[std::size_t(at)] = w;
          ++at;
        }
        if (pass == 0) sptr[i + 1] = at;
      }
    }
    if (pass == 0) {
      std::partial_sum(sptr.begin(), sptr.end(), sptr.begin());
      scol.resize(static_cast<std::size_t>(sptr.back()));
      sw.resize(scol.size());
    }
  }
  agg.assign(static_cast<std::size_t>(n), undefined);
  for (std::ptrdiff_t i = 0; i < n; ++i)
    if (sptr[i + 1] == sptr[i]) agg[i] = removed;
  int count = 0;
  // Pass 1: a row whose strong neighbours are all free roots an aggregate of
  // itself and them.
  for (std::ptrdiff_t i = 0; i < n; ++i) {
    if (agg[i] != undefined) continue;
    bool free = true;
    for (std::int64_t k = sptr[i]; k < sptr[i + 1] && free; ++k)
      if (agg[scol[k]] >= 0) free = false;
    if (!free) continue;
    const int id = count++;
    agg[i] = id;
    for (std::int64_t k = sptr[i]; k < sptr[i + 1]; ++k)
      if (agg[scol[k]] == undefined) agg[scol[k]] = id;
  }
  // Pass 2: leftovers join the aggregate they are most strongly coupled to
  // (as the first pass left it, so that aggregates do not creep); pass 3:
  // what is still left forms aggregates of its own.
  const std::vector<int> first = agg;
  for (std::ptrdiff_t i = 0; i < n; ++i) {
    if (first[i] != undefined) continue;
    double best = -1.0;
    int id = -1;
    for (std::int64_t k = sptr[i]; k < sptr[i + 1]; ++k)
      if (first[scol[k]] >= 0 && sw[k] > best) best = sw[k], id = first[scol[k]];
    agg[i] = id >= 0 ? id : count++;
  }
  return count;
}

// Members of each aggregate and its coarse block rows. The six rigid-body
// modes need two coarse block rows (six unknowns) per aggregate; a single
// node has only its three unknowns, so its aggregate keeps one block row
// (the modes restricted to one node span no more than its translations).
template <class T>
void AggregationAmg<T>::groupMembers(Aggregates& L, int naggs) {
  std::ptrdiff_t const n = static_cast<std::ptrdiff_t>(L.agg.size());
  L.memberPtr.assign(static_cast<std::size_t>(naggs) + 1, 0);
  for (int g : L.agg)
    if (g >= 0) ++L.memberPtr[g + 1];
  std::partial_sum(L.memberPtr.begin(), L.memberPtr.end(), L.memberPtr.begin());
  L.members.resize(static_cast<std::size_t>(L.memberPtr.back()));
  std::vector<std::int64_t> fill(L.memberPtr.begin(), L.memberPtr.end() - 1);
  for (std::ptrdiff_t i = 0; i < n; ++i)
    if (L.agg[i] >= 0) L.members[fill[L.agg[i]]++] = static_cast<int>(i);
  L.coarseStart.assign(static_cast<std::size_t>(naggs) + 1, 0);
  for (int g = 0; g < naggs; ++g) {
    const bool oneNode = L.memberPtr[g + 1] - L.memberPtr[g] < 2;
    L.coarseStart[g + 1] = L.coarseStart[g] + (oneNode ? 1 : 2);
  }
}

// Step 2, tentative prolongation (Vanek, Mandel and Brezina 1996, section 3):
// per aggregate the near-null space restricted to its rows, B_a = Q_a R_a;
// Q_a are the aggregate's columns of the prolongation (orthonormal), R_a its
// rows of the coarse near-null space Bc. Returned as a block matrix of fine by
// coarse block rows.
template <class T>
BlockCsrMatrix<double>
AggregationAmg<T>::tentativeProlongation(const Aggregates& ag, std::ptrdiff_t n,
                                         const std::vector<double>& B, std::vector<double>& Bc) {
  const int naggs = static_cast<int>(ag.coarseStart.size()) - 1;
  std::ptrdiff_t const nc = ag.coarseStart.back();
  BlockCsrMatrix<double> P;
  P.rows = n;
  P.cols = nc;
  P.ptr.assign(static_cast<std::size_t>(n) + 1, 0);
  for (std::ptrdiff_t i = 0; i < n; ++i) {
    const int g = ag.agg[i];
    P.ptr[i + 1] = P.ptr[i] + (g >= 0 ? ag.coarseStart[g + 1] - ag.coarseStart[g] : 0);
  }
  P.col.resize(static_cast<std::size_t>(P.ptr.back()));
  P.val.assign(9 * P.col.size(), 0.0);
  Bc.assign(static_cast<std::size_t>(nc) * 3 * 6, 0.0);
  // the work is that of the fine rows: parallel by their count
#pragma omp parallel for schedule(dynamic, 64) if (n > ::linear_solver::parallelRows)
  for (int g = 0; g < naggs; ++g) {
    const int m = static_cast<int>(ag.memberPtr[g + 1] - ag.memberPtr[g]);
    const int rowsA = 3 * m;
    const int blocks = ag.coarseStart[g + 1] - ag.coarseStart[g];
    const int k = 3 * blocks;
    Eigen::MatrixXd Ba(rowsA, 6);
    for (int q = 0; q < m; ++q) {
      const int i = ag.members[ag.memberPtr[g] + q];
      for (int d = 0; d < 3; ++d)
        for (int c = 0; c < 6; ++c)
          Ba(3 * q + d, c) = B[(3 * static_cast<std::size_t>(i) + d) * 6 + c];
    }
    Eigen::HouseholderQR<Eigen::MatrixXd> qr(Ba);
    Eigen::MatrixXd const Qa = qr.householderQ() * Eigen::MatrixXd::Identity(rowsA, k);
    Eigen::MatrixXd const R = qr.matrixQR().topRows(k).template triangularView<Eigen::Upper>();
    for (int q = 0; q < m; ++q) {
      const int i = ag.members[ag.memberPtr[g] + q];
      for (int p = 0; p < blocks; ++p) {
        std::int64_t const pos = P.ptr[i] + p;
        P.col[pos] = ag.coarseStart[g] + p;
        for (int d = 0; d < 3; ++d)
          for (int e = 0; e < 3; ++e) P.val[9 * pos + 3 * d + e] = Qa(3 * q + d, 3 * p + e);
      }
    }
    std::size_t const base = static_cast<std::size_t>(ag.coarseStart[g]) * 3 * 6;
    for (int r = 0; r < k; ++r)
      for (int c = 0; c < 6; ++c) Bc[base + r * 6 + c] = R(r, c);
  }
  return P;
}

// Step 3, smoothed prolongation P = (I - omega D^-1 A) P_tent with omega =
// 4 / (3 lambda_max(D^-1 A)), D the 3x3 block diagonal (Vanek, Mandel and
// Brezina 1996, section 4): one damped Jacobi step smooths the piecewise rigid
// coarse functions, which large aggregates (the 125-node stencil of a
// quadratic basis) need.
template <class T>
template <class M>
BlockCsrMatrix<T> AggregationAmg<T>::smoothedProlongation(const M& A, const Level& L,
                                                          const BlockCsrMatrix<double>& P0) {
  const double omega = 4.0 / (3.0 * L.lambdaMax);
  // Row i of I - omega D^-1 A, with every diagonal block present, made in
  // the thread's scratch as the product reads it: the matrix is never held
  // whole (on a fine level it is as large as A in double).
  auto smootherRow = [&L, omega, rowOf = rowReader(A), col = std::vector<int>(),
                      val = std::vector<double>()](std::ptrdiff_t i) mutable {
    const auto row = rowOf(i);
    bool diagonal = false;
    for (std::int64_t k = 0; k < row.size; ++k) diagonal |= row.col[k] == i;
    std::int64_t const size = row.size + (diagonal ? 0 : 1);
    col.resize(static_cast<std::size_t>(size));
    val.assign(9 * static_cast<std::size_t>(size), 0.0);
    std::int64_t pos = 0;
    T const* dinv = &L.invDiag[9 * i];
    bool placed = false;
    auto identity = [&](std::int64_t at) {
      col[at] = static_cast<int>(i);
      for (int d = 0; d < 3; ++d) val[9 * at + 4 * d] += 1.0;
      placed = true;
    };
    for (std::int64_t k = 0; k < row.size; ++k) {
      if (!placed && row.col[k] > i) identity(pos++);
      col[pos] = row.col[k];
      const auto* a = &row.val[9 * k];
      for (int r = 0; r < 3; ++r)
        for (int e = 0; e < 3; ++e)
          val[9 * pos + 3 * r + e] -= omega * (double(dinv[3 * r]) * double(a[e]) +
                                               double(dinv[3 * r + 1]) * double(a[3 + e]) +
                                               double(dinv[3 * r + 2]) * double(a[6 + e]));
      if (row.col[k] == i) identity(pos);
      ++pos;
    }
    if (!placed) identity(pos);
    return BlockRow<double>{col.data(), val.data(), size};
  };
  // summed in double, kept in T
  return blockProductOfRows<T>(
      rowsOf(A), P0.cols, smootherRow, [&P0](std::ptrdiff_t k) { return blockRow(P0, k); },
      rowsOf(A) > ::linear_solver::parallelRows / 8);
}

// Step 4, Galerkin product A_c = P^T A P / alpha. With the smoothed
// prolongation alpha = 1. With the tentative one (unsmoothed aggregation) alpha
// is the over-interpolation factor that makes up for it: the piecewise rigid
// coarse functions are too stiff, so the coarse correction of smooth error
// falls short by about that factor (Stueben, "A review of algebraic
// multigrid", J. Comput. Appl. Math. 128 (2001) 281-309, section 7; Notay and
// Vassilevski, Numer. Linear Algebra Appl. 15 (2008) 473-487, who use 1.5 to 2
// with a W-cycle). Dividing A_c by alpha scales the correction by alpha.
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

namespace {

// y = D^-1 x, D^-1 given as one 3x3 block per row.
template <class T>
inline void blockDiagonalProduct(const T* invDiag, const T* x, std::ptrdiff_t i, T* y) {
  T const* d = invDiag + 9 * i;
  T const* xi = x + 3 * i;
  for (int c = 0; c < 3; ++c) y[c] = d[3 * c] * xi[0] + d[3 * c + 1] * xi[1] + d[3 * c + 2] * xi[2];
}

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

} // namespace

// Step 5, smoother: Chebyshev polynomial smoothing preconditioned by the
// inverted 3x3 diagonal blocks (Adams, Brezina, Hu and Tuminaro, "Parallel
// multigrid smoothing: polynomial versus Gauss-Seidel", J. Comput. Phys. 188
// (2003) 593-610). It damps the eigenvalues of D^-1 A in [lmax / ratio, lmax]
// and needs only matrix-vector products: a handful of synchronisations per
// sweep where a multi-colour Gauss-Seidel sweep needs one per colour (over a
// hundred on the 125-node stencil of quadratic bases), and the result does
// not depend on the thread count. lmax comes from a few Lanczos steps (see
// largestEigenvalue), with a 10 % margin; rows whose diagonal block is
// singular are left alone.
template <class T>
template <class M>
void AggregationAmg<T>::setupSmoother(const M& A, Level& L, const AggregationParams& prm) {
  std::size_t const n = static_cast<std::size_t>(rowsOf(A));
  L.invDiag.assign(9 * n, T(0));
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
    for (int q = 0; q < 9; ++q) L.invDiag[9 * i + q] = static_cast<T>(inv(q / 3, q % 3));
  }
  L.r.assign(3 * n, T(0));
  L.d.assign(3 * n, T(0));
  L.lambdaMax = largestEigenvalue(A, L.invDiag, prm.eigenvalueSteps);
}

// Step 6, coarse solve: the coarsest level as a scalar double matrix,
// factorised once (sparse LDL^T).
template <class T>
void AggregationAmg<T>::setupCoarseSolve() {
  const Level& L = m_levels.back();
  std::vector<Eigen::Triplet<double>> trip;
  const std::ptrdiff_t n = blockRows(L);
  onMatrix(L, [&](const auto& A) {
    trip.reserve(9 * blocksOf(A));
    auto rowOf = rowReader(A);
    for (std::ptrdiff_t i = 0; i < n; ++i) {
      const auto row = rowOf(i);
      for (std::int64_t k = 0; k < row.size; ++k)
        for (int q = 0; q < 9; ++q)
          if (row.val[9 * k + q] != 0)
            trip.emplace_back(static_cast<int>(3 * i + q / 3), 3 * row.col[k] + q % 3,
                              double(row.val[9 * k + q]));
    }
  });
  Eigen::SparseMatrix<double> S(3 * n, 3 * n);
  S.setFromTriplets(trip.begin(), trip.end());
  m_coarse = std::make_unique<CoarseDirectSolver>(S);
}

// The first coarse level of a quadratic basis: the linear basis on the same
// cells, reached by its own interpolation (geometric coarsening in the
// polynomial order). Aggregating the quadratic node graph directly lumps
// the 125-node stencil into aggregates of up to 125 nodes, a coarsening far
// too fast for the smoother to bridge; the linear level has an eighth of the
// nodes and the 27-node stencil aggregation is made for. In the scaled
// unknowns the prolongation is S^-1 P, so the coarse operator is the
// unscaled P^T A P, and the rigid-body modes, linear in the coordinates, are
// interpolated exactly: their coarse form is their values at the corners.
template <class T>
BlockCsrMatrix<T> AggregationAmg<T>::interpolationLevel(const NodeInterpolation& orderOne,
                                                        const std::vector<double>& nullspace,
                                                        std::vector<double>& Bc) const {
  std::ptrdiff_t const n = orderOne.fineNodes();
  BlockCsrMatrix<T> P;
  P.rows = n;
  P.cols = orderOne.coarseNodes();
  P.ptr = orderOne.ptr;
  P.col = orderOne.col;
  P.val.assign(9 * P.col.size(), T(0));
#pragma omp parallel for schedule(static) if (n > ::linear_solver::parallelRows)
  for (std::ptrdiff_t i = 0; i < n; ++i)
    for (std::int64_t k = P.ptr[i]; k < P.ptr[i + 1]; ++k)
      for (int d = 0; d < 3; ++d)
        P.val[9 * k + 4 * d] =
            static_cast<T>(orderOne.weight[std::size_t(k)] /
                           (m_scale.empty() ? 1.0 : m_scale[3 * std::size_t(i) + d]));
  Bc.assign(static_cast<std::size_t>(P.cols) * 3 * 6, 0.0);
  for (std::ptrdiff_t c = 0; c < P.cols; ++c)
    for (int r = 0; r < 18; ++r)
      Bc[18 * std::size_t(c) + r] = nullspace[18 * std::size_t(orderOne.fineNode[c]) + r];
  return P;
}

namespace {

// Entries of a packed lower triangle of order m.
std::int64_t packedSize(std::int64_t m) { return m * (m + 1) / 2; }

// v = (L L^T)^-1 v for L packed by rows with its diagonal inverted: forward
// by rows, backward by the same rows (column by column of L^T).
template <class T>
void choleskySolve(const T* L, std::int64_t m, T* v) {
  const T* row = L;
  for (std::int64_t i = 0; i < m; ++i) {
    T sum = v[i];
    for (std::int64_t j = 0; j < i; ++j) sum -= row[j] * v[j];
    v[i] = sum * row[i];
    row += i + 1;
  }
  for (std::int64_t i = m - 1; i >= 0; --i) {
    row -= i + 1;
    const T vi = v[i] * row[i];
    v[i] = vi;
    for (std::int64_t j = 0; j < i; ++j) v[j] -= row[j] * vi;
  }
}

} // namespace

// The block smoother's set-up: the groups of sets coloured on the graph in
// which two sets are joined when a node of one is coupled to a node of the
// other, then each set's diagonal block of the scaled finest matrix
// factorised. A set whose block is not positive definite is left to the
// point smoother.
template <class T>
void AggregationAmg<T>::setupBlockSmoother(const NodeBlocks& blocks) {
  const Level& L = m_levels.front();
  BlockSmoother& s = m_blocks;
  s.sets = blocks;
  const std::ptrdiff_t nsets = static_cast<std::ptrdiff_t>(blocks.count());
  const std::ptrdiff_t n = blockRows(L);
  for (int node : blocks.nodes)
    if (node < 0 || node >= n)
      throw std::invalid_argument("A smoothed block holds no node of the matrix");
  // sets of each node
  std::vector<std::int64_t> setPtr(static_cast<std::size_t>(n) + 1, 0);
  for (int node : blocks.nodes) ++setPtr[std::size_t(node) + 1];
  for (std::ptrdiff_t i = 0; i < n; ++i) setPtr[i + 1] += setPtr[i];
  std::vector<int> setsOf(static_cast<std::size_t>(setPtr.back()));
  {
    std::vector<std::int64_t> pos(setPtr.begin(), setPtr.end() - 1);
    for (std::ptrdiff_t b = 0; b < nsets; ++b)
      for (std::int64_t k = blocks.ptr[b]; k < blocks.ptr[b + 1]; ++k)
        setsOf[std::size_t(pos[std::size_t(blocks.nodes[k])]++)] = static_cast<int>(b);
  }
  // the graph of coupled sets, counted then filled, set by set in parallel
  std::vector<std::int64_t> gptr(static_cast<std::size_t>(nsets) + 1, 0);
  std::vector<int> gcol;
  auto coupledSets = [&](auto& rowOf, std::ptrdiff_t b, std::vector<int>& mark, auto&& take) {
    for (std::int64_t k = blocks.ptr[b]; k < blocks.ptr[b + 1]; ++k) {
      const int i = blocks.nodes[k];
      const auto row = rowOf(i);
      for (std::int64_t e = 0; e < row.size; ++e) {
        const int j = row.col[e];
        for (std::int64_t q = setPtr[j]; q < setPtr[j + 1]; ++q) {
          const int c = setsOf[std::size_t(q)];
          if (mark[std::size_t(c)] == b) continue;
          mark[std::size_t(c)] = static_cast<int>(b);
          take(c);
        }
      }
    }
  };
  for (int pass = 0; pass < 2; ++pass) {
    onMatrix(L, [&](const auto& A) {
#pragma omp parallel if (nsets > 64)
      {
        auto rowOf = rowReader(A);
        std::vector<int> mark(static_cast<std::size_t>(nsets), -1);
#pragma omp for schedule(dynamic, 64)
        for (std::ptrdiff_t b = 0; b < nsets; ++b) {
          if (pass == 0) {
            std::int64_t count = 0;
            coupledSets(rowOf, b, mark, [&](int) { ++count; });
            gptr[b + 1] = count;
          } else {
            std::int64_t at = gptr[b];
            coupledSets(rowOf, b, mark, [&](int c) { gcol[std::size_t(at++)] = c; });
          }
        }
      }
    });
    if (pass == 0) {
      for (std::ptrdiff_t b = 0; b < nsets; ++b) gptr[b + 1] += gptr[b];
      gcol.resize(static_cast<std::size_t>(gptr.back()));
    }
  }
  s.colouring = colourRows(nsets, gptr.data(), gcol.data(), blocks.groupPtr);
  // factors
  s.factorStart.assign(static_cast<std::size_t>(nsets) + 1, 0);
  for (std::ptrdiff_t b = 0; b < nsets; ++b) {
    const std::int64_t m = 3 * (blocks.ptr[b + 1] - blocks.ptr[b]);
    s.factorStart[b + 1] = s.factorStart[b] + packedSize(m);
  }
  s.factors.assign(static_cast<std::size_t>(s.factorStart.back()), T(0));
  s.work.assign(3 * blocks.nodes.size(), T(0));
  std::vector<unsigned char>& solvable = s.factored;
  solvable.assign(static_cast<std::size_t>(nsets), 0);
  onMatrix(L, [&](const auto& A) {
#pragma omp parallel
    {
      auto rowOf = rowReader(A);
      std::vector<int> local(static_cast<std::size_t>(n), -1);
      Eigen::MatrixXd block;
      Eigen::LLT<Eigen::MatrixXd> llt; // its storage reused from cell to cell
#pragma omp for schedule(dynamic, 8)
      for (std::ptrdiff_t b = 0; b < nsets; ++b) {
        const std::int64_t first = blocks.ptr[b], count = blocks.ptr[b + 1] - first;
        for (std::int64_t k = 0; k < count; ++k)
          local[std::size_t(blocks.nodes[first + k])] = int(k);
        block.setZero(3 * count, 3 * count);
        for (std::int64_t k = 0; k < count; ++k) {
          const int i = blocks.nodes[first + k];
          const auto row = rowOf(i);
          for (std::int64_t e = 0; e < row.size; ++e) {
            const int c = local[std::size_t(row.col[e])];
            if (c < 0) continue;
            for (int q = 0; q < 9; ++q)
              block(3 * k + q / 3, 3 * c + q % 3) = double(row.val[9 * e + q]);
          }
        }
        for (std::int64_t k = 0; k < count; ++k) local[std::size_t(blocks.nodes[first + k])] = -1;
        llt.compute(block);
        if (llt.info() != Eigen::Success) continue;
        const Eigen::MatrixXd& factor = llt.matrixLLT();
        if (!factor.allFinite()) continue;
        // rows of the lower triangle, the reciprocal of the diagonal in place of it
        T* packed = &s.factors[std::size_t(s.factorStart[b])];
        for (Eigen::Index i = 0; i < factor.rows(); ++i) {
          for (Eigen::Index j = 0; j < i; ++j) *packed++ = static_cast<T>(factor(i, j));
          *packed++ = static_cast<T>(1.0 / factor(i, i));
        }
        solvable[std::size_t(b)] = 1;
      }
    }
  });
  s.solvable = std::size_t(std::count(solvable.begin(), solvable.end(), 1));
  std::vector<unsigned char> covered(static_cast<std::size_t>(n), 0);
  for (std::ptrdiff_t b = 0; b < nsets; ++b)
    if (solvable[std::size_t(b)])
      for (std::int64_t k = blocks.ptr[b]; k < blocks.ptr[b + 1]; ++k)
        covered[std::size_t(blocks.nodes[k])] = 1;
  s.coversAll = std::all_of(covered.begin(), covered.end(), [](unsigned char c) { return c != 0; });
}

// One multiplicative sweep of the block smoother over its colours (forward
// before the coarse correction, backward after it, so that the cycle stays
// symmetric): each set gets the exact solve of its block for the residual of
// its rows, the sets of a group in turn (in reverse going backward). Groups
// of one colour are not coupled, so the sweep is the same in any order
// within a colour and on any thread count.
template <class T>
void AggregationAmg<T>::blockSweep(const Level& L, bool backward) const {
  onMatrix(L, [&](const auto& A) { blockSweepOn(A, L, backward); });
}

template <class T>
template <class M>
void AggregationAmg<T>::blockSweepOn(const M& A, const Level& L, bool backward) const {
  const BlockSmoother& s = m_blocks;
  const std::size_t colours = s.colouring.colours();
  T* x = L.x.data();
  for (std::size_t cc = 0; cc < colours; ++cc) {
    const std::size_t c = backward ? colours - 1 - cc : cc;
    const std::int64_t begin = s.colouring.colourPtr[c], end = s.colouring.colourPtr[c + 1];
#pragma omp parallel for schedule(dynamic, 1) if (end - begin > 1)
    for (std::int64_t g = begin; g < end; ++g) {
      const auto [firstSet, lastSet] = s.colouring.rowsOf(s.colouring.groups[std::size_t(g)]);
      for (int t = firstSet; t < lastSet; ++t) {
        const int b = backward ? firstSet + lastSet - 1 - t : t;
        if (!s.factored[std::size_t(b)]) continue;
        const std::int64_t first = s.sets.ptr[b], count = s.sets.ptr[b + 1] - first;
        T* r = &s.work[std::size_t(3 * first)];
        for (std::int64_t k = 0; k < count; ++k) {
          const int i = s.sets.nodes[first + k];
          T y[3];
          rowProductOf(A, x, i, y);
          for (int d = 0; d < 3; ++d) r[3 * k + d] = L.f[3 * std::size_t(i) + d] - y[d];
        }
        choleskySolve(&s.factors[std::size_t(s.factorStart[b])], 3 * count, r);
        for (std::int64_t k = 0; k < count; ++k) {
          const int i = s.sets.nodes[first + k];
          for (int d = 0; d < 3; ++d) x[3 * std::size_t(i) + d] += r[3 * k + d];
        }
      }
    }
  }
}

// The restriction of a level once its coarse operator is made: R = P^T
// stored, or P^T left to the transpose index the Galerkin product used.
template <class T>
void AggregationAmg<T>::keepRestriction(Level& L, const AggregationParams& prm) {
  if (!prm.storedRestriction) return;
  L.R = blockTranspose(L.P, L.Pt);
  L.Pt = BlockTransposeIndex();
}

template <class T>
AggregationAmg<T>::AggregationAmg(const RowMajorMatrix& a, std::vector<double> nullspace,
                                  int nullCols, const AggregationParams& prm,
                                  const NodeInterpolation* orderOne, const NodeBlocks* blocks)
    : m_prm(prm) {
  if (nullCols != 6)
    throw std::invalid_argument("The block multigrid needs six near-null-space vectors");
  m_scale = jacobiScaling(a);
  m_levels.emplace_back();
  m_levels.back().A = toBlocks<T>(a, m_scale);
  build(a.rows(), std::move(nullspace), orderOne, blocks);
}

// The caller's matrix unscaled: with D the block diagonal and S the Jacobi
// scaling, the block smoothers of S A S and of A are the same iteration in
// other unknowns (D^-1 A and (S D S)^-1 S A S are similar), and the
// aggregates, the tentative prolongation (Q R of B and of S^-1 B span the same
// space on each aggregate) and hence the coarse spaces are those of S A S;
// only the strength test would differ, and with the default threshold of zero
// it does not. Single precision loses nothing by the scale: its exponent
// covers it.
template <class T>
AggregationAmg<T>::AggregationAmg(const SymmetricBlockMatrix& a, std::vector<double> nullspace,
                                  int nullCols, const AggregationParams& prm,
                                  const NodeInterpolation* orderOne, const NodeBlocks* blocks)
    : m_prm(prm), m_top(&a) {
  if (nullCols != 6)
    throw std::invalid_argument("The block multigrid needs six near-null-space vectors");
  m_levels.emplace_back();
  m_product.assign(static_cast<std::size_t>(a.rows()), 0.0);
  build(a.rows(), std::move(nullspace), orderOne, blocks);
}

template <class T>
void AggregationAmg<T>::build(std::ptrdiff_t rows, std::vector<double> nullspace,
                              const NodeInterpolation* orderOne, const NodeBlocks* blocks) {
  const AggregationParams& prm = m_prm;
  // Each step of the set-up takes a while on a fine level: a stop asked
  // meanwhile is seen between them.
  Zantic::interruptionPoint();
  auto galerkin = [this](const Level& L, double alpha) {
    return onMatrix(L, [&](const auto& A) {
      return galerkinTripleProductOfRows<T>(rowReader(A), L.P, L.Pt, alpha);
    });
  };
  std::vector<double> B; // (3 n_l) x 6
  if (orderOne && 3 * orderOne->fineNodes() == rows &&
      static_cast<std::size_t>(blockRows(m_levels.back())) > prm.coarseEnough) {
    // the finest level's point smoother is set up at the end, once the
    // block smoother shows whether it is needed
    Level& L = m_levels.back();
    L.P = interpolationLevel(*orderOne, nullspace, B);
    std::vector<double>().swap(nullspace);
    L.Pt = transposeIndex(L.P);
    Zantic::interruptionPoint();
    Level C;
    C.A = galerkin(L, 1.0);
    keepRestriction(L, prm);
    m_levels.push_back(std::move(C));
  } else {
    // the near-null space of S A S is S^-1 B
    B.swap(nullspace);
    for (std::size_t r = 0; r < m_scale.size(); ++r)
      for (int c = 0; c < 6; ++c) B[6 * r + c] /= m_scale[r];
  }
  double eps = prm.strongCoupling;
  while (static_cast<std::size_t>(blockRows(m_levels.back())) > prm.coarseEnough) {
    Zantic::interruptionPoint();
    Level& L = m_levels.back();
    std::ptrdiff_t const n = blockRows(L);
    Aggregates ag;
    const int naggs = onMatrix(L, [&](const auto& A) { return aggregate(A, eps, ag.agg); });
    if (naggs == 0) break;
    Zantic::interruptionPoint();
    groupMembers(ag, naggs);
    if (ag.coarseStart.back() >= n) break;
    onMatrix(L, [&](const auto& A) { setupSmoother(A, L, prm); });
    Zantic::interruptionPoint();
    std::vector<double> Bc;
    BlockCsrMatrix<double> P0 = tentativeProlongation(ag, n, B, Bc);
    // the coarse near-null space replaces the fine one at once
    B.swap(Bc);
    std::vector<double>().swap(Bc);
    ag = Aggregates();
    Zantic::interruptionPoint();
    if (prm.smoothProlongation)
      L.P = onMatrix(L, [&](const auto& A) { return smoothedProlongation(A, L, P0); });
    else
      L.P = converted<T>(P0);
    P0 = BlockCsrMatrix<double>();
    L.Pt = transposeIndex(L.P);
    Zantic::interruptionPoint();
    Level C;
    C.A = galerkin(L, prm.smoothProlongation ? 1.0 : prm.overInterpolation);
    keepRestriction(L, prm);
    m_levels.push_back(std::move(C));
    // coarse levels couple more loosely: halve the threshold, as AMGCL does
    eps *= 0.5;
  }
  for (Level& L : m_levels) {
    L.f.assign(3 * static_cast<std::size_t>(blockRows(L)), T(0));
    L.x.assign(3 * static_cast<std::size_t>(blockRows(L)), T(0));
  }
  setupCoarseSolve();
  if (blocks && blocks->count() > 0 && m_levels.size() > 1) {
    Zantic::interruptionPoint();
    setupBlockSmoother(*blocks);
  }
  Level& L = m_levels.front();
  if (m_levels.size() > 1 && L.invDiag.empty()) {
    if (m_blocks.solvable > 0 && m_blocks.coversAll)
      L.r.assign(3 * static_cast<std::size_t>(blockRows(L)), T(0)); // the restriction's residual
    else
      onMatrix(L, [&](const auto& A) { setupSmoother(A, L, prm); });
  }
}

template <class T>
AggregationAmg<T>::~AggregationAmg() = default;

// One Chebyshev sweep of the given degree on L.A x = L.f (Saad, "Iterative
// methods for sparse linear systems", 2nd ed., algorithm 12.1, with D^-1 as
// preconditioner). The same polynomial before and after the coarse correction
// keeps the cycle symmetric, as CG needs.
template <class T>
void AggregationAmg<T>::smooth(const Level& L) const {
  onMatrix(L, [&](const auto& A) { smoothOn(A, L); });
}

template <class T>
template <class M>
void AggregationAmg<T>::smoothOn(const M& A, const Level& L) const {
  const double hi = 1.1 * L.lambdaMax, lo = hi / m_prm.chebyshevRatio;
  const double theta = 0.5 * (hi + lo), delta = 0.5 * (hi - lo), sigma = theta / delta;
  // the recurrence's coefficients, before the threads start
  constexpr int maxDegree = 16;
  const int degree = std::min(std::max(m_prm.chebyshevDegree, 1), maxDegree);
  T keep[maxDegree], add[maxDegree];
  double rho = 1.0 / sigma;
  for (int k = 1; k < degree; ++k) {
    const double next = 1.0 / (2.0 * sigma - rho);
    keep[k] = static_cast<T>(next * rho);
    add[k] = static_cast<T>(2.0 * next / delta);
    rho = next;
  }
  T* x = L.x.data();
  T* r = L.r.data();
  T* d = L.d.data();
  std::ptrdiff_t const n = rowsOf(A);
  const bool parallel = blocksOf(A) > static_cast<std::size_t>(parallelRows);
  const T first = static_cast<T>(1.0 / theta);
  if constexpr (std::is_same_v<M, SymmetricBlockMatrix>) {
    // whole products, which read each stored block once, between the vector
    // steps; the same bits as row by row
    double* y = m_product.data();
    const T* f = L.f.data();
    auto residual = [&](auto&& step) {
      A.multiplyInto(x, y);
#pragma omp parallel for schedule(static) if (parallel)
      for (std::ptrdiff_t i = 0; i < n; ++i) {
        const T yi[3] = {static_cast<T>(y[3 * i]), static_cast<T>(y[3 * i + 1]),
                         static_cast<T>(y[3 * i + 2])};
        scaledResidual(L.invDiag.data(), f, yi, i, r + 3 * i);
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
      blockResidual(A, L.invDiag.data(), L.f.data(), x, i, r + 3 * i);
      for (int c = 0; c < 3; ++c) d[3 * i + c] = first * r[3 * i + c];
    }
    for (int k = 1; k < degree; ++k) {
#pragma omp for schedule(static)
      for (std::ptrdiff_t i = 0; i < 3 * n; ++i) x[i] += d[i];
#pragma omp for schedule(static)
      for (std::ptrdiff_t i = 0; i < n; ++i) {
        blockResidual(A, L.invDiag.data(), L.f.data(), x, i, r + 3 * i);
        for (int c = 0; c < 3; ++c) d[3 * i + c] = keep[k] * d[3 * i + c] + add[k] * r[3 * i + c];
      }
    }
#pragma omp for schedule(static)
    for (std::ptrdiff_t i = 0; i < 3 * n; ++i) x[i] += d[i];
  }
}

template <class T>
void AggregationAmg<T>::cycle(std::size_t l) const {
  const Level& L = m_levels[l];
  if (l + 1 == m_levels.size()) {
    std::vector<double> f(L.f.begin(), L.f.end()), x;
    m_coarse->solve(f, x);
    std::copy(x.begin(), x.end(), L.x.begin());
    return;
  }
  const Level& C = m_levels[l + 1];
  const bool blocks = l == 0 && m_blocks.solvable > 0;
  // where the blocks cover every node the point smoother adds little to them
  const bool points = !(blocks && m_blocks.coversAll);
  for (int s = 0; s < m_prm.preSweeps; ++s) {
    if (points) smooth(L);
    if (blocks) blockSweep(L, false);
  }
  // restriction of the residual f - A x
  std::ptrdiff_t const n = blockRows(L), nc = C.A.rows;
  T* r = L.r.data();
  onMatrix(L, [&](const auto& A) {
    using M = std::decay_t<decltype(A)>;
    // the symmetric matrix's whole product reads each stored block once
    if constexpr (std::is_same_v<M, SymmetricBlockMatrix>)
      A.multiplyInto(L.x.data(), m_product.data());
#pragma omp parallel if (blocksOf(A) > static_cast <std::size_t>(::linear_solver::parallelRows))
    {
#pragma omp for schedule(static)
      for (std::ptrdiff_t i = 0; i < n; ++i) {
        if constexpr (std::is_same_v<M, SymmetricBlockMatrix>)
          for (int c = 0; c < 3; ++c) r[3 * i + c] = static_cast<T>(m_product[3 * i + c]);
        else
          rowProductOf(A, L.x.data(), i, r + 3 * i);
        for (int c = 0; c < 3; ++c) r[3 * i + c] = L.f[3 * i + c] - r[3 * i + c];
      }
#pragma omp for schedule(static)
      for (std::ptrdiff_t i = 0; i < nc; ++i) {
        if (m_prm.storedRestriction)
          blockRowProduct(L.R, r, i, &C.f[3 * i]);
        else
          transposedRowProduct(L.P, L.Pt, r, i, &C.f[3 * i]);
        for (int c = 0; c < 3; ++c) C.x[3 * i + c] = T(0);
      }
    }
  });
  for (int c = 0; c < m_prm.cyclesPerLevel; ++c) cycle(l + 1);
#pragma omp parallel for schedule(static) if (n > ::linear_solver::parallelRows)
  for (std::ptrdiff_t i = 0; i < n; ++i) {
    T y[3];
    blockRowProduct(L.P, C.x.data(), i, y);
    for (int c = 0; c < 3; ++c) L.x[3 * i + c] += y[c];
  }
  for (int s = 0; s < m_prm.postSweeps; ++s) {
    if (blocks) blockSweep(L, true);
    if (points) smooth(L);
  }
}

template <class T>
void AggregationAmg<T>::apply(const double* r, double* z) const {
  const Level& L = m_levels.front();
  std::ptrdiff_t const n3 = 3 * blockRows(L);
  const double* s = m_scale.empty() ? nullptr : m_scale.data();
#pragma omp parallel for schedule(static) if (n3 > ::linear_solver::parallelRows)
  for (std::ptrdiff_t i = 0; i < n3; ++i) {
    L.f[i] = static_cast<T>(s ? s[i] * r[i] : r[i]);
    L.x[i] = T(0);
  }
  cycle(0);
#pragma omp parallel for schedule(static) if (n3 > ::linear_solver::parallelRows)
  for (std::ptrdiff_t i = 0; i < n3; ++i)
    z[i] = s ? s[i] * static_cast<double>(L.x[i]) : static_cast<double>(L.x[i]);
}

template <class T>
std::size_t AggregationAmg<T>::bytes() const {
  std::size_t b = 0;
  for (const auto& L : m_levels)
    b += L.A.bytes() + L.P.bytes() + L.R.bytes() + L.Pt.bytes() +
         (L.invDiag.size() + L.f.size() + L.x.size() + L.r.size() + L.d.size()) * sizeof(T);
  b += (m_blocks.factors.size() + m_blocks.work.size()) * sizeof(T) + m_blocks.colouring.bytes() +
       (m_blocks.sets.ptr.size() + m_blocks.factorStart.size()) * sizeof(std::int64_t) +
       (m_blocks.sets.nodes.size() + m_blocks.sets.groupPtr.size()) * sizeof(int) +
       m_blocks.factored.size();
  return b + (m_scale.size() + m_product.size()) * sizeof(double);
}

template <class T>
std::string AggregationAmg<T>::describe() const {
  std::ostringstream os;
  auto entries = [this](const Level& L) {
    return 9 * onMatrix(L, [](const auto& A) { return blocksOf(A); });
  };
  double rows0 = 3.0 * double(blockRows(m_levels.front())),
         nnz0 = double(entries(m_levels.front()));
  double rows = 0, nnz = 0;
  for (const auto& L : m_levels) rows += 3.0 * double(blockRows(L)), nnz += double(entries(L));
  os << "Number of levels:    " << m_levels.size() << "\nOperator complexity: " << std::fixed
     << std::setprecision(2) << (nnz0 > 0 ? nnz / nnz0 : 0.0)
     << "\nGrid complexity:     " << (rows0 > 0 ? rows / rows0 : 0.0)
     << "\nMemory footprint:    " << bytes() / 1048576.0
     << " M\n\nlevel     unknowns       nonzeros      memory\n"
     << "---------------------------------------------\n";
  for (std::size_t l = 0; l < m_levels.size(); ++l) {
    const auto& L = m_levels[l];
    os << std::setw(5) << l << std::setw(13) << 3 * blockRows(L) << std::setw(15) << entries(L)
       << std::setw(10) << L.A.bytes() / 1048576.0 << " M"
       << (l == 0 && m_top ? " (the caller's matrix)" : "")
       << (l + 1 == m_levels.size() ? " (direct)" : "") << "\n";
  }
  return os.str();
}

template class AggregationAmg<float>;
template class AggregationAmg<double>;

} // namespace linear_solver
