// Greedy multi-colouring of a sparse matrix graph.
#include "linear_solver/RowColouring.h"

#include "linear_solver/SparseKernels.h"

namespace linear_solver {

namespace {

// Greedy colouring in row order; with a transpose pattern (tptr, tcol) the
// couplings of both directions are respected. Returns the colour count.
int greedy(std::ptrdiff_t n, const std::int64_t* ptr, const int* col, const std::int64_t* tptr,
           const int* tcol, std::vector<int>& colour) {
  colour.assign(static_cast<std::size_t>(n), -1);
  std::vector<std::ptrdiff_t> forbidden; // forbidden[c] == i: colour c is taken next to row i
  int count = 0;
  auto forbid = [&](std::ptrdiff_t i, const std::int64_t* p, const int* c) {
    for (std::int64_t k = p[i]; k < p[i + 1]; ++k) {
      const int cj = colour[c[k]];
      if (cj >= 0) forbidden[cj] = i;
    }
  };
  for (std::ptrdiff_t i = 0; i < n; ++i) {
    forbid(i, ptr, col);
    if (tptr) forbid(i, tptr, tcol);
    int c = 0;
    while (c < count && forbidden[c] == i) ++c;
    if (c == count) ++count, forbidden.push_back(-1);
    colour[i] = c;
  }
  return count;
}

} // namespace

RowColouring colourRows(std::ptrdiff_t n, const std::int64_t* ptr, const int* col) {
  std::vector<int> colour;
  int count = greedy(n, ptr, col, nullptr, nullptr, colour);
  // A row that couples to a later row without the coupling back may share its
  // colour: then colour the symmetric closure.
  bool clash = false;
#pragma omp parallel for schedule(static) reduction(|| : clash) if (n > parallelRows)
  for (std::ptrdiff_t i = 0; i < n; ++i)
    for (std::int64_t k = ptr[i]; k < ptr[i + 1]; ++k)
      if (col[k] != i && colour[col[k]] == colour[i]) clash = true;
  if (clash) {
    std::vector<std::int64_t> tptr(static_cast<std::size_t>(n) + 1, 0);
    for (std::int64_t k = 0; k < ptr[n]; ++k) ++tptr[col[k] + 1];
    for (std::ptrdiff_t i = 0; i < n; ++i) tptr[i + 1] += tptr[i];
    std::vector<int> tcol(static_cast<std::size_t>(ptr[n]));
    std::vector<std::int64_t> fill(tptr.begin(), tptr.end() - 1);
    for (std::ptrdiff_t i = 0; i < n; ++i)
      for (std::int64_t k = ptr[i]; k < ptr[i + 1]; ++k) tcol[fill[col[k]]++] = static_cast<int>(i);
    count = greedy(n, ptr, col, tptr.data(), tcol.data(), colour);
  }
  RowColouring rc;
  rc.colourPtr.assign(static_cast<std::size_t>(count) + 1, 0);
  for (int c : colour) ++rc.colourPtr[c + 1];
  for (int c = 0; c < count; ++c) rc.colourPtr[c + 1] += rc.colourPtr[c];
  rc.rows.resize(static_cast<std::size_t>(n));
  std::vector<std::int64_t> fill(rc.colourPtr.begin(), rc.colourPtr.end() - 1);
  for (std::ptrdiff_t i = 0; i < n; ++i) rc.rows[fill[colour[i]]++] = static_cast<int>(i);
  return rc;
}

} // namespace linear_solver
