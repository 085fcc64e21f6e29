// Construction of the frequency-driven level-set optimisation scenario:
// grouping of the boundary conditions by load case, validation of the problem
// and of the per-load-case modal descriptors, the modal sensitivities and
// constraint gradients the loop uses, the result queries and the scenario's
// own logging.
#include "solvers/zantic/ModalLevelOptScenario.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

#include <openvdb/openvdb.h>
#include <vtkUnstructuredGrid.h>

#include "ModalSimulator.h"
#include "generative/FunctionalRepresentation.h"
#include "generative/OptimizationConstraintType.h"
#include "interface/BoundaryConditionDescriptors.h"
#include "interface/IndexScheme.h"
#include "interface/Logging.h"
#include "interface/Query.h"
#include "interface/QueryResult.h"
#include "interface/ScenarioDescriptors.h"
#include "interface/StringConversion.h"
#include "queries/QueryInterface.h"

namespace Zantic {

namespace {

// Tests only that the list is present. A list that is present but empty still counts, and such a
// condition then joins no load case.
bool bcHasLoadCaseIds(const std::shared_ptr<AbstractBoundaryConditionDescriptor>& condition) {
  return condition->load_case_ids.has_value();
}

} // namespace

// The domain is kept twice: m_design_domain follows the current design during a run, while
// m_initial_domain stays as given for the next run. Grouping has to precede validation, which is
// passed the number of load cases. m_design stays null until optimize() builds it.
ModalLevelOptScenario::ModalLevelOptScenario(std::shared_ptr<QueryInterface> qi,
                                             const MaterialDomain& design_domain,
                                             std::shared_ptr<MeshModel> initial_design)
    : Scenario(std::move(qi)), m_design_domain(design_domain),
      m_initial_design(std::move(initial_design)), m_logging_verbosity(logging::stderrVerbosity()),
      m_initial_domain(design_domain) {
  if (!m_initial_design)
    throw std::invalid_argument("A frequency-driven optimisation needs an initial design mesh");
  m_h = m_query_interface->cellSize();
  m_initial_h = m_h;
  m_half_width = 6.0f;
  // OpenVDB has to be initialised before grids are used; doing it here covers every level set that
  // optimize() builds.
  openvdb::initialize();
  groupLoadCases();
  validateScenario();
}

// Defined here because the header only forward-declares FRep, and destroying the unique_ptr to it
// needs the complete type.
ModalLevelOptScenario::~ModalLevelOptScenario() = default;

void ModalLevelOptScenario::groupLoadCases() {
  const auto& boundary = m_query_interface->boundaryConditions();
  // all_of is true for an empty list, so without boundary conditions no load case is created. A
  // condition listing ids 1 and 2 is shared by both load cases, not duplicated.
  if (std::all_of(boundary.begin(), boundary.end(), bcHasLoadCaseIds)) {
    for (const auto& condition : boundary)
      for (const int id : *condition->load_case_ids) m_load_cases[id].push_back(condition);
  } else if (std::none_of(boundary.begin(), boundary.end(), bcHasLoadCaseIds)) {
    // A condition with neither kind of id falls into load case 0.
    for (const auto& condition : boundary)
      m_load_cases[condition->load_case_id.value_or(0)].push_back(condition);
  } else {
    // A mixture is logged and leaves m_load_cases empty, so the validation that follows is given a
    // count of zero.
    levelOptLog(
        logging::Error,
        "Error in boundary conditions: cannot specify both load_case_ids and load_case_id.");
  }
}

void ModalLevelOptScenario::validateScenario() const {
  levelopt::validateProblem(*m_query_interface, m_load_cases.size(), logger());
}

void ModalLevelOptScenario::validateScenarioDescriptor(
    const std::unique_ptr<AbstractScenarioDescriptor>& descriptor) const {
  levelopt::validateAnalysisDescriptor(descriptor, "modal scenario", logger());
}

void ModalLevelOptScenario::levelOptLog(int verbosity, const std::string& message) const {
  levelopt::logUnder(m_logging_verbosity, verbosity, message);
}

levelopt::Logger ModalLevelOptScenario::logger() const {
  // The logger captures this, so it must not outlive the scenario. It reads m_logging_verbosity at
  // each call, so a later setLoggingVerbosity also affects loggers already handed out.
  return [this](int verbosity, const std::string& message) { levelOptLog(verbosity, message); };
}

// The simulator must have been solved on the design currently held in m_design_domain, since the
// result points are built from that domain. The reference form of the cast throws std::bad_cast if
// the model is not a mesh.
std::vector<double>
ModalLevelOptScenario::getSensitivities(const std::unique_ptr<ModalSimulator>& simulator) {
  ZCHECK_S(simulator != nullptr, "Modal sensitivities need a solved modal analysis");
  const auto& mesh = dynamic_cast<const MeshModel&>(m_design_domain.model());
  const std::size_t n = mesh.vertexCount();
  std::vector<double> s(n, 0.0);
  QueryResult result(m_design_domain);
  const VectorArray answer =
      simulator->sample(Sensitivity(SensitivityType::ModalSensitivity, DiscreteIndex(0)), result);
  // Guards the copy below, which reads one answer tuple per vertex.
  ZCHECK_S(answer.n_tuples() == n, "Modal sensitivities sampled at " << answer.n_tuples()
                                                                     << " points for " << n
                                                                     << " design vertices");
  // The sign is turned because the objective falls as the frequency rises: a modal sensitivity of
  // 3.5 becomes -3.5.
  for (std::size_t k = 0; k < n; ++k) s[k] = -answer.get(k, 0);
  return s;
}

std::vector<double>
ModalLevelOptScenario::getConstraintFunctionGradient(OptimizationConstraint constraint) const {
  switch (constraint.constraint_type) {
  case OptimizationConstraintType::MaximumVolumeFraction:
    ZCHECK_S(m_design != nullptr, "Constraint gradients need a design: run optimize() first");
    // Moving a point by v cells changes the volume by area * v * m_h. Over m_h^3, the unit of the
    // constraint value, that is v * area / m_h^2, so value and gradient match.
    return levelopt::volumeGradient(*m_design, m_h);
  case OptimizationConstraintType::MaximumStress:
  case OptimizationConstraintType::MinimumFrequency:
    throw std::invalid_argument("OptimizationConstraintType: '" +
                                toString(constraint.constraint_type) + "' not supported.");
  }
  // Reached only for a value that none of the cases names. It gives one zero per boundary point,
  // or an empty vector before the first run.
  return std::vector<double>(m_design ? m_design->m_points.size() : 0, 0.0);
}

// Before the first run the design pointer is null and m_grids is empty. The load-case count is
// what lets the flat frequency history be divided into one tuple per iteration.
VectorArray ModalLevelOptScenario::sample(const Query& query, QueryResult& result) const {
  return levelopt::sampleRun(
      query, result, m_design.get(), m_grids,
      m_query_interface->optimizationMetadata().opt_max_iter, GlobalQueryType::Frequency,
      m_load_cases.size(),
      [this](int verbosity, const std::string& message) { levelOptLog(verbosity, message); });
}

std::vector<FieldType> ModalLevelOptScenario::queryableFields() const {
  return {FieldType::BoundaryVelocity, FieldType::BoundarySensitivity};
}

// There is no cell grid to show, so callers have to expect null.
vtkSmartPointer<vtkUnstructuredGrid> ModalLevelOptScenario::cellsToVTK() const { return nullptr; }

} // namespace Zantic
