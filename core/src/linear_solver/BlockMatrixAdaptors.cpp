// The caller's scalar matrix as the multigrid's finest level: its Jacobi
// scaling and its 3x3 blocks.
#include "linear_solver/BlockMatrixAdaptors.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace linear_solver {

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

// The distinct block columns of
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

template BlockCsrMatrix<float> toBlocks<float>(const RowMajorMatrix&, const std::vector<double>&);
template BlockCsrMatrix<double> toBlocks<double>(const RowMajorMatrix&, const std::vector<double>&);

} // namespace linear_solver
