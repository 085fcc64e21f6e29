// Scenario descriptors, the roots of problem descriptions: one class per
// physics kind plus the two level-set optimisation kinds. Each holds its
// materials by name, its boundary and internal conditions (shared objects),
// its run settings and the settings of its physics, and knows how to copy
// and finalise itself.
//
// Finalisation replaces flexible remote loads by vector loads (structural
// kinds only) and then converts every condition and material to the unit
// system of `metadata`. It may run any number of times; a finalised
// descriptor stays as it is.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "interface/BoundaryConditionDescriptors.h"
#include "interface/EnumTypes.h"
#include "interface/InternalConditionDescriptors.h"
#include "interface/MaterialDescriptors.h"
#include "interface/Metadata.h"

namespace Zantic {

using BoundaryConditionList = std::vector<std::shared_ptr<AbstractBoundaryConditionDescriptor>>;
using InternalConditionList = std::vector<std::shared_ptr<AbstractInternalConditionDescriptor>>;
using MaterialMap = std::map<std::string, std::shared_ptr<AbstractMaterialDescriptor>>;

class AbstractScenarioDescriptor {
public:
  AbstractScenarioDescriptor() = default;
  /// Copies share the condition and material objects but own their
  /// containers.
  AbstractScenarioDescriptor(const AbstractScenarioDescriptor&) = default;
  AbstractScenarioDescriptor(AbstractScenarioDescriptor&&) = default;
  AbstractScenarioDescriptor& operator=(const AbstractScenarioDescriptor&) = default;
  AbstractScenarioDescriptor& operator=(AbstractScenarioDescriptor&&) = default;
  virtual ~AbstractScenarioDescriptor();

  virtual PhysicsType type() const = 0;
  /// finalizeBoundaryConditions(), then makeUnitsConsistent(). An empty
  /// entry in any container is a fatal error naming its position.
  virtual void finalize();
  virtual std::unique_ptr<AbstractScenarioDescriptor> copy_unique() const = 0;
  /// setUnits(getUnitSystem()) on every condition, then on every material in
  /// key order. Nothing is converted unless every entry is present.
  virtual void makeUnitsConsistent() = 0;
  /// Structural kinds: remote loads leave the list and their vector loads
  /// are appended after the other conditions. Other kinds: nothing.
  virtual void finalizeBoundaryConditions() = 0;

  UnitSystemType getUnitSystem() const { return metadata.units; }

  /// Free text for diagnostics.
  std::string scenario_name;
  BoundaryConditionList boundary_conditions;
  MaterialMap materials;
  Metadata metadata;
};

class LinearElasticScenarioDescriptor : public AbstractScenarioDescriptor {
public:
  PhysicsType type() const override { return PhysicsType::LinearElasticity; }
  std::unique_ptr<AbstractScenarioDescriptor> copy_unique() const override;
  void makeUnitsConsistent() override;
  void finalizeBoundaryConditions() override;

  InternalConditionList internal_conditions;
  /// Name of a thermal scenario document whose temperatures load this one.
  std::optional<std::string> thermal_scenario;
};

class ThermoLinearElasticScenarioDescriptor : public LinearElasticScenarioDescriptor {
public:
  PhysicsType type() const override { return PhysicsType::ThermoLinearElasticity; }
  std::unique_ptr<AbstractScenarioDescriptor> copy_unique() const override;
};

class HyperElasticScenarioDescriptor : public AbstractScenarioDescriptor {
public:
  PhysicsType type() const override { return PhysicsType::HyperElasticity; }
  std::unique_ptr<AbstractScenarioDescriptor> copy_unique() const override;
  void makeUnitsConsistent() override;
  void finalizeBoundaryConditions() override {}

  InternalConditionList internal_conditions;
  QuasistaticMetadata quasistatic_metadata;
};

class ElastoPlasticScenarioDescriptor : public AbstractScenarioDescriptor {
public:
  PhysicsType type() const override { return PhysicsType::ElastoPlasticity; }
  std::unique_ptr<AbstractScenarioDescriptor> copy_unique() const override;
  void makeUnitsConsistent() override;
  void finalizeBoundaryConditions() override {}

