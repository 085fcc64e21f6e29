// IsotropicMaterial: linear elasticity from Young's modulus and Poisson ratio,
// with the strengths and failure criterion behind the pointwise failure index
// and the closed-form topological derivative of the strain energy.
#pragma once

#include <optional>

#include "interface/MaterialDescriptors.h"
#include "materials/StructuralMaterial.h"

class IsotropicMaterial : public StructuralMaterial {
public:
  /// Throws std::invalid_argument unless E > 0 and -1 < nu < 0.5.
  explicit IsotropicMaterial(const Zantic::IsotropicMaterialDescriptor& descriptor);
  /// No strengths, no failure criterion.
  IsotropicMaterial(double density, double youngs_modulus, double poisson_ratio);

  Zantic::AbstractMaterialType type() const override {
    return Zantic::AbstractMaterialType::Isotropic;
  }
  /// parameters = (E, nu); everything else is kept.
  std::shared_ptr<Material> updateParameters(const Eigen::MatrixXd& parameters) const override;
  std::pair<int, int> parameterDimensions() const override { return {2, 1}; }
  bool supportsParameters() const override { return true; }

  /// Failure index of a Voigt stress under the failure criterion: 1 at the
  /// criterion's limit. A strength the criterion divides by that is not above
  /// 1e-6 fails its check (Zantic::FatalError, "CHECK FAILED:  m_yield_strength
  /// > 1e-6  Yield Strength too small" and the like).
  double dangerLevel(const VoigtVector& stress) const;
  /// The strength checks of dangerLevel alone, for callers that want to fail
  /// before entering a loop over points.
  void checkStrengths() const;
  /// Topological derivative of the strain energy from a strain and a stress
  /// (symmetric in the two).
  double topologicalSensitivity(const VoigtVector& a, const VoigtVector& b) const;

  /// Inverse of the isotropic compliance; throws std::invalid_argument for
  /// constants that give no stiffness. kind names the material in the message.
  static StiffnessMatrix isotropicStiffness(double youngs_modulus, double poisson_ratio,
                                            const std::string& kind = "Isotropic material");

  double youngsModulus() const { return m_youngs_modulus; }
  double poissonRatio() const { return m_poisson_ratio; }
  double yieldStrength() const { return m_yield_strength; }
  double tensileStrength() const { return m_tensile_strength; }
  double compressiveStrength() const { return m_compressive_strength; }
  Zantic::FailureCriterionType failureCriterion() const { return m_failure_criterion; }
  const std::optional<Zantic::HyperelasticModelType>& hyperelasticModel() const {
    return m_hyperelastic_model;
  }
  const std::optional<Zantic::PlasticityDescriptor>& plasticity() const { return m_plasticity; }

private:
  Zantic::FailureCriterionType m_failure_criterion = Zantic::FailureCriterionType::Unspecified;
  std::optional<Zantic::HyperelasticModelType> m_hyperelastic_model;
  std::optional<Zantic::PlasticityDescriptor> m_plasticity;
  double m_youngs_modulus;
  double m_poisson_ratio;
  double m_yield_strength = 0.0;
  double m_tensile_strength = 0.0;
  double m_compressive_strength = 0.0;
};
