// The loop both level-set optimisation scenarios run: the set-up of the
// level sets a run works on, and the iteration skeleton (boundary, design
// record, analyses, velocity subproblem, advection) with the steps that
// differ by kind handed in as hooks.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "generative/FunctionalRepresentation.h"
#include "generative/OptimizationConstraint.h"
#include "interface/Metadata.h"
#include "materials/MaterialDomain.h"
#include "solvers/zantic/LevelOptSupport.h"

class Optimizer;
class QueryInterface;

namespace Zantic {

class LevelOptRunOutputs;
class Model;

namespace levelopt {

/// The level sets fixed for one run: the design domain, a copy of its grid
/// that every iteration cuts the design to, the fixed regions that every
/// iteration puts back, and the domain's volume that volume fractions are
/// taken of.
struct RunSets {
  std::unique_ptr<FRep> domain_set;
  FRep::DoubleGridPtr domain_grid;
  FRep::DoubleGridPtr fixed_grid;
  std::unique_ptr<FRep> fixed_set;
  double reference_volume = 0.0;
};

/// The problem's constraints; none is refused with std::invalid_argument
/// (nothing would bound the designs).
std::vector<OptimizationConstraint> requireConstraints(const QueryInterface& qi);

/// The weight of every load case of `load_cases` (a map keyed by load-case
/// id): the metadata's, or 1.
template <typename LoadCases>
std::map<int, double> loadCaseWeights(const LevelOptMetadata& metadata,
                                      const LoadCases& load_cases) {
  std::map<int, double> weights;
  for (const auto& load_case : load_cases) {
    const int id = load_case.first;
    weights[id] = metadata.weights && metadata.weights->count(id) ? metadata.weights->at(id) : 1.0;
  }
  return weights;
}

/// The domains of the assembly other than the design domain (`domain_id`),
/// in assembly order.
std::vector<MaterialDomain> otherDomains(const QueryInterface& qi, const std::string& domain_id);

/// Builds the run's fixed regions around `others` and the boundary
/// conditions, joins them to `design`, cuts the design to the domain and
/// extracts its boundary. `domain_set` and `reference_volume` are the
/// caller's, already checked.
RunSets prepareRun(FRep& design, std::unique_ptr<FRep> domain_set, double reference_volume,
                   const std::vector<MaterialDomain>& others, const QueryInterface& qi,
                   const RunSettings& run, double h, float half_width);

/// The steps of an iteration that differ by kind of optimisation.
struct LoopSteps {
  /// Records the iteration's design: a snapshot model of it (with the design
  /// domain's instance_id), made the model of the design domain and kept in
  /// the scenario's designs. The loop writes the model as the design file.
  std::function<std::unique_ptr<Model>(int iteration)> recordDesign;
  /// Analyses every load case on `assembly` (the other domains, then the
  /// design domain) and adds each one's term to the objective gradient `g`,
  /// one entry per boundary point.
  std::function<void(int iteration, const std::vector<MaterialDomain>& assembly,
                     std::vector<double>& g)>
      analyse;
  /// Sets the subproblem's constraint values and gradients for the design's
  /// `volume`; its objective gradient is set.
  std::function<void(Optimizer& opt, double volume)> constrain;
  /// After the design has moved; may be empty.
  std::function<void(int iteration)> afterIteration;
};

/// Iterations 0 to run.last_iteration of a level-set optimisation:
///
///   1. extract the design's boundary (a boundary without points or area ends the run);
///   2. record the design (hook) and write its design file;
///   3. analyse the load cases (hook) into the objective gradient;
///   4. bound the velocities; an objective gradient that is zero everywhere ends the run;
///   5. constrain the subproblem (hook) at the design's volume;
///   6. record the volume fraction, solve the subproblem, end the history line;
///   7. advance the design by the velocities, smooth it, fix regions and domain again;
///   8. the after-iteration hook.
///
/// `design_domain` is the domain the recordDesign hook updates.
void runIterations(FRep& design, const MaterialDomain& design_domain,
                   const std::vector<MaterialDomain>& others, const RunSets& sets,
                   const RunSettings& run, double h, std::size_t constraint_count,
                   LevelOptRunOutputs& outputs, const LoopSteps& steps, const Logger& log);

} // namespace levelopt
} // namespace Zantic
