// StressSimulator: static linear elastic analyses with result shortcuts.
#pragma once

#include <memory>
#include <vector>

#include "Simulator.h"

namespace Zantic {

class LinearElasticScenarioDescriptor;
class StaticThermalSimulator;
class TractionDescriptor;

/// Usage:
///
///   StressSimulator sim({MaterialDomain(model, steel)}, descriptor);
///   SolutionStats stats = sim.solve();
///   QueryResult result(...);                                // points and domains to sample
///   VectorArray vm = sim.vonMisesStress(result);
///   VectorArray u = sim.displacement(result);
///
/// Thermo-elastic: the thermal simulator's temperatures load the part; it is
/// solved first when it has not been, and must outlive the stress simulator.
///
///   StaticThermalSimulator heat(assembly, thermal);
///   StressSimulator sim(assembly, descriptor, heat);
///   sim.solve();                                            // solves heat too
class StressSimulator : public Simulator {
public:
  StressSimulator(const std::vector<MaterialDomain>& assembly,
                  LinearElasticScenarioDescriptor& descriptor);
  /// Keeps a reference to the thermal simulator, which solve may solve.
  StressSimulator(const std::vector<MaterialDomain>& assembly,
                  LinearElasticScenarioDescriptor& descriptor,
                  StaticThermalSimulator& thermalSimulator);
  ~StressSimulator() override;

  /// Refuses descriptors whose integrator is not a linear elastic one.
  SolutionStats solve() override;

  /// Replaces the loads of the solved scenario and solves without
  /// rebuilding the stiffness.
  void updateLoadConditions(const std::vector<std::shared_ptr<TractionDescriptor>>& tractions);

  VectorArray displacement(QueryResult& result) const;
  VectorArray vonMisesStress(QueryResult& result) const;
  VectorArray stress(QueryResult& result) const;
  VectorArray strain(QueryResult& result) const;

private:
  VectorArray field(FieldType type, QueryResult& result) const;
  SolutionStats solveThermoElastic(IntegratorType type);

  StaticThermalSimulator* m_thermal_simulator = nullptr;
};

} // namespace Zantic
