// SurfaceCellClassifier: sorts the cells of a background grid against an open
// triangle surface (one layer of a shell): a cell that some facet meets is
// cut and lists those facets, every other cell is outside; an open surface
// has no inside. Cells live in a hash map keyed by their triplet.
#pragma once

#include <unordered_map>
#include <vector>

#include "geometry/CellClassifier.h"
#include "geometry/Grid.h"
#include "geometry/MeshCellClassifier.h"

class CellComplex;
class PolyMesh;

class SurfaceCellClassifier : public CellClassifier {
public:
  using CellMap = std::unordered_map<IndexTriplet, Cell, IndexTripletHash>;

  /// Empty until reset(); the grid and the surface must outlive the
  /// classifier (and every copy of it).
  SurfaceCellClassifier(const Grid& grid, const PolyMesh& surface);
  /// Copies share the grid and the surface and carry the classification.
  SurfaceCellClassifier(const SurfaceCellClassifier& other);
  SurfaceCellClassifier(SurfaceCellClassifier&& other) noexcept;
  SurfaceCellClassifier& operator=(const SurfaceCellClassifier& other);
  SurfaceCellClassifier& operator=(SurfaceCellClassifier&& other) noexcept;
  ~SurfaceCellClassifier() override;

  /// The record of any triplet; one not yet in the map (also one outside the
  /// grid) is inserted as Unknown.
  Cell& getCell(const IndexTriplet& t) override;

  /// Classifies every cell of the grid from its current node counts. A facet
  /// lying in a grid plane belongs to the cells above that plane only (lower
  /// faces closed, upper faces open). Throws std::out_of_range when a facet
  /// reaches beyond the grid.
  void reset();
  /// reset(), then activates the cut cells, in map order.
  void reset(CellComplex& complex);
  /// Unknown cells become Outside; a cell already Inside or Outside is fatal.
  void classifyForSurfaceMesh();

  /// One record per cut cell, in map order; all corner flags false.
  std::vector<CellInfo> cellInfo() const;
  /// Drops the classification and gives back the facet lists' storage.
  void clearAndDeallocate();

  const CellMap& cells() const { return m_cells; }

private:
  /// Bins a facet that lies in the grid plane of node index `plane` across
  /// `axis`: it goes to the cells on the upper side whose face it meets.
  void addPlanarTriangle(std::size_t facet, int axis, int plane);

  CellMap m_cells;
};
