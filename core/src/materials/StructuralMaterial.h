// StructuralMaterial: a material with a 6x6 elastic stiffness in Voigt order
// (xx, yy, zz, yz, xz, xy) acting on engineering shear strains.
#pragma once

#include "materials/Material.h"

class StructuralMaterial : public Material {
public:
  using StiffnessMatrix = Eigen::Matrix<double, 6, 6>;
  using VoigtVector = Eigen::Matrix<double, 6, 1>;

  StructuralMaterial(double density, const StiffnessMatrix& stiffness)
      : Material(density), m_stiffness(stiffness) {}

  /// The 36 entries of stiffness(), column after column.
  std::vector<double> toVector() const override;
  virtual const StiffnessMatrix& stiffness() const { return m_stiffness; }

protected:
  /// Inverts a compliance, refusing one whose inverse is not a usable stiffness.
  StiffnessMatrix invertCompliance(const StiffnessMatrix& compliance) const;

  StiffnessMatrix m_stiffness;
};
