// The kinds of constraint of a level-set optimisation, with their text forms.
#pragma once

#include <cstdint>
#include <string>

namespace Zantic {

enum class OptimizationConstraintType : std::uint32_t {
  MaximumVolumeFraction = 0,
  MaximumStress = 1,
  MinimumFrequency = 2,
};

/// "maximum_volume_fraction", "maximum_stress", "frequency"; empty for any
/// other value.
std::string toString(const OptimizationConstraintType& type);

/// Exact, case-sensitive; any other text throws std::invalid_argument.
OptimizationConstraintType fromString(const std::string& text, OptimizationConstraintType& out);

} // namespace Zantic
