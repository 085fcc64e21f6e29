// Per-cell sampling shared by the shell, line, voxel and level-set domain
// queries.
#include "queries/material_domain/CellSampling.h"

#include "geometry/VDBRepresentation.h"
#include "moments/MomentFitter.h"

namespace Zantic::material_domain {

MomentVector ruleMoments(QuadratureRule rule, const interval::Interval<3>& box, unsigned order) {
  rule.map(box, MomentFitter::moment_reference_bounds);
  return MomentVector(rule, order);
}

bool voxelCellRange(const Grid& grid, const interval::Interval<3>& voxel, IndexTriplet& lo,
                    IndexTriplet& hi) {
  const double h = grid.m_cell_size;
  const double tol = touchTolerance(h);
  const IndexTriplet a = grid.positionToTriplet(voxel.min());
  const IndexTriplet b = grid.positionToTriplet(voxel.max());
  for (int k = 0; k < 3; ++k) {
    const double vlo = voxel.bounds()(k, 0);
    const double vhi = voxel.bounds()(k, 1);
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

MomentVector levelSetMoments(const VDBRepresentation& level_set, const interval::Interval<3>& cell,
                             unsigned order) {
  return levelSetMoments([&level_set](const vec3& p) { return level_set.ImplicitValue(p); }, cell,
                         order);
}

} // namespace Zantic::material_domain
