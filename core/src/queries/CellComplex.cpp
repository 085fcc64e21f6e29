// The set of active cells: activation, lookups, the voxel view and the cell
// mesh with shared nodes.
#include "queries/CellComplex.h"

#include <limits>
#include <stdexcept>

#include <vtkCellArray.h>
#include <vtkCellType.h>
#include <vtkDoubleArray.h>
#include <vtkIdTypeArray.h>
#include <vtkPoints.h>
#include <vtkUnstructuredGrid.h>

#include "geometry/CellHexahedra.h"
#include "interface/Logging.h"

namespace {

// Node offsets of the eight corners, in VTK hexahedron order.
constexpr short kCorner[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                 {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};

} // namespace

std::string toString(const IndexTriplet& t) {
  return std::to_string(t[0]) + "_" + std::to_string(t[1]) + "_" + std::to_string(t[2]);
}

void CellComplex::reset(const double& cellSize, const interval::Interval<3>& box) {
  // The cells go first, so that a refused grid leaves an empty, consistent complex.
  clear();
  m_grid = Grid(cellSize, box);
}

void CellComplex::clear() {
  m_activated_count = 0;
  m_index_map.clear();
  m_cells.clear();
}

IndexTriplet CellComplex::getIndexTriplet(std::size_t index) const {
  if (index >= m_cells.size())
    ZABORT("CellComplex::getIndexToTriplet called with bad linear index: " << index);
  return m_cells[index];
}

interval::Interval<3> CellComplex::cellBounds(std::size_t index) const {
  return m_grid.tripletToBounds(getIndexTriplet(index));
}

void CellComplex::setActive(const IndexTriplet& t) {
  if (m_index_map.emplace(t, m_activated_count).second) {
    m_cells.push_back(t);
    ++m_activated_count;
  }
}

void CellComplex::setUniqueActive(const IndexTriplet& t) {
  if (!m_index_map.emplace(t, m_activated_count).second)
    ZABORT("CellComplex::setUniqueActive called multiple times for index: " << toString(t));
  m_cells.push_back(t);
  ++m_activated_count;
}

void CellComplex::buildMap() {
  m_index_map.clear();
  m_index_map.reserve(m_cells.size());
  m_activated_count = m_cells.size();
  for (std::size_t i = 0; i < m_cells.size(); ++i)
    m_index_map.emplace(m_cells[i], i); // first index wins
}

vtkSmartPointer<vtkUnstructuredGrid> CellComplex::toVTK() const {
  return cellsToHexahedra(m_cells, m_grid.origin(), m_grid.cellSize());
}

CellMesh CellComplex::createCellMesh() const {
  CellMesh mesh(m_activated_count);
  TripletIndexMap node_numbers;
  node_numbers.reserve(m_activated_count * 2);
  mesh.nodes.reserve(m_activated_count * 2);

  for (std::size_t i = 0; i < m_activated_count; ++i) {
    const IndexTriplet t = getIndexTriplet(i);
    // The upper nodes of a cell at the 16-bit limit would wrap onto nodes at
    // the other end of the range and merge unrelated cells.
    for (short v : t)
      if (v == std::numeric_limits<short>::max())
        throw std::invalid_argument("Cell " + toString(t) +
                                    " has corner nodes beyond the 16-bit index range.");
    const interval::Interval<3> box = m_grid.tripletToBounds(t);
    for (int c = 0; c < 8; ++c) {
      const IndexTriplet node = {short(t[0] + kCorner[c][0]), short(t[1] + kCorner[c][1]),
                                 short(t[2] + kCorner[c][2])};
      const auto [it, inserted] = node_numbers.emplace(node, mesh.nodes.size());
      if (inserted) {
        Eigen::Vector3d x;
        for (int a = 0; a < 3; ++a) x[a] = kCorner[c][a] ? box.max()[a] : box.min()[a];
        mesh.nodes.push_back(x);
      }
      mesh.cells[i][c] = static_cast<unsigned int>(it->second);
    }
  }
  return mesh;
}
