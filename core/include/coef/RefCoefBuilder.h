// RefCoefBuilder: composes a cell's coefficient from coefficients owned
// elsewhere (the providers of the material domains). The composed compound
// lives inside the builder: the caches keep one builder per thread and reset
// it before the next cell.
#pragma once

#include <cstddef>
#include <optional>

#include "coef/Coef.h"
#include "interface/Logging.h"

namespace Zantic::integrators {

template <typename T>
class RefCoefBuilder {
public:
  /// The first coefficient must start at point 0 (a failed check otherwise).
  /// The coefficient must outlive every use of get().
  void add(const Coef<T>& coefficient, std::size_t start_index) {
    if (compound) {
      compound->append(start_index, &coefficient);
    } else if (single) {
      compound.emplace();
      compound->append(0, *single);
      compound->append(start_index, &coefficient);
    } else {
      ZCHECK(start_index == 0);
      single = &coefficient;
    }
  }

  /// The compound when there are several parts, else the one coefficient
  /// itself; std::bad_optional_access when nothing was added. Valid until the
  /// next reset().
  const Coef<T>& get() const {
    if (compound) return *compound;
    return *single.value();
  }

  void reset() {
    single.reset();
    compound.reset();
  }

private:
  std::optional<const Coef<T>*> single;
  std::optional<RefCompoundCoef<T>> compound;
};

} // namespace Zantic::integrators
