// Checked conversions between arithmetic types, used by the PLY property
// getters and by the ASCII parser: decided at compile time where a source
// type always fits, checked value by value where it may not.
#pragma once

#include <cmath>
#include <limits>
#include <type_traits>

namespace ply::detail {

/// a < b for integers of any signedness (std::cmp_less arrives only in C++20).
template <class A, class B>
constexpr bool cmpLess(A a, B b) {
  if constexpr (std::is_signed_v<A> == std::is_signed_v<B>)
    return a < b;
  else if constexpr (std::is_signed_v<A>)
    return a < 0 || static_cast<std::make_unsigned_t<A>>(a) < b;
  else
    return b >= 0 && a < static_cast<std::make_unsigned_t<B>>(b);
}

/// True when every value of S is a value of D (up to float rounding for
/// integers going to floating point, which is accepted).
template <class S, class D>
constexpr bool alwaysFits() {
  if constexpr (std::is_floating_point_v<D>) {
    if constexpr (std::is_floating_point_v<S>)
      return sizeof(D) >= sizeof(S);
    else
      return true;
  } else if constexpr (std::is_floating_point_v<S>) {
    return false;
  } else {
    return !cmpLess(std::numeric_limits<S>::min(), std::numeric_limits<D>::min()) &&
           !cmpLess(std::numeric_limits<D>::max(), std::numeric_limits<S>::max());
  }
}

/// Same kind (floating, signed integer, unsigned integer) and no wider than D.
template <class S, class D>
constexpr bool isWidening() {
  if constexpr (std::is_floating_point_v<S> != std::is_floating_point_v<D>)
    return false;
  else if constexpr (std::is_floating_point_v<S>)
    return sizeof(D) >= sizeof(S);
  else
    return std::is_signed_v<S> == std::is_signed_v<D> && sizeof(D) >= sizeof(S);
}

/// Whether the value v can be represented as a D: integers in range, floating
/// values going to integers finite, integral and in range, doubles going to
/// float within its range (infinities and NaN pass).
template <class D, class S>
bool fits(S v) {
  if constexpr (alwaysFits<S, D>()) {
    return true;
  } else if constexpr (std::is_floating_point_v<D>) {
    return !std::isfinite(v) || std::fabs(v) <= static_cast<S>(std::numeric_limits<D>::max());
  } else if constexpr (std::is_floating_point_v<S>) {
    if (!std::isfinite(v) || v != std::trunc(v)) return false;
    const S upper = std::ldexp(S(1), std::numeric_limits<D>::digits);
    const S lower = std::is_signed_v<D> ? -upper : S(0);
    return v >= lower && v < upper;
  } else {
    return !cmpLess(v, std::numeric_limits<D>::min()) && !cmpLess(std::numeric_limits<D>::max(), v);
  }
}

} // namespace ply::detail
