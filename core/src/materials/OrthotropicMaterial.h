// OrthotropicMaterial: linear elasticity with three material axes, nine
// engineering constants and an orientation of the axes in global space.
#pragma once

#include "interface/MaterialDescriptors.h"
#include "materials/StructuralMaterial.h"

class OrthotropicMaterial : public StructuralMaterial {
public:
  /// Ex, Ey, Ez, vxy, vyz, vxz, Gxy, Gyz, Gxz.
  using Constants = Eigen::Matrix<double, 9, 1>;

  /// Throws std::invalid_argument when a modulus is not positive or the
  /// compliance is not positive definite.
  explicit OrthotropicMaterial(const Zantic::OrthotropicMaterialDescriptor& descriptor);
  /// orientation: columns are the material axes in global coordinates.
  OrthotropicMaterial(double density, const Constants& constants,
                      const Eigen::Matrix3d& orientation = Eigen::Matrix3d::Identity());

  Zantic::AbstractMaterialType type() const override {
    return Zantic::AbstractMaterialType::Orthotropic;
  }
  /// parameters = the nine constants; the result has the identity orientation.
  std::shared_ptr<Material> updateParameters(const Eigen::MatrixXd& parameters) const override;
  /// Replaces (does not compose with) the orientation.
  void updateOrientation(const Eigen::AngleAxis<double>& rotation) override;
  std::pair<int, int> parameterDimensions() const override { return {9, 1}; }
  bool supportsParameters() const override { return true; }

  /// Stiffness in material axes from the constants.
  void computeStiffness123();
  /// Global stiffness from the material-axes stiffness and the orientation.
  void computeStiffnessXYZ();

  Constants constants() const;
  const Eigen::Matrix3d& orientation() const { return m_orientation; }
  const StiffnessMatrix& materialStiffness() const { return m_stiffness_123; }

private:
  void checkConstants() const;

  double m_Ex, m_Ey, m_Ez;
  double m_vxy, m_vyz, m_vxz;
  double m_Gxy, m_Gyz, m_Gxz;
  Eigen::Matrix3d m_orientation;
  StiffnessMatrix m_stiffness_123;
};