  InternalConditionList internal_conditions;
  ElastoPlasticMetadata elastoplastic_metadata;
};

class ModalScenarioDescriptor : public AbstractScenarioDescriptor {
public:
  PhysicsType type() const override { return PhysicsType::Modal; }
  std::unique_ptr<AbstractScenarioDescriptor> copy_unique() const override;
  void makeUnitsConsistent() override;
  void finalizeBoundaryConditions() override {}

  ModalMetadata modal_metadata;
};

/// Common to the static and the transient thermal kinds.
class ThermalScenarioDescriptor : public AbstractScenarioDescriptor {
public:
  void makeUnitsConsistent() override;
  void finalizeBoundaryConditions() override {}

  ThermalMetadata thermal_metadata;
  InternalConditionList internal_conditions;
};

class StaticThermalScenarioDescriptor : public ThermalScenarioDescriptor {
public:
  PhysicsType type() const override { return PhysicsType::StaticThermal; }
  std::unique_ptr<AbstractScenarioDescriptor> copy_unique() const override;
};

class TransientThermalScenarioDescriptor : public ThermalScenarioDescriptor {
public:
  PhysicsType type() const override { return PhysicsType::TransientThermal; }
  std::unique_ptr<AbstractScenarioDescriptor> copy_unique() const override;

  TransientMetadata transient_metadata;
};

class ElectrostaticScenarioDescriptor : public AbstractScenarioDescriptor {
public:
  PhysicsType type() const override { return PhysicsType::Electrostatic; }
  std::unique_ptr<AbstractScenarioDescriptor> copy_unique() const override;
  void makeUnitsConsistent() override;
  void finalizeBoundaryConditions() override {}
};

class DarcyFlowScenarioDescriptor : public AbstractScenarioDescriptor {
public:
  PhysicsType type() const override { return PhysicsType::DarcyFlow; }
  std::unique_ptr<AbstractScenarioDescriptor> copy_unique() const override;
  void makeUnitsConsistent() override;
  void finalizeBoundaryConditions() override {}
};

class LinearBucklingScenarioDescriptor : public AbstractScenarioDescriptor {
public:
  PhysicsType type() const override { return PhysicsType::LinearBuckling; }
  std::unique_ptr<AbstractScenarioDescriptor> copy_unique() const override;
  void makeUnitsConsistent() override;
  void finalizeBoundaryConditions() override;

  InternalConditionList internal_conditions;
  BucklingMetadata buckling_metadata;
};

class ConjugateHeatTransferScenarioDescriptor : public AbstractScenarioDescriptor {
public:
  PhysicsType type() const override { return PhysicsType::ConjugateHeatTransfer; }
  std::unique_ptr<AbstractScenarioDescriptor> copy_unique() const override;
  void makeUnitsConsistent() override;
  void finalizeBoundaryConditions() override {}

  ThermalMetadata thermal_metadata;
  InternalConditionList internal_conditions;
  /// Name of the flow scenario document coupled to this one.
  std::optional<std::string> flow_scenario;
};

/// A level-set optimisation of a linear elastic problem; type() is the
/// physics it optimises.
class LevelOptScenarioDescriptor : public AbstractScenarioDescriptor {
public:
  PhysicsType type() const override { return PhysicsType::LinearElasticity; }
  std::unique_ptr<AbstractScenarioDescriptor> copy_unique() const override;
  void makeUnitsConsistent() override;
  void finalizeBoundaryConditions() override;

  InternalConditionList internal_conditions;
  LevelOptMetadata optimization_metadata;
};

/// A frequency-driven level-set optimisation; type() is Modal.
class ModalLevelOptScenarioDescriptor : public AbstractScenarioDescriptor {
public:
  PhysicsType type() const override { return PhysicsType::Modal; }
  std::unique_ptr<AbstractScenarioDescriptor> copy_unique() const override;
  void makeUnitsConsistent() override;
  void finalizeBoundaryConditions() override {}

  LevelOptMetadata optimization_metadata;
};

} // namespace Zantic
