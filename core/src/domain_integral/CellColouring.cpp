// Parity colouring of the cells of a basis grid.
#include "domain_integral/CellColouring.h"

#include <cmath>
#include <limits>

#include "bases/BasisGrid.h"
#include "interface/Logging.h"

namespace Zantic::domain_integral {

CellColouring::CellColouring(const BasisGrid& grid, std::size_t chunkSize) {
  ZCHECK_S(chunkSize > 0, "A cell colouring needs chunks of at least one cell");
  const std::size_t n = grid.cellCount();
  ZCHECK_S(n <= std::numeric_limits<std::uint32_t>::max(),
           "A cell colouring holds at most 2^32 - 1 cells, not " << n);
  // The grid's cells are cubes of one size; a cell's position on the grid is
  // its lower corner in cell sizes from the lowest corner of all.
  Eigen::Vector3d origin = Eigen::Vector3d::Constant(std::numeric_limits<double>::infinity());
  for (const BasisCell& cell : grid.cells()) origin = origin.cwiseMin(cell.bounds().min());
  std::vector<std::uint8_t> colour(n, 0);
  constexpr std::size_t kColours = 8;
  std::vector<std::size_t> count(kColours, 0);
  for (std::size_t c = 0; c < n; ++c) {
    const interval::Interval<3>& box = grid.cells()[c].bounds();
    const double h = box.max().x() - box.min().x();
    std::uint8_t k = 0;
    for (int a = 0; a < 3; ++a) {
      const long long index = std::llround((box.min()[a] - origin[a]) / h);
      k = std::uint8_t(k | ((index & 1) << a));
    }
    colour[c] = k;
    ++count[k];
  }
  std::vector<std::size_t> next(kColours, 0);
  for (std::size_t k = 1; k < kColours; ++k) next[k] = next[k - 1] + count[k - 1];
  m_cells.resize(n);
  for (std::size_t c = 0; c < n; ++c) m_cells[next[colour[c]]++] = std::uint32_t(c);

  m_colour_chunks.assign(1, 0);
  m_chunk_start.assign(1, 0);
  std::size_t first = 0;
  for (std::size_t k = 0; k < kColours; ++k) {
    const std::size_t end = first + count[k];
    for (std::size_t s = first; s < end; s += chunkSize)
      m_chunk_start.push_back(std::min(end, s + chunkSize));
    m_colour_chunks.push_back(m_chunk_start.size() - 1);
    first = end;
  }
}

} // namespace Zantic::domain_integral
