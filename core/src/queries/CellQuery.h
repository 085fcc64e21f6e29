// CellQuery: the background grid of a scenario with its active cells, and
// the enclosing box of all material domains; lays the grid from a cell size
// or from a target number of active cells and makes one domain query per
// material domain.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <vector>

#include <Eigen/Core>

#include "geometry/Interval.h"
#include "queries/CellComplex.h"

class QueryInterface;

namespace Zantic {
class MaterialDomain;
namespace material_domain {
class Query;
}
} // namespace Zantic

class CellQuery {
public:
  using DomainQueries = std::vector<std::unique_ptr<Zantic::material_domain::Query>>;

  /// An inverted enclosing box and an empty complex.
  CellQuery() = default;
  CellQuery(const CellQuery&) = delete;
  CellQuery& operator=(const CellQuery&) = delete;

  /// Lays the grid with cell edge `cell_size` over the domains, activates and
  /// finalises their cells. Throws std::invalid_argument for an empty domain
  /// list and for a cell size whose grid (or basis grid) would exceed the
  /// 16-bit node keys.
  DomainQueries setFromCellSize(const double& cell_size, const QueryInterface& query_interface,
                                const std::vector<Zantic::MaterialDomain>& domains);
  /// The same, with the cell size found by 20 bisection steps so that the
  /// number of active cells meets `target`. Meshes are counted by their
  /// estimates, other kinds by activating cells. Throws
  /// std::invalid_argument for an empty domain list and for a target the
  /// 16-bit node keys cannot reach.
  DomainQueries setFromResolution(const int& target, const QueryInterface& query_interface,
                                  const std::vector<Zantic::MaterialDomain>& domains);
  /// Only the enclosing box and the queries of the query interface's
  /// assembly; the grid is not touched.
  DomainQueries initDomainQueries(const QueryInterface& query_interface);

  const CellComplex& cellComplex() const { return m_cell_complex; }
  CellComplex& mutCellComplex() { return m_cell_complex; }
  const Grid& grid() const { return m_cell_complex.grid(); }
  Grid& mutGrid() { return m_cell_complex.mutGrid(); }
  const double& cellSize() const { return m_cell_complex.grid().m_cell_size; }
  const Eigen::Vector3d& globalMin() const { return m_cell_complex.grid().origin(); }
  std::size_t cellCount() const { return m_cell_complex.activeCellCount(); }
  const interval::Interval<3>& complexBounds() const { return m_complex_bounds; }
  IndexTriplet cellTriplet(std::size_t index) const {
    return m_cell_complex.getIndexTriplet(index);
  }
  /// Throws std::bad_optional_access when the cell is not active.
  std::size_t cellIndex(const IndexTriplet& triplet) const {
    return m_cell_complex.getIndex(triplet).value();
  }
  interval::Interval<3> cellBounds(const std::size_t& index) const {
    return m_cell_complex.cellBounds(index);
  }
  bool isActive(const IndexTriplet& triplet) const { return m_cell_complex.isActive(triplet); }
  CellMesh createCellMesh() const { return m_cell_complex.createCellMesh(); }

  /// Largest number of cells along one axis for a basis of `basis_order`:
  /// node keys of the grid and of the basis grid (basis_order nodes per
  /// cell edge) are 16-bit.
  static int maxCellsPerAxis(int basis_order);

private:
  DomainQueries makeDomainQueries(const QueryInterface& query_interface,
                                  const std::vector<Zantic::MaterialDomain>& domains);
  /// Refuses (std::invalid_argument) a cell size whose grid over the box
  /// needs more cells along some axis than the node keys hold.
  void checkCellSize(double cell_size, int basis_order) const;
  /// Cells along the box's longest axis for a cell size, as the grid lays
  /// them (padding included).
  double cellsAlongLongestAxis(double cell_size) const;

  interval::Interval<3> m_complex_bounds;
  CellComplex m_cell_complex;
};
