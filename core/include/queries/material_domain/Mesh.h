// Zantic::material_domain::Mesh: the domain query of a closed triangle mesh.
// Classifies the background cells against the mesh, builds the clipped
// geometry of every cut cell, and answers compact boxes, moment vectors and
// tensor rules from it.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "geometry/GeometryCell.h"
#include "geometry/MeshCellClassifier.h"
#include "queries/material_domain/Query.h"

class PolyMesh;
namespace bvh {
class MeshBVH;
}

namespace Zantic::material_domain {

class Mesh : public Query {
public:
  /// The domain's model must be a mesh model.
  Mesh(const Zantic::MaterialDomain& domain, const QueryInterface& query_interface,
       CellComplex& cell_complex);
  ~Mesh() override;

  /// Classifies the complex's grid and activates the inside and cut cells;
  /// drops the per-cell geometry.
  void setActiveCells() override;
  /// Classifies without activating; drops the per-cell geometry.
  void useActiveCells() override;
  /// Builds the clipped geometry of every cut cell in parallel and frees the
  /// classification. Cut cells whose clipped piece has no facets or no
  /// extent hold no material and get no entry.
  void finalizeCells() override;
  interval::Interval<3> bounds() const override;
  /// A / h^2 + V / h^3 (surface area, enclosed volume, cell size), rounded.
  std::size_t resolutionEstimate() const override;
  std::optional<interval::Interval<3>> compactBounds(const IndexTriplet& triplet) const override;
  std::optional<MomentVector> momentVector(const IndexTriplet& triplet,
                                           const unsigned int& order) const override;
  bool exactMoments() const override { return true; }
  QuadratureRule tensorRule(const IndexTriplet& triplet, const QuadratureRule& rule) const override;

  /// Builds a hierarchy of the mesh unless the mesh carries one.
  void prepareSurfaceQueries() override;
  /// The hierarchy's closest facet.
  std::optional<vec3> surfaceOffset(const vec3& p, double limit) const override;
  /// The hierarchy's crossing parity.
  std::optional<bool> contains(const vec3& p) const override;
  /// Centroids of the facets' subdivisions, a vanishing step inward.
  std::vector<vec3> interiorSamples(double spacing, std::size_t budget) const override;

  const PolyMesh& mesh() const { return *m_mesh; }
  /// Inside and cut cells with an entry after finalizeCells.
  std::size_t insideCellCount() const { return m_inside_count; }
  std::size_t cutCellCount() const { return m_cut_count; }
  /// Cut cells left without an entry by the last finalizeCells.
  std::size_t droppedCutCellCount() const { return m_dropped_cut_cells; }
  /// The clipped geometry of a cut cell; null for inside cells and cells
  /// without an entry.
  const GeometryCell* geometryCell(const IndexTriplet& triplet) const;

private:
  void clearCells();

  const PolyMesh* m_mesh;
  MeshCellClassifier m_classifier;
  /// The mesh's own hierarchy or, for a mesh without one, this query's.
  const bvh::MeshBVH* m_bvh = nullptr;
  std::unique_ptr<bvh::MeshBVH> m_own_bvh;
  /// Per active cell (by its index in the complex): kNone, kInside for a cell
  /// the mesh fills (no geometry needed), or the slot of its geometry in
  /// m_cut_cells.
  static constexpr std::size_t kNone = ~std::size_t(0);
  static constexpr std::size_t kInside = kNone - 1;
  std::vector<std::size_t> m_cell_slot;
  std::vector<std::optional<GeometryCell>> m_cut_cells;
  std::size_t m_inside_count = 0;
  std::size_t m_cut_count = 0;
  std::size_t m_dropped_cut_cells = 0;
  /// Surface area and enclosed volume, read by every step of a resolution
  /// search; the mesh does not change while the query lives.
  double m_area;
  double m_volume;
  /// Where the slot of a triplet is kept; kNone for cells without entry.
  std::size_t slot(const IndexTriplet& triplet) const;
};

} // namespace Zantic::material_domain
