// DomainEntry: what one material domain contributes to one background cell,
// as the element caches store it: which normalised rule's points to use, the
// fitted weights on them, and the two boxes the rule is mapped between.
#pragma once

#include <cstdint>
#include <vector>

#include "geometry/Interval.h"

namespace Zantic::domain_integral {

struct DomainEntry {
  /// Order p of the normalised moment-fitting rule whose (p+1)^3 points the
  /// entry uses.
  std::uint32_t order = 0;
  /// One weight per point of that rule, relative to the reference box
  /// [-1, 1]^3 of `bounds`; empty when the normalised rule's own weights
  /// apply (the domain fills `bounds`).
  std::vector<double> weights;
  /// The domain's compact box in the cell.
  interval::Interval<3> bounds;
  /// The background cell's box.
  interval::Interval<3> cellBounds;
};

} // namespace Zantic::domain_integral
