// Unit conversion of the internal-condition descriptors.
#include "interface/InternalConditionDescriptors.h"

#include "utils/DimensionalValue.h"

namespace Zantic {

// Rescales magnitudes in place between unit systems: the base class supplies the source system and
// records the target, and the overrides here do the arithmetic.
AbstractInternalConditionDescriptor::~AbstractInternalConditionDescriptor() = default;

UnitSystemType AbstractInternalConditionDescriptor::getUnits() const {
  return units.value_or(UnitSystemType::MeterKilogramSecond);
}

void AbstractInternalConditionDescriptor::setUnits(const UnitSystemType& target) {
  setUnitSystem(target);
  // Recorded last because setUnitSystem() reads the source system through getUnits(); set earlier,
  // source and target would be the same.
  units = target;
}

void ConstantHeatDescriptor::setUnitSystem(const UnitSystemType& target) {
  DimensionalValue::Convert(getUnits(), target, CompoundUnit(UnitType::Power) / Volume, magnitude);
}

void BodyLoadDescriptor::setUnitSystem(const UnitSystemType& target) {
  DimensionalValue::Convert(getUnits(), target, Acceleration, magnitude);
}

} // namespace Zantic
