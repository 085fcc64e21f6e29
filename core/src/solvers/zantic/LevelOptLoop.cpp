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
#include "utils/Interruption.h"

namespace Zantic {

namespace {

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
  const std::vector<OptimizationConstraint> constraints = qi.constraints();
  if (constraints.empty())
    throw std::invalid_argument("The optimisation has no constraints to bound its designs");
  if (m_has_frequency_constraint && run.num_load_cases < 1) {
    // A frequency constraint is scaled by the first frequency of load-case
    // position 0 in iteration 0; without load cases there is none.
    const std::string message =
        "The MinimumFrequency constraint needs a load case: with num_load_cases " +
        std::to_string(run.num_load_cases) + " there is no first frequency to scale it by";
    levelOptLog(logging::Error, message);
    throw std::invalid_argument(message);
  }
  const bool needs_stress_gradient =
      std::any_of(constraints.begin(), constraints.end(), [](const OptimizationConstraint& c) {
        return c.constraint_type == OptimizationConstraintType::MaximumStress;
      });

  m_h = m_initial_h * metadata.voxelSize;
  const bool with_callback = iteration_cb != nullptr;
  LevelOptRunOutputs outputs(
      metadata.output_directory,
      [this](int verbosity, const std::string& message) { levelOptLog(verbosity, message); },
      with_callback);
  if (!with_callback) outputs.logOptimizerType(run.optimizer);

  std::vector<MaterialDomain> other_domains;
  for (const auto& domain : qi.assembly())
    if (domain.model().instance_id != domain_id) other_domains.push_back(domain);

  const auto domain_set = FRep::fromModel(m_design_domain.model(), m_h, m_half_width);
  const FRep::DoubleGridPtr domain_grid = domain_set->deepCopy();
  const double reference_volume = domain_set->calculateVolume();
  levelopt::requireUsable(reference_volume, "Set-up", "volume of the design domain");

  m_design = FRep::fromModel(*m_initial_design, m_h, m_half_width);
  FRep::DoubleGridPtr fixed_grid =
      openvdb::createLevelSet<FRep::DoubleGrid>(m_h, static_cast<double>(m_half_width));
  m_design->attachFixedSurfaces(fixed_grid, other_domains, qi.boundaryConditions(),
                                run.fix_thickness, run.fix_interfaces);
  const FRep fixed_set(fixed_grid);
  m_design->csgUnion(fixed_grid);
  m_design->csgIntersection(domain_grid);
  m_design->extractBoundary(0.0);

  const auto positions = static_cast<std::size_t>(std::max(0, run.num_load_cases));
  std::vector<double> reference_compliance(positions, 0.0);
  std::vector<double> reference_stress(positions, 0.0);
  std::vector<double> reference_frequency(positions, 0.0);
  std::map<int, double> weights;
  std::map<int, ObjectiveFunctionType> objectives;
  for (const auto& [id, conditions] : m_load_cases) {
    weights[id] = 1.0;
    if (metadata.weights && metadata.weights->count(id)) weights[id] = metadata.weights->at(id);
    objectives[id] = ObjectiveFunctionType::Compliance;
    if (metadata.objective_functions && metadata.objective_functions->count(id))
      objectives[id] = metadata.objective_functions->at(id);
  }

