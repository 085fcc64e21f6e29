// Text forms of the optimisation constraint kinds.
#include "generative/OptimizationConstraintType.h"

#include <stdexcept>

namespace Zantic {

std::string toString(const OptimizationConstraintType& type) {
  switch (type) {
  case OptimizationConstraintType::MaximumVolumeFraction: return "maximum_volume_fraction";
  case OptimizationConstraintType::MaximumStress: return "maximum_stress";
  // This word lacks the "minimum_" that the enumerator suggests. fromString compares with the same
  // word, so both must change together or written text no longer reads back.
  case OptimizationConstraintType::MinimumFrequency: return "frequency";
  }
  return {};
}

// The result goes to out and is also returned by value. Unknown text throws before any assignment,
// so out then keeps its previous value.
OptimizationConstraintType fromString(const std::string& text, OptimizationConstraintType& out) {
  if (text == "maximum_volume_fraction")
    out = OptimizationConstraintType::MaximumVolumeFraction;
  else if (text == "maximum_stress")
    out = OptimizationConstraintType::MaximumStress;
  else if (text == "frequency")
    out = OptimizationConstraintType::MinimumFrequency;
  else
    throw std::invalid_argument("Expected an OptimizationConstraintType type, found " + text);
  return out;
}

} // namespace Zantic
