// LevelOpt: level-set topology optimisation of a linear elastic part under
// one or more load cases, driven by compliance or maximum stress with volume
// and stress constraints.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "linear_solver/SolutionStats.h"
#include "solvers/zantic/LevelOptIterationInfo.h"
#include "utils/VectorArray.h"

class Scenario;

namespace Zantic {

class MaterialDomain;
class MeshModel;
class Model;
class Query;
class LevelOptScenarioDescriptor;
class LevelOptScenario;

/// The optimiser over a design domain:
///
///   Zantic::LevelOpt opt(domain, {domain}, descriptor, nullptr);   // validates the problem
///   opt.optimize([](const auto& records, const Zantic::MeshModel& design) { ... });
///   auto designs = opt.getDesigns();                             // one per iteration
///   auto vf = opt.sample(GlobalQuery(GlobalQueryType::VolumeFraction, DiscreteIndex(3)));
///
/// The library's standard-error logging is off while the optimiser works
/// (its own messages excepted) and back as it was when each call returns.
class LevelOpt {
public:
  using IterationCallback =
      std::function<void(const std::vector<LevelOptIterationInfo>&, const MeshModel&)>;

  /// The caller keeps design_domain alive as long as the optimiser. The
  /// descriptor is copied and the copy finalised (units converted); problem
  /// errors throw std::invalid_argument.
  LevelOpt(MaterialDomain& design_domain, const std::vector<MaterialDomain>& assembly,
           LevelOptScenarioDescriptor& descriptor, std::shared_ptr<Model> initial_design);
  ~LevelOpt();

  SolutionStats optimize();
  SolutionStats optimize(const IterationCallback& iteration_cb);
  /// Copies of the designs of the latest run, one per iteration.
  std::vector<std::shared_ptr<Model>> getDesigns() const;
  /// Boundary velocities and sensitivities of the last design, or the run's
  /// compliances and volume fractions, for an iteration (DiscreteIndex).
  VectorArray sample(const Query& query) const;

private:
  LevelOptScenario& scenario() const;

  MaterialDomain& m_domain;
  std::shared_ptr<Scenario> m_scenario;
};

} // namespace Zantic
