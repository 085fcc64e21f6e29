// Free geometric helpers shared by the triangle mesh, the hierarchy and the
// poly-lines: triangle solid angles, differentiable point-segment distance,
// completion of a normal to a frame, and ray/box parameter ranges.
#pragma once

#include "geometry/AutoDiffTypes.h"
#include "geometry/GeometryTypes.h"
#include "geometry/Interval.h"

// Signed solid angle of the triangle with corners a, b, c given relative to
// the viewpoint (Van Oosterom-Strackee); positive when (a, b, c) winds
// counter-clockwise seen from the viewpoint. Quiet NaN when the viewpoint lies
// on an edge or a corner, 0 when it lies in the triangle's plane.
double triSolidAngle(const vec3& a, const vec3& b, const vec3& c);
/// The same for the triangle p1, p2, p3 seen from q.
double triSolidAngle(const vec3& p1, const vec3& p2, const vec3& p3, const vec3& q);

/// Distance from q to the segment ab, its derivatives following those of q's
/// coordinates (the closest point is held constant). Writes the closest point;
/// a segment shorter than 1e-12 per axis counts as the point a. The gradient is
/// NaN when q lies on the segment.
ADScalar point_segment_distance(const ADVec3& q, const vec3& a, const vec3& b, vec3& closest);

/// Completes the unit vector n to the right-handed orthonormal frame
/// (n, b1, b2), without branching on n (Duff et al.).
void build_orthonormal_frame(const vec3& n, vec3& b1, vec3& b2);

/// Parameter range [tmin, tmax] of the line origin + t * direction inside the
/// closed box; tmin > tmax when the line misses it. Negative parameters are
/// left for the caller to judge.
void slabMethod(const interval::Interval<3>& box, const vec3& origin, const vec3& direction,
                double& tmin, double& tmax);
