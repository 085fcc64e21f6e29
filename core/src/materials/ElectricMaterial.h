// ElectricMaterial: electrostatics through a dielectric constant.
#pragma once

#include "interface/MaterialDescriptors.h"
#include "materials/Material.h"

// Keeps a single constant next to the density held by the base class. toVector returns it as one
// value, in line with the 1 x 1 parameterDimensions, and it is set only at construction, as
// updateParameters isn't overridden.
class ElectricMaterial : public Material {
public:
  explicit ElectricMaterial(const Zantic::ElectricMaterialDescriptor& descriptor)
      : Material(descriptor.density), m_dielectric_constant(descriptor.dielectric_constant) {}

  std::vector<double> toVector() const override { return {m_dielectric_constant}; }
  Zantic::AbstractMaterialType type() const override {
    return Zantic::AbstractMaterialType::Electric;
  }
  std::pair<int, int> parameterDimensions() const override { return {1, 1}; }

  double dielectricConstant() const { return m_dielectric_constant; }

private:
  double m_dielectric_constant;
};
