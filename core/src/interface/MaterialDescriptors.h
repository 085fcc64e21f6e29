// Material descriptors: plain records of one material law each (isotropic,
// penalized, orthotropic, anisotropic, thermal, nonlinear thermal, electric,
// fluid) with their density and unit system, and the conversion of their
// values to another unit system.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "interface/EnumTypes.h"

namespace Zantic {

class AbstractMaterialDescriptor {
public:
  AbstractMaterialDescriptor() = default;
  AbstractMaterialDescriptor(const AbstractMaterialDescriptor&) = default;
  AbstractMaterialDescriptor(AbstractMaterialDescriptor&&) = default;
  AbstractMaterialDescriptor& operator=(const AbstractMaterialDescriptor&) = default;
  AbstractMaterialDescriptor& operator=(AbstractMaterialDescriptor&&) = default;
  virtual ~AbstractMaterialDescriptor();

  virtual AbstractMaterialType type() const = 0;
  /// A deep, independent copy of the same class.
  virtual std::shared_ptr<AbstractMaterialDescriptor> copy() const = 0;
  /// Converts the class's own members (not density) from resolvedUnits() to
  /// target. Leaves units alone, so a second call converts again.
  virtual void setUnitSystem(const UnitSystemType& target) = 0;

  /// units, or MeterKilogramSecond when unset.
  UnitSystemType resolvedUnits() const;
  /// Converts every value to target and records target: idempotent.
  void setUnits(const UnitSystemType& target);

  double density = 0.0;
  std::optional<UnitSystemType> units;
};

struct PlasticityDescriptor {
  PlasticHardeningModelType hardening = PlasticHardeningModelType::None;
  std::optional<double> isotropic_hardening_modulus;
  std::optional<double> kinematic_hardening_modulus;
  /// Points of a piecewise linear hardening curve.
  std::optional<std::vector<double>> plastic_strains;
  std::optional<std::vector<double>> stresses;
};

class IsotropicMaterialDescriptor : public AbstractMaterialDescriptor {
public:
  AbstractMaterialType type() const override { return AbstractMaterialType::Isotropic; }
  std::shared_ptr<AbstractMaterialDescriptor> copy() const override;
  void setUnitSystem(const UnitSystemType& target) override;

  FailureCriterionType failure_criterion = FailureCriterionType::Unspecified;
  double youngs_modulus = 0.0;
  double poisson_ratio = 0.0;
  double yield_strength = 0.0;
  double tensile_strength = 0.0;
  double compressive_strength = 0.0;
  std::optional<HyperelasticModelType> hyperelastic_model;
  std::optional<PlasticityDescriptor> plasticity;
};

/// Isotropic stiffness scaled by a design density: E = rho^penalty * E_0.
class PenalizedMaterialDescriptor : public IsotropicMaterialDescriptor {
public:
  AbstractMaterialType type() const override { return AbstractMaterialType::Penalized; }
  std::shared_ptr<AbstractMaterialDescriptor> copy() const override;

  double penalty = 0.0;
};

class OrthotropicMaterialDescriptor : public AbstractMaterialDescriptor {
public:
  AbstractMaterialType type() const override { return AbstractMaterialType::Orthotropic; }
  std::shared_ptr<AbstractMaterialDescriptor> copy() const override;
  void setUnitSystem(const UnitSystemType& target) override;

  double Ex = 0.0;
  double Ey = 0.0;
  double Ez = 0.0;
  double vxy = 0.0;
  double vyz = 0.0;
  double vxz = 0.0;
  double Gxy = 0.0;
  double Gyz = 0.0;
  double Gxz = 0.0;
  /// Orientation of the material axes, a 3x3 matrix row by row.
  std::optional<std::array<double, 9>> transform;
};

class AnisotropicMaterialDescriptor : public AbstractMaterialDescriptor {
public:
  AbstractMaterialType type() const override { return AbstractMaterialType::Anisotropic; }
  std::shared_ptr<AbstractMaterialDescriptor> copy() const override;
  void setUnitSystem(const UnitSystemType& target) override;

  /// The 6x6 stiffness, taken by the material model as stored.
  std::array<double, 36> stiffness{};
};

class ThermalMaterialDescriptor : public AbstractMaterialDescriptor {
public:
  AbstractMaterialType type() const override { return AbstractMaterialType::Thermal; }
  std::shared_ptr<AbstractMaterialDescriptor> copy() const override;
  void setUnitSystem(const UnitSystemType& target) override;

  /// Known as "thermal_conductivity" in documents and validation paths.
  double conductivity = 0.0;
  /// Energy per temperature: no mass term.
  double specific_heat = 0.0;
  std::optional<double> expansion_coefficient;
};

class ThermalPenalizedMaterialDescriptor : public ThermalMaterialDescriptor {
public:
  AbstractMaterialType type() const override { return AbstractMaterialType::ThermalPenalized; }
  std::shared_ptr<AbstractMaterialDescriptor> copy() const override;

  double penalty = 0.0;
};

class NonlinearThermalMaterialDescriptor : public AbstractMaterialDescriptor {
public:
  AbstractMaterialType type() const override { return AbstractMaterialType::NonlinearThermal; }
  std::shared_ptr<AbstractMaterialDescriptor> copy() const override;
  void setUnitSystem(const UnitSystemType& target) override;

  double specific_heat = 0.0;
  /// Rows of (temperature, conductivity); "thermal_conductivity" in documents.
  std::vector<std::array<double, 2>> conductivity;
};

class ElectricMaterialDescriptor : public AbstractMaterialDescriptor {
public:
  AbstractMaterialType type() const override { return AbstractMaterialType::Electric; }
  std::shared_ptr<AbstractMaterialDescriptor> copy() const override;
  void setUnitSystem(const UnitSystemType& target) override;

  double dielectric_constant = 0.0;
};

class FluidMaterialDescriptor : public AbstractMaterialDescriptor {
public:
  AbstractMaterialType type() const override { return AbstractMaterialType::Fluid; }
  std::shared_ptr<AbstractMaterialDescriptor> copy() const override;
  void setUnitSystem(const UnitSystemType& target) override;

  double permeability = 0.0;
};

} // namespace Zantic
