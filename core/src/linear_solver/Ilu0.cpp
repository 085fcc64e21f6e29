// ILU(0): IKJ factorisation on the matrix pattern, level-scheduled solves.
#include "linear_solver/Ilu0.h"

#include <algorithm>
#include <sstream>

#include <omp.h>

namespace linear_solver {

// Approximates the matrix by L U on its own pattern, both factors held in one copy of it:
// multipliers left of the diagonal, with L's unit diagonal implied, and U from the diagonal on,
// its pivots also stored inverted. The constructor factorises row by row, then groups the rows
// into dependency levels, by which apply can share its forward and backward substitutions among
// threads. Columns must ascend within each row, since the loops stop at the diagonal.
Ilu0::Ilu0(const CsrMatrix<double>& a, double damping) : m_damping(damping), m_lu(a) {
  std::ptrdiff_t const n = m_lu.rows;
  m_diag.assign(static_cast<std::size_t>(n), -1);
  m_invDiag.assign(static_cast<std::size_t>(n), 0.0);
  std::vector<std::int64_t> pos(static_cast<std::size_t>(n), -1);
  for (std::ptrdiff_t i = 0; i < n; ++i) {
    std::int64_t const b = m_lu.ptr[i], e = m_lu.ptr[i + 1];
    // pos maps a column to its entry in row i, -1 where the row has none, so each update finds its
    // target without a search; it is reset before the next row.
    for (std::int64_t k = b; k < e; ++k) pos[m_lu.col[k]] = k;
    for (std::int64_t k = b; k < e; ++k) {
      const int c = m_lu.col[k];
      if (c >= i) break;
      std::int64_t const dk = m_diag[c];
      // A row without a stored diagonal has no pivot to eliminate with; its inverse stays 0, and
      // so does its multiplier's effect on row i.
      if (dk < 0) continue;
      const double lik = m_lu.val[k] * m_invDiag[c];
      m_lu.val[k] = lik;
      for (std::int64_t kk = dk + 1; kk < m_lu.ptr[c + 1]; ++kk) {
        std::int64_t const p = pos[m_lu.col[kk]];
        // Fill-in outside the pattern is dropped, so the factors need no storage beyond the
        // matrix's own.
        if (p >= 0) m_lu.val[p] -= lik * m_lu.val[kk];
      }
    }
    for (std::int64_t k = b; k < e; ++k) {
      if (m_lu.col[k] == i) {
        m_diag[i] = k;
        m_invDiag[i] = 1.0 / m_lu.val[k];
      }
      pos[m_lu.col[k]] = -1;
    }
  }
  buildLevels();
}

void Ilu0::buildLevels() {
  std::ptrdiff_t const n = m_lu.rows;
  // Counting sort by level that keeps row order: levels {0, 1, 0, 1} give starts {0, 2, 4} and
  // rows {0, 2, 1, 3}.
  auto group = [n](const std::vector<int>& level, std::vector<int>& rows,
                   std::vector<std::size_t>& starts) {
    int const nlev = n ? *std::max_element(level.begin(), level.end()) + 1 : 0;
    starts.assign(static_cast<std::size_t>(nlev) + 1, 0);
    for (int l : level) ++starts[static_cast<std::size_t>(l) + 1];
    for (int l = 0; l < nlev; ++l) starts[l + 1] += starts[l];
    rows.resize(static_cast<std::size_t>(n));
    std::vector<std::size_t> fill(starts.begin(), starts.end() - 1);
    for (std::ptrdiff_t i = 0; i < n; ++i) rows[fill[level[i]]++] = static_cast<int>(i);
  };
  std::vector<int> level(static_cast<std::size_t>(n), 0);
  // A row lies one level past the deepest row it reads, so rows of one level are independent; a
  // full tridiagonal pattern gives n levels of one row.
  for (std::ptrdiff_t i = 0; i < n; ++i)
    for (std::int64_t k = m_lu.ptr[i]; k < m_lu.ptr[i + 1] && m_lu.col[k] < i; ++k)
      level[i] = std::max(level[i], level[m_lu.col[k]] + 1);
  group(level, m_lowerRows, m_lowerLevels);
  std::fill(level.begin(), level.end(), 0);
  for (std::ptrdiff_t i = n - 1; i >= 0; --i)
    for (std::int64_t k = m_lu.ptr[i + 1] - 1; k >= m_lu.ptr[i] && m_lu.col[k] > i; --k)
      level[i] = std::max(level[i], level[m_lu.col[k]] + 1);
  group(level, m_upperRows, m_upperLevels);
  // Each level ends in a barrier: worth it only with four threads or more
  // and levels wide enough to share.
  std::size_t const levels = std::max(m_lowerLevels.size(), m_upperLevels.size());
  // The level arrays hold one entry more than there are levels: 100 levels need n >= 256 * 101 =
  // 25856.
  m_parallel =
      omp_get_max_threads() >= 4 && n > parallelRows && static_cast<std::size_t>(n) >= 256 * levels;
}

void Ilu0::apply(const double* r, double* z) const {
  std::ptrdiff_t const n = m_lu.rows;
  auto lowerRow = [&](std::ptrdiff_t i) {
    double s = r[i];
    for (std::int64_t k = m_lu.ptr[i]; k < m_lu.ptr[i + 1] && m_lu.col[k] < i; ++k)
      s -= m_lu.val[k] * z[m_lu.col[k]];
    z[i] = s;
  };
  // Works in place on the forward result: the z entries right of the diagonal are already final
  // when row i reads them.
  auto upperRow = [&](std::ptrdiff_t i) {
    double s = z[i];
    for (std::int64_t k = m_lu.ptr[i + 1] - 1; k >= m_lu.ptr[i] && m_lu.col[k] > i; --k)
      s -= m_lu.val[k] * z[m_lu.col[k]];
    z[i] = s * m_invDiag[i];
  };
  if (!m_parallel) {
    for (std::ptrdiff_t i = 0; i < n; ++i) lowerRow(i);
    for (std::ptrdiff_t i = n - 1; i >= 0; --i) upperRow(i);
  } else {
#pragma omp parallel
    {
      for (std::size_t l = 0; l + 1 < m_lowerLevels.size(); ++l) {
#pragma omp for schedule(static)
        for (std::ptrdiff_t q = static_cast<std::ptrdiff_t>(m_lowerLevels[l]);
             q < static_cast<std::ptrdiff_t>(m_lowerLevels[l + 1]); ++q)
          lowerRow(m_lowerRows[q]);
      }
      for (std::size_t l = 0; l + 1 < m_upperLevels.size(); ++l) {
#pragma omp for schedule(static)
        for (std::ptrdiff_t q = static_cast<std::ptrdiff_t>(m_upperLevels[l]);
             q < static_cast<std::ptrdiff_t>(m_upperLevels[l + 1]); ++q)
          upperRow(m_upperRows[q]);
      }
    }
  }
  if (m_damping != 1.0)
    for (std::ptrdiff_t i = 0; i < n; ++i) z[i] *= m_damping;
}

std::string Ilu0::describe() const {
  std::ostringstream os;
  os << "ILU(0), damping " << m_damping << ", unknowns " << m_lu.rows << ", non-zeros "
     << m_lu.nonZeros() << ", dependency levels "
     << (m_lowerLevels.empty() ? 0 : m_lowerLevels.size() - 1) << "/"
     << (m_upperLevels.empty() ? 0 : m_upperLevels.size() - 1);
  return os.str();
}

} // namespace linear_solver
