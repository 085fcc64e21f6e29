// The stiffness matrix of elasticity as its upper triangle of 3x3 node blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <Eigen/Core>

#include "linear_solver/SparseKernels.h"

class BasisGrid;

namespace linear_solver {

/// A symmetric matrix of 3x3 blocks, one block row per node, kept as its
/// upper block triangle in double: each row holds its diagonal block first,
/// then the blocks of greater columns in order. The blocks below the
/// diagonal are read from their transposes through an index that lists, for
/// each block row j, the rows i < j whose row holds a block (i, j) and where.
/// Half the blocks of a full block matrix, and a ninth of the column indices
/// of a scalar one: about 0.4 of the bytes of the same matrix in scalar
/// compressed rows, for the same products (every row's sums are in column
/// order, whole rows read on any thread count).
///
///     SymmetricBlockMatrix K = SymmetricBlockMatrix::pattern(grid);
///     K.addElement(grid.connectivity(cell), Ke); // per cell, race-free within a colour
///     K.multiply(x, y);
class SymmetricBlockMatrix {
public:
  /// The pattern of a basis grid: a zero block for every two nodes that share
  /// a cell.
  static SymmetricBlockMatrix pattern(const BasisGrid& grid);
  /// The same from a node graph: `ptr` and `col` list each node's neighbours
  /// at and above itself in increasing order, the node itself first.
  static SymmetricBlockMatrix fromUpperPattern(std::vector<std::int64_t> ptr, std::vector<int> col);

  /// The upper node blocks of a symmetric scalar matrix with three rows per
  /// node (its lower triangle is not read): a block wherever the upper
  /// triangle has an entry, and every diagonal block. Throws
  /// std::invalid_argument unless the matrix is square with a multiple of 3
  /// rows.
  static SymmetricBlockMatrix fromScalar(const RowMajorMatrix& a);

  /// Block rows (nodes).
  std::ptrdiff_t blockRows() const { return static_cast<std::ptrdiff_t>(m_ptr.size()) - 1; }
  /// Scalar rows and columns.
  Eigen::Index rows() const { return 3 * blockRows(); }
  Eigen::Index cols() const { return rows(); }
  /// Stored blocks (the upper triangle's).
  std::size_t blocks() const { return m_col.size(); }
  std::size_t bytes() const;

  /// Adds the element matrix Ke (3 n x 3 n, basis-major: local dof 3 b + c)
  /// of a cell with node ids `nodes`, Ke symmetric: its blocks on and above
  /// the diagonal in global numbering. Race-free within one colour of a cell
  /// loop (it writes the rows of the cell's nodes only); a pair of nodes
  /// missing from the pattern is fatal.
  void addElement(const std::vector<std::size_t>& nodes, const Eigen::MatrixXd& Ke);

  /// Row i's upper part: its diagonal block first.
  BlockRow<double> upperRow(std::ptrdiff_t i) const {
    return {m_col.data() + m_ptr[i], m_val.data() + 9 * m_ptr[i], m_ptr[i + 1] - m_ptr[i]};
  }
  const double* diagonal(std::ptrdiff_t i) const { return m_val.data() + 9 * m_ptr[i]; }
  /// Row i whole, in column order, made in the caller's scratch (valid until
  /// its next use).
  BlockRow<double> row(std::ptrdiff_t i, std::vector<int>& col, std::vector<double>& val) const;
  /// y = (K x)_i of block row i, summed in double in column order.
  template <class V>
  void rowProduct(const V* x, std::ptrdiff_t i, V* y) const;
  /// y = K x (scalar vectors of rows() entries), with the bits of
  /// rowProduct row by row, reading each stored block once: a thread takes
  /// the products of the blocks below the diagonal of its rows from its own
  /// earlier rows as it passes them (they are summed in the order of their
  /// rows either way), those of rows before its range through `lower`.
  template <class V>
  void multiplyInto(const V* x, double* y) const;
  void multiply(const double* x, double* y) const { multiplyInto(x, y); }
  /// The same matrix in scalar compressed rows, both triangles, for solvers
  /// that factorise it.
  RowMajorMatrix toScalar() const;

private:
  /// The calling thread's share [first, last) of n rows (all of them
  /// outside a parallel region).
  static void threadRange(std::ptrdiff_t n, std::ptrdiff_t& first, std::ptrdiff_t& last);

