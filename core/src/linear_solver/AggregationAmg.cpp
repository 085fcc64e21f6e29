// Block aggregation multigrid: set-up (aggregates, tentative prolongation,
// Galerkin products, smoother diagonals) and the cycle.
#include "linear_solver/AggregationAmg.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <numeric>
#include <sstream>
#include <stdexcept>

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

// The caller's scalar matrix as 3x3 blocks in precision T; blocks that are
// entirely zero are left out.
template <class T>
BlockCsrMatrix<T> toBlocks(const RowMajorMatrix& a) {
  BlockCsrMatrix<T> m;
  m.rows = a.rows() / 3;
  m.cols = a.cols() / 3;
  const int* outer = a.outerIndexPtr();
  const int* nnz = a.innerNonZeroPtr();
  const int* inner = a.innerIndexPtr();
  const double* v = a.valuePtr();
  auto rowEnd = [&](std::ptrdiff_t r) { return nnz ? outer[r] + nnz[r] : outer[r + 1]; };
  std::vector<std::int64_t> count(static_cast<std::size_t>(m.rows) + 1, 0);
  // Pass 1: distinct non-zero block columns of every block row.
#pragma omp parallel if (3 * m.rows > parallelRows)
  {
    std::vector<int> cols;
#pragma omp for schedule(static)
    for (std::ptrdiff_t I = 0; I < m.rows; ++I) {
      cols.clear();
      for (int d = 0; d < 3; ++d)
        for (int k = outer[3 * I + d]; k < rowEnd(3 * I + d); ++k)
          if (v[k] != 0.0) cols.push_back(inner[k] / 3);
      std::sort(cols.begin(), cols.end());
      count[I + 1] = std::unique(cols.begin(), cols.end()) - cols.begin();
    }
  }
  m.ptr.assign(count.size(), 0);
  for (std::ptrdiff_t I = 0; I < m.rows; ++I) m.ptr[I + 1] = m.ptr[I] + count[I + 1];
  m.col.resize(static_cast<std::size_t>(m.ptr.back()));
  m.val.assign(9 * static_cast<std::size_t>(m.ptr.back()), T(0));
#pragma omp parallel if (3 * m.rows > parallelRows)
  {
    std::vector<int> cols;
#pragma omp for schedule(static)
    for (std::ptrdiff_t I = 0; I < m.rows; ++I) {
      cols.clear();
      for (int d = 0; d < 3; ++d)
        for (int k = outer[3 * I + d]; k < rowEnd(3 * I + d); ++k)
          if (v[k] != 0.0) cols.push_back(inner[k] / 3);
      std::sort(cols.begin(), cols.end());
      cols.erase(std::unique(cols.begin(), cols.end()), cols.end());
      std::int64_t const base = m.ptr[I];
      std::copy(cols.begin(), cols.end(), m.col.begin() + base);
      for (int d = 0; d < 3; ++d)
        for (int k = outer[3 * I + d]; k < rowEnd(3 * I + d); ++k) {
          if (v[k] == 0.0) continue;
          const int J = inner[k] / 3;
          std::int64_t const p =
              base + (std::lower_bound(cols.begin(), cols.end(), J) - cols.begin());
          m.val[9 * p + 3 * d + inner[k] % 3] = static_cast<T>(v[k]);
        }
    }
  }
  return m;
}

template <class T>
bool nonZeroBlock(T const* b) {
  for (int q = 0; q < 9; ++q)
    if (b[q] != T(0)) return true;
  return false;
}

template <class T>
double blockNorm(T const* b) {
  double s = 0.0;
  for (int q = 0; q < 9; ++q) s += double(b[q]) * double(b[q]);
  return s;
}

