// The static thermal simulator: solve through the factory and the field
// shortcuts.
#include "StaticThermalSimulator.h"

#include "interface/Logging.h"
#include "solvers/Scenario.h"

namespace Zantic {

// The base constructor finalises the caller's descriptor, so it is changed before solve() is
// called.
StaticThermalSimulator::StaticThermalSimulator(const std::vector<MaterialDomain>& assembly,
                                               StaticThermalScenarioDescriptor& descriptor)
    : Simulator(assembly, descriptor) {}

StaticThermalSimulator::~StaticThermalSimulator() = default;

// Adds nothing to the base solve; updateGeometry() also arrives here through the virtual call.
SolutionStats StaticThermalSimulator::solve() { return Simulator::solve(); }

VectorArray StaticThermalSimulator::temperature(QueryResult& result) const {
  // The check has to stand here because checkedSample() uses the scenario without testing it.
  ZCHECK_S(m_scenario != nullptr, "solve() must be called before sampling temperature");
  return checkedSample(FieldQuery(FieldType::Temperature, false), result);
}

VectorArray StaticThermalSimulator::heatFlux(QueryResult& result) const {
  ZCHECK_S(m_scenario != nullptr, "solve() must be called before sampling heat flux");
  // An empty or infinite answer is thrown as an error, not returned.
  return checkedSample(FieldQuery(FieldType::HeatFlux, false), result);
}

} // namespace Zantic
