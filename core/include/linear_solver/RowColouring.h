// Multi-colour ordering of the rows of a sparse matrix for a parallel
// Gauss-Seidel sweep: rows of one colour never couple, so each colour is
// relaxed in parallel and the sweep gives the same result on any number of
// threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace linear_solver {

/// The rows of a matrix grouped by colour. No two rows of one colour are
/// coupled in either direction (a_ij = a_ji = 0 for i != j of one colour).
struct RowColouring {
  std::vector<std::int64_t> colourPtr{
      0};                ///< rows of colour c: rows[colourPtr[c] .. colourPtr[c+1])
  std::vector<int> rows; ///< ascending within a colour

  std::size_t colours() const { return colourPtr.size() - 1; }
  std::size_t bytes() const {
    return colourPtr.size() * sizeof(std::int64_t) + rows.size() * sizeof(int);
  }
};

/// Greedy colouring in row order of the graph of a square compressed-row
/// pattern (`ptr`, `col` of `n` rows; the diagonal is ignored). Each row takes
/// the smallest colour that none of its coupled rows has taken; a pattern that
/// is not symmetric is coloured on its symmetric closure. Deterministic: the
/// result does not depend on the number of threads.
RowColouring colourRows(std::ptrdiff_t n, const std::int64_t* ptr, const int* col);

} // namespace linear_solver
