// The level-set optimisation loop of LevelOptScenario: per iteration one
// linear elastic analysis per load case on the current design (and a modal
// one when a frequency constraint bounds the design), the bounded velocity
// subproblem, advection, smoothing, and the fixed regions and the design
// domain imposed again.
#include <algorithm>
#include <cmath>
#include <sstream>
#include <stdexcept>

#include <openvdb/openvdb.h>
#include <vtkUnstructuredGrid.h>

#include "ModalSimulator.h"
#include "StressSimulator.h"
#include "generative/FunctionalRepresentation.h"
#include "generative/Optimizer.h"
#include "interface/IndexScheme.h"
#include "interface/Logging.h"
#include "interface/Models.h"
#include "interface/Query.h"
#include "interface/QueryResult.h"
#include "interface/ScenarioDescriptors.h"
#include "interface/StringConversion.h"
#include "interface/VDBModel.h"
#include "queries/QueryInterface.h"
#include "solvers/zantic/LevelOptRunOutputs.h"
#include "solvers/zantic/LevelOptScenario.h"
#include "solvers/zantic/LevelOptSupport.h"
#include "solvers/zantic/LevelSetLoop.h"

namespace Zantic {

namespace levelopt {

/// Per load-case position, the values of iteration 0 that later iterations'
/// gradients and constraint values are taken relative to.
struct References {
  explicit References(std::size_t positions)
      : compliance(positions, 0.0), stress(positions, 0.0), frequency(positions, 0.0) {}
  std::vector<double> compliance;
  std::vector<double> stress;
  std::vector<double> frequency;
};

/// What an iteration's analyses leave for its constraints.
struct IterationState {
  std::vector<double> stress_gradient;
  std::vector<double> frequency_gradient;
  double max_stress = 0.0;
  double max_frequency = 0.0;
  /// The modal analysis of the last load case; the simulator refers to its
  /// descriptor, so the descriptor goes after it.
  std::unique_ptr<ModalScenarioDescriptor> modal_descriptor;
  std::unique_ptr<ModalSimulator> modal;

