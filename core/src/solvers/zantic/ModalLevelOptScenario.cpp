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
#include <vtkDataArray.h>
#include <vtkDoubleArray.h>
#include <vtkFieldData.h>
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

bool bcHasLoadCaseIds(const std::shared_ptr<AbstractBoundaryConditionDescriptor>& condition) {
  return condition->load_case_ids.has_value();
}

} // namespace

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
  openvdb::initialize();
  groupLoadCases();
  validateScenario();
}

ModalLevelOptScenario::~ModalLevelOptScenario() = default;

void ModalLevelOptScenario::groupLoadCases() {
  const auto& boundary = m_query_interface->boundaryConditions();
  if (std::all_of(boundary.begin(), boundary.end(), bcHasLoadCaseIds)) {
    for (const auto& condition : boundary)
      for (const int id : *condition->load_case_ids) m_load_cases[id].push_back(condition);
  } else if (std::none_of(boundary.begin(), boundary.end(), bcHasLoadCaseIds)) {
    for (const auto& condition : boundary)
      m_load_cases[condition->load_case_id.value_or(0)].push_back(condition);
  } else {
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
  return [this](int verbosity, const std::string& message) { levelOptLog(verbosity, message); };
}

std::vector<double>
ModalLevelOptScenario::getSensitivities(const std::unique_ptr<ModalSimulator>& simulator) {
  ZCHECK_S(simulator != nullptr, "Modal sensitivities need a solved modal analysis");
  const auto& mesh = dynamic_cast<const MeshModel&>(m_design_domain.model());
  const std::size_t n = mesh.vertexCount();
  std::vector<double> s(n, 0.0);
  QueryResult result(m_design_domain);
  const VectorArray answer =
      simulator->sample(Sensitivity(SensitivityType::ModalSensitivity, DiscreteIndex(0)), result);
  ZCHECK_S(answer.n_tuples() == n, "Modal sensitivities sampled at " << answer.n_tuples()
                                                                     << " points for " << n
                                                                     << " design vertices");
  for (std::size_t k = 0; k < n; ++k) s[k] = -answer.get(k, 0);
  return s;
}

std::vector<double>
ModalLevelOptScenario::getConstraintFunctionGradient(OptimizationConstraint constraint) const {
  switch (constraint.constraint_type) {
  case OptimizationConstraintType::MaximumVolumeFraction:
    ZCHECK_S(m_design != nullptr, "Constraint gradients need a design: run optimize() first");
    return levelopt::volumeGradient(*m_design, m_h);
  case OptimizationConstraintType::MaximumStress:
  case OptimizationConstraintType::MinimumFrequency:
    throw std::invalid_argument("OptimizationConstraintType: '" +
                                toString(constraint.constraint_type) + "' not supported.");
  }
  return std::vector<double>(m_design ? m_design->m_points.size() : 0, 0.0);
}

VectorArray ModalLevelOptScenario::sample(const Query& query, QueryResult& result) const {
  const auto refuse = [this](const std::string& message) {
    levelOptLog(logging::Error, message);
    throw std::invalid_argument(message);
  };
  if (query.index->type() != IndexSchemeType::Discrete)
    refuse("Iteration number not specified in query");
  const auto iteration =
      static_cast<std::int32_t>(static_cast<const DiscreteIndex&>(*query.index).i);
  if (iteration < 0 || iteration > m_query_interface->optimizationMetadata().opt_max_iter)
    throw std::invalid_argument("Iteration " + std::to_string(iteration) + " not computed!");
  if (!m_design) throw std::runtime_error("optimize() must be called before sample()");

  const auto unsupported =
      "This query is not supported for this scenario: " + Zantic::toString(query.type());
  switch (query.type()) {
  case QueryType::Field:
  case QueryType::Statistical: {
    const std::size_t num_velocity_points = m_design->m_velocities.size();
    const std::size_t num_sensitivity_points = m_design->m_sensitivities.size();
    ZCHECK_F(num_velocity_points == num_sensitivity_points,
             "Number of boundary points for sampling velocity: %zu not equal to number of "
             "boundary points for sampling sensitivity: %zu",
             num_velocity_points, num_sensitivity_points);
    const auto& field = static_cast<const FieldQuery&>(query);
    const std::vector<double>* values = nullptr;
    if (field.field == FieldType::BoundaryVelocity)
      values = &m_design->m_velocities;
    else if (field.field == FieldType::BoundarySensitivity)
      values = &m_design->m_sensitivities;
    else
      throw std::runtime_error("This field cannot be queried is not supported for this scenario: " +
                               Zantic::toString(field.field));
    if (query.type() == QueryType::Field) return VectorArray(*values, 1);
    // As the compliance-driven optimiser answers: the statistic, not the column.
    return VectorArray(
        std::vector<double>{levelopt::statistic(
            *values, static_cast<const StatisticalQuery&>(query).statistic, iteration)},
        1);
  }
  case QueryType::Global: {
    const auto quantity = static_cast<const GlobalQuery&>(query).quantity;
    if (quantity != GlobalQueryType::Frequency && quantity != GlobalQueryType::VolumeFraction)
      refuse(unsupported);
    if (m_grids.empty()) throw std::out_of_range("No optimisation results recorded");
    // The latest run's values, like the designs and the boundary fields.
    const std::string name = Zantic::toString(quantity);
    auto* values = vtkDoubleArray::SafeDownCast(
        m_grids.back()->GetFieldData()->GetAbstractArray(name.c_str()));
    if (!values)
      throw std::runtime_error("This global property cannot be queried from the solution: " + name);
    // Frequencies are recorded load case after load case in each iteration.
    const std::size_t per_iteration =
        quantity == GlobalQueryType::Frequency ? std::max<std::size_t>(1, m_load_cases.size()) : 1;
    const auto first = static_cast<vtkIdType>(static_cast<std::size_t>(iteration) * per_iteration);
    if (first + static_cast<vtkIdType>(per_iteration) > values->GetNumberOfTuples())
      throw std::out_of_range(name + " of iteration " + std::to_string(iteration) +
                              " not recorded");
    std::vector<double> answer(per_iteration);
    for (std::size_t p = 0; p < per_iteration; ++p)
      answer[p] = values->GetComponent(first + static_cast<vtkIdType>(p), 0);
    VectorArray array(answer, per_iteration);
    result.addData(query, array);
    return array;
  }
  default: refuse(unsupported);
  }
  return {};
}

std::vector<FieldType> ModalLevelOptScenario::queryableFields() const {
  return {FieldType::BoundaryVelocity, FieldType::BoundarySensitivity};
}

vtkSmartPointer<vtkUnstructuredGrid> ModalLevelOptScenario::cellsToVTK() const { return nullptr; }

} // namespace Zantic
