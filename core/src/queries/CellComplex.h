// CellComplex: the active cells of one analysis on its background grid, each
// with a dense linear index in activation order; CellMesh, a hexahedral mesh
// of those cells with shared nodes; and the text form of a triplet.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <Eigen/Core>
#include <vtkSmartPointer.h>

#include "geometry/Grid.h"
#include "geometry/Interval.h"

class vtkUnstructuredGrid;

/// Map from a cell (or node) triplet to its number.
using TripletIndexMap = std::unordered_map<IndexTriplet, std::size_t, IndexTripletHash>;

/// Hexahedra of the active cells, in linear-index order, on shared nodes.
/// Corner order (offsets from the cell triplet) is that of a VTK hexahedron:
/// (0,0,0), (1,0,0), (1,1,0), (0,1,0), (0,0,1), (1,0,1), (1,1,1), (0,1,1).
struct CellMesh {
  explicit CellMesh(const std::size_t& cellCount)
      : cells(cellCount, std::array<unsigned int, 8>{}) {}

  std::vector<Eigen::Vector3d> nodes;
  std::vector<std::array<unsigned int, 8>> cells;
};

class CellComplex {
public:
  /// No active cells; the grid is set by reset.
  CellComplex() = default;

  /// Lays a new grid over `box` and drops every active cell. Throws
  /// std::invalid_argument from the grid ("cell_size must be positive.").
  void reset(const double& cellSize, const interval::Interval<3>& box);
  /// Drops every active cell and keeps the grid.
  void clear();

  bool isActive(const IndexTriplet& t) const { return m_index_map.find(t) != m_index_map.end(); }
  std::optional<std::size_t> getIndex(const IndexTriplet& t) const {
    const auto it = m_index_map.find(t);
    if (it == m_index_map.end()) return std::nullopt;
    return it->second;
  }
  /// Fatal (Zantic::FatalError) for an index not below activeCellCount().
  IndexTriplet getIndexTriplet(std::size_t index) const;
  std::size_t activeCellCount() const { return m_cells.size(); }

  const Grid& grid() const { return m_grid; }
  Grid& mutGrid() { return m_grid; }

  /// Box of the cell with this linear index.
  interval::Interval<3> cellBounds(std::size_t index) const;

  /// Gives the triplet the next index; nothing happens if it is active already.
  void setActive(const IndexTriplet& t);
  /// As setActive, but a triplet that is active already is fatal.
  void setUniqueActive(const IndexTriplet& t);
  /// Rebuilds the index map and the activated count from the cell list.
  void buildMap();

  /// The active cells in index order as hexahedra with eight points of their
  /// own each, for inspection.
  vtkSmartPointer<vtkUnstructuredGrid> toVTK() const;
  CellMesh createCellMesh() const;

  const std::vector<IndexTriplet>& cells() const { return m_cells; }

private:
  std::size_t m_activated_count = 0;
  Grid m_grid;
  TripletIndexMap m_index_map;
  std::vector<IndexTriplet> m_cells;
};

/// "x_y_z" in decimal, e.g. 3_-1_12.
std::string toString(const IndexTriplet& t);
