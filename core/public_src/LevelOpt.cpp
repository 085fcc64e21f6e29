// The level-set optimiser facade: builds the query state and the scenario,
// keeps standard-error logging quiet while it works, forwards the rest.
#include "LevelOpt.h"

#include "interface/Logging.h"
#include "interface/QueryResult.h"
#include "interface/ScenarioDescriptors.h"
#include "interface/StderrVerbosityGuard.h"
#include "materials/MaterialDomain.h"
#include "queries/QueryInterface.h"
#include "solvers/zantic/LevelOptScenario.h"
#include "utils/MemoryBudget.h"

namespace Zantic {

using QuietStderr = logging::StderrVerbosityGuard;

// The descriptor copy is finalised before the query state takes ownership of it, and the scenario
// is built last on that state. A null initial_design goes to the scenario unchanged.
LevelOpt::LevelOpt(MaterialDomain& design_domain, const std::vector<MaterialDomain>& assembly,
                   LevelOptScenarioDescriptor& descriptor, std::shared_ptr<Model> initial_design)
    : m_domain(design_domain) {
  QuietStderr quiet(logging::Off);
  // Finalising converts units in place, so it runs on a copy and the caller's descriptor keeps its
  // values.
  std::unique_ptr<AbstractScenarioDescriptor> copy = descriptor.copy_unique();
  copy->finalize();
  auto qi = buildingStep("laying the background grid and fitting the cell quadrature", [&] {
    return std::make_shared<QueryInterface>(std::move(copy), assembly, false, true);
  });
  // The scenario's own messages appear under the verbosity the caller had.
  const int saved = quiet.saved();
  logging::setStderrVerbosity(saved);
  auto scenario = std::make_shared<LevelOptScenario>(qi, design_domain, initial_design);
  logging::setStderrVerbosity(logging::Off);
  // The global level is off again during optimize(), so the scenario is given the caller's level
  // for its own messages.
  scenario->setLoggingVerbosity(saved);
  m_scenario = std::move(scenario);
}

LevelOpt::~LevelOpt() = default;

// The unchecked cast holds because the constructor stores nothing but a LevelOptScenario in
// m_scenario.
LevelOptScenario& LevelOpt::scenario() const { return static_cast<LevelOptScenario&>(*m_scenario); }

SolutionStats LevelOpt::optimize() {
  const std::shared_ptr<Scenario> hold = m_scenario;
  QuietStderr quiet(logging::Off);
  return scenario().optimize();
}

SolutionStats LevelOpt::optimize(const IterationCallback& iteration_cb) {
  // This second owner keeps the scenario alive until the run returns, even if the callback drops
  // the optimiser that holds it.
  const std::shared_ptr<Scenario> hold = m_scenario;
  QuietStderr quiet(logging::Off);
  return scenario().optimize(iteration_cb);
}

std::vector<std::shared_ptr<Model>> LevelOpt::getDesigns() const { return scenario().getDesigns(); }

VectorArray LevelOpt::sample(const Query& query) const {
  QueryResult result(m_domain);
  return scenario().sample(query, result);
}

} // namespace Zantic
