// Helpers of the validation tests: scenarios of every kind, and the findings
// of a context and validation pass over a scenario.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "interface/ScenarioDescriptors.h"
#include "interface/VisitorContext.h"
#include "interface/VisitorTrace.h"

namespace validation_test {

// A new scenario of the kind with a resolution, so that its metadata alone
// yields no finding.
inline std::unique_ptr<Zantic::AbstractScenarioDescriptor> scenarioOf(Zantic::PhysicsType kind) {
  using P = Zantic::PhysicsType;
  std::unique_ptr<Zantic::AbstractScenarioDescriptor> s;
  switch (kind) {
  case P::ElastoPlasticity: s = std::make_unique<Zantic::ElastoPlasticScenarioDescriptor>(); break;
  case P::LinearElasticity: s = std::make_unique<Zantic::LinearElasticScenarioDescriptor>(); break;
  case P::HyperElasticity: s = std::make_unique<Zantic::HyperElasticScenarioDescriptor>(); break;
  case P::Modal: s = std::make_unique<Zantic::ModalScenarioDescriptor>(); break;
  case P::StaticThermal: s = std::make_unique<Zantic::StaticThermalScenarioDescriptor>(); break;
  case P::TransientThermal:
    s = std::make_unique<Zantic::TransientThermalScenarioDescriptor>();
    break;
  case P::Electrostatic: s = std::make_unique<Zantic::ElectrostaticScenarioDescriptor>(); break;
  case P::DarcyFlow: s = std::make_unique<Zantic::DarcyFlowScenarioDescriptor>(); break;
  case P::ThermoLinearElasticity:
    s = std::make_unique<Zantic::ThermoLinearElasticScenarioDescriptor>();
    break;
  case P::LinearBuckling: s = std::make_unique<Zantic::LinearBucklingScenarioDescriptor>(); break;
  case P::ConjugateHeatTransfer:
    s = std::make_unique<Zantic::ConjugateHeatTransferScenarioDescriptor>();
    break;
  }
  s->metadata.resolution = 10;
  return s;
}

inline const char* className(Zantic::PhysicsType kind) {
  static const char* names[] = {
      "ElastoPlasticScenarioDescriptor",        "LinearElasticScenarioDescriptor",
      "HyperElasticScenarioDescriptor",         "ModalScenarioDescriptor",
      "StaticThermalScenarioDescriptor",        "TransientThermalScenarioDescriptor",
      "ElectrostaticScenarioDescriptor",        "DarcyFlowScenarioDescriptor",
      "ThermoLinearElasticScenarioDescriptor",  "LinearBucklingScenarioDescriptor",
      "ConjugateHeatTransferScenarioDescriptor"};
  return names[static_cast<int>(kind)];
}

inline std::string rootPath(Zantic::PhysicsType kind) {
  return std::string("(name: Root, type: ") + className(kind) + ")";
}

struct Findings {
  std::vector<visitor::trace::Note> errors;
  std::vector<visitor::trace::Note> warnings;
};

// Both passes over one scenario, as a validation run makes them.
inline Findings validate(const Zantic::AbstractScenarioDescriptor& scenario) {
  visitor::Trace<visitor::ZanticValidator> trace;
  visitor::Context<visitor::ZanticContext> context;
  trace.attach(context);
  context.visitScenario(scenario);
  trace.visitScenario(scenario);
  return {trace.errors, trace.warnings};
}

// The messages of the notes recorded exactly at `path`, in order.
inline std::vector<std::string> messagesAt(const std::vector<visitor::trace::Note>& notes,
                                           const std::string& path) {
  std::vector<std::string> messages;
  for (const auto& note : notes)
    if (note.path == path) messages.push_back(note.message);
  return messages;
}

using Messages = std::vector<std::string>;

} // namespace validation_test
