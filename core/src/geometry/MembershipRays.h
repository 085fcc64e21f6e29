// The rays that point-membership queries try: when a ray grazes an edge or a
// vertex its parity cannot be trusted, and the query tries the next one.
#pragma once

#include <cstdint>

#include "geometry/GeometryTypes.h"

namespace membership {

/// Rays tried before a query settles for the first one's plain count; more are
/// needed only for points within rounding of the surface.
constexpr int kMaxRays = 32;

/// Unit direction number k of a fixed spread: the same on every call and on
/// every platform.
vec3 retryDirection(std::uint64_t k);

} // namespace membership
