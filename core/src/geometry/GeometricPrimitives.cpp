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

double triSolidAngle(const vec3& a, const vec3& b, const vec3& c) {
  const double la = a.norm(), lb = b.norm(), lc = c.norm();
  const double y = a.dot(b.cross(c));
  const double x = la * lb * lc + a.dot(b) * lc + a.dot(c) * lb + b.dot(c) * la;
  // x vanishes when the viewpoint sits on the triangle's boundary; the angle
  // is undefined there and the caller decides what that means.
  if (std::abs(x) <= kSolidAngleTolerance) return std::numeric_limits<double>::quiet_NaN();
  if (std::abs(y) <= kSolidAngleTolerance) return 0.0;
  return 2.0 * std::atan2(y, x);
}

double triSolidAngle(const vec3& p1, const vec3& p2, const vec3& p3, const vec3& q) {
  return triSolidAngle(vec3(p1 - q), vec3(p2 - q), vec3(p3 - q));
}

ADScalar point_segment_distance(const ADVec3& q, const vec3& a, const vec3& b, vec3& closest) {
  const vec3 qv(q[0].value(), q[1].value(), q[2].value());
  const vec3 d = b - a;
  if ((d.array().abs() <= kDegenerateSegment).all()) {
    closest = a;
  } else {
    double s = (qv - a).dot(d) / d.squaredNorm();
    s = std::min(1.0, std::max(0.0, s));
    closest = a + s * d;
  }
  const vec3 diff = qv - closest;
  const double dist = diff.norm();
  // d|q - c|/dq = (q - c)/|q - c|, chained through q's own derivatives.
  Eigen::Vector3d grad =
      diff[0] * q[0].derivatives() + diff[1] * q[1].derivatives() + diff[2] * q[2].derivatives();
  grad /= dist;
  return ADScalar(dist, grad);
}

void build_orthonormal_frame(const vec3& n, vec3& b1, vec3& b2) {
  // The sign bit, not a comparison, so -0.0 takes the negative branch and
  // sign + n.z never vanishes for a unit n.
  const double sign = std::copysign(1.0, n.z());
  const double a = -1.0 / (sign + n.z());
  const double c = n.x() * n.y() * a;
  b1 = vec3(1.0 + sign * n.x() * n.x() * a, sign * c, -sign * n.x());
  b2 = vec3(c, sign + n.y() * n.y() * a, -n.y());
}

void slabMethod(const interval::Interval<3>& box, const vec3& origin, const vec3& direction,
                double& tmin, double& tmax) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  tmin = -inf;
  tmax = inf;
  for (int i = 0; i < 3; ++i) {
    const double lo = box.bounds()(i, 0), hi = box.bounds()(i, 1);
    const double o = origin[i];
    double near, far;
    if (direction[i] == 0.0) {
      // Parallel to this slab: (bound - o) / 0 is +-inf, except when the origin
      // lies on the bound itself, where 0 * inf would be NaN. Decide directly:
      // inside the closed slab no constraint, outside an empty range.
      const bool inside = lo <= o && o <= hi;
      near = inside ? -inf : inf;
      far = inside ? inf : -inf;
    } else {
      const double r = 1.0 / direction[i];
      const double t1 = (lo - o) * r;
      const double t2 = (hi - o) * r;
      near = std::min(t1, t2);
      far = std::max(t1, t2);
    }
    tmin = std::max(tmin, near);
    tmax = std::min(tmax, far);
  }
}
