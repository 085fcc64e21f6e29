// Surfaces, copies and unit conversion of the boundary-condition descriptors.
#include "interface/BoundaryConditionDescriptors.h"

#include <utility>

#include "interface/Models.h"
#include "utils/DimensionalValue.h"

namespace Zantic {

namespace {

// Gives the descriptors copy and move semantics over their surface pointer and converts their
// numbers between unit systems. setUnits drives a conversion: it calls the concrete descriptor's
// setUnitSystem, which takes the present system from getUnits, rewrites its own members in place
// through the two convert overloads, and returns before the target is recorded. The recorded
// system and the numbers agree only as long as conversions go through setUnits.
void convert(UnitSystemType from, UnitSystemType to, const CompoundUnit& unit, double& value) {
  DimensionalValue::Convert(from, to, unit, value);
}

// An absent value stays absent instead of turning into a number. FixedVectorDescriptor depends on
// this, since a component that gained a value would become fixed.
void convert(UnitSystemType from, UnitSystemType to, const CompoundUnit& unit,
             std::optional<double>& value) {
  if (value) DimensionalValue::Convert(from, to, unit, *value);
}

std::shared_ptr<MeshModel> emptySurface() { return std::make_shared<MeshModel>(); }
// Clones the mesh so that two descriptors do not share one. A null surface, such as a moved-from
// descriptor has, stays null.
std::shared_ptr<MeshModel> copySurface(const std::shared_ptr<MeshModel>& surface) {
  return surface ? std::make_shared<MeshModel>(*surface) : nullptr;
}

} // namespace

// The surface is an empty mesh rather than a null pointer, so a new descriptor can be filled
// through boundary at once.
AbstractBoundaryConditionDescriptor::AbstractBoundaryConditionDescriptor()
    : boundary(emptySurface()) {}

AbstractBoundaryConditionDescriptor::AbstractBoundaryConditionDescriptor(
    const AbstractBoundaryConditionDescriptor& other)
    : boundary(copySurface(other.boundary)), units(other.units), load_case_id(other.load_case_id),
      load_case_ids(other.load_case_ids) {}

// Takes over the mesh pointer without cloning it, which leaves other.boundary null.
AbstractBoundaryConditionDescriptor::AbstractBoundaryConditionDescriptor(
    AbstractBoundaryConditionDescriptor&& other) noexcept
    : boundary(std::move(other.boundary)), units(other.units), load_case_id(other.load_case_id),
      load_case_ids(std::move(other.load_case_ids)) {}

AbstractBoundaryConditionDescriptor&
AbstractBoundaryConditionDescriptor::operator=(const AbstractBoundaryConditionDescriptor& other) {
  // Spares cloning the mesh when a descriptor is assigned to itself.
  if (this == &other) return *this;
  boundary = copySurface(other.boundary);
  units = other.units;
  load_case_id = other.load_case_id;
  load_case_ids = other.load_case_ids;
  return *this;
}

AbstractBoundaryConditionDescriptor& AbstractBoundaryConditionDescriptor::operator=(
    AbstractBoundaryConditionDescriptor&& other) noexcept {
  boundary = std::move(other.boundary);
  units = other.units;
  load_case_id = other.load_case_id;
  load_case_ids = std::move(other.load_case_ids);
  return *this;
}

AbstractBoundaryConditionDescriptor::~AbstractBoundaryConditionDescriptor() = default;

UnitSystemType AbstractBoundaryConditionDescriptor::getUnits() const {
  return units.value_or(UnitSystemType::MeterKilogramSecond);
}

void AbstractBoundaryConditionDescriptor::setUnits(const UnitSystemType& target) {
  // Reads the old system through getUnits(): units changes only afterwards.
  setUnitSystem(target);
  units = target;
}

void FixedBoundaryDescriptor::setUnitSystem(const UnitSystemType& target) {
  convert(getUnits(), target, UnitType::Temperature, value);
}

void FixedVectorDescriptor::setUnitSystem(const UnitSystemType& target) {
  // One source system serves all three components; absent ones are passed over by the optional
  // overload.
  const UnitSystemType from = getUnits();
  convert(from, target, UnitType::Length, x_value);
  convert(from, target, UnitType::Length, y_value);
  convert(from, target, UnitType::Length, z_value);
}

void VectorForceDescriptor::setUnitSystem(const UnitSystemType& target) {
  convert(getUnits(), target, UnitType::Force, magnitude);
}

void PressureForceDescriptor::setUnitSystem(const UnitSystemType& target) {
  convert(getUnits(), target, UnitType::Pressure, magnitude);
}

void HydrostaticForceDescriptor::setUnitSystem(const UnitSystemType& target) {
  const UnitSystemType from = getUnits();
  convert(from, target, Density, density);
  convert(from, target, UnitType::Length, height);
}

void TorqueForceDescriptor::setUnitSystem(const UnitSystemType& target) {
  convert(getUnits(), target, Moment, magnitude);
}

void BearingForceDescriptor::setUnitSystem(const UnitSystemType& target) {
  convert(getUnits(), target, UnitType::Force, magnitude);
}

void FlexibleRemoteLoadDescriptor::setUnitSystem(const UnitSystemType& target) {
  const UnitSystemType from = getUnits();
  convert(from, target, UnitType::Force, force);
  convert(from, target, Moment, moment);
}

void ConstantFluxDescriptor::setUnitSystem(const UnitSystemType& target) {
  // Power per area, so the factor combines the power scale with the inverse square of the length
  // scale.
  convert(getUnits(), target, CompoundUnit(UnitType::Power) / Area, magnitude);
}

void ConvectionDescriptor::setUnitSystem(const UnitSystemType& target) {
  const UnitSystemType from = getUnits();
  // The parentheses keep temperature in the denominator; dividing by Area and then multiplying by
  // Temperature would put it in the numerator.
  convert(from, target, CompoundUnit(UnitType::Power) / (Area * UnitType::Temperature),
          coefficient);
  convert(from, target, UnitType::Temperature, environment_temperature);
}

void ElectricFluxDescriptor::setUnitSystem(const UnitSystemType& target) {
  // Scaled as energy per charge, the dimension of a voltage.
  convert(getUnits(), target, CompoundUnit(UnitType::Energy) / UnitType::Charge, magnitude);
}

void FlowVelocityDescriptor::setUnitSystem(const UnitSystemType& target) {
  // The permeability of a flow boundary is taken as given.
  convert(getUnits(), target, CompoundUnit(UnitType::Length) / UnitType::Time, magnitude);
}

} // namespace Zantic
