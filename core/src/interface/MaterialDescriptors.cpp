// Copies and unit conversion of the material descriptors.
#include "interface/MaterialDescriptors.h"

#include "utils/DimensionalValue.h"

namespace Zantic {

namespace {

// Conversion runs in two layers: the base setUnits converts density and then calls the virtual
// setUnitSystem, where a class converts its own members that carry a dimension. Both layers take
// the source system from units through resolvedUnits, so units has to be overwritten last. Ratios,
// penalties and orientation matrices keep their numbers. The copy methods go through the copy
// constructor of the concrete class, and the penalized classes inherit their parent's conversion
// because they add just the penalty.
const CompoundUnit kPressure = CompoundUnit(UnitType::Pressure);
// Specific heat here is energy per temperature: the mass is not part of it.
const CompoundUnit kSpecificHeat = CompoundUnit(UnitType::Energy) / UnitType::Temperature;
const CompoundUnit kConductivity =
    CompoundUnit(UnitType::Power) / UnitType::Length / UnitType::Temperature;

// Shares its name with the overload for optionals, so a call reads the same whether or not the
// member may be unset.
void convert(UnitSystemType from, UnitSystemType to, const CompoundUnit& unit, double& value) {
  DimensionalValue::Convert(from, to, unit, value);
}

// An empty optional stays empty, so "not given" is never turned into a zero.
void convert(UnitSystemType from, UnitSystemType to, const CompoundUnit& unit,
             std::optional<double>& value) {
  if (value) DimensionalValue::Convert(from, to, unit, *value);
}

} // namespace

AbstractMaterialDescriptor::~AbstractMaterialDescriptor() = default;

UnitSystemType AbstractMaterialDescriptor::resolvedUnits() const {
  return units.value_or(UnitSystemType::MeterKilogramSecond);
}

// Density is converted here because the overrides of setUnitSystem leave it out. Calling
// setUnitSystem directly would leave density and units in the old system.
void AbstractMaterialDescriptor::setUnits(const UnitSystemType& target) {
  convert(resolvedUnits(), target, Density, density);
  // Still reads the old system: units is recorded only afterwards.
  setUnitSystem(target);
  units = target;
}

std::shared_ptr<AbstractMaterialDescriptor> IsotropicMaterialDescriptor::copy() const {
  return std::make_shared<IsotropicMaterialDescriptor>(*this);
}

// The modulus and the strengths are all pressures. poisson_ratio is a ratio and needs no
// conversion.
void IsotropicMaterialDescriptor::setUnitSystem(const UnitSystemType& target) {
  const UnitSystemType from = resolvedUnits();
  convert(from, target, kPressure, youngs_modulus);
  convert(from, target, kPressure, yield_strength);
  convert(from, target, kPressure, tensile_strength);
  convert(from, target, kPressure, compressive_strength);
  if (!plasticity) return;
  // Only the data of the chosen hardening model is meaningful.
  PlasticityDescriptor& p = *plasticity;
  // Choose hardening before converting: a modulus stored for another model keeps its old number
  // while units moves on to the target.
  switch (p.hardening) {
  case PlasticHardeningModelType::LinearIsotropic:
    convert(from, target, kPressure, p.isotropic_hardening_modulus);
    break;
  case PlasticHardeningModelType::LinearKinematic:
    convert(from, target, kPressure, p.kinematic_hardening_modulus);
    break;
  case PlasticHardeningModelType::PiecewiseLinearIsotropic:
    // Strains have no dimension, so the stresses alone change. A curve with one of its two lists
    // missing is left as it is.
    if (p.plastic_strains && p.stresses)
      for (double& s : *p.stresses) convert(from, target, kPressure, s);
    break;
  case PlasticHardeningModelType::None: break;
  }
}

// Without this override the inherited copy would build an IsotropicMaterialDescriptor and drop
// penalty and the Penalized type.
std::shared_ptr<AbstractMaterialDescriptor> PenalizedMaterialDescriptor::copy() const {
  return std::make_shared<PenalizedMaterialDescriptor>(*this);
}

std::shared_ptr<AbstractMaterialDescriptor> OrthotropicMaterialDescriptor::copy() const {
  return std::make_shared<OrthotropicMaterialDescriptor>(*this);
}

void OrthotropicMaterialDescriptor::setUnitSystem(const UnitSystemType& target) {
  const UnitSystemType from = resolvedUnits();
  // The list holds addresses so that the members themselves are changed; a list of plain values
  // would convert temporary copies. The v ratios and transform are left out as dimensionless.
  for (double* modulus : {&Ex, &Ey, &Ez, &Gxy, &Gyz, &Gxz})
    convert(from, target, kPressure, *modulus);
}

std::shared_ptr<AbstractMaterialDescriptor> AnisotropicMaterialDescriptor::copy() const {
  return std::make_shared<AnisotropicMaterialDescriptor>(*this);
}

void AnisotropicMaterialDescriptor::setUnitSystem(const UnitSystemType& target) {
  const UnitSystemType from = resolvedUnits();
  for (double& c : stiffness) convert(from, target, kPressure, c);
}

std::shared_ptr<AbstractMaterialDescriptor> ThermalMaterialDescriptor::copy() const {
  return std::make_shared<ThermalMaterialDescriptor>(*this);
}

void ThermalMaterialDescriptor::setUnitSystem(const UnitSystemType& target) {
  const UnitSystemType from = resolvedUnits();
  convert(from, target, kSpecificHeat, specific_heat);
  convert(from, target, kConductivity, conductivity);
  // A strain per degree, hence the inverted temperature unit. When no coefficient is set, the
  // optional overload does nothing.
  convert(from, target, CompoundUnit(UnitType::Temperature).invert(), expansion_coefficient);
}

std::shared_ptr<AbstractMaterialDescriptor> ThermalPenalizedMaterialDescriptor::copy() const {
  return std::make_shared<ThermalPenalizedMaterialDescriptor>(*this);
}

std::shared_ptr<AbstractMaterialDescriptor> NonlinearThermalMaterialDescriptor::copy() const {
  return std::make_shared<NonlinearThermalMaterialDescriptor>(*this);
}

void NonlinearThermalMaterialDescriptor::setUnitSystem(const UnitSystemType& target) {
  const UnitSystemType from = resolvedUnits();
  convert(from, target, kSpecificHeat, specific_heat);
  // Both columns convert together, by reference and in place. If the temperatures stayed behind,
  // the conductivities would belong to the wrong points of the curve.
  for (std::array<double, 2>& row : conductivity) {
    convert(from, target, CompoundUnit(UnitType::Temperature), row[0]);
    convert(from, target, kConductivity, row[1]);
  }
}

std::shared_ptr<AbstractMaterialDescriptor> ElectricMaterialDescriptor::copy() const {
  return std::make_shared<ElectricMaterialDescriptor>(*this);
}

void ElectricMaterialDescriptor::setUnitSystem(const UnitSystemType& target) {
  convert(resolvedUnits(), target, Current / ElectricPotential, dielectric_constant);
}

std::shared_ptr<AbstractMaterialDescriptor> FluidMaterialDescriptor::copy() const {
  return std::make_shared<FluidMaterialDescriptor>(*this);
}

void FluidMaterialDescriptor::setUnitSystem(const UnitSystemType& target) {
  // Permeability is a length squared: if the target's length unit is 1000 times smaller, the
  // number grows by 1000 * 1000 = 1e6.
  convert(resolvedUnits(), target, Area, permeability);
}

} // namespace Zantic
