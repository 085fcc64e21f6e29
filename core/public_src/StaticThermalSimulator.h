// StaticThermalSimulator: steady heat-conduction analyses with the
// temperature and heat-flux shortcuts. The integrator of the descriptor
// picks the scenario (multi-point constraints by default).
#pragma once

#include <vector>

#include "Simulator.h"

namespace Zantic {

class StaticThermalScenarioDescriptor;

/// Usage:
///
///   StaticThermalSimulator sim({MaterialDomain(model, aluminium)}, descriptor);
///   SolutionStats stats = sim.solve();
///   QueryResult result(...);                    // points and domains to sample
///   VectorArray T = sim.temperature(result);    // one value per point
///   VectorArray q = sim.heatFlux(result);       // -k grad T, three per point
class StaticThermalSimulator : public Simulator {
public:
  /// The caller keeps the descriptor alive as long as the simulator.
  StaticThermalSimulator(const std::vector<MaterialDomain>& assembly,
                         StaticThermalScenarioDescriptor& descriptor);
  ~StaticThermalSimulator() override;

  SolutionStats solve() override;

  /// Fatal before solve ("solve() must be called before sampling temperature").
  VectorArray temperature(QueryResult& result) const;
  /// Fatal before solve ("solve() must be called before sampling heat flux").
  VectorArray heatFlux(QueryResult& result) const;
};

} // namespace Zantic
