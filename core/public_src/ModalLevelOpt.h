// ModalLevelOpt: level-set topology optimisation that raises the lowest
// natural frequency of a part under volume constraints, one modal analysis
// per load case and iteration.
#pragma once

#include <memory>
#include <vector>

#include "linear_solver/SolutionStats.h"
#include "utils/VectorArray.h"

class Scenario;

namespace Zantic {

class MaterialDomain;
class MeshModel;
class Query;
class ModalLevelOptScenarioDescriptor;
class ModalLevelOptScenario;

/// The optimiser over a design domain given as a triangle mesh:
///
///   Zantic::ModalLevelOpt opt(domain, {domain}, descriptor, nullptr);  // validates the problem
///   opt.optimize();
///   auto designs = opt.getDesigns();                                // one mesh per iteration
///   auto f = opt.sample(GlobalQuery(GlobalQueryType::Frequency, DiscreteIndex(3)));
///
/// Standard-error logging is off while the optimiser is built (the
/// scenario's own messages excepted) and back as it was when the
/// constructor returns; optimize() logs at information level and restores
/// the caller's verbosity when it returns.
class ModalLevelOpt {
public:
  /// The caller keeps design_domain alive as long as the optimiser. Without
  /// an initial design the design domain's model is copied, and must then be
  /// a MeshModel (std::bad_cast otherwise). The descriptor is copied and the
  /// copy finalised; problem errors throw std::invalid_argument.
  ModalLevelOpt(MaterialDomain& design_domain, const std::vector<MaterialDomain>& assembly,
                ModalLevelOptScenarioDescriptor& descriptor,
                std::shared_ptr<MeshModel> initial_design);
  ~ModalLevelOpt();

  SolutionStats optimize();
  /// Copies of the design meshes of the latest run, one per iteration.
  std::vector<MeshModel> getDesigns() const;
  /// Boundary velocities and sensitivities of the last design, or the run's
  /// frequencies and volume fractions, for an iteration (DiscreteIndex).
  VectorArray sample(const Query& query) const;

private:
  ModalLevelOptScenario& scenario() const;

  MaterialDomain& m_domain;
  std::shared_ptr<MeshModel> m_initial_design;
  std::shared_ptr<Scenario> m_scenario;
};

} // namespace Zantic
