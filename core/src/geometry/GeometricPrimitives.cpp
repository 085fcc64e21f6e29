// Definitions of the free geometric helpers.
#include "geometry/GeometricPrimitives.h"

#include <Eigen/Geometry>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
// Absolute cut-off below which the solid-angle terms count as zero.
constexpr double kSolidAngleTolerance = 10.0 * std::numeric_limits<double>::epsilon();
// Per-axis extent below which a segment counts as a single point.
constexpr double kDegenerateSegment = 1e-12;
} // namespace

double triSolidAngle(vec3 const& a, vec3 const& b, vec3 const& c) {
  double const la = a.norm(), lb = b.norm(), lc = c.norm();
  double const y = a.dot(b.cross(c));
  double const x = la * lb * lc + a.dot(b) * lc + a.dot(c) * lb + b.dot(c) * la;
  // x vanishes when the viewpoint sits on the triangle's boundary; the angle
  // is undefined there and the caller decides what that means.
  if (std::abs(x) <= kSolidAngleTolerance) return std::numeric_limits<double>::quiet_NaN();
  if (std::abs(y) <= kSolidAngleTolerance) return 0.0;
  return 2.0 * std::atan2(y, x);
}

double triSolidAngle(vec3 const& p1, vec3 const& p2, vec3 const& p3, vec3 const& q) {
  return triSolidAngle(vec3(p1 - q), vec3(p2 - q), vec3(p3 - q));
}

ADScalar point_segment_distance(ADVec3 const& q, vec3 const& a, vec3 const& b, vec3& closest) {
  vec3 const qv(q[0].value(), q[1].value(), q[2].value());
  vec3 const d = b - a;
  if ((d.array().abs() <= kDegenerateSegment).all()) {
    closest = a;
  } else {
    double s = (qv - a).dot(d) / d.squaredNorm();
    s = std::min(1.0, std::max(0.0, s));
    closest = a + s * d;
  }
  vec3 const diff = qv - closest;
  double const dist = diff.norm();
  // d|q - c|/dq = (q - c)/|q - c|, chained through q's own derivatives.
  Eigen::Vector3d grad = diff[0] * q[0].derivatives() + diff[1] * q[1].derivatives() +
                         diff[2] * q[2].derivatives();
  grad /= dist;
  return ADScalar(dist, grad);
}

void build_orthonormal_frame(vec3 const& n, vec3& b1, vec3& b2) {
  // The sign bit, not a comparison, so -0.0 takes the negative branch and
  // sign + n.z never vanishes for a unit n.
  double const sign = std::copysign(1.0, n.z());
  double const a = -1.0 / (sign + n.z());
  double const c = n.x() * n.y() * a;
  b1 = vec3(1.0 + sign * n.x() * n.x() * a, sign * c, -sign * n.x());
  b2 = vec3(c, sign + n.y() * n.y() * a, -n.y());
}

void slabMethod(interval::Interval<3> const& box, vec3 const& origin, vec3 const& direction,
                double& tmin, double& tmax) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  tmin = -inf;
  tmax = inf;
  for (int i = 0; i < 3; ++i) {
    double const lo = box.bounds()(i, 0), hi = box.bounds()(i, 1);
    double const o = origin[i];
    double near, far;
    if (direction[i] == 0.0) {
      // Parallel to this slab: (bound - o) / 0 is +-inf, except when the origin
      // lies on the bound itself, where 0 * inf would be NaN. Decide directly:
      // inside the closed slab no constraint, outside an empty range.
      bool const inside = lo <= o && o <= hi;
      near = inside ? -inf : inf;
      far = inside ? inf : -inf;
    } else {
      double const r = 1.0 / direction[i];
      double const t1 = (lo - o) * r;
      double const t2 = (hi - o) * r;
      near = std::min(t1, t2);
      far = std::max(t1, t2);
    }
    tmin = std::max(tmin, near);
    tmax = std::min(tmax, far);
  }
}
