// Zantic::material_domain::Voxel: the domain query of a sparse voxel set
// (VoxelGeometry), optionally with one tensor per voxel. Every cell a voxel
// overlaps becomes active; each keeps the voxels overlapping it, and its
// compact box, moments and tensor rule come from a Gauss rule laid on the
// parts of those voxels inside the cell.
//
// A voxel reaches a cell only when it overlaps it by more than a touch on
// every axis: a voxel face lying on a cell face (voxels aligned with the
// grid) activates nothing beyond it.
#pragma once

#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "geometry/VoxelGeometry.h"
#include "queries/material_domain/Query.h"

namespace Zantic::material_domain {

class Voxel : public Query {
public:
  /// The domain's model must be a voxel model (a failed check otherwise).
  Voxel(const Zantic::MaterialDomain& domain, const QueryInterface& query_interface,
        CellComplex& cell_complex);
  ~Voxel() override;

  /// Drops the per-cell voxels; activates the cells of every voxel's range,
  /// voxel by voxel, x outermost.
  void setActiveCells() override;
  /// Nothing.
  void useActiveCells() override;
  /// Sorts the voxels into the cells they reach and picks the points per
  /// axis from the ratio r of cell to voxel size: 3 below 5, 2 below 10,
  /// else 1. Below r = 1 an information line suggests a coarser grid.
  void finalizeCells() override;
  /// Box of all voxels.
  interval::Interval<3> bounds() const override;
  /// Box of the cell's voxels within the cell; empty without voxels.
  std::optional<interval::Interval<3>> compactBounds(const IndexTriplet& triplet) const override;
  std::optional<MomentVector> momentVector(const IndexTriplet& triplet,
                                           const unsigned int& order) const override;
  /// The cell's voxel rule, every point with its voxel's tensor (or the
  /// domain's tensor field at the voxel centres), in the reference
  /// coordinates of the compact box; `rule` is not used.
  QuadratureRule tensorRule(const IndexTriplet& triplet, const QuadratureRule& rule) const override;

  /// Hashes the voxels for the two searches below.
  void prepareSurfaceQueries() override;
  /// Distance to the nearest voxel face between a voxel of the set and one
  /// outside it, searched over the voxels within `limit` (at most four
  /// voxels away) of p.
  std::optional<vec3> surfaceOffset(const vec3& p, double limit) const override;
  std::optional<bool> contains(const vec3& p) const override;
  /// Voxel centres, every k-th to stay within the budget.
  std::vector<vec3> interiorSamples(double spacing, std::size_t budget) const override;

  const VoxelGeometry& voxels() const { return *m_voxels; }
  /// Gauss points per axis and voxel, as of the last finalizeCells.
  unsigned quadratureOrder() const { return m_quadrature_order; }
  /// The cell's voxels after finalizeCells; null without any.
  const VoxelGeometry* cellVoxels(const IndexTriplet& triplet) const;

private:
  const VoxelGeometry* m_voxels;
  unsigned m_quadrature_order = 3;
  std::unordered_map<IndexTriplet, VoxelGeometry, IndexTripletHash> m_voxel_cells;
  std::unordered_set<IndexTriplet, IndexTripletHash> m_voxel_set;
  /// The voxel holding p; false beyond the 16-bit index range.
  bool voxelOf(const vec3& p, std::array<long, 3>& index) const;
};

} // namespace Zantic::material_domain
