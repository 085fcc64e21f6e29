// Per-cell sampling shared by the shell, line, voxel and level-set domain
// queries.
#include "queries/material_domain/CellSampling.h"

#include "geometry/VDBRepresentation.h"
#include "moments/MomentFitter.h"

namespace Zantic::material_domain {

MomentVector ruleMoments(QuadratureRule rule, interval::Interval<3> const& box, unsigned order) {
  rule.map(box, MomentFitter::moment_reference_bounds);
  return MomentVector(rule, order);
}

bool voxelCellRange(Grid const& grid, interval::Interval<3> const& voxel, IndexTriplet& lo, IndexTriplet& hi) {
  double const h = grid.m_cell_size;
  double const tol = touchTolerance(h);
  IndexTriplet const a = grid.positionToTriplet(voxel.min());
  IndexTriplet const b = grid.positionToTriplet(voxel.max());
  for (int k = 0; k < 3; ++k) {
    double const vlo = voxel.bounds()(k, 0);
    double const vhi = voxel.bounds()(k, 1);
    // The cell box as Grid::tripletToBounds makes it.
    auto overlap = [&](int t) {
      double const clo = t * h + grid.m_origin[k];
      double const chi = clo + h;
      return std::min(vhi, chi) - std::max(vlo, clo);
    };
    int first = a[k];
    int last = b[k];
    // A face on a cell face (or within rounding of it) reaches no further.
    while (last >= first && overlap(last) <= tol) --last;
    while (first <= last && overlap(first) <= tol) ++first;
    if (first > last) return false;
    lo[k] = static_cast<short>(first);
    hi[k] = static_cast<short>(last);
  }
  return true;
}

MomentVector levelSetMoments(VDBRepresentation const& level_set, interval::Interval<3> const& cell,
                             unsigned order) {
  return levelSetMoments([&level_set](vec3 const& p) { return level_set.ImplicitValue(p); }, cell, order);
}

} // namespace Zantic::material_domain
