// The ownership rule that lets boxes tile space without counting anything
// twice: along each axis a box holds its lower face and not its upper face,
// so a point or a facet lying in a face shared by two neighbouring boxes of a
// partition belongs to exactly one of them. Clipping a surface to a box
// (PolyMesh::trimToBox) and integrating over a cell's part of a surface must
// both follow it.
#pragma once

#include "geometry/GeometryTypes.h"
#include "geometry/Interval.h"

namespace half_open_box {

/// Whether a box owns what lies in the plane of one of its faces: its lower
/// faces (closed) yes, its upper faces (open) no.
constexpr bool ownsFace(bool upper) noexcept { return !upper; }

/// min <= p < max on every axis.
inline bool contains(const interval::Interval<3>& box, const vec3& p) {
  return (p.array() >= box.min().array()).all() && (p.array() < box.max().array()).all();
}

} // namespace half_open_box
