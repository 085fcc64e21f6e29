// Construction of the level-set optimisation scenario: grouping of the
// conditions by load case, detection of frequency constraints, validation of
// the problem and of the per-load-case analysis descriptors, and the
// scenario's own logging.
#include "solvers/zantic/LevelOptScenario.h"

#include <algorithm>
#include <stdexcept>

#include <openvdb/openvdb.h>
#include <vtkUnstructuredGrid.h>

#include "generative/FunctionalRepresentation.h"
#include "interface/BoundaryConditionDescriptors.h"
#include "interface/InternalConditionDescriptors.h"
#include "interface/Logging.h"
#include "interface/Models.h"
#include "interface/Query.h"
#include "interface/ScenarioDescriptors.h"
#include "interface/StringConversion.h"
#include "interface/ValidateZantic.h"
#include "interface/VisitorContext.h"
#include "interface/VisitorTrace.h"
#include "queries/QueryInterface.h"

namespace Zantic {

namespace {

bool bcHasLoadCaseIds(const std::shared_ptr<AbstractBoundaryConditionDescriptor>& condition) {
  return condition->load_case_ids.has_value();
}

bool icHasLoadCaseIds(const std::shared_ptr<AbstractInternalConditionDescriptor>& condition) {
  return condition->load_case_ids.has_value();
}

bool isFrequencyConstraint(const OptimizationConstraint& constraint) {
  return constraint.constraint_type == OptimizationConstraintType::MinimumFrequency;
}

} // namespace

LevelOptScenario::LevelOptScenario(std::shared_ptr<QueryInterface> qi,
                                   const MaterialDomain& design_domain,
                                   const std::shared_ptr<Model>& initial_design)
    : Scenario(std::move(qi)), m_design_domain(design_domain),
      m_logging_verbosity(logging::stderrVerbosity()), m_initial_domain(design_domain),
      m_initial_design_owner(initial_design) {
  m_h = m_query_interface->cellSize();
  m_initial_h = m_h;
  m_half_width = 6.0f;
  openvdb::initialize();
  // Never the domain that a run replaces: the untouched copy.
  m_initial_design = initial_design ? initial_design.get() : &m_initial_domain.model();
  groupLoadCases();
  const auto constraints = m_query_interface->constraints();
  m_has_frequency_constraint =
      std::any_of(constraints.begin(), constraints.end(), isFrequencyConstraint);
  validateScenario();
}

LevelOptScenario::~LevelOptScenario() = default;

void LevelOptScenario::groupLoadCases() {
  const auto& boundary = m_query_interface->boundaryConditions();
  const auto& internal = m_query_interface->internalConditions();
  const bool all_ids = std::all_of(boundary.begin(), boundary.end(), bcHasLoadCaseIds) &&
                       std::all_of(internal.begin(), internal.end(), icHasLoadCaseIds);
  const bool no_ids = std::none_of(boundary.begin(), boundary.end(), bcHasLoadCaseIds) &&
                      std::none_of(internal.begin(), internal.end(), icHasLoadCaseIds);
  if (all_ids) {
    for (const auto& condition : boundary)
      for (const int id : *condition->load_case_ids) m_load_cases[id].first.push_back(condition);
    for (const auto& condition : internal)
      for (const int id : *condition->load_case_ids) m_load_cases[id].second.push_back(condition);
  } else if (no_ids) {
    for (const auto& condition : boundary)
      m_load_cases[condition->load_case_id.value_or(0)].first.push_back(condition);
    for (const auto& condition : internal)
      m_load_cases[condition->load_case_id.value_or(0)].second.push_back(condition);
  } else {
    levelOptLog(logging::Error, "Error in boundary conditions or internal conditions: cannot "
                                "specify both load_case_ids and load_case_id.");
  }
}

void LevelOptScenario::validateScenario() const {
  for (const auto& domain : m_query_interface->assembly()) {
    if (domain.model().instance_id.empty()) {
      levelOptLog(logging::Error,
                  "All models used to define material domains must have an instance_id defined");
      throw std::invalid_argument("Model instance_id not defined");
    }
  }
  const auto& metadata = m_query_interface->optimizationMetadata();
  if (static_cast<long>(m_load_cases.size()) != metadata.num_load_cases.value_or(1)) {
    levelOptLog(logging::Error, "Number of load cases defined in metadata is not equal to the "
                                "number of load cases from the groups of boundary conditions");
    throw std::invalid_argument("Number of load cases does not match boundary conditions");
  }
  visitor::Trace<visitor::ZanticValidator> trace("Root");
  visitor::ValidateZantic<visitor::ZanticValidator>::visit(trace, metadata);
  if (!trace.warnings.empty()) {
    levelOptLog(logging::Warning, "Warnings found in LevelOpt metadata");
    for (const auto& note : trace.warnings)
      levelOptLog(logging::Warning, note.message + " at " + note.path);
  }
  if (!trace.errors.empty()) {
    levelOptLog(logging::Error, "Errors found in LevelOpt metadata");
    for (const auto& note : trace.errors)
      levelOptLog(logging::Error, note.message + " at " + note.path);
    throw std::invalid_argument("Errors found in LevelOpt metadata");
  }
}

void LevelOptScenario::validateScenarioDescriptor(
    const std::unique_ptr<AbstractScenarioDescriptor>& descriptor) const {
  if (!descriptor) throw std::invalid_argument("No scenario descriptor to validate");
  visitor::Trace<visitor::ZanticValidator> trace("Root");
  visitor::Context<visitor::ZanticContext> context;
  trace.attach(context);
  context.visitRoot(descriptor);
  trace.visitRoot(descriptor);
  if (!trace.warnings.empty()) {
    levelOptLog(logging::Warning, "Warnings found in linear elastic scenario");
    for (const auto& note : trace.warnings)
      levelOptLog(logging::Warning, note.message + " at " + note.path);
  }
  if (!trace.errors.empty()) {
    levelOptLog(logging::Error, "Errors found in linear elastic scenario");
    for (const auto& note : trace.errors)
      levelOptLog(logging::Error, note.message + " at " + note.path);
    throw std::invalid_argument("Errors found in linear elastic scenario");
  }
}

void LevelOptScenario::levelOptLog(int verbosity, const std::string& message) const {
  const int before = logging::stderrVerbosity();
  logging::setStderrVerbosity(m_logging_verbosity);
  if (logging::verbosityCutoff() >= verbosity) logging::log(verbosity, message);
  logging::setStderrVerbosity(before);
}

VectorArray LevelOptScenario::sample(const Query& query, QueryResult& result) const {
  const std::string message =
      "This query is not supported for this scenario: " + Zantic::toString(query.type());
  levelOptLog(logging::Error, message);
  throw std::invalid_argument(message);
}

std::vector<FieldType> LevelOptScenario::queryableFields() const { return {}; }

vtkSmartPointer<vtkUnstructuredGrid> LevelOptScenario::cellsToVTK() const {
  return vtkSmartPointer<vtkUnstructuredGrid>::New();
}

} // namespace Zantic
