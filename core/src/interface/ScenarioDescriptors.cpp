// Copies and finalisation of the scenario descriptors: remote loads become
// facet vector loads, then all conditions and materials take the scenario's
// unit system.
#include "interface/ScenarioDescriptors.h"

#include <algorithm>
#include <string>
#include <utility>

#include "boundary_conditions/RemoteLoadConverter.h"
#include "interface/Logging.h"

namespace Zantic {

namespace {

// Turns a scenario descriptor into the form finalize() promises: flexible remote loads are
// replaced by vector loads, then conditions and materials are converted to the unit system of the
// metadata. The per-class overrides are thin and pass their own containers to two shared helpers,
// replaceRemoteLoads and convertUnits. Both helpers check for empty entries before they change
// anything. Copies made by copy_unique share the condition and material objects, so a unit
// conversion through one copy is visible in the others, while a replaced load list is not.
bool isRemoteLoad(const std::shared_ptr<AbstractBoundaryConditionDescriptor>& condition) {
  return condition && condition->type() == BoundaryConditionType::FlexibleRemoteLoad;
}

// The message names the container and the zero-based position, so an empty third boundary
// condition is reported as boundary_conditions[2]. The hint is appended for lists where an empty
// entry has a likely cause.
template <class List>
void requireEntries(const List& list, const char* member, const char* hint = "") {
  for (std::size_t i = 0; i < list.size(); ++i)
    if (!list[i])
      ZABORT("Scenario descriptor has an empty entry at " << member << "[" << i << "]" << hint);
}

// Materials live in a map, so the report names the key instead of a position.
void requireMaterials(const MaterialMap& materials) {
  for (const auto& [key, material] : materials)
    if (!material) ZABORT("Scenario descriptor has an empty entry at materials[" << key << "]");
}

constexpr const char* kInternalHint = " (an acceleration_field condition has no descriptor)";

// Every entry is checked before the first one changes, so a failure leaves
// the whole descriptor in its old units.
void convertUnits(UnitSystemType target, BoundaryConditionList& boundary_conditions,
                  InternalConditionList* internal_conditions, MaterialMap& materials) {
  requireEntries(boundary_conditions, "boundary_conditions");
  // A null pointer means the physics kind has no internal conditions; modal, electrostatic and
  // Darcy flow descriptors pass it.
  if (internal_conditions)
    requireEntries(*internal_conditions, "internal_conditions", kInternalHint);
  requireMaterials(materials);

  // setUnits acts on the shared objects themselves, so it must tolerate a condition that is
  // already in the target units: finalisation may be repeated, and a copy may have converted the
  // object before.
  for (const auto& condition : boundary_conditions) condition->setUnits(target);
  if (internal_conditions)
    for (const auto& condition : *internal_conditions) condition->setUnits(target);
  for (const auto& entry : materials) entry.second->setUnits(target);
}

// The list changes only once every remote load has been converted, so a
// failed conversion leaves it as it was.
void replaceRemoteLoads(BoundaryConditionList& boundary_conditions) {
  // This has to come first: isRemoteLoad answers false for an empty pointer, so an empty entry
  // would otherwise slip into the kept list.
  requireEntries(boundary_conditions, "boundary_conditions");

  BoundaryConditionList kept;
  // The original position is stored with the load because it is lost once the lists are split, and
  // the converter gets it as a label. For [fixed, remote, pressure] the label is
  // boundary_conditions[1], and the result is fixed, pressure, then the vector loads of the remote
  // one.
  std::vector<std::pair<std::size_t, std::shared_ptr<AbstractBoundaryConditionDescriptor>>> remote;
  for (std::size_t i = 0; i < boundary_conditions.size(); ++i) {
    if (isRemoteLoad(boundary_conditions[i]))
      remote.emplace_back(i, boundary_conditions[i]);
    else
      kept.push_back(boundary_conditions[i]);
  }
  // Without remote loads the list is not touched, which makes a second finalisation a no-op here.
  if (remote.empty()) return;

  for (const auto& [index, load] : remote) {
    std::vector<VectorForceDescriptor> loads =
        convertRemoteLoadToVectorLoads(load, "boundary_conditions[" + std::to_string(index) + "]");
    for (VectorForceDescriptor& facet_load : loads)
      kept.push_back(std::make_shared<VectorForceDescriptor>(std::move(facet_load)));
  }
  // The only write to the caller's list. The remote load objects themselves are not modified, so a
  // copy of the descriptor that still lists them can convert them itself.
  boundary_conditions = std::move(kept);
  ZCHECK(!std::any_of(boundary_conditions.begin(), boundary_conditions.end(), isRemoteLoad));
}

} // namespace

AbstractScenarioDescriptor::~AbstractScenarioDescriptor() = default;

// The order matters: the vector loads created in the first step are ordinary list entries by the
// second, so they are converted to the scenario's units together with the rest.
void AbstractScenarioDescriptor::finalize() {
  finalizeBoundaryConditions();
  makeUnitsConsistent();
}

// Linear elastic and thermo-linear-elastic.

std::unique_ptr<AbstractScenarioDescriptor> LinearElasticScenarioDescriptor::copy_unique() const {
  return std::make_unique<LinearElasticScenarioDescriptor>(*this);
}

void LinearElasticScenarioDescriptor::makeUnitsConsistent() {
  convertUnits(getUnitSystem(), boundary_conditions, &internal_conditions, materials);
}

void LinearElasticScenarioDescriptor::finalizeBoundaryConditions() {
  replaceRemoteLoads(boundary_conditions);
}

std::unique_ptr<AbstractScenarioDescriptor>
ThermoLinearElasticScenarioDescriptor::copy_unique() const {
  // The override is needed although the class adds no members: the inherited one would build a
  // plain LinearElasticScenarioDescriptor, whose type() is LinearElasticity.
  return std::make_unique<ThermoLinearElasticScenarioDescriptor>(*this);
}

// Hyperelastic and elasto-plastic.

std::unique_ptr<AbstractScenarioDescriptor> HyperElasticScenarioDescriptor::copy_unique() const {
  return std::make_unique<HyperElasticScenarioDescriptor>(*this);
}

void HyperElasticScenarioDescriptor::makeUnitsConsistent() {
  convertUnits(getUnitSystem(), boundary_conditions, &internal_conditions, materials);
}

std::unique_ptr<AbstractScenarioDescriptor> ElastoPlasticScenarioDescriptor::copy_unique() const {
  return std::make_unique<ElastoPlasticScenarioDescriptor>(*this);
}

void ElastoPlasticScenarioDescriptor::makeUnitsConsistent() {
  convertUnits(getUnitSystem(), boundary_conditions, &internal_conditions, materials);
}

// Modal.

std::unique_ptr<AbstractScenarioDescriptor> ModalScenarioDescriptor::copy_unique() const {
  return std::make_unique<ModalScenarioDescriptor>(*this);
}

void ModalScenarioDescriptor::makeUnitsConsistent() {
  convertUnits(getUnitSystem(), boundary_conditions, nullptr, materials);
}

// Thermal.

void ThermalScenarioDescriptor::makeUnitsConsistent() {
  // Serves the static and the transient kind alike, since both inherit it together with
  // internal_conditions.
  convertUnits(getUnitSystem(), boundary_conditions, &internal_conditions, materials);
}

std::unique_ptr<AbstractScenarioDescriptor> StaticThermalScenarioDescriptor::copy_unique() const {
  return std::make_unique<StaticThermalScenarioDescriptor>(*this);
}

std::unique_ptr<AbstractScenarioDescriptor>
TransientThermalScenarioDescriptor::copy_unique() const {
  return std::make_unique<TransientThermalScenarioDescriptor>(*this);
}

// Electrostatic and Darcy flow.

std::unique_ptr<AbstractScenarioDescriptor> ElectrostaticScenarioDescriptor::copy_unique() const {
  return std::make_unique<ElectrostaticScenarioDescriptor>(*this);
}

void ElectrostaticScenarioDescriptor::makeUnitsConsistent() {
  convertUnits(getUnitSystem(), boundary_conditions, nullptr, materials);
}

std::unique_ptr<AbstractScenarioDescriptor> DarcyFlowScenarioDescriptor::copy_unique() const {
  return std::make_unique<DarcyFlowScenarioDescriptor>(*this);
}

void DarcyFlowScenarioDescriptor::makeUnitsConsistent() {
  convertUnits(getUnitSystem(), boundary_conditions, nullptr, materials);
}

// Linear buckling.

std::unique_ptr<AbstractScenarioDescriptor> LinearBucklingScenarioDescriptor::copy_unique() const {
  return std::make_unique<LinearBucklingScenarioDescriptor>(*this);
}

void LinearBucklingScenarioDescriptor::makeUnitsConsistent() {
  convertUnits(getUnitSystem(), boundary_conditions, &internal_conditions, materials);
}

void LinearBucklingScenarioDescriptor::finalizeBoundaryConditions() {
  replaceRemoteLoads(boundary_conditions);
}

// Conjugate heat transfer.

std::unique_ptr<AbstractScenarioDescriptor>
ConjugateHeatTransferScenarioDescriptor::copy_unique() const {
  return std::make_unique<ConjugateHeatTransferScenarioDescriptor>(*this);
}

void ConjugateHeatTransferScenarioDescriptor::makeUnitsConsistent() {
  convertUnits(getUnitSystem(), boundary_conditions, &internal_conditions, materials);
}

// Level-set optimisation.

std::unique_ptr<AbstractScenarioDescriptor> LevelOptScenarioDescriptor::copy_unique() const {
  return std::make_unique<LevelOptScenarioDescriptor>(*this);
}

void LevelOptScenarioDescriptor::makeUnitsConsistent() {
  convertUnits(getUnitSystem(), boundary_conditions, &internal_conditions, materials);
}

void LevelOptScenarioDescriptor::finalizeBoundaryConditions() {
  replaceRemoteLoads(boundary_conditions);
}

std::unique_ptr<AbstractScenarioDescriptor> ModalLevelOptScenarioDescriptor::copy_unique() const {
  return std::make_unique<ModalLevelOptScenarioDescriptor>(*this);
}

void ModalLevelOptScenarioDescriptor::makeUnitsConsistent() {
  convertUnits(getUnitSystem(), boundary_conditions, nullptr, materials);
}

} // namespace Zantic
