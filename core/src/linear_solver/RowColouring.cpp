// Greedy multi-colouring of a sparse matrix graph.
#include "linear_solver/RowColouring.h"

#include <stdexcept>

#include "linear_solver/SparseKernels.h"

namespace linear_solver {

namespace {

// Greedy colouring in group order; with a transpose pattern (tptr, tcol) the
// couplings of both directions are respected. Returns the colour count.
template <class GroupOf>
int greedy(const RowColouring& rc, std::ptrdiff_t groups, const std::int64_t* ptr, const int* col,
           const std::int64_t* tptr, const int* tcol, GroupOf groupOf, std::vector<int>& colour) {
  colour.assign(static_cast<std::size_t>(groups), -1);
  // Stamping a colour with the group number saves clearing the array for each group: marks left by
  // earlier groups hold smaller numbers and read as free.
  std::vector<std::ptrdiff_t> forbidden; // forbidden[c] == g: colour c is taken next to group g
  int count = 0;
  auto forbid = [&](std::ptrdiff_t g, int i, const std::int64_t* p, const int* c) {
    for (std::int64_t k = p[i]; k < p[i + 1]; ++k) {
      // Groups not yet coloured hold -1 and are skipped, which also drops the couplings of group g
      // to itself.
      const int cj = colour[groupOf(c[k])];
      if (cj >= 0) forbidden[cj] = g;
    }
  };
  for (std::ptrdiff_t g = 0; g < groups; ++g) {
    const auto [b, e] = rc.rowsOf(static_cast<int>(g));
    for (int i = b; i < e; ++i) {
      forbid(g, i, ptr, col);
      if (tptr) forbid(g, i, tptr, tcol);
    }
    // The smallest free colour wins: with three colours in use and 0 and 2 stamped for g, the
    // group gets 1.
    int c = 0;
    while (c < count && forbidden[c] == g) ++c;
    // The stamps grow together with the count, so forbidden can be indexed by each colour handed
    // out so far.
    if (c == count) ++count, forbidden.push_back(-1);
    colour[g] = c;
  }
  return count;
}

} // namespace

RowColouring colourRows(std::ptrdiff_t n, const std::int64_t* ptr, const int* col,
                        std::vector<int> groupPtr) {
  RowColouring rc;
  rc.groupPtr = std::move(groupPtr);
  // Four pointers describe three groups; an empty groupPtr makes each row a group of its own.
  std::ptrdiff_t const groups =
      rc.groupPtr.empty() ? n : static_cast<std::ptrdiff_t>(rc.groupPtr.size()) - 1;
  if (!rc.groupPtr.empty() && (rc.groupPtr.front() != 0 || rc.groupPtr.back() != n))
    throw std::invalid_argument("The row groups of a colouring must cover the rows");
  std::vector<int> group;
  if (!rc.groupPtr.empty()) {
    group.resize(static_cast<std::size_t>(n));
    for (std::ptrdiff_t g = 0; g < groups; ++g)
      for (int i = rc.groupPtr[g]; i < rc.groupPtr[g + 1]; ++i) group[i] = static_cast<int>(g);
  }
  auto groupOf = [&](int i) { return group.empty() ? i : group[i]; };
  std::vector<int> colour;
  // The cheap attempt reads the rows as stored. If row 0 couples to row 1 but not the reverse, row
  // 0 takes colour 0 while row 1 is uncoloured, then row 1 sees no neighbour and takes 0 too; the
  // check below finds that pair.
  int count = greedy(rc, groups, ptr, col, nullptr, nullptr, groupOf, colour);
  // A group that couples to a later group without the coupling back may share
  // its colour: then colour the symmetric closure.
  bool clash = false;
#pragma omp parallel for schedule(static) reduction(|| : clash) if (n > parallelRows)
  for (std::ptrdiff_t i = 0; i < n; ++i) {
    const int g = groupOf(static_cast<int>(i));
    for (std::int64_t k = ptr[i]; k < ptr[i + 1]; ++k) {
      const int h = groupOf(col[k]);
      if (h != g && colour[h] == colour[g]) clash = true;
    }
  }
  if (clash) {
    // Transpose pattern by counting: tptr[j + 1] first counts the entries in column j, then the
    // running sum turns counts into row starts.
    std::vector<std::int64_t> tptr(static_cast<std::size_t>(n) + 1, 0);
    for (std::int64_t k = 0; k < ptr[n]; ++k) ++tptr[col[k] + 1];
    for (std::ptrdiff_t i = 0; i < n; ++i) tptr[i + 1] += tptr[i];
    std::vector<int> tcol(static_cast<std::size_t>(ptr[n]));
    std::vector<std::int64_t> fill(tptr.begin(), tptr.end() - 1);
    for (std::ptrdiff_t i = 0; i < n; ++i)
      for (std::int64_t k = ptr[i]; k < ptr[i + 1]; ++k) tcol[fill[col[k]]++] = static_cast<int>(i);
    // The second run resets all colours. Seeing both directions, each group avoids its coupled
    // predecessors, so no second check is needed.
    count = greedy(rc, groups, ptr, col, tptr.data(), tcol.data(), groupOf, colour);
  }
  // Counting sort of the groups by colour: colours {0, 1, 0} give colourPtr {0, 2, 3} and groups
  // {0, 2, 1}.
  rc.colourPtr.assign(static_cast<std::size_t>(count) + 1, 0);
  for (int c : colour) ++rc.colourPtr[c + 1];
  for (int c = 0; c < count; ++c) rc.colourPtr[c + 1] += rc.colourPtr[c];
  rc.groups.resize(static_cast<std::size_t>(groups));
  std::vector<std::int64_t> fill(rc.colourPtr.begin(), rc.colourPtr.end() - 1);
  for (std::ptrdiff_t g = 0; g < groups; ++g) rc.groups[fill[colour[g]]++] = static_cast<int>(g);
  return rc;
}

} // namespace linear_solver
