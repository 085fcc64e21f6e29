// Multi-colour ordering of the rows of a sparse matrix for a parallel
// Gauss-Seidel sweep: the rows come in groups of consecutive rows, and groups
// of one colour never couple, so each colour is relaxed in parallel (group by
// group, the rows of a group in turn) and the sweep gives the same result on
// any number of threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace linear_solver {

/// Groups of consecutive rows of a matrix, coloured: no two groups of one
/// colour are coupled in either direction (a_ij = a_ji = 0 for rows i, j of
/// different groups of one colour).
struct RowColouring {
  /// groups of colour c: groups[colourPtr[c] .. colourPtr[c+1])
  std::vector<std::int64_t> colourPtr{0};
  std::vector<int> groups; ///< ascending within a colour
  /// rows of group g: groupPtr[g] .. groupPtr[g+1]; empty for one row per group
  std::vector<int> groupPtr;

  std::size_t colours() const { return colourPtr.size() - 1; }
  /// first and one past the last row of group g
  std::pair<int, int> rowsOf(int g) const {
    return groupPtr.empty() ? std::make_pair(g, g + 1)
                            : std::make_pair(groupPtr[g], groupPtr[g + 1]);
  }
  std::size_t bytes() const {
    return colourPtr.size() * sizeof(std::int64_t) +
           (groups.size() + groupPtr.size()) * sizeof(int);
  }
};

/// Greedy colouring in order of the groups of the graph of a square
/// compressed-row pattern (`ptr`, `col` of `n` rows; couplings inside a group
/// are ignored). `groupPtr` splits the rows into groups of consecutive rows
/// (0 = groupPtr[0] < ... < groupPtr.back() = n); empty, every row is a group.
/// Each group takes the smallest colour that none of its coupled groups has
/// taken; a pattern that is not symmetric is coloured on its symmetric
/// closure. Deterministic: the result does not depend on the number of threads.
RowColouring colourRows(std::ptrdiff_t n, const std::int64_t* ptr, const int* col,
                        std::vector<int> groupPtr = {});

} // namespace linear_solver