  SolutionStats last_stats;
  for (int iteration = 0; iteration <= run.last_iteration; ++iteration) {
    interruptionPoint(); // the designs of the finished iterations stay
    const std::string at = "Iteration " + std::to_string(iteration);
    m_design->extractBoundary(0.0);
    const std::size_t n = m_design->m_points.size();
    if (n == 0 || !(m_design->m_area > 0.0))
      throw std::runtime_error(at + ": the design has no boundary (zero boundary area)");
    std::vector<double> objective_gradient(n, 0.0), stress_gradient(n, 0.0);
    std::vector<double> frequency_gradient(m_has_frequency_constraint ? n : 0, 0.0);
    double max_stress = 0.0;
    double max_frequency = 0.0;
    // The modal analysis of the last load case; the simulator refers to its
    // descriptor, so the descriptor goes after it.
    std::unique_ptr<ModalScenarioDescriptor> modal_descriptor;
    std::unique_ptr<ModalSimulator> modal;

    // A level-set design's own model shares the design's grid; the model of
    // the iteration is a snapshot, so that the designs of earlier iterations
    // stay as they were analysed.
    std::unique_ptr<Model> design_model =
        m_design->m_geometry_type == GeometryType::VDB
            ? std::unique_ptr<Model>(std::make_unique<VDBModel>(m_design->deepCopy()))
            : m_design->toModel();
    design_model->instance_id = domain_id;
    m_design_domain = MaterialDomain(*design_model, m_design_domain.materialDescriptor());
    m_designs.push_back(design_model->copy_unique());
    std::vector<MaterialDomain> analysis_assembly = other_domains;
    analysis_assembly.push_back(m_design_domain);

    outputs.beginIteration(iteration);
    outputs.writeDesign(iteration, *design_model);

    int position = 0;
    for (const auto& [id, conditions] : m_load_cases) {
      const std::string where = iterationText(iteration, position);
      LinearElasticScenarioDescriptor descriptor;
      descriptor.boundary_conditions = conditions.first;
      descriptor.internal_conditions = conditions.second;
      levelopt::describeAnalysis(descriptor, qi, qi.solverTolerance());
      validateScenarioDescriptor(descriptor.copy_unique());

      auto simulator = std::make_unique<StressSimulator>(analysis_assembly, descriptor);
      last_stats = simulator->solve();
      if (last_stats.error > qi.solverTolerance())
        throw std::runtime_error("Solver failed to converge");

      if (m_has_frequency_constraint) {
        modal.reset();
        modal_descriptor = std::make_unique<ModalScenarioDescriptor>();
        modal_descriptor->boundary_conditions = conditions.first;
        levelopt::describeAnalysis(*modal_descriptor, qi, kModalTolerance);
        modal_descriptor->modal_metadata.desired_eigenvalues = 2;
        modal = std::make_unique<ModalSimulator>(analysis_assembly, *modal_descriptor);
        last_stats = modal->solve();
        if (last_stats.error > kModalTolerance)
          throw std::runtime_error("Modal solver failed to converge");

        QueryResult modal_result(m_design_domain);
        const double f = firstFrequency(*modal, modal_result, where);
        if (iteration == 0 && static_cast<std::size_t>(position) < positions) {
          // Every later frequency gradient of this load case is divided by it.
          levelopt::requireUsable(f, where, "first frequency");
          reference_frequency[position] = f;
        } else if (!std::isfinite(f)) {
          throw std::runtime_error(where + ": the first frequency is not finite");
        }
        max_frequency = std::max(max_frequency, f);
        const VectorArray s = modal->sample(
            Sensitivity(SensitivityType::ModalSensitivity, DiscreteIndex(0)), modal_result);
        if (s.n_tuples() != n)
          throw std::runtime_error(where + ": " + std::to_string(s.n_tuples()) +
                                   " modal sensitivities for " + std::to_string(n) +
                                   " boundary points");
        // The gradient is that of the relative frequency (f - t) / f_ref in
        // the subproblem's velocity unit m_h, so that it keeps its meaning
        // against the value once the optimiser divides both by the
        // gradient's largest entry. As for the volume constraint (value
        // (t V0 - V) / m_h^3, entries +area_i / m_h^2), the subproblem keeps
        // sum_i g_i x_i below the value, so an entry is minus the derivative
        // of the value.
        if (f == 0.0) throw std::runtime_error(where + ": the first frequency is zero");
        const double scale =
            weights[id] * levelopt::frequencyGradientScale(modal->modalMass(0), f,
                                                           reference_frequency.at(position),
                                                           qi.cellSize(), m_h, where);
        ZCHECK(m_design->m_point_areas.size() == n);
        for (std::size_t i = 0; i < n; ++i)
          frequency_gradient[i] -=
              s.raw_data()[i * s.dimension()] * m_design->m_point_areas[i] * scale;
      }

      const std::vector<double> objective_sensitivity =
          getSensitivities(simulator, conditions.second, objectives[id]);
      const std::vector<double> stress_sensitivity =
          needs_stress_gradient
              ? getSensitivities(simulator, conditions.second, ObjectiveFunctionType::MaximumStress)
              : std::vector<double>(n, 0.0);
      if (objective_sensitivity.size() != n || stress_sensitivity.size() != n)
        throw std::runtime_error(where + ": " + std::to_string(objective_sensitivity.size()) +
                                 " sensitivities for " + std::to_string(n) + " boundary points");
      m_design->m_sensitivities = objective_sensitivity;

      QueryResult result(m_design_domain);
      const double compliance = firstValue(
          simulator->sample(GlobalQuery(GlobalQueryType::Compliance, NullIndex()), result), where,
          "compliance");
      const double stress =
          firstValue(simulator->sample(StatisticalQuery(FieldType::VonMisesStress,
                                                        StatisticalQueryType::Maximum, false),
                                       result),
                     where, "von Mises stress");
      const double displacement =
          firstValue(simulator->sample(StatisticalQuery(FieldType::Displacement,
                                                        StatisticalQueryType::Maximum, true),
                                       result),
                     where, "displacement");

      outputs.loadCase(iteration, position, compliance, stress, displacement);
      levelopt::requireUsable(compliance, where, "compliance");
      outputs.addCompliance(compliance);
      if (iteration == 0 && static_cast<std::size_t>(position) < positions) {
        reference_compliance[position] = compliance;
        reference_stress[position] = stress;
      }
      const double w = weights[id];
      const double compliance_scale = reference_compliance.at(position);
      const double stress_scale = std::max(1.0, reference_stress.at(position));
      for (std::size_t i = 0; i < n; ++i) {
        objective_gradient[i] += objective_sensitivity[i] * w / compliance_scale;
        stress_gradient[i] += stress_sensitivity[i] * w / stress_scale;
      }
      max_stress = std::max(max_stress, stress);
      ++position;
    }
    m_stress_sensitivity = stress_gradient;
    if (m_has_frequency_constraint) m_modal_sensitivity = frequency_gradient;

    Optimizer opt(static_cast<std::int32_t>(n), static_cast<std::int32_t>(constraints.size()));
    levelopt::boundVelocities(opt, *m_design, *domain_set, fixed_set, m_h, run.move_limit);
    if (std::all_of(objective_gradient.begin(), objective_gradient.end(),
                    [](double g) { return g == 0.0; }))
      throw std::runtime_error(at + ": the objective gradient is zero at every boundary point");
    opt.m_objective_gradient = objective_gradient;

    const double volume = m_design->calculateVolume();
    for (std::size_t k = 0; k < constraints.size(); ++k) {
      opt.m_constraint_gradients[k] = getConstraintFunctionGradient(constraints[k], modal.get());
      const double t = constraints[k].target;
      switch (constraints[k].constraint_type) {
      case OptimizationConstraintType::MaximumVolumeFraction:
        opt.m_constraint_values[k] = (t * reference_volume - volume) / (m_h * m_h * m_h);
        break;
      case OptimizationConstraintType::MaximumStress:
        opt.m_constraint_values[k] =
            (t - max_stress) / std::max(1.0, reference_stress.empty() ? 0.0 : reference_stress[0]);
        break;
      case OptimizationConstraintType::MinimumFrequency:
        opt.m_constraint_values[k] = (max_frequency - t) / reference_frequency.at(0);
        break;
      }
    }
    m_constraint_values.push_back(opt.m_constraint_values);
    const double volume_fraction = volume / reference_volume;
    outputs.addVolumeFraction(volume_fraction);

    levelopt::solveSubproblem(
        opt, run.optimizer,
        [this](int verbosity, const std::string& message) { levelOptLog(verbosity, message); });
    outputs.endIteration(iteration, volume_fraction);

    levelopt::advanceDesign(*m_design, opt.m_x, m_h, iteration, run.smooth_iter, fixed_grid,
                            domain_grid, at);

    if (with_callback) {
      m_design->extractBoundary(0.0);
      if (*iteration_cb) (*iteration_cb)(outputs.records(), m_design->toMeshModel());
    }
  }
  m_grids.push_back(outputs.resultGrid());
  return last_stats;
}

} // namespace Zantic