  std::vector<std::int64_t> m_ptr{0};
  std::vector<int> m_col;
  std::vector<double> m_val; // 9 per block, row-major
  BlockTransposeIndex m_lower;
};

/// s += B x and s += B^T x for a row-major 3x3 block B, summed in double.
template <class V>
inline void addBlockProduct(const double* b, const V* x, double* s) {
  const double x0 = x[0], x1 = x[1], x2 = x[2];
  s[0] += b[0] * x0 + b[1] * x1 + b[2] * x2;
  s[1] += b[3] * x0 + b[4] * x1 + b[5] * x2;
  s[2] += b[6] * x0 + b[7] * x1 + b[8] * x2;
}
template <class V>
inline void addTransposedProduct(const double* b, const V* x, double* s) {
  const double x0 = x[0], x1 = x[1], x2 = x[2];
  s[0] += b[0] * x0 + b[3] * x1 + b[6] * x2;
  s[1] += b[1] * x0 + b[4] * x1 + b[7] * x2;
  s[2] += b[2] * x0 + b[5] * x1 + b[8] * x2;
}

template <class V>
void SymmetricBlockMatrix::rowProduct(const V* x, std::ptrdiff_t i, V* y) const {
  double s[3] = {0.0, 0.0, 0.0};
  for (std::int64_t q = m_lower.ptr[i]; q < m_lower.ptr[i + 1]; ++q) {
    const int r = m_lower.row[q];
    addTransposedProduct(&m_val[9 * (m_ptr[r] + m_lower.offset[q])],
                         x + 3 * static_cast<std::ptrdiff_t>(r), s);
  }
  for (std::int64_t k = m_ptr[i]; k < m_ptr[i + 1]; ++k)
    addBlockProduct(&m_val[9 * k], x + 3 * static_cast<std::ptrdiff_t>(m_col[k]), s);
  for (int c = 0; c < 3; ++c) y[c] = static_cast<V>(s[c]);
}

template <class V>
void SymmetricBlockMatrix::multiplyInto(const V* x, double* y) const {
  std::ptrdiff_t const n = blockRows();
#pragma omp parallel if (n > ::linear_solver::parallelRows / 3)
  {
    std::ptrdiff_t first = 0, last = n;
    threadRange(n, first, last);
    // the blocks of earlier threads' rows, first in every row's sum
    for (std::ptrdiff_t j = first; j < last; ++j) {
      double* s = y + 3 * j;
      s[0] = s[1] = s[2] = 0.0;
      for (std::int64_t q = m_lower.ptr[j]; q < m_lower.ptr[j + 1] && m_lower.row[q] < first; ++q) {
        const int r = m_lower.row[q];
        addTransposedProduct(&m_val[9 * (m_ptr[r] + m_lower.offset[q])],
                             x + 3 * static_cast<std::ptrdiff_t>(r), s);
      }
    }
    for (std::ptrdiff_t i = first; i < last; ++i) {
      double s[3] = {y[3 * i], y[3 * i + 1], y[3 * i + 2]};
      const double u[3] = {double(x[3 * i]), double(x[3 * i + 1]), double(x[3 * i + 2])};
      for (std::int64_t k = m_ptr[i]; k < m_ptr[i + 1]; ++k) {
        const double* b = &m_val[9 * k];
        const std::ptrdiff_t j = m_col[k];
        addBlockProduct(b, x + 3 * j, s);
        if (j > i && j < last) addTransposedProduct(b, u, y + 3 * j);
      }
      for (int c = 0; c < 3; ++c) y[3 * i + c] = s[c];
    }
  }
}

} // namespace linear_solver
