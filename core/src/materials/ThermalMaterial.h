// ThermalMaterial: steady heat conduction with a constant conductivity, and
// the thermal expansion used by thermo-elastic analyses.
#pragma once

#include "interface/MaterialDescriptors.h"
#include "materials/Material.h"

class ThermalMaterial : public Material {
public:
  /// expansion is 0 when the descriptor gives none.
  explicit ThermalMaterial(const Zantic::ThermalMaterialDescriptor& descriptor);
  ThermalMaterial(double density, double conductivity, double specific_heat,
                  double expansion_coefficient = 0.0);

  /// Specific heat, then the (unpenalised) conductivity.
  std::vector<double> toVector() const override;
  Zantic::AbstractMaterialType type() const override {
    return Zantic::AbstractMaterialType::Thermal;
  }
  std::pair<int, int> parameterDimensions() const override { return {2, 1}; }

  virtual double conductivity() const { return m_conductivity; }
  /// d(conductivity)/d(temperature).
  virtual double conductivityGradient(double /*temperature*/) const { return 0.0; }

  double specificHeat() const { return m_specific_heat; }
  double expansionCoefficient() const { return m_expansion_coefficient; }

protected:
  double m_specific_heat;
  double m_conductivity;
  double m_expansion_coefficient;
};
