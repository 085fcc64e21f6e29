// Block multigrid solvers of elasticity.
#include "linear_solver/RigidBodySolver.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>

#include "bases/BasisGrid.h"
#include "linear_solver/BaseSolver.h"
#include "utils/Interruption.h"

namespace linear_solver {

NodeInterpolation orderOneInterpolation(const BasisGrid& grid) {
  NodeInterpolation p;
  if (grid.order() != 2) return p;
  const std::vector<IndexTriplet>& local = grid.localNodeTable();
  // local node of each corner (a, b, c) in {0, 1}^3, and the weight of a
  // corner at a node of local index 0, 1 or 2 along one axis
  std::array<std::size_t, 8> corner{};
  for (std::size_t b = 0; b < local.size(); ++b)
    if (local[b][0] % 2 == 0 && local[b][1] % 2 == 0 && local[b][2] % 2 == 0)
      corner[std::size_t(local[b][0] / 2 + 2 * (local[b][1] / 2) + 4 * (local[b][2] / 2))] = b;
  constexpr double w1[3][2] = {{1.0, 0.0}, {0.5, 0.5}, {0.0, 1.0}};
  const std::size_t n = grid.nodeCount();
  std::vector<int> coarse(n, -1);
  for (std::size_t cell = 0; cell < grid.cellCount(); ++cell)
    for (std::size_t q : corner) {
      const std::size_t node = grid.connectivity(cell)[q];
      if (coarse[node] < 0) coarse[node] = 0;
    }
  for (std::size_t i = 0; i < n; ++i)
    if (coarse[i] == 0) {
      coarse[i] = static_cast<int>(p.fineNode.size());
      p.fineNode.push_back(static_cast<int>(i));
    }
  // each node's row from the first cell that holds it (every cell holding
  // it gives the same one: the corners of a shared edge or face are shared)
  std::vector<std::array<std::pair<int, double>, 8>> rows(n);
  std::vector<unsigned char> count(n, 0), done(n, 0);
  for (std::size_t cell = 0; cell < grid.cellCount(); ++cell) {
    const auto& nodes = grid.connectivity(cell);
    for (std::size_t b = 0; b < local.size(); ++b) {
      const std::size_t node = nodes[b];
      if (done[node]) continue;
      done[node] = 1;
      for (std::size_t c = 0; c < 8; ++c) {
        const double w =
            w1[local[b][0]][c & 1] * w1[local[b][1]][(c >> 1) & 1] * w1[local[b][2]][(c >> 2) & 1];
        if (w != 0.0) rows[node][count[node]++] = {coarse[nodes[corner[c]]], w};
      }
    }
  }
  p.ptr.assign(n + 1, 0);
  for (std::size_t i = 0; i < n; ++i) p.ptr[i + 1] = p.ptr[i] + count[i];
  p.col.reserve(std::size_t(p.ptr.back()));
  p.weight.reserve(std::size_t(p.ptr.back()));
  for (std::size_t i = 0; i < n; ++i) {
    std::sort(rows[i].begin(), rows[i].begin() + count[i]);
    for (int k = 0; k < count[i]; ++k) {
      p.col.push_back(rows[i][std::size_t(k)].first);
      p.weight.push_back(rows[i][std::size_t(k)].second);
    }
  }
  return p;
}

NodeBlocks smoothedCellBlocks(const BasisGrid& grid, const RowMajorMatrix* restraints) {
  NodeBlocks blocks;
  const std::size_t n = grid.nodeCount();
  const bool every = grid.order() >= 2;
  if (!every && !restraints) return blocks;
  std::vector<unsigned char> restrained;
  if (!every) {
    if (static_cast<std::size_t>(restraints->rows()) != 3 * n)
      throw std::invalid_argument("The restraint terms have " + std::to_string(restraints->rows()) +
                                  " rows, the basis grid " + std::to_string(n) + " nodes");
    restrained.assign(n, 0);
    for (Eigen::Index r = 0; r < restraints->rows(); ++r)
      for (RowMajorMatrix::InnerIterator it(*restraints, r); it; ++it)
        if (it.value() != 0.0) {
          restrained[std::size_t(r / 3)] = 1;
          break;
        }
  }
  std::vector<std::size_t> cells;
  for (std::size_t cell = 0; cell < grid.cellCount(); ++cell) {
    const auto& connectivity = grid.connectivity(cell);
    if (every || std::any_of(connectivity.begin(), connectivity.end(),
                             [&](std::size_t node) { return restrained[node] != 0; }))
      cells.push_back(cell);
  }
  if (cells.empty()) return blocks;
  // Cells in tiles of tileCells^3 background cells, a tile in lexicographic
  // order: one thread sweeps a tile, its cells' residual rows shared from
  // cell to cell in cache. Neighbouring tiles couple; tiles two apart do not.
  constexpr std::int64_t tileCells = 3; // 2 and 4 were slower on the bracket at order 2
  const Eigen::Vector3d size = grid.cell(cells.front()).bounds().diagonal();
  Eigen::Vector3d origin = grid.cell(cells.front()).bounds().min();
  for (std::size_t cell : cells) origin = origin.cwiseMin(grid.cell(cell).bounds().min());
  std::vector<std::pair<std::array<std::int64_t, 6>, std::size_t>> order;
  order.reserve(cells.size());
  for (std::size_t cell : cells) {
    const Eigen::Vector3d at = (grid.cell(cell).bounds().min() - origin).cwiseQuotient(size);
    std::array<std::int64_t, 6> key{};
    for (int d = 0; d < 3; ++d) {
      const std::int64_t i = std::llround(at[d]);
      key[std::size_t(2 - d)] = i / tileCells; // tile z, y, x
      key[std::size_t(5 - d)] = i;             // then cell z, y, x
    }
    order.emplace_back(key, cell);
  }
  std::sort(order.begin(), order.end());
  std::vector<int> nodes;
  blocks.groupPtr.push_back(0);
  for (std::size_t k = 0; k < order.size(); ++k) {
    if (k > 0 &&
        !std::equal(order[k].first.begin(), order[k].first.begin() + 3, order[k - 1].first.begin()))
      blocks.groupPtr.push_back(static_cast<int>(k));
    const auto& connectivity = grid.connectivity(order[k].second);
    nodes.assign(connectivity.begin(), connectivity.end());
    std::sort(nodes.begin(), nodes.end());
    nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
    blocks.nodes.insert(blocks.nodes.end(), nodes.begin(), nodes.end());
    blocks.ptr.push_back(static_cast<std::int64_t>(blocks.nodes.size()));
  }
  blocks.groupPtr.push_back(static_cast<int>(order.size()));
  return blocks;
}

} // namespace linear_solver

