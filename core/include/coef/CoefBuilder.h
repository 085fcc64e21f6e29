// CoefBuilder: composes the owned coefficient of a cell while its sub-rules
// are appended, one coefficient per sub-rule with the index of the
// sub-rule's first point. A single sub-rule gives its coefficient itself, so
// the common one-domain cell reads it without forwarding.
#pragma once

#include <cstddef>
#include <memory>
#include <utility>

#include "coef/Coef.h"
#include "interface/Logging.h"

namespace Zantic::integrators {

template <typename T>
class CoefBuilder {
public:
  /// The first coefficient must start at point 0 (a failed check otherwise).
  void add(std::unique_ptr<Coef<T>> coefficient, std::size_t start_index) {
    ZCHECK(coefficient != nullptr);
    if (compound) {
      compound->append(start_index, std::move(coefficient));
    } else if (single) {
      compound = std::make_unique<CompoundCoef<T>>();
      compound->append(0, std::move(single));
      compound->append(start_index, std::move(coefficient));
    } else {
      ZCHECK(start_index == 0);
      single = std::move(coefficient);
    }
  }

  /// Moves the composed coefficient out; empty when nothing was added.
  std::unique_ptr<Coef<T>> get() {
    if (compound) return std::move(compound);
    return std::move(single);
  }

private:
  std::unique_ptr<Coef<T>> single;
  std::unique_ptr<CompoundCoef<T>> compound;
};

} // namespace Zantic::integrators
