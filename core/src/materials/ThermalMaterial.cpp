// Constant-conductivity thermal material.
#include "materials/ThermalMaterial.h"

// Turns a descriptor or plain numbers into one set of stored constants, with a missing expansion
// coefficient already replaced by 0. toVector lists specific heat before conductivity, the reverse
// of the constructor's parameter order, and leaves expansion out.
ThermalMaterial::ThermalMaterial(const Zantic::ThermalMaterialDescriptor& d)
    : ThermalMaterial(d.density, d.conductivity, d.specific_heat,
                      d.expansion_coefficient.value_or(0.0)) {}

ThermalMaterial::ThermalMaterial(double density, double conductivity, double specific_heat,
                                 double expansion_coefficient)
    : Material(density), m_specific_heat(specific_heat), m_conductivity(conductivity),
      m_expansion_coefficient(expansion_coefficient) {}

std::vector<double> ThermalMaterial::toVector() const {
  // The field itself, not a penalised override of conductivity().
  return {m_specific_heat, m_conductivity};
}
