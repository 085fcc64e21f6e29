// LinearBucklingSimulator: linear buckling analyses. Results are read with
// the inherited `sample`: global critical_load_factor queries and
// displacement field queries, each with the mode as a discrete index.
#pragma once

#include <vector>

#include "Simulator.h"

namespace Zantic {

class LinearBucklingScenarioDescriptor;

/// Usage:
///
///   LinearBucklingSimulator sim({MaterialDomain(model, steel)}, descriptor);
///   sim.solve();
///   QueryResult result(...);
///   GlobalQuery critical(GlobalQueryType::CriticalLoadFactor, DiscreteIndex(0));
///   double factor = sim.sample(critical, result).raw_data()[0];
///   VectorArray shape = sim.sample(FieldQuery(FieldType::Displacement, DiscreteIndex(0), false),
///                                  result);
class LinearBucklingSimulator : public Simulator {
public:
  LinearBucklingSimulator(const std::vector<MaterialDomain>& assembly,
                          LinearBucklingScenarioDescriptor& descriptor);
  ~LinearBucklingSimulator() override;
};

} // namespace Zantic