  void reset(std::size_t n, bool with_frequency) {
    stress_gradient.assign(n, 0.0);
    frequency_gradient.assign(with_frequency ? n : 0, 0.0);
    max_stress = 0.0;
    max_frequency = 0.0;
    modal.reset();
    modal_descriptor.reset();
  }
};

} // namespace levelopt

namespace {

using levelopt::IterationState;
using levelopt::References;

std::string iterationText(int iteration, int position) {
  return "Iteration " + std::to_string(iteration) + ", load case " + std::to_string(position);
}

// The modal analyses of a frequency constraint converge to this, whatever
// the stress analyses use.
constexpr double kModalTolerance = 1e-5;

double firstValue(const VectorArray& values, const std::string& where, const std::string& what) {
  if (values.raw_data().empty())
    throw std::runtime_error(where + ": the analysis returned no " + what);
  return values.raw_data().front();
}

/// A frequency constraint is scaled by the first frequency of load-case
/// position 0 in iteration 0: without load cases there is none.
void requireFrequencyScale(int num_load_cases, const levelopt::Logger& log) {
  if (num_load_cases >= 1) return;
  const std::string message =
      "The MinimumFrequency constraint needs a load case: with num_load_cases " +
      std::to_string(num_load_cases) + " there is no first frequency to scale it by";
  log(logging::Error, message);
  throw std::invalid_argument(message);
}

/// A level-set design's own model shares the design's grid; the model of an
/// iteration is a snapshot, so that the designs of earlier iterations stay as
/// they were analysed.
std::unique_ptr<Model> snapshot(const FRep& design, const std::string& instance_id) {
  std::unique_ptr<Model> model =
      design.m_geometry_type == GeometryType::VDB
          ? std::unique_ptr<Model>(std::make_unique<VDBModel>(design.deepCopy()))
          : design.toModel();
  model->instance_id = instance_id;
  return model;
}

struct LoadCaseValues {
  double compliance;
  double stress;
  double displacement;
};

/// The compliance, largest von Mises stress and largest displacement of a
/// solved load case.
LoadCaseValues sampleLoadCase(const StressSimulator& simulator, QueryResult& result,
                              const std::string& where) {
  LoadCaseValues values{};
  values.compliance =
      firstValue(simulator.sample(GlobalQuery(GlobalQueryType::Compliance, NullIndex()), result),
                 where, "compliance");
  values.stress =
      firstValue(simulator.sample(StatisticalQuery(FieldType::VonMisesStress,
                                                   StatisticalQueryType::Maximum, false),
                                  result),
                 where, "von Mises stress");
  values.displacement = firstValue(
      simulator.sample(
          StatisticalQuery(FieldType::Displacement, StatisticalQueryType::Maximum, true), result),
      where, "displacement");
  return values;
}

/// A constraint's value for the subproblem, positive while it holds: the
/// volume in voxels of m_h^3, the stress and the frequency relative to load
/// case 0's of iteration 0.
double constraintValue(const OptimizationConstraint& constraint, double volume,
                       double reference_volume, double h, const IterationState& state,
                       const References& references) {
  const double t = constraint.target;
  switch (constraint.constraint_type) {
  case OptimizationConstraintType::MaximumVolumeFraction:
    return (t * reference_volume - volume) / (h * h * h);
  case OptimizationConstraintType::MaximumStress:
    return (t - state.max_stress) /
           std::max(1.0, references.stress.empty() ? 0.0 : references.stress[0]);
  case OptimizationConstraintType::MinimumFrequency:
    return (state.max_frequency - t) / references.frequency.at(0);
  }
  return 0.0;
}

} // namespace

double LevelOptScenario::firstFrequency(const ModalSimulator& modal, QueryResult& result,
                                        const std::string& where) const {
  return firstValue(modal.sample(GlobalQuery(GlobalQueryType::Frequency, DiscreteIndex(0)), result),
                    where, "first frequency");
}

SolutionStats LevelOptScenario::optimize() { return run(nullptr); }

SolutionStats LevelOptScenario::optimize(const IterationCallback& iteration_cb) {
  return run(&iteration_cb);
}

SolutionStats LevelOptScenario::run(const IterationCallback* iteration_cb) {
  const QueryInterface& qi = *m_query_interface;
  // Every run starts from the state as constructed.
  m_designs.clear();
  m_constraint_values.clear();
  m_design_domain = m_initial_domain;
  const std::string domain_id = m_initial_domain.model().instance_id;

  const LevelOptMetadata& metadata = qi.optimizationMetadata();
  const levelopt::RunSettings run = levelopt::runSettings(metadata);
  const std::vector<OptimizationConstraint> constraints = levelopt::requireConstraints(qi);
  if (m_has_frequency_constraint) requireFrequencyScale(run.num_load_cases, logger());
  const bool needs_stress_gradient =
      std::any_of(constraints.begin(), constraints.end(), [](const OptimizationConstraint& c) {
        return c.constraint_type == OptimizationConstraintType::MaximumStress;
      });

  m_h = m_initial_h * metadata.voxelSize;
  levelopt::requireVoxelCount(m_design_domain.model(), m_h, m_initial_h);
  const bool with_callback = iteration_cb != nullptr;
  LevelOptRunOutputs outputs(metadata.output_directory, logger(), with_callback);
  if (!with_callback) outputs.logOptimizerType(run.optimizer);

  const std::vector<MaterialDomain> other_domains = levelopt::otherDomains(qi, domain_id);
  auto domain_set = FRep::fromModel(m_design_domain.model(), m_h, m_half_width);
  const double reference_volume = domain_set->calculateVolume();
  levelopt::requireUsable(reference_volume, "Set-up", "volume of the design domain");
  m_design = FRep::fromModel(*m_initial_design, m_h, m_half_width);
  const levelopt::RunSets sets =
      levelopt::prepareRun(*m_design, std::move(domain_set), reference_volume, other_domains, qi,
                           run, m_h, m_half_width);

  References references(static_cast<std::size_t>(std::max(0, run.num_load_cases)));
  const std::map<int, double> weights = levelopt::loadCaseWeights(metadata, m_load_cases);
  std::map<int, ObjectiveFunctionType> objectives;
  for (const auto& [id, conditions] : m_load_cases)
    objectives[id] = metadata.objective_functions && metadata.objective_functions->count(id)
                         ? metadata.objective_functions->at(id)
                         : ObjectiveFunctionType::Compliance;

  SolutionStats last_stats;
  IterationState state;
  levelopt::LoopSteps steps;
  steps.recordDesign = [&](int) {
    std::unique_ptr<Model> design_model = snapshot(*m_design, domain_id);
    m_design_domain = MaterialDomain(*design_model, m_design_domain.materialDescriptor());
    m_designs.push_back(design_model->copy_unique());
    return design_model;
  };
  steps.analyse = [&](int iteration, const std::vector<MaterialDomain>& assembly,
                      std::vector<double>& objective_gradient) {
    const std::size_t n = objective_gradient.size();
    state.reset(n, m_has_frequency_constraint);
    int position = 0;
    for (const auto& [id, conditions] : m_load_cases) {
      const std::string where = iterationText(iteration, position);
      const double w = weights.at(id);
      // The simulator refers to its descriptor, so the descriptor goes after it.
      LinearElasticScenarioDescriptor descriptor;
      auto simulator = solveStress(conditions, assembly, descriptor, last_stats);
      if (m_has_frequency_constraint)
        addFrequencyTerm(conditions.first, assembly, iteration, position, w, where, references,
                         state, last_stats);

      const std::vector<double> objective_sensitivity =
          getSensitivities(simulator, conditions.second, objectives.at(id));
      const std::vector<double> stress_sensitivity =
          needs_stress_gradient
              ? getSensitivities(simulator, conditions.second, ObjectiveFunctionType::MaximumStress)
              : std::vector<double>(n, 0.0);
      if (objective_sensitivity.size() != n || stress_sensitivity.size() != n)
        throw std::runtime_error(where + ": " + std::to_string(objective_sensitivity.size()) +
                                 " sensitivities for " + std::to_string(n) + " boundary points");
      m_design->m_sensitivities = objective_sensitivity;

      QueryResult result(m_design_domain);
      const LoadCaseValues values = sampleLoadCase(*simulator, result, where);
      outputs.loadCase(iteration, position, values.compliance, values.stress, values.displacement);
      levelopt::requireUsable(values.compliance, where, "compliance");
      outputs.addCompliance(values.compliance);
      if (iteration == 0 && static_cast<std::size_t>(position) < references.compliance.size()) {
        references.compliance[position] = values.compliance;
        references.stress[position] = values.stress;
      }
      // Each load case's terms relative to its first iteration's values, weighed.
      const double compliance_scale = references.compliance.at(position);
      const double stress_scale = std::max(1.0, references.stress.at(position));
      for (std::size_t i = 0; i < n; ++i) {
        objective_gradient[i] += objective_sensitivity[i] * w / compliance_scale;
        state.stress_gradient[i] += stress_sensitivity[i] * w / stress_scale;
      }
      state.max_stress = std::max(state.max_stress, values.stress);
      ++position;
    }
    m_stress_sensitivity = state.stress_gradient;
    if (m_has_frequency_constraint) m_modal_sensitivity = state.frequency_gradient;
  };
  steps.constrain = [&](Optimizer& opt, double volume) {
    for (std::size_t k = 0; k < constraints.size(); ++k) {
      opt.m_constraint_gradients[k] =
          getConstraintFunctionGradient(constraints[k], state.modal.get());
      opt.m_constraint_values[k] =
          constraintValue(constraints[k], volume, reference_volume, m_h, state, references);
    }
    m_constraint_values.push_back(opt.m_constraint_values);
  };
  if (with_callback)
    steps.afterIteration = [&](int) {
      m_design->extractBoundary(0.0);
      if (*iteration_cb) (*iteration_cb)(outputs.records(), m_design->toMeshModel());
    };

  levelopt::runIterations(*m_design, m_design_domain, other_domains, sets, run, m_h,
                          constraints.size(), outputs, steps, logger());
  m_grids.push_back(outputs.resultGrid());
  return last_stats;
}

std::unique_ptr<StressSimulator> LevelOptScenario::solveStress(
    const LoadCase& conditions, const std::vector<MaterialDomain>& assembly,
    LinearElasticScenarioDescriptor& descriptor, SolutionStats& stats) const {
  const QueryInterface& qi = *m_query_interface;
  descriptor.boundary_conditions = conditions.first;
  descriptor.internal_conditions = conditions.second;
  levelopt::describeAnalysis(descriptor, qi, qi.solverTolerance());
  validateScenarioDescriptor(descriptor.copy_unique());

  auto simulator = std::make_unique<StressSimulator>(assembly, descriptor);
  stats = simulator->solve();
  if (stats.error > qi.solverTolerance()) throw std::runtime_error("Solver failed to converge");
  return simulator;
}

void LevelOptScenario::addFrequencyTerm(const BoundaryConditions& restraints,
                                        const std::vector<MaterialDomain>& assembly, int iteration,
                                        int position, double weight, const std::string& where,
                                        References& references, IterationState& state,
                                        SolutionStats& stats) {
  const QueryInterface& qi = *m_query_interface;
  // The modal analysis of the last load case stays for the frequency
  // constraint's gradient; the simulator refers to its descriptor, so the
  // descriptor goes after it.
  state.modal.reset();
  state.modal_descriptor = std::make_unique<ModalScenarioDescriptor>();
  state.modal_descriptor->boundary_conditions = restraints;
  levelopt::describeAnalysis(*state.modal_descriptor, qi, kModalTolerance);
  state.modal_descriptor->modal_metadata.desired_eigenvalues = 2;
  state.modal = std::make_unique<ModalSimulator>(assembly, *state.modal_descriptor);
  stats = state.modal->solve();
  if (stats.error > kModalTolerance) throw std::runtime_error("Modal solver failed to converge");

  QueryResult modal_result(m_design_domain);
  const double f = firstFrequency(*state.modal, modal_result, where);
  if (iteration == 0 && static_cast<std::size_t>(position) < references.frequency.size()) {
    // Every later frequency gradient of this load case is divided by it.
    levelopt::requireUsable(f, where, "first frequency");
    references.frequency[position] = f;
  } else if (!std::isfinite(f)) {
    throw std::runtime_error(where + ": the first frequency is not finite");
  }
  state.max_frequency = std::max(state.max_frequency, f);
  const std::size_t n = state.frequency_gradient.size();
  const VectorArray s = state.modal->sample(
      Sensitivity(SensitivityType::ModalSensitivity, DiscreteIndex(0)), modal_result);
  if (s.n_tuples() != n)
    throw std::runtime_error(where + ": " + std::to_string(s.n_tuples()) +
                             " modal sensitivities for " + std::to_string(n) + " boundary points");
  // The gradient is that of the relative frequency (f - t) / f_ref in the
  // subproblem's velocity unit m_h, so that it keeps its meaning against the
  // value once the optimiser divides both by the gradient's largest entry. As
  // for the volume constraint (value (t V0 - V) / m_h^3, entries
  // +area_i / m_h^2), the subproblem keeps sum_i g_i x_i below the value, so
  // an entry is minus the derivative of the value.
  if (f == 0.0) throw std::runtime_error(where + ": the first frequency is zero");
  const double scale = weight * levelopt::frequencyGradientScale(state.modal->modalMass(0), f,
                                                                 references.frequency.at(position),
                                                                 qi.cellSize(), m_h, where);
  ZCHECK(m_design->m_point_areas.size() == n);
  for (std::size_t i = 0; i < n; ++i)
    state.frequency_gradient[i] -=
        s.raw_data()[i * s.dimension()] * m_design->m_point_areas[i] * scale;
}

} // namespace Zantic
