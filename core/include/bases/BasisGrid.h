// BasisGrid: the Lagrange finite-element space (order 1 or 2) on the active
// cells of a cell complex, with nodes shared between neighbouring cells; the
// sparse pattern of its global matrices, its cells as a VTK grid of Lagrange
// hexahedra and its rebuild from such a grid. Also the local node table of a
// cell and the unit-cube positions of the 27 nodes of an order-2 cell.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include <Eigen/Core>
#include <Eigen/SparseCore>
#include <vtkSmartPointer.h>

#include "bases/BasisCell.h"
#include "bases/BasisFunction.h"
#include "geometry/Grid.h"

class CellComplex;
class vtkUnstructuredGrid;
namespace Zantic::domain_integral {
class CellColouring;
}

/// Entry b: the local index (i, j, k), each in 0..order, of the node that VTK's
/// Lagrange hexahedron of that order numbers b (corners, edges, faces, centre).
std::vector<IndexTriplet> setupHexConnectivity(int order);

class BasisGrid {
public:
  using SparseMatrix = Eigen::SparseMatrix<double, Eigen::RowMajor, int>;

  /// Numbers the nodes of all active cells in linear-index order, each node at
  /// its first appearance (local offsets x, y, z with z fastest). An order
  /// below 1 is a fatal check; orders above 2 are refused by the first cell.
  BasisGrid(const CellComplex& cells, int order);

  /// Rebuilds the grid of a stored VTK grid written by toVTK (node id = point
  /// id, cell i = VTK cell i). Fatal for a grid without cells and for cells of
  /// other than 8 or 27 points; cells of differing sizes fail a check; a point
  /// id beyond the points throws std::out_of_range.
  explicit BasisGrid(const vtkSmartPointer<vtkUnstructuredGrid>& grid);

  int order() const { return m_basis_order; }
  const std::vector<BasisFunction>& nodes() const { return *m_nodes; }
  const std::vector<BasisCell>& cells() const { return m_cells; }
  std::size_t nodeCount() const { return m_nodes->size(); }
  std::size_t cellCount() const { return m_cells.size(); }
  /// std::out_of_range for an index not below cellCount().
  const BasisCell& cell(std::size_t i) const { return m_cells.at(i); }
  /// Node ids of a cell in local order; no index check.
  const std::vector<std::size_t>& connectivity(const std::size_t& cell) const {
    return m_cells[cell].connectivity();
  }
  /// The local node table of this grid's order.
  const std::vector<IndexTriplet>& localNodeTable() const { return m_local_nodes; }
  /// The cells in colours of which no two cells share a node (chunks of 16),
  /// made once with the grid for every loop over its cells.
  const Zantic::domain_integral::CellColouring& colouring() const { return *m_colouring; }

  /// Square matrix of nodes * dofsPerNode rows, compressed, with an explicit
  /// zero at every (node a, component i; node b, component j) where nodes a
  /// and b share a cell (each node with itself included), and nothing else.
  SparseMatrix initializeMatrix(int dofsPerNode) const;
  /// Per-row capacity hint of such a matrix: 3 (2p + 1)^3 for every row.
  Eigen::VectorXi getSparsity(int dofsPerNode) const;

  /// Cells of type VTK_LAGRANGE_HEXAHEDRON (72) on the node positions, point
  /// ids = node ids; no data arrays.
  vtkSmartPointer<vtkUnstructuredGrid> toVTK() const;
  /// x, y, z of node 0, then node 1, ...
  std::vector<double> pointData() const;

private:
  int m_basis_order = 0;
  /// The node records, shared with the cells (one record per node, never
  /// changed once the grid is built).
  std::shared_ptr<std::vector<BasisFunction>> m_nodes;
  std::vector<BasisCell> m_cells;
  std::vector<IndexTriplet> m_local_nodes;
  std::shared_ptr<const Zantic::domain_integral::CellColouring> m_colouring; // shared by copies
};

namespace Zantic::fields {

/// Positions of the 27 nodes of an order-2 cell in the unit cube [0, 1]^3,
/// row b for local node b.
inline const Eigen::Matrix<double, 27, 3> element_nodes = [] {
  Eigen::Matrix<double, 27, 3> m;
  std::vector<IndexTriplet> const table = setupHexConnectivity(2);
  for (int b = 0; b < 27; ++b)
    for (int a = 0; a < 3; ++a) m(b, a) = 0.5 * table[static_cast<std::size_t>(b)][a];
  return m;
}();

} // namespace Zantic::fields
