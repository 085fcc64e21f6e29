// ModalSimulator: natural-frequency analyses with the mode shape and the
// frequency of a mode as shortcuts. Mode indices are zero-based: mode 0 has
// the lowest frequency.
#pragma once

#include <cstdint>
#include <vector>

#include "Simulator.h"

namespace Zantic {

class ModalScenarioDescriptor;

/// Usage:
///
///   descriptor.modal_metadata.desired_eigenvalues = 4;
///   ModalSimulator sim({MaterialDomain(model, steel)}, descriptor);
///   sim.solve();
///   QueryResult result(...);                   // points and domains to sample
///   double f0 = sim.frequency(result, 0).get(0, 0);   // Hz
///   VectorArray shape = sim.displacement(result, 1);  // largest nodal magnitude 1
class ModalSimulator : public Simulator {
public:
  /// The caller keeps the descriptor alive as long as the simulator.
  ModalSimulator(const std::vector<MaterialDomain>& assembly, ModalScenarioDescriptor& descriptor);
  ~ModalSimulator() override;

  /// The mode shape of mode index `mode` at the points of `result` (three
  /// components per point). Every stored mode is probed into `result` once.
  VectorArray displacement(QueryResult& result, std::uint64_t mode) const;
  /// The frequency in Hz of mode index `mode`, a one-value array.
  VectorArray frequency(QueryResult& result, std::uint64_t mode) const;
  /// phi^T M phi of the stored shape of mode index `mode` (largest nodal
  /// magnitude 1): the modal sensitivity over it is the derivative of
  /// lambda = omega^2 with respect to a cell's filled fraction.
  double modalMass(std::uint64_t mode) const;
};

} // namespace Zantic
