// Types and equality of the index schemes.
#include "interface/IndexScheme.h"

#include <cmath>

namespace Zantic {

ContinuousIndex::ContinuousIndex(double value) : value(value) {}

IndexSchemeType ContinuousIndex::type() const { return IndexSchemeType::Continuous; }

bool ContinuousIndex::operator==(const IndexScheme& other) const {
  // The type is asked of the other scheme first, so the cast below is safe.
  if (other.type() != type()) return false;
  return std::abs(static_cast<const ContinuousIndex&>(other).value - value) < 1e-20;
}

DiscreteIndex::DiscreteIndex(unsigned int i) : i(i) {}

IndexSchemeType DiscreteIndex::type() const { return IndexSchemeType::Discrete; }

bool DiscreteIndex::operator==(const IndexScheme& other) const {
  if (other.type() != type()) return false;
  return static_cast<const DiscreteIndex&>(other).i == i;
}

IndexSchemeType NullIndex::type() const { return IndexSchemeType::Null; }

bool NullIndex::operator==(const IndexScheme& other) const { return other.type() == type(); }

} // namespace Zantic
