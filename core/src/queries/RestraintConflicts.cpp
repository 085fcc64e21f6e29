// Conflicting restraints: sampled overlap of restraint surfaces and the
// comparison of what each prescribes there.
#include "queries/RestraintConflicts.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <Eigen/Geometry>

#include "geometry/AutoDiffTypes.h"
#include "geometry/PolyMesh.h"
#include "interface/BoundaryConditionDescriptors.h"
#include "interface/Logging.h"
#include "interface/Models.h"
#include "interface/StringConversion.h"

namespace Zantic {

namespace {

/// What one restraint prescribes: a value per component (one component for a
/// scalar field), or a zero normal component (sliding).
struct Prescription {
  // An empty entry leaves that component unprescribed, which differs from prescribing zero. A
  // scalar field uses entry 0 alone, and a sliding restraint leaves all three empty.
  std::array<std::optional<double>, 3> values;
  bool sliding = false;
  std::string shown; // as the refusal writes it
};

// Writes six significant digits, so 0.12345678 becomes 0.123457. This is for message text only;
// comparisons use the full doubles.
std::string number(double value) {
  std::ostringstream os;
  os.precision(6);
  os << value;
  return os.str();
}

// An empty result keeps the condition out of the comparison: a kind not handled here, a vector or
// sliding condition on a scalar field, or a vector with no component set. The static casts rely on
// type() agreeing with the descriptor's real class.
std::optional<Prescription> prescription(const AbstractBoundaryConditionDescriptor& condition,
                                         bool scalar) {
  Prescription p;
  switch (condition.type()) {
  case BoundaryConditionType::Fixed: {
    const auto& fixed = static_cast<const FixedBoundaryDescriptor&>(condition);
    const double value = fixed.value.value_or(0.0);
    if (scalar) {
      p.values[0] = value;
      p.shown = "value " + number(value);
    } else {
      // For a vector field the descriptor's value is not consulted; the restraint holds all three
      // components at zero.
      p.values = {0.0, 0.0, 0.0};
      p.shown = "u = 0";
    }
    return p;
  }
  case BoundaryConditionType::FixedVector: {
    if (scalar) return std::nullopt;
    const auto& vector = static_cast<const FixedVectorDescriptor&>(condition);
    p.values = {vector.x_value, vector.y_value, vector.z_value};
    const char* names[] = {"u_x", "u_y", "u_z"};
    // Only the set components are written: x = 0 and z = 0.5 give "u_x = 0, u_z = 0.5". Text that
    // stays empty therefore shows that no component was set.
    for (int c = 0; c < 3; ++c)
      if (p.values[c])
        p.shown +=
            (p.shown.empty() ? "" : ", ") + std::string(names[c]) + " = " + number(*p.values[c]);
    if (p.shown.empty()) return std::nullopt; // restrains nothing
    return p;
  }
  case BoundaryConditionType::Sliding:
    if (scalar) return std::nullopt;
    p.sliding = true;
    p.shown = "u.n = 0";
    return p;
  default: return std::nullopt;
  }
}

// The tolerance is relative to the larger magnitude: 100 and 100.00000005 count as equal (5e-8
// against about 1e-7), while 0 and any nonzero value of ordinary size differ. The strict
// comparison makes two zeros equal.
bool differ(double a, double b) {
  return std::abs(a - b) > 1e-9 * std::max(std::abs(a), std::abs(b));
}

/// Whether a and b disagree at a point where the surface normal is n.
bool disagree(const Prescription& a, const Prescription& b, const vec3& n) {
  if (a.sliding && b.sliding) return false;
  if (a.sliding || b.sliding) {
    const Prescription& other = a.sliding ? b : a;
    double normal_value = 0.0, size = 0.0;
    for (int c = 0; c < 3; ++c) {
      // A component almost perpendicular to the normal adds next to nothing to u.n, so it may be
      // unset. With n = (0, 0, 1), a vector giving only u_z = 0.1 can still be judged and
      // conflicts with sliding; with n = (0.6, 0.8, 0), one giving only u_x cannot.
      if (std::abs(n[c]) <= 1e-6) continue;
      if (!other.values[c]) return false; // the normal component is not fully given
      normal_value += *other.values[c] * n[c];
      size = std::max(size, std::abs(*other.values[c]));
    }
    // Sliding asks for u.n = 0. Scaling by the largest component used absorbs rounding when the
    // terms cancel: u = (0.8, -0.6, 0) on n = (0.6, 0.8, 0) gives 0.48 - 0.48. With u = 0 the test
    // is 0 > 0, so a fixed restraint agrees with sliding.
    return std::abs(normal_value) > 1e-9 * size;
  }
  // Only components given by both sides are compared, so a restraint on u_x alone and one on u_y
  // alone agree.
  for (int c = 0; c < 3; ++c)
    if (a.values[c] && b.values[c] && differ(*a.values[c], *b.values[c])) return true;
  return false;
}

// A condition may carry a single id, a list, or both; they are pooled before looking for a shared
// id. Cases {1, 2} and {2, 3} meet, {1} and {3} do not.
bool loadCasesMeet(const AbstractBoundaryConditionDescriptor& a,
                   const AbstractBoundaryConditionDescriptor& b) {
  const auto cases = [](const AbstractBoundaryConditionDescriptor& c) {
    std::set<int> ids;
    if (c.load_case_ids) ids.insert(c.load_case_ids->begin(), c.load_case_ids->end());
    if (c.load_case_id) ids.insert(*c.load_case_id);
    return ids;
  };
  const std::set<int> first = cases(a), second = cases(b);
  if (first.empty() || second.empty()) return true; // in every load case
  for (const int id : first)
    if (second.count(id)) return true;
  return false;
}

/// Area of `sampled` within `tolerance` of `other`, on facets facing alike,
/// where the two disagree. Facets are split into sub-triangles of at most
/// `spacing` and sampled at their centroids.
double conflictArea(const PolyMesh& sampled, const Prescription& own, const PolyMesh& other,
                    const Prescription& theirs, double spacing, double tolerance) {
  // Caps the work at 256 * 256 = 65536 samples per facet. On a facet longer than 256 spacings the
  // pieces are larger than `spacing`.
  constexpr int kMostSplits = 256;
  double area = 0.0;
  for (std::size_t f = 0; f < sampled.facetCount(); ++f) {
    const auto& facet = sampled.facet(f);
    const vec3& a = sampled.vertices()[facet.vertices[0]];
    const vec3& b = sampled.vertices()[facet.vertices[1]];
    const vec3& c = sampled.vertices()[facet.vertices[2]];
    const double facet_area = 0.5 * (b - a).cross(c - a).norm();
    // Written as a negation so that a NaN area is skipped along with a zero one.
    if (!(facet_area > 0.0)) continue;
    const double longest = std::max({(b - a).norm(), (c - b).norm(), (a - c).norm()});
    // A longest edge of 2.3 with spacing 0.5 gives ceil(4.6) = 5, hence 25 pieces.
    const int n = std::clamp(static_cast<int>(std::ceil(longest / spacing)), 1, kMostSplits);
    const double piece = facet_area / (double(n) * double(n));
    const vec3 u = (b - a) / double(n), v = (c - a) / double(n);
    // Sub-triangles of the n x n barycentric split: n^2 in all, each of area
    // facet_area / n^2, the upright ones at (i + 1/3, j + 1/3), the others at
    // (i + 2/3, j + 2/3).
    for (int i = 0; i < n; ++i)
      for (int j = 0; i + j < n; ++j)
        for (int upright = 0; upright < 2; ++upright) {
          // The last diagonal has no inverted triangle. For n = 2 there are three upright ones and
          // a single inverted one at (0, 0), which makes the n^2 = 4 pieces.
          if (!upright && i + j + 1 >= n) continue;
          const double s = upright ? 1.0 / 3.0 : 2.0 / 3.0;
          const vec3 x = a + (i + s) * u + (j + s) * v;
          std::size_t nearest = 0;
          // The call also fills `nearest` with the facet that the normal test below reads.
          const double distance = other.distance(x.cast<ADScalar>(), nearest).value();
          if (!(distance <= tolerance)) continue;
          const vec3& m = other.facet(nearest).normal;
          // The absolute value lets surfaces with opposite orientation match. For unit normals,
          // 0.9 accepts a tilt of up to about 26 degrees.
          if (std::abs(m.dot(facet.normal)) < 0.9) continue; // an edge, not a shared face
          if (disagree(own, theirs, facet.normal)) area += piece;
        }
  }
  return area;
}

// Total area of a restraint's surface, from which the overlap threshold for small surfaces is
// taken.
double surfaceArea(const PolyMesh& mesh) {
  double area = 0.0;
  for (std::size_t f = 0; f < mesh.facetCount(); ++f) {
    const auto& facet = mesh.facet(f);
    const vec3& a = mesh.vertices()[facet.vertices[0]];
    area += 0.5 * (mesh.vertices()[facet.vertices[1]] - a)
                      .cross(mesh.vertices()[facet.vertices[2]] - a)
                      .norm();
  }
  return area;
}

// `i` counts in the full condition list, not among the collected restraints. The entry and its
// boundary must be non-null, which holds for the indices collected below.
std::string name(const BoundaryConditionList& conditions, std::size_t i) {
  const auto& condition = conditions[i];
  std::string text = "boundary condition " + std::to_string(i) + " (" + toString(condition->type());
  if (!condition->boundary->instance_id.empty())
    text += ", instance_id \"" + condition->boundary->instance_id + "\"";
  return text + ")";
}

} // namespace

void checkRestraintConflicts(const BoundaryConditionList& conditions, PhysicsType physics,
                             double cell_size) {
  bool scalar = false;
  // Physics not listed here are treated as having a three-component displacement field.
  switch (physics) {
  case PhysicsType::StaticThermal:
  case PhysicsType::TransientThermal:
  case PhysicsType::Electrostatic:
  case PhysicsType::ConjugateHeatTransfer: scalar = true; break;
  case PhysicsType::DarcyFlow: return;
  default: break;
  }
  struct Restraint {
    std::size_t index;
    Prescription prescribed;
    double area;
  };
  std::vector<Restraint> restraints;
  for (std::size_t i = 0; i < conditions.size(); ++i) {
    const auto& condition = conditions[i];
    // The pair loop below dereferences conditions and boundaries without checks, relying on this
    // filter.
    if (!condition || !condition->boundary || condition->boundary->model().facetCount() == 0)
      continue;
    if (auto p = prescription(*condition, scalar)) {
      PolyMesh& mesh = condition->boundary->mutModel();
      // The hierarchy must exist before the distance queries in conflictArea. Building it here
      // changes the shared mesh even though the condition list is const.
      if (!mesh.hasBVH()) mesh.generateBVH();
      restraints.push_back({i, *p, surfaceArea(mesh)});
    }
  }
  // For a cell size of 2 these come to a spacing of 1, a tolerance of 0.04 and a least area of
  // 0.4.
  const double spacing = 0.5 * cell_size;
  const double tolerance = kRestraintOverlapCells * cell_size;
  const double least_area = 0.1 * cell_size * cell_size;
  std::vector<std::string> conflicts;
  for (std::size_t a = 0; a < restraints.size(); ++a)
    for (std::size_t b = a + 1; b < restraints.size(); ++b) {
      const Restraint& first = restraints[a];
      const Restraint& second = restraints[b];
      const auto& ca = *conditions[first.index];
      const auto& cb = *conditions[second.index];
      if (!loadCasesMeet(ca, cb)) continue;
      const PolyMesh& ma = ca.boundary->model();
      const PolyMesh& mb = cb.boundary->model();
      // The box grows by the tolerance on each side; otherwise two surfaces that lie slightly
      // apart but still count as one could be dismissed before sampling.
      const interval::Interval<3> box = ma.bounds();
      const interval::Interval<3> grown(Eigen::Vector3d(box.min().array() - tolerance),
                                        Eigen::Vector3d(box.max().array() + tolerance));
      if (!grown.nonEmptyIntersection(mb.bounds())) continue;
      // Each way round, so that a small surface inside a large one is found.
      const double ab =
          conflictArea(ma, first.prescribed, mb, second.prescribed, spacing, tolerance);
      const double ba =
          conflictArea(mb, second.prescribed, ma, first.prescribed, spacing, tolerance);
      // Half the surface's own area takes over for restraints smaller than the fixed threshold.
      // With a cell size of 1, a patch of area 0.04 needs more than min(0.1, 0.02) = 0.02.
      const bool overlap = ab > std::min(least_area, 0.5 * first.area) ||
                           ba > std::min(least_area, 0.5 * second.area);
      if (!overlap) continue;
      // Pairs are collected rather than thrown at once, so one error lists them all. The larger of
      // the two sampled areas is reported.
      conflicts.push_back(name(conditions, first.index) + " (" + first.prescribed.shown + ") and " +
                          name(conditions, second.index) + " (" + second.prescribed.shown +
                          ") overlap on about " + number(std::max(ab, ba)) + " of surface");
    }
  if (conflicts.empty()) return;
  std::string text = "Restraints prescribe different values on the same surface: ";
  for (std::size_t k = 0; k < conflicts.size(); ++k) text += (k ? "; " : "") + conflicts[k];
  text += ". The solve would average them; give each piece of surface one value (equal values "
          "may overlap).";
  ZLOG(logging::Error) << text;
  throw std::invalid_argument(text);
}

} // namespace Zantic
