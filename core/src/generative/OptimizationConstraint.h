// One constraint of a level-set optimisation: its kind and its bound.
#pragma once

#include "generative/OptimizationConstraintType.h"

namespace Zantic {

struct OptimizationConstraint {
  OptimizationConstraint() = default;
  OptimizationConstraint(OptimizationConstraintType constraint_type, double target)
      : constraint_type(constraint_type), target(target) {}

  OptimizationConstraintType constraint_type = OptimizationConstraintType::MaximumVolumeFraction;
  /// A volume fraction in [0, 1], a stress limit or a frequency bound, by kind.
  double target = 0.0;
};

} // namespace Zantic
