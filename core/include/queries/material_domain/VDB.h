// Zantic::material_domain::VDB: the domain query of an OpenVDB narrow-band
// level set (negative inside). The grid cells holding solid become active;
// a cell's moments are those of the piecewise-linear interpolation of the
// level-set values on sub-cells of about a voxel (levelSetMoments), without
// building a surface. The compact box
// is the cell box. Level-set domains carry no per-point tensors.
//
// The query answers only for the cells of its own domain: in an assembly a
// cell activated by another domain has no entry here, even where the level
// set reaches into it.
#pragma once

#include <optional>

#include "geometry/VDBRepresentation.h"
#include "queries/material_domain/Query.h"

namespace Zantic::material_domain {

class VDB : public Query {
public:
  /// Copies the model's level set (the copy shares the grid). The domain's
  /// model must be a level-set model (a failed check otherwise).
  VDB(const Zantic::MaterialDomain& domain, const QueryInterface& query_interface,
      CellComplex& cell_complex);
  ~VDB() override;

  /// Activates the cells holding solid, in ascending triplet order, and
  /// keeps them as the domain's cells.
  void setActiveCells() override;
  /// The domain's cells become those holding solid that are active already.
  void useActiveCells() override;
  /// Nothing: the per-cell answers need only the level set.
  void finalizeCells() override;
  /// The cached world box of the level set's active voxels.
  interval::Interval<3> bounds() const override;
  /// The cell box for a cell of the domain; empty otherwise.
  std::optional<interval::Interval<3>> compactBounds(const IndexTriplet& triplet) const override;
  /// The level set's moments for a cell of the domain; empty otherwise.
  std::optional<MomentVector> momentVector(const IndexTriplet& triplet,
                                           const unsigned int& order) const override;
  /// The moments are those of the level set's interpolation, a measure.
  bool exactMoments() const override { return true; }
  /// Fatal: "VDB Domains do not support tensor fields".
  QuadratureRule tensorRule(const IndexTriplet& triplet, const QuadratureRule& rule) const override;

  /// Reads the voxel size.
  void prepareSurfaceQueries() override;
  /// The level set at p along its gradient: the signed distance within the
  /// band, its width beyond.
  std::optional<vec3> surfaceOffset(const vec3& p, double limit) const override;
  /// One voxel: trilinear values place the zero surface within about that
  /// of the surface the level set was made from (near edges and corners).
  double surfaceUncertainty() const override { return m_voxel_size; }
  std::optional<bool> contains(const vec3& p) const override;

  const VDBRepresentation& levelSet() const { return m_level_set; }
  /// The domain's cells, ascending.
  const IndexTripletSet& cells() const { return m_cells; }

private:
  bool ownsCell(const IndexTriplet& triplet) const;

  VDBRepresentation m_level_set;
  IndexTripletSet m_cells;
  double m_voxel_size = 0.0;
};

} // namespace Zantic::material_domain