// Plain aggregation of the block graph; returns the number of aggregates.
template <class T>
int aggregate(const BlockCsrMatrix<T>& A, std::vector<int>& agg) {
  std::ptrdiff_t const n = A.rows;
  constexpr int undefined = -2, removed = -1;
  agg.assign(static_cast<std::size_t>(n), undefined);
  auto strong = [&](std::int64_t k, std::ptrdiff_t i) {
    return A.col[k] != i && nonZeroBlock(&A.val[9 * k]);
  };
  for (std::ptrdiff_t i = 0; i < n; ++i) {
    bool any = false;
    for (std::int64_t k = A.ptr[i]; k < A.ptr[i + 1] && !any; ++k) any = strong(k, i);
    if (!any) agg[i] = removed;
  }
  int count = 0;
  for (std::ptrdiff_t i = 0; i < n; ++i) {
    if (agg[i] != undefined) continue;
    bool free = true;
    for (std::int64_t k = A.ptr[i]; k < A.ptr[i + 1] && free; ++k)
      if (strong(k, i) && agg[A.col[k]] >= 0) free = false;
    if (!free) continue;
    const int id = count++;
    agg[i] = id;
    for (std::int64_t k = A.ptr[i]; k < A.ptr[i + 1]; ++k)
      if (strong(k, i) && agg[A.col[k]] == undefined) agg[A.col[k]] = id;
  }
  // Leftovers join the aggregate they are most strongly coupled to (as the
  // first pass left it, so that aggregates do not creep).
  const std::vector<int> first = agg;
  for (std::ptrdiff_t i = 0; i < n; ++i) {
    if (first[i] != undefined) continue;
    double best = -1.0;
    int id = -1;
    for (std::int64_t k = A.ptr[i]; k < A.ptr[i + 1]; ++k)
      if (strong(k, i) && first[A.col[k]] >= 0) {
        const double w = blockNorm(&A.val[9 * k]);
        if (w > best) best = w, id = first[A.col[k]];
      }
    agg[i] = id >= 0 ? id : count++;
  }
  return count;
}

} // namespace

