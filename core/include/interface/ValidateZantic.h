// The validation rules of the descriptors: conditions, materials, metadata,
// the scenario kinds, restraints, structural materials and level-set
// optimisation settings.
//
// Every rule records its findings in the validator (visitor::Trace) at the
// validator's current path and never stops the walk. The traversal calls
// memberRules in a member's frame after the member has been walked, and
// kindRules in an element's (or the root's) frame after the object step of
// its concrete class.
#pragma once

#include <array>
#include <optional>
#include <type_traits>
#include <vector>

#include "interface/VisitorZantic.h"

namespace visitor {

template <class Tag>
class Trace;

template <class Tag>
struct ValidateZantic;

template <>
struct ValidateZantic<ZanticValidator> {
  using Validator = Trace<ZanticValidator>;

  /// Rules run in the frame of a member once it has been walked.
  template <class T>
  static void memberRules(Validator&, const T&) {}
  /// Basis order, resolution or cell size, number of load cases.
  static void memberRules(Validator& v, const Zantic::Metadata& metadata);
  /// Solvers that do not fit the scenario or the build.
  static void memberRules(Validator& v, const std::optional<Zantic::SolverType>& solver);
  static void memberRules(Validator& v, const std::optional<Zantic::StepOutputMetadata>& output);
  static void memberRules(Validator& v, const Zantic::ModalMetadata& metadata);
  static void memberRules(Validator& v, const Zantic::BucklingMetadata& metadata);
  static void memberRules(Validator& v, const Zantic::TransientMetadata& metadata);
  static void memberRules(Validator& v, const Zantic::ElastoPlasticMetadata& metadata);
  static void memberRules(Validator& v, const Zantic::QuasistaticMetadata& metadata);

  /// The rule sets that follow the object step of a concrete class reached
  /// through its kind. Scenario kinds without a kind rule set of their own
  /// run the restraint and structural-material checks here.
  template <class T>
  static void kindRules(Validator& v, const T& object) {
    visit(v, object);
  }
  static void kindRules(Validator& v, const Zantic::LinearElasticScenarioDescriptor& scenario);
  static void kindRules(Validator& v,
                        const Zantic::ThermoLinearElasticScenarioDescriptor& scenario);
  static void kindRules(Validator& v, const Zantic::LinearBucklingScenarioDescriptor& scenario);
  static void kindRules(Validator& v, const Zantic::LevelOptScenarioDescriptor& scenario);
  static void kindRules(Validator& v, const Zantic::ModalLevelOptScenarioDescriptor& scenario);

  /// The rules of one descriptor class. Boundary conditions without rules of
  /// their own still have the two load-case rules (all but the implicit
  /// surface pressure); every other class without an overload has none.
  template <class T>
  static void visit(Validator& v, const T& object) {
    if constexpr (std::is_base_of_v<Zantic::AbstractBoundaryConditionDescriptor, T> &&
                  !std::is_same_v<T, Zantic::ImplicitSurfacePressureDescriptor>)
      loadCaseRules(v, object);
    if constexpr (std::is_base_of_v<Zantic::AbstractMaterialDescriptor, T>)
      materialRules(v, object);
  }
  static void visit(Validator& v, const Zantic::FixedBoundaryDescriptor& condition);
  static void visit(Validator& v, const Zantic::SlidingBoundaryDescriptor& condition);
  static void visit(Validator& v, const Zantic::VectorForceDescriptor& condition);
  static void visit(Validator& v, const Zantic::FlexibleRemoteLoadDescriptor& condition);
  static void visit(Validator& v, const Zantic::TorqueForceDescriptor& condition);
  static void visit(Validator& v, const Zantic::BearingForceDescriptor& condition);
  static void visit(Validator& v, const Zantic::ConvectionDescriptor& condition);
  static void visit(Validator& v, const Zantic::BodyLoadDescriptor& condition);
  static void visit(Validator& v, const Zantic::RotationalLoadDescriptor& condition);
  static void visit(Validator& v, const Zantic::OrthotropicMaterialDescriptor& material);
  static void visit(Validator& v, const Zantic::IsotropicMaterialDescriptor& material);
  static void visit(Validator& v, const Zantic::PenalizedMaterialDescriptor& material);
  static void visit(Validator& v, const Zantic::ThermalMaterialDescriptor& material);
  static void visit(Validator& v, const Zantic::ThermalPenalizedMaterialDescriptor& material);
  static void visit(Validator& v, const Zantic::NonlinearThermalMaterialDescriptor& material);
  static void visit(Validator& v, const Zantic::StaticThermalScenarioDescriptor& scenario);
  static void visit(Validator& v, const Zantic::ElectrostaticScenarioDescriptor& scenario);
  static void visit(Validator& v, const Zantic::ModalScenarioDescriptor& scenario);
  static void visit(Validator& v, const Zantic::HyperElasticScenarioDescriptor& scenario);
  static void visit(Validator& v, const Zantic::ElastoPlasticScenarioDescriptor& scenario);
  /// Level-set optimisation settings, run on their own by the optimisers.
  static void visit(Validator& v, const Zantic::LevelOptMetadata& metadata);

  /// Full restraint, or all three directions fixed; for the stress kinds.
  template <class S>
  static void ValidateRestraints(Validator& v, const S& scenario) {
    validateRestraints(v, scenario);
  }
  /// Only structural materials; for the linear elastic, modal and buckling
  /// kinds.
  template <class S>
  static void CheckStructuralMaterial(Validator& v, const S& scenario) {
    checkStructuralMaterial(v, scenario);
  }

  static void checkNormalVector(Validator& v, const std::array<double, 3>& vector);
  static void checkLoadCaseId(Validator& v, std::optional<int> load_case_id);
  static void checkLoadCases(Validator& v, std::optional<int> load_case_id,
                             std::optional<std::vector<int>> load_case_ids);

private:
  static void loadCaseRules(Validator& v, const Zantic::AbstractBoundaryConditionDescriptor& c);
  /// What every material kind shares: a density that is not negative.
  static void materialRules(Validator& v, const Zantic::AbstractMaterialDescriptor& material);
  static void validateRestraints(Validator& v, const Zantic::AbstractScenarioDescriptor& scenario);
  static void checkStructuralMaterial(Validator& v,
                                      const Zantic::AbstractScenarioDescriptor& scenario);
  static void modalRules(Validator& v, const Zantic::AbstractScenarioDescriptor& scenario);
};

} // namespace visitor
