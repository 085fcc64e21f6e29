// The frequency-driven optimiser facade: builds the query state and the
// scenario with standard-error logging quiet, forwards the rest.
#include "ModalLevelOpt.h"

#include "interface/Logging.h"
#include "interface/Models.h"
#include "interface/QueryResult.h"
#include "interface/ScenarioDescriptors.h"
#include "interface/StderrVerbosityGuard.h"
#include "materials/MaterialDomain.h"
#include "queries/QueryInterface.h"
#include "solvers/zantic/ModalLevelOptScenario.h"
#include "utils/MemoryBudget.h"

namespace Zantic {

// The steps follow a fixed order: the starting mesh is settled, the descriptor copy is finalised,
// the query state takes that copy, and the scenario is built on both.
ModalLevelOpt::ModalLevelOpt(MaterialDomain& design_domain,
                             const std::vector<MaterialDomain>& assembly,
                             ModalLevelOptScenarioDescriptor& descriptor,
                             std::shared_ptr<MeshModel> initial_design)
    : m_domain(design_domain) {
  logging::StderrVerbosityGuard quiet(logging::Off);
  // A null initial design is replaced by a copy of the domain's mesh, so the scenario gets a mesh
  // in either case. The cast is to a reference, so a model of another type throws instead of
  // giving null.
  m_initial_design =
      initial_design
          ? std::move(initial_design)
          : std::make_shared<MeshModel>(dynamic_cast<const MeshModel&>(design_domain.model()));
  std::unique_ptr<AbstractScenarioDescriptor> copy = descriptor.copy_unique();
  copy->finalize();
  auto qi = buildingStep("laying the background grid and fitting the cell quadrature", [&] {
    return std::make_shared<QueryInterface>(std::move(copy), assembly, false, true);
  });
  // The scenario's own messages appear under the verbosity the caller had.
  const int saved = quiet.saved();
  logging::setStderrVerbosity(saved);
  auto scenario = std::make_shared<ModalLevelOptScenario>(qi, design_domain, m_initial_design);
  logging::setStderrVerbosity(logging::Off);
  scenario->setLoggingVerbosity(saved);
  m_scenario = std::move(scenario);
}

// The scenario is released before the mesh it was built from, the same order the member
// declarations would give.
ModalLevelOpt::~ModalLevelOpt() {
  m_scenario.reset();
  m_initial_design.reset();
}

ModalLevelOptScenario& ModalLevelOpt::scenario() const {
  return static_cast<ModalLevelOptScenario&>(*m_scenario);
}

SolutionStats ModalLevelOpt::optimize() {
  const std::shared_ptr<Scenario> hold = m_scenario;
  // No verbosity guard is set here; the level during the run is left to the scenario.
  return scenario().optimize();
}

std::vector<MeshModel> ModalLevelOpt::getDesigns() const { return scenario().getDesigns(); }

VectorArray ModalLevelOpt::sample(const Query& query) const {
  // The result is built from the caller's own domain object, which must therefore still exist.
  QueryResult result(m_domain);
  return scenario().sample(query, result);
}

} // namespace Zantic
