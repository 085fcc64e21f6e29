// The basis-grid inputs of the block multigrid solvers.
#include "solvers/MultigridInputs.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>

#include "bases/BasisGrid.h"
#include "linear_solver/LinearSolver.h"
#include "linear_solver/SolverSetup.h"
#include "utils/Interruption.h"

namespace Zantic {

linear_solver::NodeInterpolation orderOneInterpolation(const BasisGrid& grid) {
  using linear_solver::NodeInterpolation;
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

linear_solver::NodeBlocks smoothedCellBlocks(const BasisGrid& grid,
                                             const linear_solver::RowMajorMatrix* restraints) {
  using linear_solver::NodeBlocks;
  using linear_solver::RowMajorMatrix;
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

void setMultigridInputs(SolverSetup& setup, const BasisGrid& grid) {
  if (!LinearSolver::readsNodeBlocks(solverSettings(setup).type)) return;
  setup.nodePositions = grid.pointData();
  // a quadratic basis coarsens to its linear one first (see AggregationAmg)
  interruptionPoint();
  setup.orderOne = orderOneInterpolation(grid);
  interruptionPoint();
  setup.cellBlocks = smoothedCellBlocks(grid, setup.restraints);
}

} // namespace Zantic
