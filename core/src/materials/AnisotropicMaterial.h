// AnisotropicMaterial: a structural material given by its full 6x6 stiffness.
#pragma once

#include "interface/MaterialDescriptors.h"
#include "materials/StructuralMaterial.h"

class AnisotropicMaterial : public StructuralMaterial {
public:
  /// The 36 stored values are the matrix column after column.
  explicit AnisotropicMaterial(const Zantic::AnisotropicMaterialDescriptor& descriptor);
  /// Per-point stiffness tensors of the domain queries.
  AnisotropicMaterial(const StiffnessMatrix& stiffness, double density);

  Zantic::AbstractMaterialType type() const override {
    return Zantic::AbstractMaterialType::Anisotropic;
  }
  std::pair<int, int> parameterDimensions() const override { return {6, 6}; }
};
