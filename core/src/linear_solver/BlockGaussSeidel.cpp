// The cell-block Gauss-Seidel smoother: set-up in its steps (the sets of each
// node, the graph of coupled sets, its colouring, the factors, the coverage)
// and the sweep.
#include "linear_solver/BlockGaussSeidel.h"

#include <algorithm>
#include <stdexcept>

#include <Eigen/Dense>

#include "interface/Logging.h"
#include "linear_solver/BlockMatrixAdaptors.h"

namespace linear_solver {

namespace {

// Entries of a packed lower triangle of order m.
std::int64_t packedSize(std::int64_t m) { return m * (m + 1) / 2; }

// v = (L L^T)^-1 v for L packed by rows with its diagonal inverted: forward
// by rows, backward by the same rows (column by column of L^T).
template <class T>
void choleskySolve(const T* L, std::int64_t m, T* v) {
  const T* row = L;
  for (std::int64_t i = 0; i < m; ++i) {
    T sum = v[i];
    for (std::int64_t j = 0; j < i; ++j) sum -= row[j] * v[j];
    v[i] = sum * row[i];
    row += i + 1;
  }
  for (std::int64_t i = m - 1; i >= 0; --i) {
    row -= i + 1;
    const T vi = v[i] * row[i];
    v[i] = vi;
    for (std::int64_t j = 0; j < i; ++j) v[j] -= row[j] * vi;
  }
}

// The sets each node belongs to: setsOf[setPtr[i] .. setPtr[i + 1]), in set order.
struct SetsOfNodes {
  std::vector<std::int64_t> setPtr;
  std::vector<int> setsOf;
};

SetsOfNodes setsOfNodes(const NodeBlocks& blocks, std::ptrdiff_t n) {
  SetsOfNodes s;
  s.setPtr.assign(static_cast<std::size_t>(n) + 1, 0);
  for (int node : blocks.nodes) ++s.setPtr[std::size_t(node) + 1];
  for (std::ptrdiff_t i = 0; i < n; ++i) s.setPtr[i + 1] += s.setPtr[i];
  s.setsOf.resize(static_cast<std::size_t>(s.setPtr.back()));
  std::vector<std::int64_t> pos(s.setPtr.begin(), s.setPtr.end() - 1);
  const std::ptrdiff_t nsets = static_cast<std::ptrdiff_t>(blocks.count());
  for (std::ptrdiff_t b = 0; b < nsets; ++b)
    for (std::int64_t k = blocks.ptr[b]; k < blocks.ptr[b + 1]; ++k)
      s.setsOf[std::size_t(pos[std::size_t(blocks.nodes[k])]++)] = static_cast<int>(b);
  return s;
}

// The graph in which two sets are joined when a node of one is coupled to a
// node of the other (each set joined to itself too), counted then filled,
// set by set in parallel.
struct SetGraph {
  std::vector<std::int64_t> ptr;
  std::vector<int> col;
};

template <class M>
SetGraph coupledSets(const M& A, const NodeBlocks& blocks, const SetsOfNodes& of) {
  const std::ptrdiff_t nsets = static_cast<std::ptrdiff_t>(blocks.count());
  SetGraph g;
  g.ptr.assign(static_cast<std::size_t>(nsets) + 1, 0);
  auto neighbours = [&](auto& rowOf, std::ptrdiff_t b, std::vector<int>& mark, auto&& take) {
    for (std::int64_t k = blocks.ptr[b]; k < blocks.ptr[b + 1]; ++k) {
      const int i = blocks.nodes[k];
      const auto row = rowOf(i);
      for (std::int64_t e = 0; e < row.size; ++e) {
        const int j = row.col[e];
        for (std::int64_t q = of.setPtr[j]; q < of.setPtr[j + 1]; ++q) {
          const int c = of.setsOf[std::size_t(q)];
          if (mark[std::size_t(c)] == b) continue;
          mark[std::size_t(c)] = static_cast<int>(b);
          take(c);
        }
      }
    }
  };
  for (int pass = 0; pass < 2; ++pass) {
#pragma omp parallel if (nsets > 64)
    {
      auto rowOf = rowReader(A);
      std::vector<int> mark(static_cast<std::size_t>(nsets), -1);
#pragma omp for schedule(dynamic, 64)
      for (std::ptrdiff_t b = 0; b < nsets; ++b) {
        if (pass == 0) {
          std::int64_t count = 0;
          neighbours(rowOf, b, mark, [&](int) { ++count; });
          g.ptr[b + 1] = count;
        } else {
          std::int64_t at = g.ptr[b];
          neighbours(rowOf, b, mark, [&](int c) { g.col[std::size_t(at++)] = c; });
        }
      }
    }
    if (pass == 0) {
      for (std::ptrdiff_t b = 0; b < nsets; ++b) g.ptr[b + 1] += g.ptr[b];
      g.col.resize(static_cast<std::size_t>(g.ptr.back()));
    }
  }
  return g;
}

// Debug invariant of the colouring: no two coupled sets of different groups
// share a colour.
bool coloursIndependent(const RowColouring& colouring, const SetGraph& g, std::size_t nsets) {
  std::vector<int> colour(nsets, -1), group(nsets, -1);
  for (std::size_t c = 0; c < colouring.colours(); ++c)
    for (std::int64_t k = colouring.colourPtr[c]; k < colouring.colourPtr[c + 1]; ++k) {
      const int gr = colouring.groups[std::size_t(k)];
      const auto [first, last] = colouring.rowsOf(gr);
      for (int b = first; b < last; ++b)
        colour[std::size_t(b)] = int(c), group[std::size_t(b)] = gr;
    }
  for (std::size_t b = 0; b < nsets; ++b) {
    if (colour[b] < 0) return false;
    for (std::int64_t k = g.ptr[b]; k < g.ptr[b + 1]; ++k) {
      const std::size_t c = std::size_t(g.col[std::size_t(k)]);
      if (group[c] != group[b] && colour[c] == colour[b]) return false;
    }
  }
  return true;
}

} // namespace

// The set-up: the groups of sets coloured on the graph of coupled sets, then
// each set's diagonal block of the finest matrix factorised. A set whose
// block is not positive definite is left to the point smoother.
template <class T>
template <class M>
void BlockGaussSeidel<T>::setup(const M& A, const NodeBlocks& blocks) {
  sets = blocks;
  const std::ptrdiff_t nsets = static_cast<std::ptrdiff_t>(blocks.count());
  const std::ptrdiff_t n = rowsOf(A);
  for (int node : blocks.nodes)
    if (node < 0 || node >= n)
      throw std::invalid_argument("A smoothed block holds no node of the matrix");
  {
    const SetGraph graph = coupledSets(A, blocks, setsOfNodes(blocks, n));
    colouring = colourRows(nsets, graph.ptr.data(), graph.col.data(), blocks.groupPtr);
    ZCHECK_DBG_S(coloursIndependent(colouring, graph, std::size_t(nsets)),
                 "coupled node sets share a colour of the block smoother");
  }
  factorise(A);
  solvable = std::size_t(std::count(factored.begin(), factored.end(), 1));
  std::vector<unsigned char> covered(static_cast<std::size_t>(n), 0);
  for (std::ptrdiff_t b = 0; b < nsets; ++b)
    if (factored[std::size_t(b)])
      for (std::int64_t k = blocks.ptr[b]; k < blocks.ptr[b + 1]; ++k)
        covered[std::size_t(blocks.nodes[k])] = 1;
  coversAll = std::all_of(covered.begin(), covered.end(), [](unsigned char c) { return c != 0; });
}

// The Cholesky factor of each set's block, packed by rows with the
// reciprocal of its diagonal; `factored` says which sets have one.
template <class T>
template <class M>
void BlockGaussSeidel<T>::factorise(const M& A) {
  const std::ptrdiff_t nsets = static_cast<std::ptrdiff_t>(sets.count());
  const std::ptrdiff_t n = rowsOf(A);
  factorStart.assign(static_cast<std::size_t>(nsets) + 1, 0);
  for (std::ptrdiff_t b = 0; b < nsets; ++b) {
    const std::int64_t m = 3 * (sets.ptr[b + 1] - sets.ptr[b]);
    factorStart[b + 1] = factorStart[b] + packedSize(m);
  }
  factors.assign(static_cast<std::size_t>(factorStart.back()), T(0));
  work.assign(3 * sets.nodes.size(), T(0));
  factored.assign(static_cast<std::size_t>(nsets), 0);
#pragma omp parallel
  {
    auto rowOf = rowReader(A);
    std::vector<int> local(static_cast<std::size_t>(n), -1);
    Eigen::MatrixXd block;
    Eigen::LLT<Eigen::MatrixXd> llt; // its storage reused from cell to cell
#pragma omp for schedule(dynamic, 8)
    for (std::ptrdiff_t b = 0; b < nsets; ++b) {
      const std::int64_t first = sets.ptr[b], count = sets.ptr[b + 1] - first;
      for (std::int64_t k = 0; k < count; ++k) local[std::size_t(sets.nodes[first + k])] = int(k);
      block.setZero(3 * count, 3 * count);
      for (std::int64_t k = 0; k < count; ++k) {
        const int i = sets.nodes[first + k];
        const auto row = rowOf(i);
        for (std::int64_t e = 0; e < row.size; ++e) {
          const int c = local[std::size_t(row.col[e])];
          if (c < 0) continue;
          for (int q = 0; q < 9; ++q)
            block(3 * k + q / 3, 3 * c + q % 3) = double(row.val[9 * e + q]);
        }
      }
      for (std::int64_t k = 0; k < count; ++k) local[std::size_t(sets.nodes[first + k])] = -1;
      llt.compute(block);
      if (llt.info() != Eigen::Success) continue;
      const Eigen::MatrixXd& factor = llt.matrixLLT();
      if (!factor.allFinite()) continue;
      // rows of the lower triangle, the reciprocal of the diagonal in place of it
      T* packed = &factors[std::size_t(factorStart[b])];
      for (Eigen::Index i = 0; i < factor.rows(); ++i) {
        for (Eigen::Index j = 0; j < i; ++j) *packed++ = static_cast<T>(factor(i, j));
        *packed++ = static_cast<T>(1.0 / factor(i, i));
      }
      factored[std::size_t(b)] = 1;
    }
  }
}

// One multiplicative sweep over the colours (forward before the coarse
// correction, backward after it, so that the cycle stays symmetric): each set
// gets the exact solve of its block for the residual of its rows, the sets of
// a group in turn (in reverse going backward). Groups of one colour are not
// coupled, so the sweep is the same in any order within a colour and on any
// thread count.
template <class T>
template <class M>
void BlockGaussSeidel<T>::sweep(const M& A, const T* f, T* x, bool backward) const {
  const std::size_t colours = colouring.colours();
  for (std::size_t cc = 0; cc < colours; ++cc) {
    const std::size_t c = backward ? colours - 1 - cc : cc;
    const std::int64_t begin = colouring.colourPtr[c], end = colouring.colourPtr[c + 1];
#pragma omp parallel for schedule(dynamic, 1) if (end - begin > 1)
    for (std::int64_t g = begin; g < end; ++g) {
      const auto [firstSet, lastSet] = colouring.rowsOf(colouring.groups[std::size_t(g)]);
      for (int t = firstSet; t < lastSet; ++t) {
        const int b = backward ? firstSet + lastSet - 1 - t : t;
        if (!factored[std::size_t(b)]) continue;
        const std::int64_t first = sets.ptr[b], count = sets.ptr[b + 1] - first;
        T* r = &work[std::size_t(3 * first)];
        for (std::int64_t k = 0; k < count; ++k) {
          const int i = sets.nodes[first + k];
          T y[3];
          rowProductOf(A, x, i, y);
          for (int d = 0; d < 3; ++d) r[3 * k + d] = f[3 * std::size_t(i) + d] - y[d];
        }
        choleskySolve(&factors[std::size_t(factorStart[b])], 3 * count, r);
        for (std::int64_t k = 0; k < count; ++k) {
          const int i = sets.nodes[first + k];
          for (int d = 0; d < 3; ++d) x[3 * std::size_t(i) + d] += r[3 * k + d];
        }
      }
    }
  }
}

template <class T>
std::size_t BlockGaussSeidel<T>::bytes() const {
  return (factors.size() + work.size()) * sizeof(T) + colouring.bytes() +
         (sets.ptr.size() + factorStart.size()) * sizeof(std::int64_t) +
         (sets.nodes.size() + sets.groupPtr.size()) * sizeof(int) + factored.size();
}

template struct BlockGaussSeidel<float>;
template struct BlockGaussSeidel<double>;
template void BlockGaussSeidel<float>::setup(const BlockCsrMatrix<float>&, const NodeBlocks&);
template void BlockGaussSeidel<float>::setup(const SymmetricBlockMatrix&, const NodeBlocks&);
template void BlockGaussSeidel<double>::setup(const BlockCsrMatrix<double>&, const NodeBlocks&);
template void BlockGaussSeidel<double>::setup(const SymmetricBlockMatrix&, const NodeBlocks&);
template void BlockGaussSeidel<float>::sweep(const BlockCsrMatrix<float>&, const float*, float*,
                                             bool) const;
template void BlockGaussSeidel<float>::sweep(const SymmetricBlockMatrix&, const float*, float*,
                                             bool) const;
template void BlockGaussSeidel<double>::sweep(const BlockCsrMatrix<double>&, const double*, double*,
                                              bool) const;
template void BlockGaussSeidel<double>::sweep(const SymmetricBlockMatrix&, const double*, double*,
                                              bool) const;

} // namespace linear_solver
