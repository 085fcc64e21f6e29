// BoundaryContact: how much of a boundary surface lies on the surface of the
// part, measured against the domain queries of an assembly. A restraint or
// load is applied where the boundary lies; one beside the part, or touching
// it only at a point or along an edge, would restrain or load another part
// than the one the user modelled.
//
//   for (auto& query : domain_queries) query->prepareSurfaceQueries();
//   const BoundaryContact contact = BoundaryContact::measure(mesh, domain_queries, tol, h / 4);
//   if (contact.on_area <= 2 * tol * contact.on_box.diagonalSize()) ... refuse: a point or an edge
//   ...
#pragma once

#include <limits>
#include <memory>
#include <vector>

#include "geometry/GeometryTypes.h"
#include "geometry/Interval.h"

class PolyMesh;
namespace Zantic::material_domain {
class Query;
}

struct BoundaryContact {
  /// Area of the boundary; the part of it within the tolerance (plus each
  /// kind's own surface uncertainty) of some domain's surface; and the part
  /// farther off along the boundary's normal. What is left lies beside the
  /// part in the boundary's own plane (a face drawn larger than the part's),
  /// which holds or loads no material and is let be.
  double area = 0.0;
  double on_area = 0.0;
  double off_area = 0.0;
  /// The box of the sampled points on the surface (empty without any).
  interval::Interval<3> on_box;
  /// The sampled point farthest off, with its distance (searches stop at the
  /// tolerance for some kinds, so the distance is a lower bound there).
  vec3 farthest_point = vec3::Zero();
  double farthest = 0.0;
  /// The least distance of a sampled point or a corner, 0 when one lies on
  /// the surface: a boundary with no area on the surface but a corner or an
  /// edge on it touches the part without an area of contact.
  double nearest = std::numeric_limits<double>::infinity();
  /// False when no domain can measure its surface (lines, shells).
  bool measured = false;

  double offFraction() const { return area > 0.0 ? off_area / area : 0.0; }

  /// Samples every facet at the centroids of its subdivision into triangles
  /// of edges at most `spacing` (coarser when the boundary would take more
  /// than about four million points), each weighted by its area, in parallel;
  /// the sums are taken facet by facet in order, so they do not depend on the
  /// thread count. The queries must be prepared (prepareSurfaceQueries).
  static BoundaryContact
  measure(const PolyMesh& boundary,
          const std::vector<std::unique_ptr<Zantic::material_domain::Query>>& queries,
          double tolerance, double spacing);
};
