// Run-configuration answers of a solve: metadata overrides, else defaults.
#include "queries/ScenarioQuery.h"

#include <utility>

#include "interface/Logging.h"
#include "interface/MaterialDescriptors.h"
#include "solvers/Scenario.h"

// Takes over the descriptor, finalises it once, and then works out the run settings on request
// instead of storing them, so edits made through the mutable accessors show up in later answers.
// Most getters go through metadata() to descriptor(), where the null check sits; omegaCutoff()
// tests the pointer itself. Some answers build on others: quadratureOrder() asks integratorType()
// and basisOrder(), and useCaching() asks usingMPI(). The finalising step must use m_descriptor,
// because the parameter is null once it has been moved from.
ScenarioQuery::ScenarioQuery(std::unique_ptr<Zantic::AbstractScenarioDescriptor> descriptor,
                             const std::vector<Zantic::MaterialDomain>& assembly,
                             const ScenarioQueryConfig& config)
    : m_descriptor(std::move(descriptor)), m_assembly(assembly), m_config(config) {
  // The caller may have finalised already; a second run changes nothing.
  if (m_descriptor) m_descriptor->finalize();
}

ScenarioQuery::~ScenarioQuery() = default;

// The shared gate for reads: a placeholder stops here with a message, before the null pointer is
// dereferenced.
const Zantic::AbstractScenarioDescriptor& ScenarioQuery::descriptor() const {
  ZCHECK_S(m_descriptor, "ScenarioQuery holds no scenario descriptor");
  return *m_descriptor;
}

// An empty result has two possible causes: no descriptor at all, or metadata without a cutoff.
std::optional<double> ScenarioQuery::omegaCutoff() const {
  if (!m_descriptor) return std::nullopt;
  return m_descriptor->metadata.omega_cutoff;
}

int ScenarioQuery::targetResolution() const { return metadata().resolution.value(); }

bool ScenarioQuery::nonlinear() const {
  // One matching material is enough. Entries with a null material are skipped, and an empty
  // material list gives false.
  for (const auto& [name, material] : descriptor().materials)
    if (material && material->type() == Zantic::AbstractMaterialType::NonlinearThermal) return true;
  return false;
}

int ScenarioQuery::basisOrder() const {
  return metadata().basis_order.value_or(m_config.default_basis_order);
}

Zantic::PhysicsType ScenarioQuery::physicsType() const { return descriptor().type(); }

Zantic::IntegratorType ScenarioQuery::integratorType() const {
  // The leading :: selects the free function; without it the name would find this member, which
  // takes no argument.
  return ::integratorType(descriptor());
}

int ScenarioQuery::quadratureOrder() const {
  // An explicit moment order wins for every integrator. With the config's initial values and no
  // override, MPCLinearElasticity gives 2 for basis order 1 and 4 for any other basis order, while
  // the other integrators give 3.
  if (metadata().moment_order) return *metadata().moment_order;
  // Only here is the integrator asked, so a misfit override stops nothing
  // else.
  if (integratorType() == Zantic::IntegratorType::MPCLinearElasticity)
    return basisOrder() == 1 ? m_config.mpc_linear_quadrature_order
                             : m_config.mpc_quadratic_quadrature_order;
  return m_config.default_quadrature_order;
}

Zantic::SolverType ScenarioQuery::solverType() const {
  // The override is returned before the physics is looked at, so it also replaces the thermal and
  // buckling choices.
  if (metadata().solver_override) return *metadata().solver_override;
  switch (physicsType()) {
  case Zantic::PhysicsType::StaticThermal: return m_config.static_thermal_solver;
  case Zantic::PhysicsType::LinearBuckling: return m_config.linear_buckling_solver;
  default: return m_config.default_solver;
  }
}

double ScenarioQuery::solverTolerance() const {
  if (metadata().tolerance) return *metadata().tolerance;
  // With the config's initial values, a modal solve stops at 1e-5 and the others at 1e-8.
  return physicsType() == Zantic::PhysicsType::Modal ? m_config.modal_tolerance
                                                     : m_config.default_tolerance;
}

double ScenarioQuery::solverIterationsMultiplier() const {
  return metadata().max_iterations_multiplier.value_or(m_config.default_iterations_multiplier);
}

const Zantic::BoundaryConditionList& ScenarioQuery::boundaryConditions() const {
  return descriptor().boundary_conditions;
}

// Hands out the live list. Changes come after the constructor's finalize(), which is not run again
// here.
Zantic::BoundaryConditionList& ScenarioQuery::boundaryConditions() {
  return mutScenarioDescriptor().boundary_conditions;
}

const Zantic::AbstractScenarioDescriptor& ScenarioQuery::abstractScenarioDescriptor() const {
  return descriptor();
}

Zantic::AbstractScenarioDescriptor& ScenarioQuery::mutScenarioDescriptor() {
  // Called only for its null check; the const reference it returns is dropped, and the mutable
  // object comes from the owning pointer.
  descriptor();
  return *m_descriptor;
}

bool ScenarioQuery::usingMPI() const { return metadata().using_mpi.value_or(false); }

bool ScenarioQuery::useCaching() const {
  // Each MPI rank would otherwise hold its own copy of the cache.
  return metadata().use_caching.value_or(!usingMPI());
}

bool ScenarioQuery::dumpSolutionPieces() const {
  return metadata().dump_solution_pieces.value_or(false);
}

bool ScenarioQuery::allProcessSample() const {
  return metadata().all_process_sample.value_or(false);
}

bool ScenarioQuery::verboseSolver() const {
  return metadata().verbose_solver.value_or(m_config.default_verbose_solver);
}

std::optional<Zantic::StepOutputMetadata> ScenarioQuery::stepOutputMetadata() const {
  return metadata().step_output;
}

std::filesystem::path ScenarioQuery::thermalScenarioFile() const {
  // Other physics leave before the cast and the name check, so callers can ask for any scenario
  // and read an empty path as no partner.
  if (physicsType() != Zantic::PhysicsType::ThermoLinearElasticity) return {};
  const auto* thermo =
      dynamic_cast<const Zantic::ThermoLinearElasticScenarioDescriptor*>(&descriptor());
  // The pointer form of dynamic_cast yields null on a mismatch, so a descriptor whose type()
  // disagrees with its class is reported here.
  ZCHECK_S(thermo,
           "a ThermoLinearElasticity scenario must be a ThermoLinearElasticScenarioDescriptor");
  if (!thermo->thermal_scenario)
    Zantic::abort("ScenarioQuery::thermalScenarioFile(): no value for optional thermal scenario");
  return std::filesystem::path(*thermo->thermal_scenario);
}

std::filesystem::path ScenarioQuery::flowScenarioFile() const {
  if (physicsType() != Zantic::PhysicsType::ConjugateHeatTransfer) return {};
  const auto* cht =
      dynamic_cast<const Zantic::ConjugateHeatTransferScenarioDescriptor*>(&descriptor());
  ZCHECK_S(cht,
           "a ConjugateHeatTransfer scenario must be a ConjugateHeatTransferScenarioDescriptor");
  if (!cht->flow_scenario)
    ZABORT("flowScenarioFile"
           << ": no value for optional flow scenario");
  // The name is returned as the descriptor holds it; no folder is applied and the file's existence
  // is not tested.
  return std::filesystem::path(*cht->flow_scenario);
}
