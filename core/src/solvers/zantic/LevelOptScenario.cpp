// Construction of the level-set optimisation scenario: grouping of the
// conditions by load case, detection of frequency constraints, validation of
// the problem and of the per-load-case analysis descriptors, and the
// scenario's own logging.
#include "solvers/zantic/LevelOptScenario.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

#include <Eigen/Core>
#include <Eigen/Geometry>
#include <openvdb/openvdb.h>
#include <vtkUnstructuredGrid.h>

#include "StressSimulator.h"
#include "generative/FunctionalRepresentation.h"
#include "geometry/Representation.h"
#include "interface/BoundaryConditionDescriptors.h"
#include "interface/IndexScheme.h"
#include "interface/InternalConditionDescriptors.h"
#include "interface/Logging.h"
#include "interface/Models.h"
#include "interface/Query.h"
#include "interface/QueryResult.h"
#include "interface/ScenarioDescriptors.h"
#include "interface/StringConversion.h"
#include "interface/ValidateZantic.h"
#include "interface/VisitorContext.h"
#include "interface/VisitorTrace.h"
#include "queries/QueryInterface.h"
#include "solvers/zantic/LevelOptSupport.h"

namespace Zantic {

namespace {

// Tests for presence, not content: an empty list still counts as having ids, and groupLoadCases
// then puts that condition in no load case.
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

// The domain is copied twice: m_design_domain is the working copy, m_initial_domain the one each
// run starts from. The shared pointer to the initial design is stored because m_initial_design is
// only a raw pointer into it.
LevelOptScenario::LevelOptScenario(std::shared_ptr<QueryInterface> qi,
                                   const MaterialDomain& design_domain,
                                   const std::shared_ptr<Model>& initial_design)
    : Scenario(std::move(qi)), m_design_domain(design_domain),
      m_logging_verbosity(logging::stderrVerbosity()), m_initial_domain(design_domain),
      m_initial_design_owner(initial_design) {
  m_h = m_query_interface->cellSize();
  m_initial_h = m_h;
  m_half_width = 6.0f;
  // OpenVDB must be initialised before its grids are used; repeated calls do no harm, so each
  // scenario can make its own.
  openvdb::initialize();
  // Never the domain that a run replaces: the untouched copy.
  m_initial_design = initial_design ? initial_design.get() : &m_initial_domain.model();
  // Must come before validateScenario, which checks the number of load cases found here.
  groupLoadCases();
  // Held in one local so that begin and end below belong to the same container.
  const auto constraints = m_query_interface->constraints();
  m_has_frequency_constraint =
      std::any_of(constraints.begin(), constraints.end(), isFrequencyConstraint);
  validateScenario();
}

// Defined here and not in the header, where FRep and Model are only forward declared: destroying
// the unique_ptr members needs the complete types.
LevelOptScenario::~LevelOptScenario() = default;

// Fills m_load_cases from one of two schemes, a list of ids per condition or a single id. The
// choice is made over boundary and internal conditions together, so one condition that differs
// from the rest rules out both.
void LevelOptScenario::groupLoadCases() {
  const auto& boundary = m_query_interface->boundaryConditions();
  const auto& internal = m_query_interface->internalConditions();
  // all_of and none_of are both true for an empty range, so a problem without internal conditions
  // is judged by its boundary conditions alone. With no conditions at all both flags are true and
  // the map stays empty.
  const bool all_ids = std::all_of(boundary.begin(), boundary.end(), bcHasLoadCaseIds) &&
                       std::all_of(internal.begin(), internal.end(), icHasLoadCaseIds);
  const bool no_ids = std::none_of(boundary.begin(), boundary.end(), bcHasLoadCaseIds) &&
                      std::none_of(internal.begin(), internal.end(), icHasLoadCaseIds);
  if (all_ids) {
    // A condition with ids {1, 3} is shared by load cases 1 and 3, not copied. An id listed twice
    // adds the condition twice to that case.
    for (const auto& condition : boundary)
      for (const int id : *condition->load_case_ids) m_load_cases[id].first.push_back(condition);
    for (const auto& condition : internal)
      for (const int id : *condition->load_case_ids) m_load_cases[id].second.push_back(condition);
  } else if (no_ids) {
    // Conditions without an id gather in load case 0, together with those that name 0.
    for (const auto& condition : boundary)
      m_load_cases[condition->load_case_id.value_or(0)].first.push_back(condition);
    for (const auto& condition : internal)
      m_load_cases[condition->load_case_id.value_or(0)].second.push_back(condition);
  } else {
    // Nothing is grouped in this branch, so validateScenario, called next by the constructor,
    // receives a load-case count of zero.
    levelOptLog(logging::Error, "Error in boundary conditions or internal conditions: cannot "
                                "specify both load_case_ids and load_case_id.");
  }
}

void LevelOptScenario::validateScenario() const {
  levelopt::validateProblem(*m_query_interface, m_load_cases.size(), logger());
}

void LevelOptScenario::validateScenarioDescriptor(
    const std::unique_ptr<AbstractScenarioDescriptor>& descriptor) const {
  levelopt::validateAnalysisDescriptor(descriptor, "linear elastic scenario", logger());
}

void LevelOptScenario::levelOptLog(int verbosity, const std::string& message) const {
  levelopt::logUnder(m_logging_verbosity, verbosity, message);
}

levelopt::Logger LevelOptScenario::logger() const {
  // The returned function captures this, so it must not be kept longer than the scenario.
  return [this](int verbosity, const std::string& message) { levelOptLog(verbosity, message); };
}

std::vector<double>
LevelOptScenario::getSensitivities(const std::unique_ptr<StressSimulator>& simulator,
                                   const InternalConditions& internal_conditions,
                                   ObjectiveFunctionType objective) {
  // Refuses other objectives before any sampling is done.
  if (objective != ObjectiveFunctionType::Compliance &&
      objective != ObjectiveFunctionType::MaximumStress)
    throw std::invalid_argument("ObjectiveFunctionType not supported.");
  QueryResult result(m_design_domain);
  if (objective == ObjectiveFunctionType::MaximumStress) {
    const VectorArray v =
        simulator->sample(Sensitivity(SensitivityType::MaxStressSensitivity, NullIndex()), result);
    std::vector<double> s(v.n_tuples());
    // Takes the first component of each tuple: with dimension 3, point 2 reads raw value 6. The
    // internal conditions play no part for this objective.
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = v.raw_data()[i * v.dimension()];
    return s;
  }
  const VectorArray w =
      simulator->sample(FieldQuery(FieldType::StrainEnergyDensity, false), result);
  const std::size_t n = w.n_tuples();
  std::vector<double> s(n);
  // Negative because added material lowers compliance, and most where the energy density is high:
  // a density of 5 gives -5.
  for (std::size_t i = 0; i < n; ++i) s[i] = -w.raw_data()[i * w.dimension()];
  // Without internal conditions no load depends on the material's mass, so the displacements need
  // not be sampled.
  if (internal_conditions.empty()) return s;

  const double rho = m_design_domain.materialDescriptor()->density;
  const VectorArray u = simulator->sample(FieldQuery(FieldType::Displacement, false), result);
  // The lambda below reads three raw values per point without a range check, so count and
  // dimension are tested first.
  ZCHECK_S(u.n_tuples() >= n && u.dimension() == 3, "Displacements sampled at "
                                                        << u.n_tuples() << " points for " << n
                                                        << " strain energy densities");
  const auto displacement = [&](std::size_t i) {
    return Eigen::Vector3d(u.raw_data()[3 * i], u.raw_data()[3 * i + 1], u.raw_data()[3 * i + 2]);
  };
  // Contributions add up over the conditions. A kind that is neither a body nor a rotational load
  // leaves the sensitivities unchanged.
  for (const auto& condition : internal_conditions) {
    if (const auto* body = dynamic_cast<const BodyLoadDescriptor*>(condition.get())) {
      // The analysis loads with the unit direction; so must its gradient.
      const Eigen::Vector3d g =
          body->magnitude *
          Eigen::Vector3d(body->direction[0], body->direction[1], body->direction[2]).normalized();
      // With density 2, g = (0, 0, -10) and displacement (0, 0, -0.1) the term is 2 * 1 = 2, which
      // turns -5 into -3: new material also brings load, so it gains less.
      for (std::size_t i = 0; i < n; ++i) s[i] += rho * g.dot(displacement(i));
    } else if (const auto* spin = dynamic_cast<const RotationalLoadDescriptor*>(condition.get())) {
      const Eigen::Vector3d o(spin->origin[0], spin->origin[1], spin->origin[2]);
      Eigen::Vector3d a(spin->axis[0], spin->axis[1], spin->axis[2]);
      // A zero axis stays zero. The projection below then removes nothing and the tangential
      // direction becomes zero.
      if (a.squaredNorm() > 0.0) a.normalize();
      const double omega = spin->angular_velocity;
      const double alpha = spin->angular_acceleration;
      // Converted once, outside the point loop. Point i of this grid is paired with sampled value
      // i, so both must keep the same order.
      const auto points = m_design_domain.model().model().toVTK();
      ZCHECK_S(points->GetNumberOfPoints() >= static_cast<vtkIdType>(n),
               "The design holds " << points->GetNumberOfPoints() << " points for " << n
                                   << " sampled values");
      for (std::size_t i = 0; i < n; ++i) {
        double x[3];
        points->GetPoint(static_cast<vtkIdType>(i), x);
        const Eigen::Vector3d r = Eigen::Vector3d(x[0], x[1], x[2]) - o;
        // Removes the part along the axis. For a z axis and r = (3, 4, 7) this leaves (3, 4, 0),
        // so the radius is 5.
        const Eigen::Vector3d r_perp = r - r.dot(a) * a;
        const double radius = r_perp.norm();
        // A point on the axis has radius 0; its direction is set to zero to avoid a division that
        // would give NaN.
        const Eigen::Vector3d e =
            r_perp.squaredNorm() > 0.0 ? Eigen::Vector3d(r_perp / radius) : Eigen::Vector3d::Zero();
        // The tangential direction follows the right-hand rule about the axis: for r_perp = (3, 4,
        // 0) and a z axis it is (-0.8, 0.6, 0).
        Eigen::Vector3d t = a.cross(r_perp);
        if (t.squaredNorm() > 0.0) t.normalize();
        // An outward part plus a tangential part. With the numbers above, omega 2 and alpha 1,
        // this is 20 * (0.6, 0.8, 0) + 5 * (-0.8, 0.6, 0) = (8, 19, 0).
        const Eigen::Vector3d acceleration = omega * omega * radius * e + alpha * radius * t;
        s[i] += rho * acceleration.dot(displacement(i));
      }
    }
  }
  return s;
}

std::vector<double>
LevelOptScenario::getConstraintFunctionGradient(OptimizationConstraint constraint,
                                                const ModalSimulator* modal) const {
  // m_design is null until a run has started, and its boundary points set the length of the
  // result.
  ZCHECK_S(m_design != nullptr, "Constraint gradients need a design: run optimize() first");
  const std::size_t n = m_design->m_points.size();
  std::vector<double> constraint_function_gradient(n, 0.0);
  switch (constraint.constraint_type) {
  case OptimizationConstraintType::MaximumVolumeFraction:
    // The areas are indexed by boundary point, so there must be exactly one for each. With m_h =
    // 0.5, an area of 0.125 gives 0.125 / 0.25 = 0.5.
    ZCHECK(m_design->m_point_areas.size() == n);
    for (std::size_t i = 0; i < n; ++i)
      constraint_function_gradient[i] = m_design->m_point_areas[i] / (m_h * m_h);
    break;
  case OptimizationConstraintType::MaximumStress:
    // The stored gradient must belong to the current boundary points. The size test catches one
    // left from a boundary with another point count, but not one of equal length.
    ZCHECK(constraint_function_gradient.size() == m_stress_sensitivity.size());
    constraint_function_gradient = m_stress_sensitivity;
    break;
  case OptimizationConstraintType::MinimumFrequency:
    // The pointer only shows that a modal analysis took place; the values come from
    // m_modal_sensitivity, which must have been filled before this call.
    if (!modal)
      throw std::invalid_argument(
          "Modal simulation not performed, so modal sensitivities cannot be calculated.");
    ZCHECK(constraint_function_gradient.size() == m_modal_sensitivity.size());
    constraint_function_gradient = m_modal_sensitivity;
    break;
  }
  return constraint_function_gradient;
}

std::vector<std::shared_ptr<Model>> LevelOptScenario::getDesigns() const {
  std::vector<std::shared_ptr<Model>> designs;
  designs.reserve(m_designs.size());
  // The scenario keeps its own designs, so a caller may change or keep the copies while a new run
  // replaces m_designs.
  for (const auto& design : m_designs) designs.push_back(design->copy_unique());
  return designs;
}

VectorArray LevelOptScenario::sample(const Query& query, QueryResult& result) const {
  // Before the first run m_design.get() passes null. The iteration limit and load-case count go
  // along with the stored grids, since the sampling itself is done outside this class.
  return levelopt::sampleRun(
      query, result, m_design.get(), m_grids,
      m_query_interface->optimizationMetadata().opt_max_iter, GlobalQueryType::Compliance,
      m_load_cases.size(),
      [this](int verbosity, const std::string& message) { levelOptLog(verbosity, message); });
}

std::vector<FieldType> LevelOptScenario::queryableFields() const {
  return {FieldType::BoundaryVelocity, FieldType::BoundarySensitivity};
}

// Returns a null pointer, not an empty grid, so a caller must test it before use.
vtkSmartPointer<vtkUnstructuredGrid> LevelOptScenario::cellsToVTK() const { return nullptr; }

} // namespace Zantic
