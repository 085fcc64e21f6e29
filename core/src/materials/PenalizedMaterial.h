// PenalizedMaterial: an isotropic material whose stiffness is scaled by a
// design density x as x^p, for density-based topology optimisation.
#pragma once

#include "materials/IsotropicMaterial.h"

class PenalizedMaterial : public IsotropicMaterial {
public:
  /// Starts at design density 1.
  explicit PenalizedMaterial(const Zantic::PenalizedMaterialDescriptor& descriptor);

  Zantic::AbstractMaterialType type() const override {
    return Zantic::AbstractMaterialType::Penalized;
  }
  /// parameters = (x): a copy with setDensity(x) applied.
  std::shared_ptr<Material> updateParameters(const Eigen::MatrixXd& parameters) const override;
  std::pair<int, int> parameterDimensions() const override { return {1, 1}; }
  bool supportsParameters() const override { return true; }
  /// The penalised stiffness.
  const StiffnessMatrix& stiffness() const override { return m_penalized_stiffness; }

  /// Multiplies the density by x and sets the stiffness to x^p times the
  /// isotropic one. The density compounds, so apply it once per material.
  void setDensity(double x);
  double penalty() const { return m_penalty; }

private:
  StiffnessMatrix m_penalized_stiffness;
  double m_penalty;
};
