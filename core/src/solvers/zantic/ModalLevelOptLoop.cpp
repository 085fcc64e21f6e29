// The optimisation loop of ModalLevelOptScenario: per iteration one modal
// analysis per load case on the current design, the lowest mode's boundary
// sensitivities combined into the velocity objective, the bounded velocity
// subproblem under volume constraints, advection, smoothing, and the fixed
// regions and the design domain imposed again.
#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>
#include <string>

#include <openvdb/openvdb.h>
#include <vtkDoubleArray.h>
#include <vtkFieldData.h>
#include <vtkUnstructuredGrid.h>

#include "ModalSimulator.h"
#include "generative/FunctionalRepresentation.h"
#include "generative/OptimizationConstraintType.h"
#include "generative/Optimizer.h"
#include "interface/EnumTypes.h"
#include "interface/IndexScheme.h"
#include "interface/Interface.h"
#include "interface/Logging.h"
#include "interface/Query.h"
#include "interface/QueryResult.h"
#include "interface/ScenarioDescriptors.h"
#include "interface/StderrVerbosityGuard.h"
#include "interface/StringConversion.h"
#include "queries/QueryInterface.h"
#include "solvers/zantic/LevelOptRunOutputs.h"
#include "solvers/zantic/LevelOptSupport.h"
#include "solvers/zantic/LevelSetLoop.h"
#include "solvers/zantic/ModalLevelOptScenario.h"

