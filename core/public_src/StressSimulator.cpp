// The stress simulator: the linear elastic integrators only, load updates
// and the field shortcuts.
#include "StressSimulator.h"

#include "StaticThermalSimulator.h"
#include "interface/BoundaryConditionDescriptors.h"
#include "interface/Logging.h"
#include "interface/StringConversion.h"
#include "queries/QueryInterface.h"
#include "solvers/Scenario.h"
#include "solvers/zantic/AbstractStaticThermalScenario.h"
#include "solvers/zantic/LinearElasticScenario.h"
#include "solvers/zantic/MPCLinearElasticScenario.h"
#include "utils/MemoryBudget.h"

namespace Zantic {

// Chooses between a plain linear elastic solve and one loaded by temperatures, then serves
// displacements, stresses and strains from the result. solve() accepts two integrator types;
// without a thermal simulator it hands over to the base class, otherwise solveThermoElastic builds
// the scenario itself and stores it in m_scenario. Load updates and the field shortcuts work on
// that stored scenario, so they need an earlier solve.
StressSimulator::StressSimulator(const std::vector<MaterialDomain>& assembly,
                                 LinearElasticScenarioDescriptor& descriptor)
    : Simulator(assembly, descriptor) {}

// The non-null pointer stored here is what later sends solve() down the thermo-elastic path.
StressSimulator::StressSimulator(const std::vector<MaterialDomain>& assembly,
                                 LinearElasticScenarioDescriptor& descriptor,
                                 StaticThermalSimulator& thermalSimulator)
    : Simulator(assembly, descriptor), m_thermal_simulator(&thermalSimulator) {}

StressSimulator::~StressSimulator() = default;

SolutionStats StressSimulator::solve() {
  const IntegratorType type = integratorType(*m_descriptor);
  // The check comes before both paths, so solveThermoElastic may treat whatever is not
  // ZanticLinearElasticity as the multi-point-constraint type.
  if (type != IntegratorType::MPCLinearElasticity && type != IntegratorType::ZanticLinearElasticity)
    ZABORT("Integrator type not applicable (" << toString(type) << "). Did you cast correctly?");
  if (m_thermal_simulator != nullptr) return solveThermoElastic(type);
  return Simulator::solve();
}

SolutionStats StressSimulator::solveThermoElastic(IntegratorType type) {
  // The copy is finalized and then moved into the query interface, so m_descriptor stays with the
  // simulator for later calls such as updateLoadConditions.
  std::unique_ptr<AbstractScenarioDescriptor> copy = m_descriptor->copy_unique();
  copy->finalize();
  validateCopy(copy);
  auto qi = buildingStep("laying the background grid and fitting the cell quadrature", [&] {
    return std::make_shared<QueryInterface>(std::move(copy), m_assembly, true, true);
  });
  // A thermal scenario that already exists is reused as it stands, without solving again. When the
  // solve does run here, its statistics are dropped; the caller receives those of the stress
  // scenario.
  if (m_thermal_simulator->scenario() == nullptr) {
    ZLOG(logging::Warning) << "Thermal simulation has not been performed.";
    ZLOG(logging::Warning)
        << "A thermal simulation is required to perform a thermo linear elastic simulation.";
    ZLOG(logging::Warning) << "Thermal simulation will be solved now.";
    m_thermal_simulator->solve();
  }
  auto thermal =
      std::dynamic_pointer_cast<AbstractStaticThermalScenario>(m_thermal_simulator->scenario());
  // The cast gives null both for a missing scenario and for one of another kind, so this one check
  // covers both.
  ZCHECK_S(thermal != nullptr, "The thermal simulator did not solve a steady thermal scenario");
  std::shared_ptr<Scenario> built;
  if (type == IntegratorType::ZanticLinearElasticity) {
    built = std::make_shared<LinearElasticScenario>(std::move(qi), std::move(thermal));
  } else {
    const QueryInterface& heat = thermal->queryInterface();
    // The comparison must come before the moves below, which empty qi and thermal. It only warns:
    // with 8000 thermal cells against 1000 stress cells the message appears and the solve goes on.
    if (heat.cellCount() > qi->cellCount() || qi->cellSize() > heat.cellSize()) {
      ZLOG(logging::Warning)
          << "Thermal scenario resolution is larger than stress scenario resolution. For best "
             "results, the thermal scenario resolution should be the same as the stress "
             "scenario resolution.";
    }
    built = std::make_shared<MPCLinearElasticScenario>(std::move(qi), std::move(thermal));
  }
  // Assigned once construction has succeeded, so an exception on the way leaves the previous
  // scenario in place.
  m_scenario = std::move(built);
  return m_scenario->solutionStats();
}

void StressSimulator::updateLoadConditions(
    const std::vector<std::shared_ptr<TractionDescriptor>>& tractions) {
  const IntegratorType type = integratorType(*m_descriptor);
  if (type != IntegratorType::MPCLinearElasticity && type != IntegratorType::ZanticLinearElasticity)
    ZABORT("IntegratorType " << toString(type) << " doesn't support updateLoadConditions");
  ZCHECK_S(m_scenario != nullptr, "solve() must be called before updateLoadConditions");
  if (type == IntegratorType::ZanticLinearElasticity) {
    // The integrator type is read from the descriptor now, while the scenario was built by an
    // earlier solve; the checked cast makes sure the two still agree before loads are replaced.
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

// Common path of the four shortcuts. They test for a solved scenario themselves so that the
// message can name the quantity asked for.
VectorArray StressSimulator::field(FieldType type, QueryResult& result) const {
  return checkedSample(FieldQuery(type, false), result);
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
