// ThermalPenalizedMaterial: a thermal material whose conductivity is scaled
// by a design density x as x^p, for density-based topology optimisation.
#pragma once

#include "materials/ThermalMaterial.h"

class ThermalPenalizedMaterial : public ThermalMaterial {
public:
  /// Starts at design density 1.
  explicit ThermalPenalizedMaterial(const Zantic::ThermalPenalizedMaterialDescriptor& descriptor);

  Zantic::AbstractMaterialType type() const override {
    return Zantic::AbstractMaterialType::ThermalPenalized;
  }
  /// parameters = (x): a copy with setDensity(x) applied.
  std::shared_ptr<Material> updateParameters(const Eigen::MatrixXd& parameters) const override;
  std::pair<int, int> parameterDimensions() const override { return {1, 1}; }
  bool supportsParameters() const override { return true; }
  /// The penalised conductivity.
  double conductivity() const override { return m_penalized_conductivity; }

  /// Multiplies the density by x and sets the conductivity to x^p times the
  /// nominal one. The density compounds, so apply it once per material.
  void setDensity(double x);
  double penalty() const { return m_penalty; }

private:
  double m_penalized_conductivity;
  double m_penalty;
};
