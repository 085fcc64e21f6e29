#include "geometry/MembershipRays.h"

namespace membership {

vec3 retryDirection(std::uint64_t k) {
  // splitmix64 seeded by k, rejecting points outside the unit ball (and the
  // few too close to its centre to normalise well) so directions are uniform.
  std::uint64_t state = 0x9E3779B97F4A7C15ULL * (k + 1);
  auto next = [&state]() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    z ^= z >> 31;
    return static_cast<double>(z >> 11) * 0x1.0p-53 * 2.0 - 1.0;
  };
  for (;;) {
    const vec3 d(next(), next(), next());
    const double n = d.norm();
    if (n > 0.1 && n <= 1.0) return d / n;
  }
}

} // namespace membership
