// NonlinearThermalMaterial: a thermal material whose conductivity is a
// piecewise linear function of temperature, given as a table.
#pragma once

#include <array>
#include <utility>
#include <vector>

#include "materials/ThermalMaterial.h"

class NonlinearThermalMaterial : public ThermalMaterial {
public:
  using TablePoint = std::array<double, 2>; // (temperature, conductivity)

  /// Needs at least two points with distinct temperatures (two equal ones
  /// throw std::invalid_argument); the table is sorted by temperature.
  explicit NonlinearThermalMaterial(const Zantic::NonlinearThermalMaterialDescriptor& descriptor);
  NonlinearThermalMaterial(double density, double specific_heat, std::vector<TablePoint> table);

  Zantic::AbstractMaterialType type() const override {
    return Zantic::AbstractMaterialType::NonlinearThermal;
  }
  /// Slope of the table segment used at this temperature.
  double conductivityGradient(double temperature) const override;

  /// Interpolated inside the table, extrapolated along the end segments.
  double calcConductivity(double temperature) const;
  /// The bracketing table points of a temperature, (lower, upper); outside
  /// the table the end segment.
  std::pair<TablePoint, TablePoint> linear_segment(double temperature) const;

  const std::vector<TablePoint>& table() const { return m_conductivity_temp_dependence; }

private:
  std::vector<TablePoint> m_conductivity_temp_dependence;
};
