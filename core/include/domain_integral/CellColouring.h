// CellColouring: the cells of a basis grid in groups ("colours") of which no
// two cells share a basis node, each colour cut into chunks of consecutive
// cells. A loop that relaxes one colour at a time may scatter into the global
// rows of a cell's nodes without atomics or locks, and every global entry
// then receives its contributions in the same order (colour by colour, one
// cell per colour) whatever the number of threads. The chunks are fixed by
// the grid alone, so partial sums kept per chunk and merged in chunk order
// are reproducible as well.
//
//   const Zantic::domain_integral::CellColouring colouring(basisGrid);
//   for (std::size_t c = 0; c < colouring.colours(); ++c)
//     for (std::size_t k = colouring.firstChunk(c); k < colouring.firstChunk(c + 1); ++k)
//       for (std::uint32_t cell : colouring.chunk(k)) ...
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class BasisGrid;

namespace Zantic::domain_integral {

class CellColouring {
public:
  /// A view of the cells of one chunk, ascending.
  struct Chunk {
    const std::uint32_t* first;
    const std::uint32_t* last;
    const std::uint32_t* begin() const { return first; }
    const std::uint32_t* end() const { return last; }
  };

  /// Colours the cells by the parity of their position on the grid (cells of
  /// one colour are two cells apart on some axis, so they share no node);
  /// within a colour the cells keep their index order. Cells at most
  /// `chunkSize` (> 0) to a chunk.
  explicit CellColouring(const BasisGrid& grid, std::size_t chunkSize = 16);

  std::size_t colours() const { return m_colour_chunks.size() - 1; }
  /// Index of the first chunk of colour c; firstChunk(colours()) is the
  /// number of chunks.
  std::size_t firstChunk(std::size_t colour) const { return m_colour_chunks[colour]; }
  std::size_t chunks() const { return m_colour_chunks.back(); }
  Chunk chunk(std::size_t k) const {
    return {m_cells.data() + m_chunk_start[k], m_cells.data() + m_chunk_start[k + 1]};
  }
  std::size_t cellCount() const { return m_cells.size(); }

private:
  std::vector<std::uint32_t> m_cells;       // colour by colour, ascending within
  std::vector<std::size_t> m_chunk_start;   // chunk k: m_cells[start[k] .. start[k+1])
  std::vector<std::size_t> m_colour_chunks; // colour c: chunks [cc[c] .. cc[c+1])
};

} // namespace Zantic::domain_integral
