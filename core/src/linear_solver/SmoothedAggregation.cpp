// Smoothed aggregation, step by step (see the header), with the debug-tier
// checks of its invariants: aggregate ids in range, orthonormal tentative
// bases.
#include "linear_solver/SmoothedAggregation.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include <Eigen/Dense>

#include "interface/Logging.h"
#include "linear_solver/BlockMatrixAdaptors.h"

namespace linear_solver::aggregation {

namespace {

bool aggregatesInRange(const std::vector<int>& agg, int count) {
  return std::all_of(agg.begin(), agg.end(), [count](int g) { return g >= -1 && g < count; });
}

// Q_a^T Q_a = I on every aggregate: the columns of P on its rows.
bool tentativeBasesOrthonormal(const Aggregates& ag, const BlockCsrMatrix<double>& P) {
  const int naggs = static_cast<int>(ag.coarseStart.size()) - 1;
  for (int g = 0; g < naggs; ++g) {
    const int m = static_cast<int>(ag.memberPtr[g + 1] - ag.memberPtr[g]);
    const int k = 3 * (ag.coarseStart[g + 1] - ag.coarseStart[g]);
    Eigen::MatrixXd Q = Eigen::MatrixXd::Zero(3 * m, k);
    for (int q = 0; q < m; ++q) {
      const int i = ag.members[ag.memberPtr[g] + q];
      for (std::int64_t pos = P.ptr[i]; pos < P.ptr[i + 1]; ++pos) {
        const int p = P.col[pos] - ag.coarseStart[g];
        if (p < 0 || 3 * p >= k) return false;
        for (int d = 0; d < 3; ++d)
          for (int e = 0; e < 3; ++e) Q(3 * q + d, 3 * p + e) = P.val[9 * pos + 3 * d + e];
      }
    }
    const double deviation =
        (Q.transpose() * Q - Eigen::MatrixXd::Identity(k, k)).cwiseAbs().maxCoeff();
    if (!(deviation < 1e-10)) return false;
  }
  return true;
}

} // namespace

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
template <class M>
int aggregate(const M& A, double eps, std::vector<int>& agg) {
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
  ZCHECK_DBG_S(aggregatesInRange(agg, count), "an aggregate id outside [-1, " << count << ")");
  return count;
}

// Members of each aggregate and its coarse block rows. The six rigid-body
// modes need two coarse block rows (six unknowns) per aggregate; a single
// node has only its three unknowns, so its aggregate keeps one block row
// (the modes restricted to one node span no more than its translations).
void groupMembers(Aggregates& L, int naggs) {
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
BlockCsrMatrix<double> tentativeProlongation(const Aggregates& ag, std::ptrdiff_t n,
                                             const std::vector<double>& B,
                                             std::vector<double>& Bc) {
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
  ZCHECK_DBG_S(tentativeBasesOrthonormal(ag, P), "a tentative basis is not orthonormal");
  return P;
}

// Step 3, smoothed prolongation P = (I - omega D^-1 A) P_tent with omega =
// 4 / (3 lambda_max(D^-1 A)), D the 3x3 block diagonal (Vanek, Mandel and
// Brezina 1996, section 4): one damped Jacobi step smooths the piecewise rigid
// coarse functions, which large aggregates (the 125-node stencil of a
// quadratic basis) need.
template <class T, class M>
BlockCsrMatrix<T> smoothedProlongation(const M& A, const std::vector<T>& invDiag, double lambdaMax,
                                       const BlockCsrMatrix<double>& P0) {
  const double omega = 4.0 / (3.0 * lambdaMax);
  // Row i of I - omega D^-1 A, with every diagonal block present, made in
  // the thread's scratch as the product reads it: the matrix is never held
  // whole (on a fine level it is as large as A in double).
  auto smootherRow = [&invDiag, omega, rowOf = rowReader(A), col = std::vector<int>(),
                      val = std::vector<double>()](std::ptrdiff_t i) mutable {
    const auto row = rowOf(i);
    bool diagonal = false;
    for (std::int64_t k = 0; k < row.size; ++k) diagonal |= row.col[k] == i;
    std::int64_t const size = row.size + (diagonal ? 0 : 1);
    col.resize(static_cast<std::size_t>(size));
    val.assign(9 * static_cast<std::size_t>(size), 0.0);
    std::int64_t pos = 0;
    T const* dinv = &invDiag[9 * i];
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
template <class T, class M>
BlockCsrMatrix<T> galerkinProduct(const M& A, const BlockCsrMatrix<T>& P,
                                  const BlockTransposeIndex& Pt, double alpha) {
  return galerkinTripleProductOfRows<T>(rowReader(A), P, Pt, alpha);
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
BlockCsrMatrix<T>
orderOneProlongation(const NodeInterpolation& orderOne, const std::vector<double>& scale,
                     const std::vector<double>& nullspace, std::vector<double>& Bc) {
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
                           (scale.empty() ? 1.0 : scale[3 * std::size_t(i) + d]));
  Bc.assign(static_cast<std::size_t>(P.cols) * 3 * 6, 0.0);
  for (std::ptrdiff_t c = 0; c < P.cols; ++c)
    for (int r = 0; r < 18; ++r)
      Bc[18 * std::size_t(c) + r] = nullspace[18 * std::size_t(orderOne.fineNode[c]) + r];
  return P;
}

template int aggregate(const BlockCsrMatrix<float>&, double, std::vector<int>&);
template int aggregate(const BlockCsrMatrix<double>&, double, std::vector<int>&);
template int aggregate(const SymmetricBlockMatrix&, double, std::vector<int>&);
template BlockCsrMatrix<float> smoothedProlongation(const BlockCsrMatrix<float>&,
                                                    const std::vector<float>&, double,
                                                    const BlockCsrMatrix<double>&);
template BlockCsrMatrix<double> smoothedProlongation(const BlockCsrMatrix<double>&,
                                                     const std::vector<double>&, double,
                                                     const BlockCsrMatrix<double>&);
template BlockCsrMatrix<float> smoothedProlongation(const SymmetricBlockMatrix&,
                                                    const std::vector<float>&, double,
                                                    const BlockCsrMatrix<double>&);
template BlockCsrMatrix<double> smoothedProlongation(const SymmetricBlockMatrix&,
                                                     const std::vector<double>&, double,
                                                     const BlockCsrMatrix<double>&);
template BlockCsrMatrix<float> galerkinProduct(const BlockCsrMatrix<float>&,
                                               const BlockCsrMatrix<float>&,
                                               const BlockTransposeIndex&, double);
template BlockCsrMatrix<double> galerkinProduct(const BlockCsrMatrix<double>&,
                                                const BlockCsrMatrix<double>&,
                                                const BlockTransposeIndex&, double);
template BlockCsrMatrix<float> galerkinProduct(const SymmetricBlockMatrix&,
                                               const BlockCsrMatrix<float>&,
                                               const BlockTransposeIndex&, double);
template BlockCsrMatrix<double> galerkinProduct(const SymmetricBlockMatrix&,
                                                const BlockCsrMatrix<double>&,
                                                const BlockTransposeIndex&, double);
template BlockCsrMatrix<float> orderOneProlongation(const NodeInterpolation&,
                                                    const std::vector<double>&,
                                                    const std::vector<double>&,
                                                    std::vector<double>&);
template BlockCsrMatrix<double> orderOneProlongation(const NodeInterpolation&,
                                                     const std::vector<double>&,
                                                     const std::vector<double>&,
                                                     std::vector<double>&);

} // namespace linear_solver::aggregation