template <class T>
AggregationAmg<T>::AggregationAmg(const RowMajorMatrix& a, const std::vector<double>& nullspace,
                                  int nullCols, const AggregationParams& prm)
    : m_prm(prm) {
  if (nullCols != 6)
    throw std::invalid_argument("The block multigrid needs six near-null-space vectors");
  m_levels.emplace_back();
  m_levels.back().A = toBlocks<T>(a);
  std::vector<double> B = nullspace; // (3 n_l) x 6

  while (static_cast<std::size_t>(m_levels.back().A.rows) > prm.coarseEnough) {
    Zantic::interruptionPoint();
    Level& L = m_levels.back();
    std::ptrdiff_t const n = L.A.rows;
    const int naggs = aggregate(L.A, L.agg);
    if (naggs == 0) break;
    // members of each aggregate
    L.memberPtr.assign(static_cast<std::size_t>(naggs) + 1, 0);
    for (int g : L.agg)
      if (g >= 0) ++L.memberPtr[g + 1];
    std::partial_sum(L.memberPtr.begin(), L.memberPtr.end(), L.memberPtr.begin());
    L.members.resize(static_cast<std::size_t>(L.memberPtr.back()));
    {
      std::vector<std::int64_t> fill(L.memberPtr.begin(), L.memberPtr.end() - 1);
      for (std::ptrdiff_t i = 0; i < n; ++i)
        if (L.agg[i] >= 0) L.members[fill[L.agg[i]]++] = static_cast<int>(i);
    }
    L.coarseStart.assign(static_cast<std::size_t>(naggs) + 1, 0);
    for (int g = 0; g < naggs; ++g)
      L.coarseStart[g + 1] = L.coarseStart[g] + (L.memberPtr[g + 1] - L.memberPtr[g] >= 2 ? 2 : 1);
    std::ptrdiff_t const nc = L.coarseStart.back();
    if (nc >= n) {
      L.agg.clear(), L.memberPtr.clear(), L.members.clear(), L.coarseStart.clear();
      break;
    }
    // Tentative prolongation: per aggregate B_a = Q R.
    L.Q.assign(18 * static_cast<std::size_t>(n), T(0));
    std::vector<double> Bc(static_cast<std::size_t>(nc) * 3 * 6, 0.0);
    std::vector<double> Qd(18 * static_cast<std::size_t>(n),
                           0.0); // double copy for the Galerkin product
#pragma omp parallel for schedule(dynamic, 64) if (naggs > ::linear_solver::parallelRows)
    for (int g = 0; g < naggs; ++g) {
      const int m = static_cast<int>(L.memberPtr[g + 1] - L.memberPtr[g]);
      const int rowsA = 3 * m;
      const int k = 3 * (L.coarseStart[g + 1] - L.coarseStart[g]);
      Eigen::MatrixXd Ba(rowsA, 6);
      for (int q = 0; q < m; ++q) {
        const int i = L.members[L.memberPtr[g] + q];
        for (int d = 0; d < 3; ++d)
          for (int c = 0; c < 6; ++c)
            Ba(3 * q + d, c) = B[(3 * static_cast<std::size_t>(i) + d) * 6 + c];
      }
      Eigen::HouseholderQR<Eigen::MatrixXd> qr(Ba);
      Eigen::MatrixXd const Qa = qr.householderQ() * Eigen::MatrixXd::Identity(rowsA, k);
      Eigen::MatrixXd const R = qr.matrixQR().topRows(k).template triangularView<Eigen::Upper>();
      for (int q = 0; q < m; ++q) {
        const int i = L.members[L.memberPtr[g] + q];
        for (int d = 0; d < 3; ++d)
          for (int c = 0; c < k; ++c) {
            Qd[18 * static_cast<std::size_t>(i) + 6 * d + c] = Qa(3 * q + d, c);
            L.Q[18 * static_cast<std::size_t>(i) + 6 * d + c] = static_cast<T>(Qa(3 * q + d, c));
          }
      }
      std::size_t const base = static_cast<std::size_t>(L.coarseStart[g]) * 3 * 6;
      for (int r = 0; r < k; ++r)
        for (int c = 0; c < 6; ++c) Bc[base + r * 6 + c] = R(r, c);
    }
    // Galerkin product A_c = Q^T A Q / overInterpolation, aggregate by aggregate.
    std::vector<std::vector<int>> nbr(static_cast<std::size_t>(naggs));
#pragma omp parallel if (3 * n > parallelRows)
    {
      std::vector<char> seen(static_cast<std::size_t>(naggs), 0);
#pragma omp for schedule(dynamic, 64)
      for (int g = 0; g < naggs; ++g) {
        auto& list = nbr[g];
        for (std::int64_t q = L.memberPtr[g]; q < L.memberPtr[g + 1]; ++q) {
          const int i = L.members[q];
          for (std::int64_t kk = L.A.ptr[i]; kk < L.A.ptr[i + 1]; ++kk) {
            const int h = L.agg[L.A.col[kk]];
            if (h >= 0 && !seen[h]) seen[h] = 1, list.push_back(h);
          }
        }
        for (int h : list) seen[h] = 0;
        std::sort(list.begin(), list.end());
      }
    }
    Level C;
    C.A.rows = C.A.cols = nc;
    C.A.ptr.assign(static_cast<std::size_t>(nc) + 1, 0);
    for (int g = 0; g < naggs; ++g) {
      std::int64_t w = 0;
      for (int h : nbr[g]) w += L.coarseStart[h + 1] - L.coarseStart[h];
      for (int p = L.coarseStart[g]; p < L.coarseStart[g + 1]; ++p) C.A.ptr[p + 1] = w;
    }
    for (std::ptrdiff_t r = 0; r < nc; ++r) C.A.ptr[r + 1] += C.A.ptr[r];
    C.A.col.resize(static_cast<std::size_t>(C.A.ptr.back()));
    C.A.val.assign(9 * static_cast<std::size_t>(C.A.ptr.back()), T(0));
    const double scale = 1.0 / prm.overInterpolation;
#pragma omp parallel if (3 * n > parallelRows)
    {
      std::vector<int> slot(static_cast<std::size_t>(naggs), -1);
      std::vector<double> acc;
      double W[18];
#pragma omp for schedule(dynamic, 64)
      for (int g = 0; g < naggs; ++g) {
        const auto& list = nbr[g];
        const int ka = 3 * (L.coarseStart[g + 1] - L.coarseStart[g]);
        for (std::size_t s = 0; s < list.size(); ++s) slot[list[s]] = static_cast<int>(s);
        acc.assign(list.size() * 36, 0.0);
        for (std::int64_t q = L.memberPtr[g]; q < L.memberPtr[g + 1]; ++q) {
          const int i = L.members[q];
          const double* Qi = &Qd[18 * static_cast<std::size_t>(i)];
          for (std::int64_t kk = L.A.ptr[i]; kk < L.A.ptr[i + 1]; ++kk) {
            const int j = L.A.col[kk];
            const int h = L.agg[j];
            if (h < 0) continue;
            const int kb = 3 * (L.coarseStart[h + 1] - L.coarseStart[h]);
            T const* Aij = &L.A.val[9 * kk];
            const double* Qj = &Qd[18 * static_cast<std::size_t>(j)];
            // W = A_ij Q_j (3 x kb)
            for (int d = 0; d < 3; ++d)
              for (int c = 0; c < kb; ++c)
                W[6 * d + c] = double(Aij[3 * d]) * Qj[c] + double(Aij[3 * d + 1]) * Qj[6 + c] +
                               double(Aij[3 * d + 2]) * Qj[12 + c];
            double* out = &acc[36 * static_cast<std::size_t>(slot[h])];
            for (int r = 0; r < ka; ++r)
              for (int c = 0; c < kb; ++c)
                out[6 * r + c] += Qi[r] * W[c] + Qi[6 + r] * W[6 + c] + Qi[12 + r] * W[12 + c];
          }
        }
        // scatter the dense (ka x kb) blocks into the coarse block rows
        for (int p = 0; p < ka / 3; ++p) {
          const int row = L.coarseStart[g] + p;
          std::int64_t pos = C.A.ptr[row];
          for (std::size_t s = 0; s < list.size(); ++s) {
            const int h = list[s];
            const double* blk = &acc[36 * s];
            for (int qcol = 0; qcol < L.coarseStart[h + 1] - L.coarseStart[h]; ++qcol, ++pos) {
              C.A.col[pos] = L.coarseStart[h] + qcol;
              for (int d = 0; d < 3; ++d)
                for (int e = 0; e < 3; ++e)
                  C.A.val[9 * pos + 3 * d + e] =
                      static_cast<T>(scale * blk[6 * (3 * p + d) + 3 * qcol + e]);
            }
          }
        }
        for (int h : list) slot[h] = -1;
      }
    }
    B.swap(Bc);
    m_levels.push_back(std::move(C));
  }

  // Smoother diagonals and work vectors.
  for (std::size_t l = 0; l < m_levels.size(); ++l) {
    Level& L = m_levels[l];
    std::size_t const n = static_cast<std::size_t>(L.A.rows);
    L.f.assign(3 * n, T(0));
    L.x.assign(3 * n, T(0));
    if (l + 1 == m_levels.size()) break;
    // the coarse rows of one aggregate are coupled: relaxed together, in turn
    L.colouring = colourRows(L.A.rows, L.A.ptr.data(), L.A.col.data(),
                             l ? m_levels[l - 1].coarseStart : std::vector<int>{});
    L.invDiag.assign(9 * n, T(0));
#pragma omp parallel for schedule(static) if (L.A.rows > ::linear_solver::parallelRows)
    for (std::ptrdiff_t i = 0; i < L.A.rows; ++i) {
      Eigen::Matrix3d D = Eigen::Matrix3d::Zero();
      for (std::int64_t k = L.A.ptr[i]; k < L.A.ptr[i + 1]; ++k)
        if (L.A.col[k] == i)
          for (int q = 0; q < 9; ++q) D(q / 3, q % 3) = L.A.val[9 * k + q];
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
  }
  // Coarsest level: scalar double copy, factorised.
  {
    const Level& L = m_levels.back();
    std::vector<Eigen::Triplet<double>> trip;
    trip.reserve(9 * L.A.nonZeros());
    for (std::ptrdiff_t i = 0; i < L.A.rows; ++i)
      for (std::int64_t k = L.A.ptr[i]; k < L.A.ptr[i + 1]; ++k)
        for (int q = 0; q < 9; ++q)
          if (L.A.val[9 * k + q] != T(0))
            trip.emplace_back(static_cast<int>(3 * i + q / 3), 3 * L.A.col[k] + q % 3,
                              double(L.A.val[9 * k + q]));
    Eigen::SparseMatrix<double> S(3 * L.A.rows, 3 * L.A.cols);
    S.setFromTriplets(trip.begin(), trip.end());
    m_coarse = std::make_unique<CoarseDirectSolver>(S);
  }
}

template <class T>
AggregationAmg<T>::~AggregationAmg() = default;

// Block Gauss-Seidel in colour order, group by group (a group holds the
// coarse rows of one aggregate of the level above), and in the exact reverse
// order after the coarse correction, so that the cycle is symmetric. The
// pre-smoother runs from the last colour to the first: on elastic systems that
// saves a few percent of the iterations over the opposite order. Groups of one
// colour are independent, so the result does not depend on the threads.
template <class T>
void AggregationAmg<T>::smooth(const Level& L, bool forward) const {
  const RowColouring& rc = L.colouring;
  const int colours = static_cast<int>(rc.colours());
  T* x = L.x.data();
  T const* f = L.f.data();
  auto relax = [&](std::ptrdiff_t i) {
    T s0 = f[3 * i], s1 = f[3 * i + 1], s2 = f[3 * i + 2];
    for (std::int64_t k = L.A.ptr[i]; k < L.A.ptr[i + 1]; ++k) {
      std::ptrdiff_t const j = L.A.col[k];
      if (j == i) continue;
      T const* xj = x + 3 * j;
      T const* a = &L.A.val[9 * k];
      s0 -= a[0] * xj[0] + a[1] * xj[1] + a[2] * xj[2];
      s1 -= a[3] * xj[0] + a[4] * xj[1] + a[5] * xj[2];
      s2 -= a[6] * xj[0] + a[7] * xj[1] + a[8] * xj[2];
    }
    T const* d = &L.invDiag[9 * i];
    x[3 * i] = d[0] * s0 + d[1] * s1 + d[2] * s2;
    x[3 * i + 1] = d[3] * s0 + d[4] * s1 + d[5] * s2;
    x[3 * i + 2] = d[6] * s0 + d[7] * s1 + d[8] * s2;
  };
#pragma omp parallel if (L.A.nonZeros() > static_cast <std::size_t>(parallelRows))
  for (int s = 0; s < colours; ++s) {
    const int c = forward ? colours - 1 - s : s;
#pragma omp for schedule(static)
    for (std::int64_t q = rc.colourPtr[c]; q < rc.colourPtr[c + 1]; ++q) {
      const auto [b, e] = rc.rowsOf(rc.groups[q]);
      if (forward)
        for (int i = b; i < e; ++i) relax(i);
      else
        for (int i = e - 1; i >= b; --i) relax(i);
    }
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
  for (int s = 0; s < m_prm.preSweeps; ++s) smooth(L, true);
  // restriction of the residual f - A x, computed row by row as each
  // aggregate gathers it
  const int naggs = static_cast<int>(L.coarseStart.size()) - 1;
#pragma omp parallel for schedule(                                                                 \
    static) if (L.A.nonZeros() > static_cast <std::size_t>(::linear_solver::parallelRows))
  for (int g = 0; g < naggs; ++g) {
    const int k = 3 * (L.coarseStart[g + 1] - L.coarseStart[g]);
    T acc[6] = {0, 0, 0, 0, 0, 0};
    for (std::int64_t q = L.memberPtr[g]; q < L.memberPtr[g + 1]; ++q) {
      std::ptrdiff_t const i = L.members[q];
      T r0 = L.f[3 * i], r1 = L.f[3 * i + 1], r2 = L.f[3 * i + 2];
      for (std::int64_t kk = L.A.ptr[i]; kk < L.A.ptr[i + 1]; ++kk) {
        T const* a = &L.A.val[9 * kk];
        T const* xj = &L.x[3 * static_cast<std::ptrdiff_t>(L.A.col[kk])];
        r0 -= a[0] * xj[0] + a[1] * xj[1] + a[2] * xj[2];
        r1 -= a[3] * xj[0] + a[4] * xj[1] + a[5] * xj[2];
        r2 -= a[6] * xj[0] + a[7] * xj[1] + a[8] * xj[2];
      }
      T const* Qi = &L.Q[18 * static_cast<std::size_t>(i)];
      for (int c = 0; c < k; ++c) acc[c] += Qi[c] * r0 + Qi[6 + c] * r1 + Qi[12 + c] * r2;
    }
    for (int c = 0; c < k; ++c) {
      C.f[3 * static_cast<std::size_t>(L.coarseStart[g]) + c] = acc[c];
      C.x[3 * static_cast<std::size_t>(L.coarseStart[g]) + c] = T(0);
    }
  }
  for (int c = 0; c < m_prm.cyclesPerLevel; ++c) cycle(l + 1);
#pragma omp parallel for schedule(static) if (L.A.rows > ::linear_solver::parallelRows)
  for (std::ptrdiff_t i = 0; i < L.A.rows; ++i) {
    const int g = L.agg[i];
    if (g < 0) continue;
    const int k = 3 * (L.coarseStart[g + 1] - L.coarseStart[g]);
    T const* Qi = &L.Q[18 * i];
    T const* xc = &C.x[3 * static_cast<std::size_t>(L.coarseStart[g])];
    for (int d = 0; d < 3; ++d) {
      T s = 0;
      for (int c = 0; c < k; ++c) s += Qi[6 * d + c] * xc[c];
      L.x[3 * i + d] += s;
    }
  }
  for (int s = 0; s < m_prm.postSweeps; ++s) smooth(L, false);
}

template <class T>
void AggregationAmg<T>::apply(const double* r, double* z) const {
  const Level& L = m_levels.front();
  std::ptrdiff_t const n3 = 3 * L.A.rows;
#pragma omp parallel for schedule(static) if (n3 > ::linear_solver::parallelRows)
  for (std::ptrdiff_t i = 0; i < n3; ++i) {
    L.f[i] = static_cast<T>(r[i]);
    L.x[i] = T(0);
  }
  cycle(0);
#pragma omp parallel for schedule(static) if (n3 > ::linear_solver::parallelRows)
  for (std::ptrdiff_t i = 0; i < n3; ++i) z[i] = static_cast<double>(L.x[i]);
}

template <class T>
std::size_t AggregationAmg<T>::bytes() const {
  std::size_t b = 0;
  for (const auto& L : m_levels)
    b += L.A.bytes() + (L.invDiag.size() + L.Q.size() + L.f.size() + L.x.size()) * sizeof(T) +
         L.colouring.bytes() +
         (L.agg.size() + L.members.size() + L.coarseStart.size()) * sizeof(int) +
         L.memberPtr.size() * sizeof(std::int64_t);
  return b;
}

template <class T>
std::string AggregationAmg<T>::describe() const {
  std::ostringstream os;
  double rows0 = 3.0 * m_levels.front().A.rows, nnz0 = 9.0 * m_levels.front().A.nonZeros();
  double rows = 0, nnz = 0;
  for (const auto& L : m_levels) rows += 3.0 * L.A.rows, nnz += 9.0 * L.A.nonZeros();
  os << "Number of levels:    " << m_levels.size() << "\nOperator complexity: " << std::fixed
     << std::setprecision(2) << (nnz0 > 0 ? nnz / nnz0 : 0.0)
     << "\nGrid complexity:     " << (rows0 > 0 ? rows / rows0 : 0.0)
     << "\nMemory footprint:    " << bytes() / 1048576.0
     << " M\n\nlevel     unknowns       nonzeros      memory\n"
     << "---------------------------------------------\n";
  for (std::size_t l = 0; l < m_levels.size(); ++l) {
    const auto& L = m_levels[l];
    os << std::setw(5) << l << std::setw(13) << 3 * L.A.rows << std::setw(15) << 9 * L.A.nonZeros()
       << std::setw(10) << L.A.bytes() / 1048576.0 << " M"
       << (l + 1 == m_levels.size() ? " (direct)" : "") << "\n";
  }
  return os.str();
}

template class AggregationAmg<float>;
template class AggregationAmg<double>;

} // namespace linear_solver
