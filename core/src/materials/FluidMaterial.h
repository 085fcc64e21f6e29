// FluidMaterial: Darcy flow through a permeability.
#pragma once

#include "interface/MaterialDescriptors.h"
#include "materials/Material.h"

// Keeps one scalar next to the density held by the base class. It is set from the descriptor,
// returned by toVector as a single value to match the 1 x 1 parameterDimensions, and has no
// setter.
class FluidMaterial : public Material {
public:
  explicit FluidMaterial(const Zantic::FluidMaterialDescriptor& descriptor)
      : Material(descriptor.density), m_permeability(descriptor.permeability) {}

  std::vector<double> toVector() const override { return {m_permeability}; }
  Zantic::AbstractMaterialType type() const override { return Zantic::AbstractMaterialType::Fluid; }
  std::pair<int, int> parameterDimensions() const override { return {1, 1}; }

  double permeability() const { return m_permeability; }

private:
  double m_permeability;
};