namespace Zantic {

namespace {

/// The run logs at information level, as a script's own set-up would, without
/// touching the host's signal handlers; the caller's verbosity and thread
/// name come back on every way out.
class RunLogging {
public:
  // Members are built in declaration order, so m_verbosity takes hold of the caller's verbosity
  // and m_thread_name copies the caller's thread name before setupLogging in the body changes
  // either. Swapping these steps would restore the run's own settings instead of the caller's.
  RunLogging() : m_verbosity(logging::Off), m_thread_name(logging::threadName()) {
    setupLogging(logging::Info, false);
  }
  ~RunLogging() { logging::setThreadName(m_thread_name); }
  RunLogging(const RunLogging&) = delete;
  RunLogging& operator=(const RunLogging&) = delete;

private:
  logging::StderrVerbosityGuard m_verbosity;
  std::string m_thread_name;
};

// One tuple per value, in the order given, so a history keeps its recording order. The component
// count is set before the tuple count because VTK sizes the storage from both, and SetValue
// neither grows the array nor checks bounds.
vtkSmartPointer<vtkDoubleArray> fieldArray(GlobalQueryType quantity,
                                           const std::vector<double>& values) {
  auto array = vtkSmartPointer<vtkDoubleArray>::New();
  array->SetName(toString(quantity).c_str());
  array->SetNumberOfComponents(1);
  array->SetNumberOfTuples(static_cast<vtkIdType>(values.size()));
  for (std::size_t i = 0; i < values.size(); ++i)
    array->SetValue(static_cast<vtkIdType>(i), values[i]);
  return array;
}

/// Known before any analysis: only volume constraints have a gradient here.
void requireVolumeConstraints(const std::vector<OptimizationConstraint>& constraints,
                              const levelopt::Logger& log) {
  // The first constraint of another type ends the run with the same text in the log and in the
  // exception. An empty list passes this loop.
  for (const auto& constraint : constraints) {
    if (constraint.constraint_type == OptimizationConstraintType::MaximumVolumeFraction) continue;
    const std::string message =
        "Constraint type not supported: " + toString(constraint.constraint_type);
    log(logging::Error, message);
    throw std::invalid_argument(message);
  }
}

} // namespace

SolutionStats ModalLevelOptScenario::optimize() {
  const QueryInterface& qi = *m_query_interface;
  // Every run starts from the state as constructed.
  m_designs.clear();
  // The domain is replaced in every recorded iteration, so without this reset a second run would
  // start from the last design of the first one.
  m_design_domain = m_initial_domain;
  const std::string domain_id = m_initial_domain.model().instance_id;

  const LevelOptMetadata& metadata = qi.optimizationMetadata();
  const levelopt::RunSettings run = levelopt::runSettings(metadata);
  const std::vector<OptimizationConstraint> constraints = levelopt::requireConstraints(qi);
  // This must come before the loop starts, since the constrain step below treats every constraint
  // as a volume constraint without looking at its type.
  requireVolumeConstraints(constraints, logger());

  // Derived from m_initial_h rather than from m_h itself, so repeated runs do not compound the
  // scaling: with an initial size of 2 and a voxelSize of 0.5 every run uses 1, where scaling m_h
  // in place would give 0.5 the second time.
  m_h = m_initial_h * metadata.voxelSize;
  levelopt::requireVoxelCount(m_design_domain.model(), m_h, m_initial_h);
  LevelOptRunOutputs outputs(metadata.output_directory, logger(), false);
  outputs.logOptimizerType(run.optimizer);

  const std::vector<MaterialDomain> other_domains = levelopt::otherDomains(qi, domain_id);
  // The pointer form of the cast yields null for any other model type, which becomes the readable
  // error below. The pointer refers to the model of m_design_domain, which recordDesign later
  // replaces, so it is used only to build the domain's level set.
  const auto* domain_mesh = dynamic_cast<const MeshModel*>(&m_design_domain.model());
  if (!domain_mesh)
    throw std::invalid_argument("The design domain of a frequency-driven optimisation must be a "
                                "triangle mesh; found " +
                                toString(m_design_domain.model().type()));
  auto domain_set = std::make_unique<FRep>(*domain_mesh, m_h, m_half_width);
  // Taken before domain_set is moved into prepareRun. Volume targets are fractions of this design
  // domain volume, not of the initial design's volume.
  const double reference_volume = domain_set->calculateVolume();
  // The negated comparison also catches NaN, which would pass a plain test for values of zero or
  // less; isfinite then catches infinity.
  if (!(reference_volume > 0.0) || !std::isfinite(reference_volume))
    throw std::runtime_error("Set-up: the design domain encloses no volume");
  m_design = std::make_unique<FRep>(*m_initial_design, m_h, m_half_width);
  const levelopt::RunSets sets =
      levelopt::prepareRun(*m_design, std::move(domain_set), reference_volume, other_domains, qi,
                           run, m_h, m_half_width);

  // A value of -1 means that no reference has been taken yet for that load case, which is
  // unambiguous because accepted references are positive. The clamp to 0 keeps a negative
  // num_load_cases from turning into a huge unsigned size.
  std::vector<double> reference_frequency(static_cast<std::size_t>(std::max(0, run.num_load_cases)),
                                          -1.0);
  const std::map<int, double> weights = levelopt::loadCaseWeights(metadata, m_load_cases);
  // One flat history: each iteration appends one value per load case, in load-case order. With two
  // load cases the fourth iteration fills entries 6 and 7.
  std::vector<double> frequencies;
  // Declared after the set-up checks, so their messages still appear under the caller's verbosity;
  // leaving the function by return or by exception restores it.
  const RunLogging run_logging;

  SolutionStats stats;
  levelopt::LoopSteps steps;
  // The fresh mesh gets the domain's instance id so that it keeps standing for the same part, and
  // the material descriptor carries over from the previous domain. m_design_domain has to be
  // current before analyse runs, because getSensitivities takes its vertices and result points
  // from it.
  steps.recordDesign = [&](int) {
    auto mesh = std::make_unique<MeshModel>(m_design->toMeshModel());
    mesh->instance_id = domain_id;
    m_design_domain = MaterialDomain(*mesh, m_design_domain.materialDescriptor());
    m_designs.push_back(*mesh);
    return std::unique_ptr<Model>(std::move(mesh));
  };
  steps.analyse = [&](int iteration, const std::vector<MaterialDomain>& assembly,
                      std::vector<double>& objective_gradient) {
    const std::string at = "Iteration " + std::to_string(iteration);
    std::size_t position = 0;
    // The map is walked in ascending id order, and position is the rank in it, not the id: load
    // cases 3 and 7 have positions 0 and 1. Weights are looked up by id, reference frequencies by
    // position. Each pass overwrites stats, so the last load case's solve is the one reported.
    for (const auto& [id, conditions] : m_load_cases) {
      const std::string where = at + ", load case " + std::to_string(position);
      addLoadCaseTerm(conditions, assembly, where, weights.at(id), reference_frequency, position,
                      frequencies, objective_gradient, stats);
      ++position;
    }
  };
  steps.constrain = [&](Optimizer& opt, double volume) {
    // Copied here because the optimiser normalises its own gradient later.
    m_objective_gradient = opt.m_objective_gradient;
    // The value is the volume still available, counted in cells, and it is negative when the
    // design is too large. With a target of 0.4, a reference volume of 1000, a current volume of
    // 450 and m_h = 2 it is (400 - 450) / 8 = -6.25.
    for (std::size_t c = 0; c < constraints.size(); ++c) {
      // Only volume constraints pass the check at set-up.
      opt.m_constraint_values[c] =
          (constraints[c].target * reference_volume - volume) / (m_h * m_h * m_h);
      opt.m_constraint_gradients[c] = getConstraintFunctionGradient(constraints[c]);
    }
  };

  levelopt::runIterations(*m_design, m_design_domain, other_domains, sets, run, m_h,
                          constraints.size(), outputs, steps, logger());

  // This grid has no points or cells; it only carries the run's two histories as field data for
  // later global queries.
  auto grid = vtkSmartPointer<vtkUnstructuredGrid>::New();
  grid->GetFieldData()->AddArray(
      fieldArray(GlobalQueryType::VolumeFraction, outputs.volumeFractions()));
  grid->GetFieldData()->AddArray(fieldArray(GlobalQueryType::Frequency, frequencies));
  m_grids.push_back(grid);
  return stats;
}

// Adds to objective_gradient instead of overwriting it, so the terms of earlier load cases
// survive. Sensitivities, frequency and modal mass are all read at mode index 0 and must keep
// referring to the same mode, or the term would mix two modes.
void ModalLevelOptScenario::addLoadCaseTerm(const BoundaryConditions& conditions,
                                            const std::vector<MaterialDomain>& assembly,
                                            const std::string& where, double weight,
                                            std::vector<double>& reference_frequency,
                                            std::size_t position, std::vector<double>& frequencies,
                                            std::vector<double>& objective_gradient,
                                            SolutionStats& stats) {
  const QueryInterface& qi = *m_query_interface;
  const std::size_t n = objective_gradient.size();
  ModalScenarioDescriptor descriptor;
  descriptor.boundary_conditions = conditions;
  levelopt::describeAnalysis(descriptor, qi, qi.solverTolerance());
  descriptor.modal_metadata.desired_eigenvalues = 2;
  // The validator takes a unique_ptr, so it receives a copy while the local descriptor goes on to
  // the simulator.
  validateScenarioDescriptor(descriptor.copy_unique());

  auto simulator = std::make_unique<ModalSimulator>(assembly, descriptor);
  stats = simulator->solve();
  if (stats.error > qi.solverTolerance()) throw std::runtime_error("Solver failed to converge");

  const std::vector<double> s = getSensitivities(simulator);
  // The sum at the end pairs s[k] with the area of boundary point k, so there must be exactly one
  // sensitivity per point.
  if (s.size() != n)
    throw std::runtime_error(where + ": " + std::to_string(s.size()) + " sensitivities for " +
                             std::to_string(n) + " boundary points");
  // Unweighted values, replaced by each load case, so after an iteration the design holds those of
  // its last load case.
  m_design->m_sensitivities = s;

  QueryResult result(m_design_domain);
  const VectorArray f_answer =
      simulator->sample(GlobalQuery(GlobalQueryType::Frequency, DiscreteIndex(0)), result);
  if (f_answer.raw_data().empty())
    throw std::runtime_error(where + ": the analysis returned no frequency");
  const double f = f_answer.raw_data().front();
  frequencies.push_back(f);

  if (position >= reference_frequency.size())
    throw std::runtime_error(where + ": more load cases than num_load_cases");
  // Only the first analysis at this position sets the reference; later iterations are measured
  // against it. A negative frequency is refused because, once stored, it would look like a
  // reference not yet taken.
  if (reference_frequency[position] < 0.0) {
    levelopt::requireUsable(f, where, "lowest frequency");
    if (f < 0.0) throw std::runtime_error(where + ": the lowest frequency is negative");
    reference_frequency[position] = f;
  }
  // Each load case adds the derivative of its relative frequency f / f_ref
  // in the subproblem's velocity unit, so that the weights mean what they
  // say between load cases whatever their modal masses and frequencies.
  if (f == 0.0) throw std::runtime_error(where + ": the lowest frequency is zero");
  // The eigenvalue grows with the square of f, so the derivative of f has f in its denominator,
  // hence the zero check above. Relative to its reference, a gain of 5 counts as 0.1 for a load
  // case that began at 50 but as 0.025 for one that began at 200.
  const double scale = weight * levelopt::frequencyGradientScale(simulator->modalMass(0), f,
                                                                 reference_frequency[position],
                                                                 qi.cellSize(), m_h, where);
  ZCHECK(m_design->m_point_areas.size() == n);
  // The sensitivity is a density over the boundary, so multiplying by the point's area share gives
  // the effect of moving that point.
  for (std::size_t k = 0; k < n; ++k)
    objective_gradient[k] += s[k] * m_design->m_point_areas[k] * scale;
}

} // namespace Zantic