namespace AMGCL {

namespace {

const linear_solver::RowMajorMatrix* checkedBlocks(const SolverSetup& setup) {
  if (setup.blockMatrix) return nullptr;
  if (!setup.matrix) throw std::invalid_argument("The block multigrid solvers need a matrix");
  if (setup.matrix->rows() % 3 != 0 || setup.matrix->cols() % 3 != 0)
    throw std::runtime_error("Matrix size is not divisible by block size!");
  return setup.matrix;
}

Eigen::Index matrixRows(const SolverSetup& setup) {
  return setup.blockMatrix ? setup.blockMatrix->rows() : setup.matrix->rows();
}

struct SymmetricOperator {
  const linear_solver::SymmetricBlockMatrix& a;
  void apply(const double* x, double* y) const { a.multiply(x, y); }
};

} // namespace

template <class T, class Method>
BlockAmgSolver<T, Method>::BlockAmgSolver(const SolverSetup& setup)
    : blockMatrix(checkedBlocks(setup)), m_symmetric(setup.blockMatrix),
      size(static_cast<int>(matrixRows(setup))), m_method(matrixRows(setup)) {
  const SolverSettings s = solverSettings(setup);
  const int m =
      linear_solver::krylovIterationLimit(static_cast<std::size_t>(size), s.iterationsMultiplier);
  m_prm = krylovParams(s, linear_solver::multigridIterationLimit(m));
  if (!setup.basisGrid)
    throw std::invalid_argument("The block multigrid solvers need the basis grid of the matrix");
  std::vector<double> modes = linear_solver::rigidBodyModes(setup.basisGrid->pointData());
  if (modes.size() != 6 * static_cast<std::size_t>(size))
    throw std::invalid_argument("The basis grid has " + std::to_string(modes.size() / 18) +
                                " nodes, the matrix " + std::to_string(size) +
                                " rows: three per node expected");
  if (setup.basisFactors) {
    const std::vector<double>& factors = *setup.basisFactors;
    if (factors.size() != static_cast<std::size_t>(size))
      throw std::invalid_argument("The basis factors have " + std::to_string(factors.size()) +
                                  " entries, the matrix " + std::to_string(size) + " rows");
    // the coefficients of a rigid motion; where a factor is not positive no
    // finite coefficient gives it, and the modes are left as they are
    for (std::size_t r = 0; r < factors.size(); ++r)
      if (factors[r] > 0.0 && std::isfinite(factors[r]))
        for (int c = 0; c < 6; ++c) modes[6 * r + std::size_t(c)] /= factors[r];
  }
  // a quadratic basis coarsens to its linear one first (see AggregationAmg)
  Zantic::interruptionPoint();
  const linear_solver::NodeInterpolation orderOne =
      linear_solver::orderOneInterpolation(*setup.basisGrid);
  Zantic::interruptionPoint();
  const linear_solver::NodeBlocks blocks =
      linear_solver::smoothedCellBlocks(*setup.basisGrid, setup.restraints);
  // the modes moved in: the multigrid frees them once it has coarse ones
  if (m_symmetric)
    m_amg = std::make_unique<linear_solver::AggregationAmg<T>>(
        *m_symmetric, std::move(modes), 6, linear_solver::AggregationParams{}, &orderOne, &blocks);
  else
    m_amg = std::make_unique<linear_solver::AggregationAmg<T>>(
        *blockMatrix, std::move(modes), 6, linear_solver::AggregationParams{}, &orderOne, &blocks);
  logConstructionReport(s.verbose, m_method.describe(), m_amg->describe());
}

template <class T, class Method>
BlockAmgSolver<T, Method>::~BlockAmgSolver() = default;

template <class T, class Method>
Zantic::SolutionStats BlockAmgSolver<T, Method>::solve(const double* b, double* x) {
  std::fill(x, x + size, 0.0);
  linear_solver::KrylovResult res;
  if (m_symmetric)
    res = m_method.solve(SymmetricOperator{*m_symmetric}, *m_amg, m_prm, b, x);
  else
    res = m_method.solve(MatrixOperator<linear_solver::RowMajorMatrix>{*blockMatrix}, *m_amg, m_prm,
                         b, x);
  checkSolverError(res.error, m_prm.relTol);
  return {res.iters, res.error};
}

template class BlockAmgSolver<float, linear_solver::Cg>;
template class BlockAmgSolver<double, linear_solver::Cg>;
template class BlockAmgSolver<float, linear_solver::BiCgStab>;

} // namespace AMGCL
