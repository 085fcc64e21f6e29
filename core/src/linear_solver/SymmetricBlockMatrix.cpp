// The upper block triangle of a symmetric 3x3-block matrix.
#include "linear_solver/SymmetricBlockMatrix.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

#include <omp.h>

#include "bases/BasisGrid.h"
#include "interface/Logging.h"
#include "utils/Interruption.h"
#include "utils/ProgressBar.h"

namespace linear_solver {

// Stores a symmetric matrix of 3x3 blocks as compressed rows that hold the diagonal block and
// those to its right, with m_lower as an index to the mirrored blocks on the left. The pattern
// comes from a grid or a scalar matrix, and both ways end in fromUpperPattern, which checks it,
// zeroes the values and builds m_lower. addElement then sums element matrices into blocks the
// pattern already has, row puts a full block row together, and toScalar expands those rows.
// Columns must increase strictly within a row because blocks are found by binary search.
SymmetricBlockMatrix SymmetricBlockMatrix::pattern(const BasisGrid& grid) {
  Timer timer("Initializing matrix", true);
  std::int64_t const nodeCount = static_cast<std::int64_t>(grid.nodeCount());
  // Block columns are int and toScalar writes 3 * column + b as int, so the scalar size has to fit
  // too, which allows at most 715827882 nodes.
  ZCHECK_S(3 * nodeCount <= std::numeric_limits<int>::max(),
           nodeCount << " nodes of 3 components exceed 32-bit indices");
  // the cells of node n: nodeCells[cellStart[n] .. cellStart[n + 1])
  std::vector<std::int64_t> cellStart(static_cast<std::size_t>(nodeCount) + 1, 0);
  // Counts go one slot up so that the running sum turns them into starts: counts 2, 1, 3 are held
  // as 0, 2, 1, 3 and become 0, 2, 3, 6.
  for (std::size_t c = 0; c < grid.cellCount(); ++c)
    for (std::size_t id : grid.connectivity(c)) ++cellStart[id + 1];
  for (std::size_t n = 0; n < static_cast<std::size_t>(nodeCount); ++n)
    cellStart[n + 1] += cellStart[n];
  std::vector<std::uint32_t> nodeCells(static_cast<std::size_t>(cellStart.back()));
  {
    // A moving write position for each node, kept apart from cellStart because neighbours still
    // needs the unmoved starts.
    std::vector<std::int64_t> fill(cellStart.begin(), cellStart.end() - 1);
    for (std::size_t c = 0; c < grid.cellCount(); ++c)
      for (std::size_t id : grid.connectivity(c))
        nodeCells[static_cast<std::size_t>(fill[id]++)] = static_cast<std::uint32_t>(c);
  }
  // the sorted, distinct nodes at and above n that share a cell with it
  auto neighbours = [&](std::int64_t n, std::vector<int>& out) {
    out.clear();
    for (std::int64_t e = cellStart[n]; e < cellStart[n + 1]; ++e)
      for (std::size_t id : grid.connectivity(nodeCells[static_cast<std::size_t>(e)]))
        if (static_cast<std::int64_t>(id) >= n) out.push_back(static_cast<int>(id));
    // A node is collected once for each cell it shares with n, and n itself once per cell, so
    // repeats have to go before the row is counted.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
  };
  // each row's length, then its columns (a node of no cell still gets its
  // diagonal block)
  std::vector<std::int64_t> ptr(static_cast<std::size_t>(nodeCount) + 1, 0);
  std::vector<int> col;
  // Both passes run the same search: the first leaves each row's length in ptr[n + 1], the sum
  // after it makes these starts, and only then can col be sized for the second to fill. Rows write
  // to separate slots, so the threads need no lock.
  for (int pass = 0; pass < 2; ++pass) {
#pragma omp parallel if (nodeCount > 4096)
    {
      std::vector<int> buffer;
#pragma omp for schedule(static)
      for (std::int64_t n = 0; n < nodeCount; ++n) {
        // An OpenMP loop can't be left by break, so after an interruption the remaining rows are
        // skipped cheaply and the request is dealt with behind the parallel region.
        if (Zantic::interruptionRequested()) continue;
        neighbours(n, buffer);
        if (buffer.empty()) buffer.push_back(static_cast<int>(n));
        if (pass == 0)
          ptr[n + 1] = static_cast<std::int64_t>(buffer.size());
        else
          std::copy(buffer.begin(), buffer.end(), col.begin() + ptr[n]);
      }
    }
    // Has to come before ptr is summed or col is used, since skipped rows leave them incomplete.
    Zantic::interruptionPoint();
    if (pass == 0) {
      for (std::int64_t n = 0; n < nodeCount; ++n) ptr[n + 1] += ptr[n];
      col.resize(static_cast<std::size_t>(ptr.back()));
    }
  }
  SymmetricBlockMatrix K = fromUpperPattern(std::move(ptr), std::move(col));
  ZLOG(1) << timer;
  return K;
}

// Takes over both arrays once they pass the checks. For example ptr = {0, 2, 3} with col = {0, 1,
// 1} describes two rows, the first with blocks (0, 0) and (0, 1), the second with (1, 1). An empty
// matrix is ptr = {0}, not an empty ptr.
SymmetricBlockMatrix SymmetricBlockMatrix::fromUpperPattern(std::vector<std::int64_t> ptr,
                                                            std::vector<int> col) {
  SymmetricBlockMatrix K;
  ZCHECK_S(!ptr.empty() && ptr.front() == 0 && ptr.back() == static_cast<std::int64_t>(col.size()),
           "A block pattern of " << col.size() << " blocks has inconsistent row starts");
  std::ptrdiff_t const n = static_cast<std::ptrdiff_t>(ptr.size()) - 1;
  for (std::ptrdiff_t i = 0; i < n; ++i) {
    // A row without blocks is refused as well, even if the matrix is zero there: toScalar counts
    // on exactly one diagonal block per row.
    ZCHECK_S(ptr[i + 1] > ptr[i] && col[ptr[i]] == i,
             "Block row " << i << " of a symmetric pattern does not start at its diagonal");
    // Strict increase rules out duplicates and, with the diagonal first, also any column below it.
    for (std::int64_t k = ptr[i] + 1; k < ptr[i + 1]; ++k)
      ZCHECK_S(col[k] > col[k - 1] && col[k] < n,
               "Block row " << i << " of a symmetric pattern is not in increasing columns");
  }
  K.m_ptr = std::move(ptr);
  K.m_col = std::move(col);
  // Block k occupies the nine values from 9 * k, row by row.
  K.m_val.assign(9 * K.m_col.size(), 0.0);
  // the blocks below the diagonal of each row, by the rows that hold them
  K.m_lower = transposeIndex(n, n, K.m_ptr, K.m_col, 1);
  return K;
}

// Reads only blocks on or above the diagonal, so the symmetry of a is a precondition that isn't
// tested. Diagonal blocks are copied with all their entries, and positions that a doesn't store
// stay zero.
SymmetricBlockMatrix SymmetricBlockMatrix::fromScalar(const RowMajorMatrix& a) {
  if (a.rows() != a.cols() || a.rows() % 3 != 0)
    throw std::invalid_argument("A symmetric block matrix needs a square matrix of three rows per "
                                "node, not " +
                                std::to_string(a.rows()) + " x " + std::to_string(a.cols()));
  std::ptrdiff_t const n = a.rows() / 3;
  // the block columns at and above the diagonal of each block row
  std::vector<std::vector<int>> columns(static_cast<std::size_t>(n));
#pragma omp parallel for schedule(static) if (n > ::linear_solver::parallelRows / 3)
  for (std::ptrdiff_t i = 0; i < n; ++i) {
    std::vector<int>& c = columns[std::size_t(i)];
    // The diagonal goes in whether or not a has entries there, because fromUpperPattern insists on
    // it; the loop below then adds only later columns.
    c.push_back(static_cast<int>(i));
    for (int d = 0; d < 3; ++d)
      for (RowMajorMatrix::InnerIterator it(a, 3 * i + d); it; ++it)
        if (it.col() / 3 > i) c.push_back(static_cast<int>(it.col() / 3));
    std::sort(c.begin(), c.end());
    c.erase(std::unique(c.begin(), c.end()), c.end());
  }
  std::vector<std::int64_t> ptr(static_cast<std::size_t>(n) + 1, 0);
  for (std::ptrdiff_t i = 0; i < n; ++i)
    ptr[i + 1] = ptr[i] + static_cast<std::int64_t>(columns[std::size_t(i)].size());
  std::vector<int> col;
  col.reserve(static_cast<std::size_t>(ptr.back()));
  for (auto& c : columns) {
    col.insert(col.end(), c.begin(), c.end());
    // Swapping with an empty vector frees the row's list at once, where clear() would keep its
    // memory until the end.
    std::vector<int>().swap(c);
  }
  SymmetricBlockMatrix K = fromUpperPattern(std::move(ptr), std::move(col));
#pragma omp parallel for schedule(static) if (n > ::linear_solver::parallelRows / 3)
  for (std::ptrdiff_t i = 0; i < n; ++i) {
    const int* begin = K.m_col.data() + K.m_ptr[i];
    const int* end = K.m_col.data() + K.m_ptr[i + 1];
    for (int d = 0; d < 3; ++d)
      for (RowMajorMatrix::InnerIterator it(a, 3 * i + d); it; ++it) {
        const int j = static_cast<int>(it.col() / 3);
        if (j < i) continue;
        // The search finds j because the pattern was made from these same entries. Scalar entry
        // (4, 8) lies in block (1, 2) and goes to place 3 * 1 + 2 = 5 of its nine values.
        const std::int64_t k = K.m_ptr[i] + (std::lower_bound(begin, end, j) - begin);
        K.m_val[9 * std::size_t(k) + std::size_t(3 * d + it.col() % 3)] = it.value();
      }
  }
  return K;
}

std::size_t SymmetricBlockMatrix::bytes() const {
  return m_ptr.size() * sizeof(std::int64_t) + m_col.size() * sizeof(int) +
         m_val.size() * sizeof(double) + m_lower.bytes();
}

// Adds the 3x3 blocks of Ke for the node pairs on or above the diagonal. With nodes 7 and 4 the
// pair (7, 4) is skipped and (4, 7) written, so Ke must be symmetric for the result to stand for
// all of it. The sums take no lock: calls that share a block must not run at the same time.
void SymmetricBlockMatrix::addElement(const std::vector<std::size_t>& nodes,
                                      const Eigen::MatrixXd& Ke) {
  const std::size_t n = nodes.size();
  ZCHECK_S(n > 0 && Ke.rows() == Eigen::Index(3 * n) && Ke.cols() == Ke.rows(),
           "An element matrix of " << Ke.rows() << " x " << Ke.cols() << " does not fit a cell of "
                                   << n << " nodes of 3 components");
  std::ptrdiff_t const rows = blockRows();
  for (std::size_t a = 0; a < n; ++a) {
    const std::ptrdiff_t i = static_cast<std::ptrdiff_t>(nodes[a]);
    ZCHECK_S(i < rows,
             "Node " << i << " lies outside the global matrix of " << rows << " block rows");
    const int* begin = m_col.data() + m_ptr[i];
    const int* end = m_col.data() + m_ptr[i + 1];
    for (std::size_t b = 0; b < n; ++b) {
      const std::ptrdiff_t j = static_cast<std::ptrdiff_t>(nodes[b]);
      if (j < i) continue; // the block (j, i) holds it
      // lower_bound stops at the first column not below j, so a missing block shows up as the end
      // of the row or as a larger column; the end is tested before it is read.
      const int* at = std::lower_bound(begin, end, static_cast<int>(j));
      ZCHECK_S(at != end && *at == j,
               "The global matrix lacks the entries of nodes (" << i << ", " << j << ")");
      double* block = &m_val[9 * static_cast<std::size_t>(m_ptr[i] + (at - begin))];
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
          block[3 * r + c] += Ke(Eigen::Index(3 * a) + r, Eigen::Index(3 * b) + c);
    }
  }
}

// Writes the mirrored blocks first, then the stored ones from the diagonal on. The returned row
// points into col and val, so it is valid only until the caller changes them or passes them to the
// next call.
BlockRow<double> SymmetricBlockMatrix::row(std::ptrdiff_t i, std::vector<int>& col,
                                           std::vector<double>& val) const {
  std::int64_t const below = m_lower.ptr[i + 1] - m_lower.ptr[i];
  std::int64_t const size = below + (m_ptr[i + 1] - m_ptr[i]);
  col.resize(static_cast<std::size_t>(size));
  val.resize(9 * static_cast<std::size_t>(size));
  std::int64_t pos = 0;
  for (std::int64_t q = m_lower.ptr[i]; q < m_lower.ptr[i + 1]; ++q, ++pos) {
    const int r = m_lower.row[q];
    // The offset counts from the start of row r, not from the start of the matrix.
    const double* b = &m_val[9 * (m_ptr[r] + m_lower.offset[q])];
    col[pos] = r;
    // The stored block is (r, i), and symmetry makes (i, r) its transpose: place 2 of the output,
    // row 0 and column 2, is read from place 6.
    for (int p = 0; p < 3; ++p)
      for (int e = 0; e < 3; ++e) val[9 * pos + 3 * p + e] = b[3 * e + p];
  }
  for (std::int64_t k = m_ptr[i]; k < m_ptr[i + 1]; ++k, ++pos) {
    col[pos] = m_col[k];
    std::copy_n(&m_val[9 * k], 9, &val[9 * pos]);
  }
  return {col.data(), val.data(), size};
}

// Meant for use inside a parallel region; outside one it gives the whole range. Multiplying before
// dividing makes neighbouring ranges meet without gaps: n = 10 on 4 threads gives [0, 2), [2, 5),
// [5, 7) and [7, 10).
void SymmetricBlockMatrix::threadRange(std::ptrdiff_t n, std::ptrdiff_t& first,
                                       std::ptrdiff_t& last) {
  const std::ptrdiff_t t = omp_get_thread_num(), threads = omp_get_num_threads();
  first = n * t / threads;
  last = n * (t + 1) / threads;
}

RowMajorMatrix SymmetricBlockMatrix::toScalar() const {
  std::ptrdiff_t const n = blockRows();
  // Off-diagonal blocks count twice and diagonal ones once: 5 stored blocks in 3 rows make 2 * 5 -
  // 3 = 7 blocks, or 63 scalar entries.
  std::int64_t const full = 2 * static_cast<std::int64_t>(blocks()) - n;
  ZCHECK_S(9 * full <= std::numeric_limits<int>::max(),
           "A matrix of " << 9 * full << " entries exceeds 32-bit indices");
  RowMajorMatrix K(3 * n, 3 * n);
  K.resizeNonZeros(static_cast<Eigen::Index>(9 * full));
  int* outer = K.outerIndexPtr();
  outer[0] = 0;
  // Each start depends on the one before, so this runs serially and must be complete before the
  // threads use it to place their rows. The three scalar rows of a block row have equal lengths.
  for (std::ptrdiff_t i = 0; i < n; ++i) {
    const int len =
        static_cast<int>(3 * ((m_lower.ptr[i + 1] - m_lower.ptr[i]) + (m_ptr[i + 1] - m_ptr[i])));
    for (int a = 0; a < 3; ++a) outer[3 * i + a + 1] = outer[3 * i + a] + len;
  }
  int* inner = K.innerIndexPtr();
  double* value = K.valuePtr();
#pragma omp parallel if (n > ::linear_solver::parallelRows / 3)
  {
    // Each thread needs its own buffers, since the result of row points into them.
    std::vector<int> col;
    std::vector<double> val;
#pragma omp for schedule(static)
    for (std::ptrdiff_t i = 0; i < n; ++i) {
      const BlockRow<double> r = row(i, col, val);
      for (int a = 0; a < 3; ++a) {
        int at = outer[3 * i + a];
        for (std::int64_t k = 0; k < r.size; ++k)
          for (int b = 0; b < 3; ++b, ++at) {
            inner[at] = 3 * r.col[k] + b;
            value[at] = r.val[9 * k + 3 * a + b];
          }
      }
    }
  }
  return K;
}

} // namespace linear_solver
