// The stress simulator: the linear elastic integrators only, load updates
// and the field shortcuts.
#include "StressSimulator.h"

#include "interface/BoundaryConditionDescriptors.h"
#include "interface/Logging.h"
#include "interface/StringConversion.h"
#include "solvers/Scenario.h"
#include "solvers/zantic/LinearElasticScenario.h"
#include "solvers/zantic/MPCLinearElasticScenario.h"

namespace Zantic {

StressSimulator::StressSimulator(const std::vector<MaterialDomain>& assembly,
                                 LinearElasticScenarioDescriptor& descriptor)
    : Simulator(assembly, descriptor) {}

StressSimulator::~StressSimulator() = default;

SolutionStats StressSimulator::solve() {
  const IntegratorType type = integratorType(*m_descriptor);
  if (type != IntegratorType::MPCLinearElasticity && type != IntegratorType::ZanticLinearElasticity)
    ZABORT("Integrator type not applicable (" << toString(type) << "). Did you cast correctly?");
  return Simulator::solve();
}

void StressSimulator::updateLoadConditions(
    const std::vector<std::shared_ptr<TractionDescriptor>>& tractions) {
  const IntegratorType type = integratorType(*m_descriptor);
  if (type != IntegratorType::MPCLinearElasticity && type != IntegratorType::ZanticLinearElasticity)
    ZABORT("IntegratorType " << toString(type) << " doesn't support updateLoadConditions");
  ZCHECK_S(m_scenario != nullptr, "solve() must be called before updateLoadConditions");
  if (type == IntegratorType::ZanticLinearElasticity) {
    auto* scenario = dynamic_cast<LinearElasticScenario*>(m_scenario.get());
    ZCHECK_S(scenario != nullptr,
             "The solved scenario is not a solution-structure linear elastic scenario");
    scenario->updateLoadConditions(tractions);
    return;
  }
  auto* scenario = dynamic_cast<MPCLinearElasticScenario*>(m_scenario.get());
  ZCHECK_S(scenario != nullptr,
           "The solved scenario is not a multi-point-constraint linear elastic scenario");
  scenario->updateLoadConditions(tractions);
}

VectorArray StressSimulator::field(FieldType type, QueryResult& result) const {
  return m_scenario->sample(FieldQuery(type, false), result);
}

VectorArray StressSimulator::displacement(QueryResult& result) const {
  ZCHECK_S(m_scenario != nullptr, "solve() must be called before sampling displacement");
  return field(FieldType::Displacement, result);
}

VectorArray StressSimulator::vonMisesStress(QueryResult& result) const {
  ZCHECK_S(m_scenario != nullptr, "solve() must be called before sampling von Mises stress");
  return field(FieldType::VonMisesStress, result);
}

VectorArray StressSimulator::stress(QueryResult& result) const {
  ZCHECK_S(m_scenario != nullptr, "solve() must be called before sampling stress");
  return field(FieldType::Stress, result);
}

VectorArray StressSimulator::strain(QueryResult& result) const {
  ZCHECK_S(m_scenario != nullptr, "solve() must be called before sampling strain");
  return field(FieldType::Strain, result);
}

} // namespace Zantic
