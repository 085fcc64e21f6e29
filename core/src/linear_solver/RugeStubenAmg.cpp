// Ruge-Stueben multigrid: coarsening, interpolation, Galerkin products, cycle.
#include "linear_solver/RugeStubenAmg.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <queue>
#include <sstream>

#include "linear_solver/CoarseDirectSolver.h"
#include "utils/Interruption.h"

namespace linear_solver {

// Counts the entries per column, then scatters them. Because the rows of a are visited in
// ascending order, each row of the result has ascending columns, even where the rows of a do not.
CsrMatrix<double> transpose(const CsrMatrix<double>& a) {
  CsrMatrix<double> t;
  t.rows = a.cols;
  t.cols = a.rows;
  t.ptr.assign(static_cast<std::size_t>(t.rows) + 1, 0);
  for (int c : a.col) ++t.ptr[c + 1];
  for (std::ptrdiff_t i = 0; i < t.rows; ++i) t.ptr[i + 1] += t.ptr[i];
  t.col.resize(a.col.size());
  t.val.resize(a.val.size());
  // Write cursors, one per result row; a copy, since t.ptr must keep the row starts.
  std::vector<std::int64_t> fill(t.ptr.begin(), t.ptr.end() - 1);
  for (std::ptrdiff_t i = 0; i < a.rows; ++i)
    for (std::int64_t k = a.ptr[i]; k < a.ptr[i + 1]; ++k) {
      std::int64_t const p = fill[a.col[k]]++;
      t.col[p] = static_cast<int>(i);
      t.val[p] = a.val[k];
    }
  return t;
}

// Row-by-row product in two passes: the first counts the entries of each result row, the second
// fills them at the offsets summed in between, so threads write to disjoint ranges. The columns of
// a must match the rows of b.
CsrMatrix<double> multiply(const CsrMatrix<double>& a, const CsrMatrix<double>& b) {
  CsrMatrix<double> c;
  c.rows = a.rows;
  c.cols = b.cols;
  c.ptr.assign(static_cast<std::size_t>(c.rows) + 1, 0);
#pragma omp parallel if (a.rows > parallelRows)
  {
    // In this pass marker[j] == i means column j is already counted for row i. Each thread has its
    // own array, and row numbers differ, so it is not cleared between rows.
    std::vector<std::int64_t> marker(static_cast<std::size_t>(b.cols), -1);
#pragma omp for schedule(dynamic, 256)
    for (std::ptrdiff_t i = 0; i < a.rows; ++i) {
      std::int64_t cnt = 0;
      for (std::int64_t k = a.ptr[i]; k < a.ptr[i + 1]; ++k) {
        const int j = a.col[k];
        for (std::int64_t kk = b.ptr[j]; kk < b.ptr[j + 1]; ++kk)
          if (marker[b.col[kk]] != i) marker[b.col[kk]] = i, ++cnt;
      }
      c.ptr[i + 1] = cnt;
    }
  }
  for (std::ptrdiff_t i = 0; i < c.rows; ++i) c.ptr[i + 1] += c.ptr[i];
  c.col.resize(static_cast<std::size_t>(c.ptr.back()));
  c.val.resize(static_cast<std::size_t>(c.ptr.back()));
#pragma omp parallel if (a.rows > parallelRows)
  {
    // Here the marker holds the position in c of a column's entry instead of a row number, so that
    // later contributions can be added to it.
    std::vector<std::int64_t> marker(static_cast<std::size_t>(b.cols), -1);
#pragma omp for schedule(dynamic, 256)
    for (std::ptrdiff_t i = 0; i < a.rows; ++i) {
      std::int64_t const beg = c.ptr[i];
      std::int64_t end = beg;
      for (std::int64_t k = a.ptr[i]; k < a.ptr[i + 1]; ++k) {
        const int j = a.col[k];
        const double v = a.val[k];
        for (std::int64_t kk = b.ptr[j]; kk < b.ptr[j + 1]; ++kk) {
          const int col = b.col[kk];
          // A position below beg was left by an earlier row, so the column is new to this one. The
          // test relies on each thread taking its rows in ascending order.
          if (marker[col] < beg) {
            marker[col] = end;
            c.col[end] = col;
            c.val[end] = v * b.val[kk];
            ++end;
          } else {
            c.val[marker[col]] += v * b.val[kk];
          }
        }
      }
      // sort the row by column
      std::vector<std::pair<int, double>> row;
      row.reserve(static_cast<std::size_t>(end - beg));
      for (std::int64_t p = beg; p < end; ++p) row.emplace_back(c.col[p], c.val[p]);
      // Sorting must wait until the row is complete, because it moves entries away from the
      // positions the marker recorded. Columns are unique within the row, so the values never
      // decide the order.
      std::sort(row.begin(), row.end());
      for (std::int64_t p = beg; p < end; ++p)
        c.col[p] = row[p - beg].first, c.val[p] = row[p - beg].second;
    }
  }
  return c;
}

namespace {

// Keeps the pattern and casts the values; the set-up works in double and the levels are stored in
// float.
template <class To, class From>
CsrMatrix<To> convert(const CsrMatrix<From>& a) {
  CsrMatrix<To> m;
  m.rows = a.rows;
  m.cols = a.cols;
  m.ptr = a.ptr;
  m.col = a.col;
  m.val.assign(a.val.begin(), a.val.end());
  return m;
}

// C/F splitting and the interpolation operator; empty P when nothing coarsens.
CsrMatrix<double> interpolation(const CsrMatrix<double>& A, const RugeStubenParams& prm) {
  std::ptrdiff_t const n = A.rows;
  // strong couplings: a_ij < threshold * min_k a_ik (negative ones only)
  std::vector<char> strong(A.col.size(), 0);
  std::vector<double> diag(static_cast<std::size_t>(n), 0.0);
#pragma omp parallel for schedule(static) if (n > ::linear_solver::parallelRows)
  for (std::ptrdiff_t i = 0; i < n; ++i) {
    // Starting from zero means amin stays zero in a row without negative couplings; such a row is
    // skipped below and has no strong ones.
    double amin = 0.0;
    for (std::int64_t k = A.ptr[i]; k < A.ptr[i + 1]; ++k) {
      if (A.col[k] == i)
        diag[i] = A.val[k];
      else
        amin = std::min(amin, A.val[k]);
    }
    // With a threshold of 0.25 and couplings -4, -2 and -0.5, amin is -4 and the limit -1, so the
    // first two are strong.
    if (amin >= 0.0) continue;
    for (std::int64_t k = A.ptr[i]; k < A.ptr[i + 1]; ++k)
      if (A.col[k] != i && A.val[k] < prm.strongThreshold * amin) strong[k] = 1;
  }
  // transpose of the strength graph: who depends on j
  std::vector<std::int64_t> tptr(static_cast<std::size_t>(n) + 1, 0);
  for (std::size_t k = 0; k < strong.size(); ++k)
    if (strong[k]) ++tptr[A.col[k] + 1];
  for (std::ptrdiff_t i = 0; i < n; ++i) tptr[i + 1] += tptr[i];
  std::vector<int> tcol(static_cast<std::size_t>(tptr.back()));
  {
    std::vector<std::int64_t> fill(tptr.begin(), tptr.end() - 1);
    for (std::ptrdiff_t i = 0; i < n; ++i)
      for (std::int64_t k = A.ptr[i]; k < A.ptr[i + 1]; ++k)
        if (strong[k]) tcol[fill[A.col[k]]++] = static_cast<int>(i);
  }
  enum : char { Undecided = 0, Coarse = 1, Fine = 2 };
  std::vector<char> cf(static_cast<std::size_t>(n), Undecided);
  // The weight of a point starts as the number of rows that depend on it strongly and is adjusted
  // as its neighbours are decided.
  std::vector<long> lambda(static_cast<std::size_t>(n));
  // Largest weight first, ties going to the higher row number. Entries are not updated in place:
  // each change of a weight pushes a new entry, so an undecided point always has one that matches.
  std::priority_queue<std::pair<long, int>> heap;
  for (std::ptrdiff_t i = 0; i < n; ++i) {
    lambda[i] = tptr[i + 1] - tptr[i];
    heap.emplace(lambda[i], static_cast<int>(i));
  }
  while (!heap.empty()) {
    const auto [lam, i] = heap.top();
    heap.pop();
    // Drops entries of decided points and those whose weight has since changed.
    if (cf[i] != Undecided || lam != lambda[i]) continue;
    bool hasStrong = false;
    for (std::int64_t k = A.ptr[i]; k < A.ptr[i + 1] && !hasStrong; ++k) hasStrong = strong[k];
    // Nothing to interpolate from and no weight left: the point becomes fine, gets an empty row in
    // P and is left to the smoother.
    if (lam == 0 && !hasStrong) {
      cf[i] = Fine;
      continue;
    }
    cf[i] = Coarse;
    for (std::int64_t t = tptr[i]; t < tptr[i + 1]; ++t) {
      const int j = tcol[t];
      if (cf[j] != Undecided) continue;
      cf[j] = Fine;
      // The new fine point j needs coarse points to interpolate from, so the undecided ones it
      // depends on become more attractive.
      for (std::int64_t k = A.ptr[j]; k < A.ptr[j + 1]; ++k)
        if (strong[k] && cf[A.col[k]] == Undecided) heap.emplace(++lambda[A.col[k]], A.col[k]);
    }
    // A coarse point is not interpolated, so the points it depends on lose the weight it gave
    // them.
    for (std::int64_t k = A.ptr[i]; k < A.ptr[i + 1]; ++k)
      if (strong[k] && cf[A.col[k]] == Undecided) heap.emplace(--lambda[A.col[k]], A.col[k]);
  }
  std::vector<int> cidx(static_cast<std::size_t>(n), -1);
  int nc = 0;
  for (std::ptrdiff_t i = 0; i < n; ++i)
    if (cf[i] == Coarse) cidx[i] = nc++;
  CsrMatrix<double> P;
  // Without a real reduction in size the level loop of the constructor would not end; the empty P
  // makes it stop there.
  if (nc == 0 || nc >= n) return P;
  P.rows = n;
  P.cols = nc;
  P.ptr.assign(static_cast<std::size_t>(n) + 1, 0);
  // weights per row, then compacted
  std::vector<std::vector<std::pair<int, double>>> rows(static_cast<std::size_t>(n));
#pragma omp parallel for schedule(dynamic, 256) if (n > ::linear_solver::parallelRows)
  for (std::ptrdiff_t i = 0; i < n; ++i) {
    auto& row = rows[i];
    if (cf[i] == Coarse) {
      row.emplace_back(cidx[i], 1.0);
      continue;
    }
    // The a sums take the negative couplings, the b sums the positive ones: Num over all
    // neighbours, Den over the strong coarse ones only.
    double aNum = 0, aDen = 0, bNum = 0, bDen = 0, d = diag[i];
    double maxNeg = 0, maxPos = 0;
    for (std::int64_t k = A.ptr[i]; k < A.ptr[i + 1]; ++k) {
      const int j = A.col[k];
      if (j == i) continue;
      const double v = A.val[k];
      const bool c = strong[k] && cf[j] == Coarse;
      if (v < 0) {
        aNum += v;
        if (c) aDen += v, maxNeg = std::min(maxNeg, v);
      } else {
        bNum += v;
        if (c) bDen += v, maxPos = std::max(maxPos, v);
      }
    }
    // Positive couplings with no coarse partner of their sign are lumped into the diagonal, which
    // keeps the row sum.
    if (bDen == 0.0) d += bNum;
    // Avoids the division by zero below; the empty row means this point receives no coarse
    // correction.
    if (d == 0.0) continue;
    // truncation of small couplings, the row sums of each sign kept
    double keepNeg = aDen, keepPos = bDen;
    if (prm.truncate) {
      keepNeg = 0, keepPos = 0;
      for (std::int64_t k = A.ptr[i]; k < A.ptr[i + 1]; ++k) {
        const int j = A.col[k];
        if (j == i || !(strong[k] && cf[j] == Coarse)) continue;
        const double v = A.val[k];
        if (v < 0 && v <= prm.truncationThreshold * maxNeg) keepNeg += v;
        if (v > 0 && v >= prm.truncationThreshold * maxPos) keepPos += v;
      }
    }
    // The factors spread the dropped couplings over the kept ones. Strong coarse couplings -4 and
    // -1 with a truncation threshold of 0.5 keep only -4, so alpha is -5 / -4 = 1.25; with d = 5
    // the weight is 1.25 * 4 / 5 = 1.
    const double alpha = keepNeg != 0.0 ? aNum / keepNeg : 0.0;
    const double beta = keepPos != 0.0 ? bNum / keepPos : 0.0;
    for (std::int64_t k = A.ptr[i]; k < A.ptr[i + 1]; ++k) {
      const int j = A.col[k];
      if (j == i || !(strong[k] && cf[j] == Coarse)) continue;
      const double v = A.val[k];
      // Must stay the exact opposite of the tests that summed keepNeg and keepPos, or the factors
      // would no longer match the couplings they scale.
      if (prm.truncate && ((v < 0 && v > prm.truncationThreshold * maxNeg) ||
                           (v > 0 && v < prm.truncationThreshold * maxPos)))
        continue;
      const double w = -(v < 0 ? alpha : beta) * v / d;
      if (w != 0.0) row.emplace_back(cidx[j], w);
    }
    std::sort(row.begin(), row.end());
  }
  for (std::ptrdiff_t i = 0; i < n; ++i)
    P.ptr[i + 1] = P.ptr[i] + static_cast<std::int64_t>(rows[i].size());
  P.col.resize(static_cast<std::size_t>(P.ptr.back()));
  P.val.resize(static_cast<std::size_t>(P.ptr.back()));
#pragma omp parallel for schedule(static) if (n > ::linear_solver::parallelRows)
  for (std::ptrdiff_t i = 0; i < n; ++i) {
    std::int64_t p = P.ptr[i];
    for (const auto& [c, w] : rows[i]) P.col[p] = c, P.val[p] = w, ++p;
  }
  return P;
}

} // namespace

// Builds the hierarchy from the finest level down: each pass stores the current matrix with its
// transfer operators and replaces it by the Galerkin product R A P. Work vectors, colourings and
// the direct solver follow once all levels are known.
RugeStubenAmg::RugeStubenAmg(const RowMajorMatrix& a, const RugeStubenParams& prm) : m_prm(prm) {
  CsrMatrix<double> A = toCsr<double>(a);
  // rows sorted by column (the Galerkin products need it)
#pragma omp parallel for schedule(static) if (A.rows > ::linear_solver::parallelRows)
  for (std::ptrdiff_t i = 0; i < A.rows; ++i) {
    std::int64_t const b = A.ptr[i], e = A.ptr[i + 1];
    if (!std::is_sorted(A.col.begin() + b, A.col.begin() + e)) {
      std::vector<std::pair<int, double>> row;
      for (std::int64_t k = b; k < e; ++k) row.emplace_back(A.col[k], A.val[k]);
      std::sort(row.begin(), row.end());
      for (std::int64_t k = b; k < e; ++k)
        A.col[k] = row[k - b].first, A.val[k] = row[k - b].second;
    }
  }
  while (static_cast<std::size_t>(A.rows) > prm.coarseEnough) {
    Zantic::interruptionPoint();
    CsrMatrix<double> P = interpolation(A, prm);
    if (P.cols == 0) break;
    // Restriction is the transpose of the interpolation, so a symmetric matrix stays symmetric on
    // the coarse levels up to rounding.
    CsrMatrix<double> R = transpose(P);
    CsrMatrix<double> Ac = multiply(R, multiply(A, P));
    Level L;
    L.A = convert<float>(A);
    L.P = convert<float>(P);
    L.R = convert<float>(R);
    m_levels.push_back(std::move(L));
    // Only now may A be overwritten, as the level has taken its float copy.
    A = std::move(Ac);
  }
  {
    // The last level has no P or R. A is copied rather than moved because the triplets for the
    // direct solver are still read from it.
    Level L;
    L.A = convert<float>(A);
    m_levels.push_back(std::move(L));
  }
  for (std::size_t l = 0; l < m_levels.size(); ++l) {
    Level& L = m_levels[l];
    std::size_t const n = static_cast<std::size_t>(L.A.rows);
    L.f.assign(n, 0.0f);
    L.x.assign(n, 0.0f);
    // The coarsest level is solved directly and needs only its right-hand side and solution, not
    // the smoother's data.
    if (l + 1 == m_levels.size()) break;
    L.r.assign(n, 0.0f);
    L.colouring = colourRows(L.A.rows, L.A.ptr.data(), L.A.col.data());
    // A row with a missing or zero diagonal keeps 0 here, and smooth then sets its unknown to zero
    // instead of dividing by zero.
    L.invDiag.assign(n, 0.0f);
#pragma omp parallel for schedule(static) if (L.A.rows > ::linear_solver::parallelRows)
    for (std::ptrdiff_t i = 0; i < L.A.rows; ++i)
      for (std::int64_t k = L.A.ptr[i]; k < L.A.ptr[i + 1]; ++k)
        if (L.A.col[k] == i && L.A.val[k] != 0.0f) L.invDiag[i] = 1.0f / L.A.val[k];
  }
  // The values pass through float so that the direct solver works on the same rounded matrix as
  // the one stored in the last level.
  std::vector<Eigen::Triplet<double>> trip;
  trip.reserve(A.nonZeros());
  for (std::ptrdiff_t i = 0; i < A.rows; ++i)
    for (std::int64_t k = A.ptr[i]; k < A.ptr[i + 1]; ++k)
      trip.emplace_back(static_cast<int>(i), A.col[k],
                        static_cast<double>(static_cast<float>(A.val[k])));
  Eigen::SparseMatrix<double> S(A.rows, A.cols);
  S.setFromTriplets(trip.begin(), trip.end());
  m_coarse = std::make_unique<CoarseDirectSolver>(S);
}

RugeStubenAmg::~RugeStubenAmg() = default;

// Gauss-Seidel in colour order, forward before and backward after the
// coarse correction (a symmetric cycle); independent of the thread count.
void RugeStubenAmg::smooth(const Level& L, bool forward) const {
  const RowColouring& rc = L.colouring;
  const int colours = static_cast<int>(rc.colours());
  float* x = L.x.data();
  const float* f = L.f.data();
#pragma omp parallel if (L.A.rows > parallelRows)
  // Every thread runs this loop, and the barrier at the end of the inner omp for completes one
  // colour before the next begins.
  for (int s = 0; s < colours; ++s) {
    const int c = forward ? s : colours - 1 - s;
#pragma omp for schedule(static)
    for (std::int64_t q = rc.colourPtr[c]; q < rc.colourPtr[c + 1]; ++q) {
      std::ptrdiff_t const i = rc.groups[q];
      float sum = f[i];
      for (std::int64_t k = L.A.ptr[i]; k < L.A.ptr[i + 1]; ++k) {
        std::ptrdiff_t const j = L.A.col[k];
        // Coupled rows have different colours, so x[j] is not being written by another thread
        // while it is read here.
        if (j != i) sum -= L.A.val[k] * x[j];
      }
      x[i] = L.invDiag[i] * sum;
    }
  }
}

// Improves x of level l in place for the right-hand side f; the caller sets both first. Two cycles
// per level give a W-cycle: with three levels the coarsest is then solved four times.
void RugeStubenAmg::cycle(std::size_t l) const {
  const Level& L = m_levels[l];
  if (l + 1 == m_levels.size()) {
    // The direct solver works in double, hence the copies. Its result depends on f alone, so a
    // repeated visit with the same f changes nothing.
    std::vector<double> f(L.f.begin(), L.f.end()), x;
    m_coarse->solve(f, x);
    std::copy(x.begin(), x.end(), L.x.begin());
    return;
  }
  const Level& C = m_levels[l + 1];
  for (int s = 0; s < m_prm.preSweeps; ++s) smooth(L, true);
  std::ptrdiff_t const n = L.A.rows;
#pragma omp parallel for schedule(static) if (n > ::linear_solver::parallelRows)
  // The residual after smoothing goes to its own vector, since f is needed again by the sweeps
  // after the correction.
  for (std::ptrdiff_t i = 0; i < n; ++i) {
    float s = L.f[i];
    for (std::int64_t k = L.A.ptr[i]; k < L.A.ptr[i + 1]; ++k) s -= L.A.val[k] * L.x[L.A.col[k]];
    L.r[i] = s;
  }
#pragma omp parallel for schedule(static) if (L.R.rows > ::linear_solver::parallelRows)
  // The restricted residual becomes the coarse right-hand side. The coarse unknown is a correction
  // and starts at zero, once, before the loop below, so that a second cycle continues from the
  // result of the first.
  for (std::ptrdiff_t i = 0; i < L.R.rows; ++i) {
    float s = 0.0f;
    for (std::int64_t k = L.R.ptr[i]; k < L.R.ptr[i + 1]; ++k) s += L.R.val[k] * L.r[L.R.col[k]];
    C.f[i] = s;
    C.x[i] = 0.0f;
  }
  for (int c = 0; c < m_prm.cyclesPerLevel; ++c) cycle(l + 1);
#pragma omp parallel for schedule(static) if (n > ::linear_solver::parallelRows)
  for (std::ptrdiff_t i = 0; i < n; ++i) {
    float s = 0.0f;
    for (std::int64_t k = L.P.ptr[i]; k < L.P.ptr[i + 1]; ++k) s += L.P.val[k] * C.x[L.P.col[k]];
    L.x[i] += s;
  }
  for (int s = 0; s < m_prm.postSweeps; ++s) smooth(L, false);
}

// One cycle from a zero guess, with the input rounded to float and the result widened back. The
// vectors of the levels serve as workspace, so calls on the same object must not overlap.
void RugeStubenAmg::apply(const double* r, double* z) const {
  const Level& L = m_levels.front();
  std::ptrdiff_t const n = L.A.rows;
#pragma omp parallel for schedule(static) if (n > ::linear_solver::parallelRows)
  for (std::ptrdiff_t i = 0; i < n; ++i) L.f[i] = static_cast<float>(r[i]), L.x[i] = 0.0f;
  cycle(0);
#pragma omp parallel for schedule(static) if (n > ::linear_solver::parallelRows)
  for (std::ptrdiff_t i = 0; i < n; ++i) z[i] = L.x[i];
}

// Counts the matrices, work vectors and colourings of the levels; the memory of the direct solver
// is not included.
std::size_t RugeStubenAmg::bytes() const {
  std::size_t b = 0;
  for (const auto& L : m_levels)
    b += L.A.bytes() + L.P.bytes() + L.R.bytes() +
         (L.invDiag.size() + L.f.size() + L.x.size() + L.r.size()) * sizeof(float) +
         L.colouring.bytes();
  return b;
}

std::string RugeStubenAmg::describe() const {
  std::ostringstream os;
  const double rows0 = static_cast<double>(m_levels.front().A.rows),
               nnz0 = static_cast<double>(m_levels.front().A.nonZeros());
  // Both complexities are totals over all levels relative to the finest: 1000, 300 and 100
  // nonzeros give an operator complexity of 1.40.
  double rows = 0, nnz = 0;
  for (const auto& L : m_levels)
    rows += static_cast<double>(L.A.rows), nnz += static_cast<double>(L.A.nonZeros());
  // The fixed format with two decimals stays in force for the memory figures further down. An
  // empty finest matrix prints 0.00 instead of dividing by zero.
  os << "Number of levels:    " << m_levels.size() << "\nOperator complexity: " << std::fixed
     << std::setprecision(2) << (nnz0 > 0 ? nnz / nnz0 : 0.0)
     << "\nGrid complexity:     " << (rows0 > 0 ? rows / rows0 : 0.0)
     << "\nMemory footprint:    " << bytes() / 1048576.0
     << " M\n\nlevel     unknowns       nonzeros      memory\n"
     << "---------------------------------------------\n";
  for (std::size_t l = 0; l < m_levels.size(); ++l) {
    const auto& L = m_levels[l];
    // The memory column covers only A of each level, so its sum is less than the footprint above
    // when there are several levels.
    os << std::setw(5) << l << std::setw(13) << L.A.rows << std::setw(15) << L.A.nonZeros()
       << std::setw(10) << L.A.bytes() / 1048576.0 << " M"
       << (l + 1 == m_levels.size() ? " (direct)" : "") << "\n";
  }
  return os.str();
}

} // namespace linear_solver
