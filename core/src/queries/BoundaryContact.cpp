// The contact of a boundary surface with the part's surface.
#include "queries/BoundaryContact.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include <Eigen/Geometry>

#include "geometry/Interval.h"
#include "geometry/PolyMesh.h"
#include "queries/material_domain/Query.h"
#include "utils/OmpExceptionCatcher.h"

namespace {

// More points than this would make the check cost more than the solve.
constexpr double kPointBudget = 4.0e6;
// Limits one facet to 1024 * 1024 = 1048576 samples; a facet longer than 1024 spacings is sampled
// more coarsely than asked.
constexpr std::int64_t kMaxSubdivision = 1024;

// Result of one facet. Each loop iteration writes to its own slot, so the threads need no locking.
// A `farthest` of -1 means no sample was off the surface, and it can never beat the 0 the total
// starts from.
struct FacetContact {
  double area = 0.0;
  double off_area = 0.0;
  double farthest = -1.0;
  vec3 farthest_point = vec3::Zero();
  double nearest = std::numeric_limits<double>::infinity();
  double on_area = 0.0;
  interval::Interval<3> on_box;
};

} // namespace

// Finds out whether any domain can measure at all, fixes the sample spacing, samples the facets in
// parallel and finally adds up their results serially. Null queries are skipped throughout.
BoundaryContact BoundaryContact::measure(
    const PolyMesh& boundary,
    const std::vector<std::unique_ptr<Zantic::material_domain::Query>>& queries, double tolerance,
    double spacing) {
  BoundaryContact contact;
  // One point decides for the whole boundary: a single query that returns an offset here is
  // enough. Otherwise the result goes back with `measured` false and its areas at zero.
  const vec3 probe = boundary.vertexCount() > 0 ? boundary.vertices()[0] : vec3::Zero();
  for (const auto& query : queries)
    if (query && query->surfaceOffset(probe, tolerance)) contact.measured = true;
  const std::size_t facets = boundary.facetCount();
  if (!contact.measured || facets == 0) return contact;

  // Subdivisions per facet, coarsened together when the budget is exceeded.
  std::vector<double> longest(facets);
  double points = 0.0;
  for (std::size_t f = 0; f < facets; ++f) {
    const auto& v = boundary.facet(f).vertices;
    const auto& x = boundary.vertices();
    const vec3 &a = x[v[0]], &b = x[v[1]], &c = x[v[2]];
    longest[f] = std::max({(b - a).norm(), (c - b).norm(), (a - c).norm()});
    const double n = std::ceil(longest[f] / spacing);
    points += n * n;
  }
  // The number of points goes with the inverse square of the spacing: 16 million points against a
  // budget of 4 million double the spacing, which cuts them to about a quarter. Rounding up per
  // facet makes this approximate.
  if (points > kPointBudget) spacing *= std::sqrt(points / kPointBudget);

  std::vector<FacetContact> per_facet(facets);
  Zantic::OmpExceptionCatcher catcher;
  const auto count = static_cast<std::int64_t>(facets);
#pragma omp parallel for schedule(dynamic, 16)
  for (std::int64_t f = 0; f < count; ++f) {
    // An exception must not leave an OpenMP region, so the catcher holds it until rethrow() after
    // the loop, before any totals are formed.
    catcher.run([&] {
      const auto& v = boundary.facet(static_cast<std::size_t>(f)).vertices;
      const auto& x = boundary.vertices();
      const vec3 &a = x[v[0]], &b = x[v[1]], &c = x[v[2]];
      FacetContact& out = per_facet[static_cast<std::size_t>(f)];
      out.area = 0.5 * (b - a).cross(c - a).norm();
      // Written as a negation so that a NaN area is skipped as well. A degenerate facet has no
      // usable normal and contributes no samples or corners.
      if (!(out.area > 0.0)) return;
      const std::int64_t n = std::clamp<std::int64_t>(
          static_cast<std::int64_t>(std::ceil(longest[static_cast<std::size_t>(f)] / spacing)), 1,
          kMaxSubdivision);
      // The n * n triangles are congruent, so each stands for an equal share: with n = 4, a
      // sixteenth of the facet.
      const double weight = out.area / static_cast<double>(n * n);
      const double dn = static_cast<double>(n);
      const vec3 normal = (b - a).cross(c - a).normalized();
      // On some domain's surface (0), beside it in the boundary's own plane
      // (1: beyond the part's edge), or off it (2); `nearest` the distance.
      const auto classify = [&](const vec3& p, double& nearest) {
        nearest = std::numeric_limits<double>::infinity();
        int side = 2;
        for (const auto& query : queries) {
          if (!query) continue;
          const double limit = tolerance + query->surfaceUncertainty();
          const std::optional<vec3> offset = query->surfaceOffset(p, limit);
          if (!offset) continue;
          const double d = offset->norm();
          // The first surface within its limit settles the point, and later queries are not asked.
          // `nearest` then holds a small distance, not necessarily 0.
          if (d <= limit) return nearest = d, 0;
          if (d < nearest) {
            nearest = d;
            // The side follows the nearest surface found so far. With a limit of 0.1 and a normal
            // along z, an offset of (3, 0, 0.05) gives 1 and (3, 0, 2) gives 2.
            side = std::abs(offset->dot(normal)) <= limit ? 1 : 2;
          }
        }
        return side;
      };
      // Centroids never reach the rim of a facet, so the corners are tested separately. They
      // affect only `nearest` and carry no area.
      for (const vec3* corner : {&a, &b, &c}) {
        double d = 0.0;
        if (classify(*corner, d) == 0) d = 0.0;
        out.nearest = std::min(out.nearest, d);
      }
      const auto sample = [&](double s, double t) {
        const vec3 p = a + s * (b - a) + t * (c - a);
        double nearest = 0.0;
        const int side = classify(p, nearest);
        if (side == 0) {
          out.on_area += weight;
          out.on_box.enclose(p);
          out.nearest = 0.0;
          return;
        }
        out.nearest = std::min(out.nearest, nearest);
        // Area beside the part enters neither sum; it is what remains of `area` after on_area and
        // off_area.
        if (side == 1) return;
        out.off_area += weight;
        if (nearest > out.farthest) {
          out.farthest = nearest;
          out.farthest_point = p;
        }
      };
      // The n^2 triangles of the subdivision: those pointing as the facet
      // does and those pointing the other way, sampled at their centroids.
      for (std::int64_t i = 0; i < n; ++i)
        for (std::int64_t j = 0; i + j < n; ++j) {
          // For n = 2 this line samples three triangles and the next one samples the single
          // inverted triangle in the middle, at s = t = 1/3, which makes n * n = 4.
          sample((double(i) + 1.0 / 3.0) / dn, (double(j) + 1.0 / 3.0) / dn);
          if (i + j + 1 < n) sample((double(i) + 2.0 / 3.0) / dn, (double(j) + 2.0 / 3.0) / dn);
        }
    });
  }
  catcher.rethrow();

  for (const FacetContact& f : per_facet) {
    contact.area += f.area;
    contact.off_area += f.off_area;
    contact.on_area += f.on_area;
    // Facets without contact are left out because their box was never given a point.
    if (f.on_area > 0.0) contact.on_box.enclose(f.on_box);
    contact.nearest = std::min(contact.nearest, f.nearest);
    // The strict comparison keeps the first facet on a tie, so the reported point does not depend
    // on thread timing.
    if (f.farthest > contact.farthest) {
      contact.farthest = f.farthest;
      contact.farthest_point = f.farthest_point;
    }
  }
  return contact;
}
