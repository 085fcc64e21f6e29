// Construction of the per-solve state and the answers read from it.
#include "queries/QueryInterface.h"

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>
#include <typeinfo>

#include "generative/OptimizationConstraint.h"
#include "interface/BoundaryConditionDescriptors.h"
#include "interface/InternalConditionDescriptors.h"
#include "interface/Logging.h"
#include "interface/MaterialDescriptors.h"
#include "interface/Models.h"
#include "interface/StringConversion.h"
#include "materials/Material.h"
#include "queries/BoundaryContact.h"
#include "queries/InstanceId.h"
#include "queries/RestraintConflicts.h"
#include "queries/material_domain/Query.h"
#include "solvers/Scenario.h"
#include "utils/OmpExceptionCatcher.h"
#include "utils/ProgressBar.h"

namespace {

using Zantic::BoundaryConditionType;
using Zantic::IntegratorType;
using Zantic::PhysicsType;

// Integrators whose scenarios never read the volume-rule cache; every other
// one fills it when allowed.
bool skipsVolumeCache(IntegratorType type) {
  // An integrator left out of this list gets the cache filled, so a newly added one pays for the
  // fill by default. Listing an integrator that does read rules costs only time: volumeRule()
  // generates a rule on demand when the cache was not filled.
  constexpr IntegratorType kWithoutVolumeCache[] = {IntegratorType::ZanticModal,
                                                    IntegratorType::ZanticLinearElasticity,
                                                    IntegratorType::SS_StaticThermal,
                                                    IntegratorType::MPCStaticThermal,
                                                    IntegratorType::ZanticThermoLinearElasticity,
                                                    IntegratorType::MPCLinearElasticity,
                                                    IntegratorType::MFEMMPCLinearElasticity,
                                                    IntegratorType::MFEMMPCStaticThermal,
                                                    IntegratorType::LinearBuckling,
                                                    IntegratorType::MPCThermoLinearElasticity,
                                                    IntegratorType::MFEMMPCThermoLinearElasticity,
                                                    IntegratorType::MPCConjugateHeatTransfer};
  return Zantic::isOneOf(type, kWithoutVolumeCache);
}

// Physics whose fields are displacements: a restraint there holds three
// components.
bool isElastic(PhysicsType physics) {
  // Only these three count. setupSolutionStructure() uses the answer to decide whether a Sliding
  // condition alone calls for three components; under any other physics it takes a FixedVector
  // condition to get them.
  return physics == PhysicsType::LinearElasticity ||
         physics == PhysicsType::ThermoLinearElasticity || physics == PhysicsType::LinearBuckling;
}

interval::Interval<3> grownBox(const interval::Interval<3>& box, double margin) {
  // The margin is an absolute length added on both sides of each axis, so every edge grows by
  // twice the margin: [0, 1] with margin 0.1 becomes [-0.1, 1.1]. A flat box gains a thickness
  // this way.
  const Eigen::Vector3d lo = box.min().array() - margin;
  const Eigen::Vector3d hi = box.max().array() + margin;
  return interval::Interval<3>(lo, hi);
}

// Casts a descriptor to the class that holds the wanted metadata. The reference form of
// dynamic_cast throws on a mismatch instead of giving null, and that becomes the library's own
// abort. Nothing is returned after the abort, so the function relies on it not coming back.
template <typename T, typename From>
T const& viewAs(const From& from) {
  try {
    return dynamic_cast<const T&>(from);
  } catch (const std::bad_cast& e) {
    Zantic::abort(e.what());
  }
}

} // namespace

QueryInterface::QueryInterface() = default;

// The order of the steps matters. The scenario query comes first because laying the grid reads the
// basis order, solver and physics through *this. The grid gives the active cells and domain
// queries that the boundary checks need, and the rule cache comes last because it needs the cells,
// the queries and the prepared quadratures.
QueryInterface::QueryInterface(std::unique_ptr<Zantic::AbstractScenarioDescriptor> descriptor,
                               const std::vector<Zantic::MaterialDomain>& assembly,
                               bool use_compact_bounds, bool allow_volume_rule_cache)
    : m_scenario_query(std::move(descriptor), assembly, ScenarioQueryConfig()),
      m_use_compact_bounds(use_compact_bounds) {
  // Full cells take the Gauss rule of the basis order: prepare it too when
  // it exceeds the quadrature order.
  const int order = std::max({quadratureOrder(), basisOrder(), 0});
  // Every order from a cell rule must be below the fitter's order count, or volumeRule() throws
  // std::out_of_range. With quadrature order 2 and basis order 3 the fitter is asked for 3; the 0
  // keeps a negative setting from wrapping in the unsigned cast.
  m_moment_fitter.generateNormalizedQuadratures(static_cast<unsigned>(order));
  // Set before the checks below, because checkBoundariesTouchPart() returns at once while
  // resampling.
  m_is_resampling = false;

  const IntegratorType integrator_type = integrator();
  logConfiguration();

  const Zantic::Metadata& metadata = m_scenario_query.abstractScenarioDescriptor().metadata;
  // The cell size wins when the metadata sets both. The grid is laid with *this while
  // m_domain_queries is still empty: it is assigned only when the call returns, so code reached
  // from inside the call must not count on finding queries here.
  if (metadata.cell_size) {
    m_domain_queries =
        m_cell_query.setFromCellSize(*metadata.cell_size, *this, m_scenario_query.assembly());
  } else if (metadata.resolution) {
    m_domain_queries =
        m_cell_query.setFromResolution(*metadata.resolution, *this, m_scenario_query.assembly());
  } else {
    throw std::invalid_argument("The scenario metadata sets neither \"cell_size\" nor "
                                "\"resolution\": one of them is needed to lay the "
                                "background grid.");
  }

  warnIfGridCoarse();
  checkBoundariesTouchPart();
  if (!m_is_resampling) checkRestraintConflicts(boundaryConditions(), physics(), cellSize());
  // The structure is set up ahead of the early return below because integrators without a volume
  // cache may still need it. Only the cache fill may follow that return; any other step put after
  // it would be skipped for the listed integrators.
  if (usesSolutionStructure(integrator_type)) setupSolutionStructure();
  if (skipsVolumeCache(integrator_type)) return;
  if (allow_volume_rule_cache && useCaching()) populateVolumeCache();
}

QueryInterface::~QueryInterface() {
  // Releases in the order the queries depend on each other: cache, domain
  // queries, then the members they refer to.
  m_volume_rule_cache.clear();
  // The queries were made with references to this object and to the cell complex inside
  // m_cell_query. Emptying the list in the destructor's body ends them while every member is still
  // alive, whatever order the members are declared in.
  m_domain_queries.clear();
}

void QueryInterface::logConfiguration() const {
  const PhysicsType physics_type = physics();
  const IntegratorType integrator_type = integrator();
  Zantic::SolverType const solver_type = solver();
  // Leaves before any condition is walked when informational messages are filtered out.
  if (Zantic::logging::Info > Zantic::logging::verbosityCutoff()) return;
  ZLOG(0) << "Physics Type: " << Zantic::toString(physics_type);
  ZLOG(0) << "Integrator Type: " << Zantic::toString(integrator_type);
  ZLOG(0) << "Solver Type: " << Zantic::toString(solver_type);
  ZLOG(0) << "Boundary conditions: ";
  if (boundaryConditions().empty()) {
    ZLOG(0) << "  No boundary conditions";
  }
  for (const auto& condition : boundaryConditions())
    if (condition) {
      ZLOG(0) << "  " << Zantic::toString(condition->type());
    }
  // These three have no case in internalConditions(), which aborts for a physics it does not know.
  // Asking for the list here would end the construction over a log line, so a physics without
  // internal conditions has to be excluded here as well.
  if (physics_type != PhysicsType::Modal && physics_type != PhysicsType::Electrostatic &&
      physics_type != PhysicsType::DarcyFlow) {
    ZLOG(0) << "Internal conditions: ";
    const Zantic::InternalConditionList& conditions = internalConditions();
    if (conditions.empty()) {
      ZLOG(0) << "  No internal conditions";
    }
    for (const auto& condition : conditions)
      if (condition) {
        ZLOG(0) << "  " << Zantic::toString(condition->type());
      }
  }
}

namespace {

// Dereferences c.boundary without a test, so callers must first pass over conditions that have no
// boundary. The bracket opened before the type is closed in the return, after the optional
// instance id.
std::string boundaryName(std::size_t index, const Zantic::AbstractBoundaryConditionDescriptor& c) {
  std::string name =
      "boundary condition " + std::to_string(index) + " (" + Zantic::toString(c.type());
  if (!c.boundary->instance_id.empty()) name += ", instance_id \"" + c.boundary->instance_id + "\"";
  return name + ")";
}

std::string pointText(const vec3& p) {
  std::ostringstream os;
  os << "(" << p.x() << ", " << p.y() << ", " << p.z() << ")";
  return os.str();
}

} // namespace

// Gathers one fault per boundary, the first bad vertex, and throws a single message naming all the
// affected boundaries. It runs before the contact tests, so that no box, tree or cell lookup is
// computed from a coordinate that is NaN or infinite.
void QueryInterface::checkBoundaryVertices() const {
  std::vector<std::string> faults;
  const Zantic::BoundaryConditionList& conditions = boundaryConditions();
  for (std::size_t i = 0; i < conditions.size(); ++i) {
    const auto& condition = conditions[i];
    if (!condition || !condition->boundary) continue;
    const std::vector<vec3>& vertices = condition->boundary->model().vertices();
    for (std::size_t v = 0; v < vertices.size(); ++v)
      if (!vertices[v].allFinite()) {
        // The substr(1) drops the opening bracket of pointText(), whose closing one then ends the
        // bracket opened before "vertex". For vertex 5 the text reads "(vertex 5: nan, 0, 1)".
        faults.push_back("The boundary of " + boundaryName(i, *condition) +
                         " has a non-finite vertex coordinate (vertex " + std::to_string(v) + ": " +
                         pointText(vertices[v]).substr(1));
        break;
      }
  }
  if (faults.empty()) return;
  std::string text;
  for (const auto& fault : faults) text += (text.empty() ? "" : "; ") + fault;
  ZLOG(-2) << text;
  throw std::invalid_argument(text);
}

// Tests each boundary in two stages: the active cells around its box are found first, then the
// mesh is clipped to those cells one at a time until a clip leaves a facet. Boundaries that miss
// are collected, so one abort names them all. The finer surface check follows only when none is
// missing.
void QueryInterface::checkBoundariesTouchPart() {
  if (m_is_resampling) return;
  checkBoundaryVertices();
  // For a modal analysis the loop below passes over every type numbered at or above VectorForce,
  // so it depends on the enum listing restraints before loads. checkBoundariesOnSurface() asks
  // isRestraint() instead; the two must agree when a type is added.
  const bool modal = physics() == PhysicsType::Modal;
  // Cells are tested closed and a hair larger, so that a boundary lying on a
  // cell face counts for the cells on both sides.
  const double margin = 1e-6 * cellSize();
  std::vector<std::string> missing;
  const Zantic::BoundaryConditionList& conditions = boundaryConditions();
  for (std::size_t i = 0; i < conditions.size(); ++i) {
    const auto& condition = conditions[i];
    if (!condition || !condition->boundary) continue;
    // The modal scenario ignores loads (the validation warns about them).
    if (modal && static_cast<std::uint32_t>(condition->type()) >=
                     static_cast<std::uint32_t>(BoundaryConditionType::VectorForce))
      continue;
    // Taken as mutable because the search tree is built on demand and kept in the mesh, where
    // later users find it through hasBVH().
    PolyMesh& mesh = condition->boundary->mutModel();
    bool touches = false;
    // A boundary without facets never enters the search, stays at touches == false and is reported
    // as missing.
    if (mesh.facetCount() > 0) {
      if (!mesh.hasBVH()) mesh.generateBVH();
      // Both the mesh's box and each cell's box are grown. For a flat boundary at x = 3 on a face
      // between cells of size 1, the box searched runs from 2.999999 to 3.000001 and so reaches
      // the cells on both sides; ungrown, it would have no width and could pick only one of them.
      for (const std::size_t cell : intersectingCells(grownBox(mesh.bounds(), margin))) {
        if (mesh.trimToBoxBVH(grownBox(cellBounds(cell), margin)).facetCount() > 0) {
          touches = true;
          // One facet in one cell is enough, so a boundary that lies on the part usually ends its
          // search after a few clips.
          break;
        }
      }
    }
    if (touches) continue;
    missing.push_back(boundaryName(i, *condition));
  }
  if (!missing.empty()) {
    std::string text;
    for (const auto& name : missing) text += (text.empty() ? "" : "; ") + name;
    ZABORT("The boundary of " << text << (missing.size() == 1 ? " touches" : " touch")
                              << " no active cell of the part: it would restrain or load nothing. "
                                 "Place the boundary surface on the part.");
  }
  // Runs after the abort above, so the costlier surface sampling sees only boundaries that already
  // reach an active cell, apart from the loads skipped in a modal analysis.
  checkBoundariesOnSurface();
}

void QueryInterface::warnIfGridCoarse() const {
  const interval::Interval<3> box = volumeBounds();
  const vec3 extent = box.diagonal();
  const double largest = extent.maxCoeff();
  // With cell size 1 an extent of 2.5 is warned about and one of exactly 3 is not. Written as a
  // negation so that an extent that is not a number also returns without a warning.
  if (!(largest < 3.0 * cellSize())) return;
  ZLOG(-1) << "The grid gives the part fewer than three cells across its largest extent: cell "
              "size "
           << cellSize() << ", the part's extent " << largest << " (" << extent.x() << " x "
           << extent.y() << " x " << extent.z()
           << "). So coarse a grid cannot resolve the part's deformation or field: the answer "
              "may be far off; choose a cell size of at most a third of the extent.";
}

// Called by both surface checks, whichever comes first; later calls return at once. The flag is
// set only after every query is prepared, so an exception on the way leaves the work to be done
// again at the next call.
void QueryInterface::prepareSurfaceQueries() {
  if (m_surface_queries_ready) return;
  for (auto& query : m_domain_queries)
    if (query) query->prepareSurfaceQueries();
  m_surface_queries_ready = true;
}

// Samples each domain's surface from just inside and asks every other domain of the same family
// whether it holds one of the points. Fewer than two domains cannot overlap. The constructor does
// not call this check.
void QueryInterface::checkDomainsDisjoint() {
  if (m_is_resampling || m_domains_checked || m_domain_queries.size() < 2) return;
  // Set before the work, so the check runs once for this object even when it ends in an abort.
  m_domains_checked = true;
  prepareSurfaceQueries();
  // Points a quarter cell apart over each part's surface, just inside it:
  // another domain holding one adds its stiffness where both lie.
  constexpr std::size_t kBudget = 1u << 20;
  // With cell size 2 the samples lie 0.5 apart. The budget of 1048576 goes to interiorSamples()
  // together with this spacing.
  const double spacing = 0.25 * cellSize();
  const std::vector<Zantic::MaterialDomain>& domains = assembly();
  const auto name = [&](std::size_t d) {
    std::string text = "material domain " + std::to_string(d);
    if (d < domains.size() && !domains[d].model().instance_id.empty())
      text += " (instance_id \"" + domains[d].model().instance_id + "\")";
    return text;
  };
  // Materials of one family share a field; a thermal domain over a
  // structural one is the same part in another analysis.
  using Kind = Zantic::AbstractMaterialType;
  // Only domains with equal numbers are compared: 1 for the thermal kinds, 2 for electric, 3 for
  // fluid and 0 for the rest. A domain without a material descriptor also gets 0 and is compared
  // with the structural ones. The index must be below domains.size(), which both loops ensure.
  const auto family = [&](std::size_t d) {
    const auto& material = domains[d].materialDescriptor();
    if (!material) return 0;
    const Kind kind = material->type();
    if (kind == Kind::Thermal || kind == Kind::NonlinearThermal || kind == Kind::ThermalPenalized)
      return 1;
    return kind == Kind::Electric ? 2 : kind == Kind::Fluid ? 3 : 0;
  };
  std::vector<std::string> faults;
  // Walks ordered pairs, a against b and later b against a, because one direction can miss an
  // overlap. When a small domain lies wholly inside a large one, no surface point of the large one
  // need be in the small one, while those of the small one are in the large one.
  for (std::size_t a = 0; a < m_domain_queries.size() && a < domains.size(); ++a) {
    if (!m_domain_queries[a]) continue;
    std::vector<vec3> samples;
    // Sampling waits until some b passes the cheap tests, and the points are then reused for every
    // further b. A domain whose box meets no other is never sampled.
    bool sampled = false;
    for (std::size_t b = 0; b < m_domain_queries.size() && b < domains.size(); ++b) {
      if (b == a || !m_domain_queries[b] || family(a) != family(b)) continue;
      const auto& other = *m_domain_queries[b];
      // The boxes must share a volume. For [0, 1] and [1, 2] along an axis the smaller maximum and
      // the larger minimum are both 1, so parts that only meet at a face are passed over before
      // any sampling.
      const interval::Interval<3> box_a = m_domain_queries[a]->bounds(), box_b = other.bounds();
      if ((box_a.max().cwiseMin(box_b.max()).array() <= box_a.min().cwiseMax(box_b.min()).array())
              .any())
        continue;
      // The centroid is only a probe for whether this kind of domain can answer at all: an empty
      // result skips the pair, while an answer of false goes on. The loop below dereferences the
      // result for every sample, so a kind that answers here must answer for every point.
      if (!other.contains(box_a.centroid())) continue; // a kind that cannot tell
      if (!sampled) {
        samples = m_domain_queries[a]->interiorSamples(spacing, kBudget);
        sampled = true;
      }
      const auto n = static_cast<std::int64_t>(samples.size());
      // Starts at n, which stands for no hit. Each thread keeps its own lowest hit and skips later
      // points, and the min reduction joins them, so the point reported is the lowest-numbered one
      // whatever the number of threads.
      std::int64_t first = n;
      // An exception must not leave an OpenMP region, or the program terminates. The catcher holds
      // it inside the loop, and rethrow() raises it again on the calling thread.
      Zantic::OmpExceptionCatcher catcher;
#pragma omp parallel for schedule(static) reduction(min : first)
      for (std::int64_t k = 0; k < n; ++k)
        catcher.run([&] {
          if (k < first && *other.contains(samples[static_cast<std::size_t>(k)])) first = k;
        });
      catcher.rethrow();
      if (first == n) continue;
      // Each pair once: by the lower index first.
      const std::size_t lo = std::min(a, b), hi = std::max(a, b);
      // The pair is named in index order so that both directions give the same text. The space
      // added in the search ends the second name: without it, "material domain 1" would also match
      // a fault already noted for "material domain 12", and the pair would be dropped.
      std::string text = name(lo) + " and " + name(hi);
      if (std::find_if(faults.begin(), faults.end(), [&](const std::string& f) {
            return f.rfind(text + " ", 0) == 0;
          }) != faults.end())
        continue;
      faults.push_back(text + " overlap (both hold " + pointText(samples[std::size_t(first)]) +
                       ")");
    }
  }
  if (faults.empty()) return;
  std::string text;
  for (const auto& fault : faults) text += (text.empty() ? "" : "; ") + fault;
  ZABORT("The material domains of the assembly overlap: "
         << text
         << ". Where two domains overlap, the solve would count the material twice; give each "
            "region of the part to one domain.");
}

// Measures for each boundary how much of its area lies within the tolerance of a domain's surface,
// and reports those whose contact amounts to no area. Resting in an active cell is not enough
// here, since a cell cut by the surface also holds space outside the part.
void QueryInterface::checkBoundariesOnSurface() {
  const bool modal = physics() == PhysicsType::Modal;
  // A tenth of a cell: a boundary that far off moves the restraint or load by
  // less than the grid resolves, and a boundary faceted apart from a curved
  // part stays well within it (a circle of 12 chords deviates from one of 48
  // by 3.4 % of its radius). A boundary none of whose area lies that near
  // restrains or loads something the part does not have. One only partly on
  // the surface is let be: a face drawn larger than the part's, or an
  // optimised design held where its domain was, holds the part where they
  // meet.
  const double tolerance = kBoundaryOffsetCells * cellSize();
  const double spacing = 0.25 * cellSize();
  // An optimiser's design moves its surface away from the boundaries as it
  // removes material; there the boundaries hold the design domain.
  const auto& descriptor = m_scenario_query.abstractScenarioDescriptor();
  // The pointer form of the cast gives null for other scenarios. The return comes before the
  // surface queries are prepared, so an optimisation does not pay for them here.
  if (dynamic_cast<const Zantic::LevelOptScenarioDescriptor*>(&descriptor) ||
      dynamic_cast<const Zantic::ModalLevelOptScenarioDescriptor*>(&descriptor))
    return;
  prepareSurfaceQueries();
  // The largest uncertainty of any domain widens the reach used below for all boundaries, since
  // the contact is measured against all domains together.
  double uncertainty = 0.0;
  for (const auto& query : m_domain_queries)
    if (query) uncertainty = std::max(uncertainty, query->surfaceUncertainty());
  std::vector<std::string> faults;
  const Zantic::BoundaryConditionList& conditions = boundaryConditions();
  for (std::size_t i = 0; i < conditions.size(); ++i) {
    const auto& condition = conditions[i];
    if (!condition || !condition->boundary) continue;
    if (modal && !Zantic::isRestraint(condition->type())) continue;
    const PolyMesh& mesh = condition->boundary->model();
    if (mesh.facetCount() == 0) continue;
    const BoundaryContact contact =
        BoundaryContact::measure(mesh, m_domain_queries, tolerance, spacing);
    // A boundary that could not be measured is passed over, not reported.
    if (!contact.measured) continue;
    // Sampling sees a point or an edge of contact as a spot or a band about a
    // tolerance wide; a contact wider than two tolerances has an area, as has
    // one over most of the boundary (a boundary smaller than the tolerance).
    const double reach = tolerance + uncertainty;
    // The diagonal of the box around the touching area gives the length of the contact; with no
    // touching area that box is not used.
    const double extent = contact.on_area > 0.0 ? contact.on_box.diagonalSize() : 0.0;
    // With a reach of 0.1 and a contact 5 long, a band along an edge may cover up to 2 x 0.1 x 5 =
    // 1, so an area of 1.5 passes. An area of 0.8 passes only if it is more than half the
    // boundary, as it is for a boundary of area 1.2. An area of zero fails both tests.
    if (contact.on_area > 2.0 * reach * extent || contact.on_area > 0.5 * contact.area) continue;
    std::ostringstream os;
    os << "The boundary of " << boundaryName(i, *condition);
    // Separates two faults for the message: a contact too narrow to count, or touching at distance
    // exactly zero, against a boundary that lies off the surface, for which the distances are
    // given.
    if (contact.on_area > 0.0 || contact.nearest == 0.0) {
      os << " touches the part only at points or along edges: none of its area lies on the "
            "part's surface, so the contact has no area";
    } else {
      os << " does not lie on the part's surface: none of its area lies within " << tolerance
         << " (" << kBoundaryOffsetCells << " of the cell size " << cellSize()
         << ") of it; its nearest point lies " << contact.nearest << " off";
      if (contact.farthest > 0.0)
        os << ", its farthest " << contact.farthest << " (at " << pointText(contact.farthest_point)
           << ")";
    }
    faults.push_back(os.str());
  }
  if (faults.empty()) return;
  std::string text;
  for (const auto& fault : faults) text += (text.empty() ? "" : "; ") + fault;
  ZABORT(text << ". A boundary is applied where it lies: place the boundary surface on the part.");
}

void QueryInterface::finalizeScenarioDescriptor() {
  m_scenario_query.mutScenarioDescriptor().finalize();
}

void QueryInterface::setupSolutionStructure() {
  const std::optional<double> multiplier = omegaCutoff();
  // The cutoff is scaled by the diagonal of the grid's box, not of the domains' box that CellQuery
  // uses for its warning. A diagonal of 20 and a multiplier of 0.1 give a cutoff of 2; without a
  // multiplier the structure gets no cutoff.
  const interval::Interval<3> box = grid().bounds();
  const double diagonal = box.diagonalSize();

  // All conditions are looked through before any is added, because the number of components is
  // fixed when the structure is made. A single FixedVector condition anywhere gives three
  // components to the whole problem.
  bool has_fixed_vector = false;
  bool has_sliding = false;
  for (const auto& condition : boundaryConditions()) {
    if (!condition) continue;
    has_fixed_vector = has_fixed_vector || condition->type() == BoundaryConditionType::FixedVector;
    has_sliding = has_sliding || condition->type() == BoundaryConditionType::Sliding;
  }
  // A sliding restraint of a displacement field restrains components, so
  // it needs one structure per component rather than being dropped.
  const bool vector_problem = has_fixed_vector || (has_sliding && isElastic(physics()));

  std::optional<double> cutoff;
  if (multiplier) {
    cutoff = diagonal * *multiplier;
    ZLOG(0) << "Omega cutoff multiplier: " << *multiplier << ", cutoff: " << *cutoff;
  }
  m_solution_structure = VectorSolutionStructure(vector_problem ? 3 : 1, cutoff);

  const auto& conditions = boundaryConditions();
  for (std::size_t index = 0; index < conditions.size(); ++index) {
    const auto& condition = conditions[index];
    if (!condition) continue;
    // Only restraints enter the structure; loads and other types fall to the default. The type
    // picks the class to cast to, so a descriptor whose type and class disagree ends in
    // std::bad_cast here.
    switch (condition->type()) {
    case BoundaryConditionType::Fixed:
      m_solution_structure.addBoundary(
          dynamic_cast<const Zantic::FixedBoundaryDescriptor&>(*condition));
      break;
    case BoundaryConditionType::FixedFlowPotential:
      m_solution_structure.addBoundary(
          dynamic_cast<const Zantic::FixedFlowPotentialDescriptor&>(*condition));
      break;
    case BoundaryConditionType::FixedVector:
      if (vector_problem)
        m_solution_structure.addBoundary(
            dynamic_cast<const Zantic::FixedVectorDescriptor&>(*condition));
      break;
    case BoundaryConditionType::Sliding:
      // In a scalar problem a sliding condition is left out without a message.
      if (vector_problem) {
        const auto& sliding = dynamic_cast<const Zantic::SlidingBoundaryDescriptor&>(*condition);
        // Each Cartesian component has its own distance function, so only
        // surfaces normal to an axis restrain their normal displacement alone;
        // anything else would be held in every direction (a wrong answer).
        if (sliding.boundary &&
            !VectorSolutionStructure::slidingComponents(sliding.boundary->model())) {
          std::string name = "Sliding boundary condition " + std::to_string(index);
          if (!sliding.boundary->instance_id.empty())
            name += " (instance_id \"" + sliding.boundary->instance_id + "\")";
          ZABORT(name << " does not lie in planes normal to the x, y or z axis; the "
                         "solution-structure elastic scenario (ZanticLinearElasticity) can "
                         "restrain only such planes, the multi-point-constraint scenario "
                         "(MPCLinearElasticity) restrains any sliding surface");
        }
        m_solution_structure.addBoundary(sliding);
      }
      break;
    default: break;
    }
  }
}

// ---------------------------------------------------------------------------
// Configuration

int QueryInterface::quadratureOrder() const { return m_scenario_query.quadratureOrder(); }
int QueryInterface::basisOrder() const { return m_scenario_query.basisOrder(); }
double QueryInterface::solverTolerance() const { return m_scenario_query.solverTolerance(); }
double QueryInterface::solverIterationsMultiplier() const {
  return m_scenario_query.solverIterationsMultiplier();
}
Zantic::SolverType QueryInterface::solver() const { return m_scenario_query.solverType(); }
IntegratorType QueryInterface::integrator() const { return m_scenario_query.integratorType(); }
PhysicsType QueryInterface::physics() const { return m_scenario_query.physicsType(); }
int QueryInterface::targetResolution() const { return m_scenario_query.targetResolution(); }
std::optional<double> QueryInterface::omegaCutoff() const { return m_scenario_query.omegaCutoff(); }
bool QueryInterface::nonlinear() const { return m_scenario_query.nonlinear(); }
bool QueryInterface::usingMPI() const { return m_scenario_query.usingMPI(); }
bool QueryInterface::useCaching() const { return m_scenario_query.useCaching(); }
bool QueryInterface::dumpSolutionPieces() const { return m_scenario_query.dumpSolutionPieces(); }
bool QueryInterface::allProcessSample() const { return m_scenario_query.allProcessSample(); }
bool QueryInterface::verboseSolver() const { return m_scenario_query.verboseSolver(); }
std::optional<Zantic::StepOutputMetadata> QueryInterface::stepOutputMetadata() const {
  return m_scenario_query.stepOutputMetadata();
}
std::filesystem::path QueryInterface::thermalScenarioFile() const {
  return m_scenario_query.thermalScenarioFile();
}
std::filesystem::path QueryInterface::flowScenarioFile() const {
  return m_scenario_query.flowScenarioFile();
}

bool QueryInterface::useNativeSampling() const {
  // Resampling overrides the metadata, even an explicit true. Otherwise native sampling is on
  // unless it is switched off.
  if (m_is_resampling) return false;
  return m_scenario_query.abstractScenarioDescriptor().metadata.use_native_sampling.value_or(true);
}

bool QueryInterface::useGradientSmoothing() const {
  const auto& metadata = m_scenario_query.abstractScenarioDescriptor().metadata;
  // An explicit setting wins over both rules below. Without one, smoothing is off for buckling and
  // otherwise on for basis order 1 and off from order 2.
  if (metadata.use_gradient_smoothing) return *metadata.use_gradient_smoothing;
  if (physics() == PhysicsType::LinearBuckling) return false;
  return basisOrder() < 2;
}

bool QueryInterface::inertialReliefOn() const {
  return m_scenario_query.abstractScenarioDescriptor().metadata.inertial_relief_on.value_or(false);
}

std::optional<double> QueryInterface::inertialReliefEpsilon() const {
  return m_scenario_query.abstractScenarioDescriptor().metadata.inertial_relief_epsilon;
}

std::optional<double> QueryInterface::inertialReliefEpsilonScale() const {
  return m_scenario_query.abstractScenarioDescriptor().metadata.inertial_relief_epsilon_scale;
}

// True only if every domain query says so; a null entry counts as no. An empty list gives true,
// which is also the answer while the grid is still being laid.
bool QueryInterface::exactMoments() const {
  for (const auto& query : m_domain_queries)
    if (!query || !query->exactMoments()) return false;
  return true;
}

bool QueryInterface::useUniformBackground() const {
  return integrator() == IntegratorType::MPCLinearElasticity;
}

const Zantic::UnitSystemType& QueryInterface::units() const {
  return m_scenario_query.abstractScenarioDescriptor().metadata.units;
}

// ---------------------------------------------------------------------------
// Descriptor and assembly

const Zantic::BoundaryConditionList& QueryInterface::boundaryConditions() const {
  return m_scenario_query.boundaryConditions();
}

Zantic::BoundaryConditionList& QueryInterface::mutBoundaryConditions() {
  return m_scenario_query.boundaryConditions();
}

const Zantic::InternalConditionList& QueryInterface::internalConditions() const {
  const Zantic::AbstractScenarioDescriptor& d = m_scenario_query.abstractScenarioDescriptor();
  // Each descriptor class keeps its own list, so the physics type selects the cast. A type without
  // a case falls through to the abort and does not yield an empty list, so callers must know that
  // their physics has internal conditions.
  switch (d.type()) {
  case PhysicsType::ElastoPlasticity:
    return dynamic_cast<const Zantic::ElastoPlasticScenarioDescriptor&>(d).internal_conditions;
  case PhysicsType::LinearElasticity:
    // Two classes report LinearElasticity: the plain elastic descriptor and the optimisation one.
    // The pointer cast tries the first without throwing; the reference cast after it throws
    // std::bad_cast if the descriptor is neither.
    if (const auto* elastic = dynamic_cast<const Zantic::LinearElasticScenarioDescriptor*>(&d))
      return elastic->internal_conditions;
    return dynamic_cast<const Zantic::LevelOptScenarioDescriptor&>(d).internal_conditions;
  case PhysicsType::HyperElasticity:
    return dynamic_cast<const Zantic::HyperElasticScenarioDescriptor&>(d).internal_conditions;
  case PhysicsType::StaticThermal:
  case PhysicsType::TransientThermal:
    return dynamic_cast<const Zantic::ThermalScenarioDescriptor&>(d).internal_conditions;
  case PhysicsType::ThermoLinearElasticity:
    return dynamic_cast<const Zantic::ThermoLinearElasticScenarioDescriptor&>(d)
        .internal_conditions;
  case PhysicsType::LinearBuckling:
    return dynamic_cast<const Zantic::LinearBucklingScenarioDescriptor&>(d).internal_conditions;
  case PhysicsType::ConjugateHeatTransfer:
    return dynamic_cast<const Zantic::ConjugateHeatTransferScenarioDescriptor&>(d)
        .internal_conditions;
  default: break;
  }
  Zantic::abort("No internal conditions available");
}

const Zantic::MaterialMap& QueryInterface::materialMap() const {
  return m_scenario_query.abstractScenarioDescriptor().materials;
}

const std::string& QueryInterface::scenarioName() const {
  return m_scenario_query.abstractScenarioDescriptor().scenario_name;
}

const std::vector<Zantic::MaterialDomain>& QueryInterface::assembly() const {
  return m_scenario_query.assembly();
}

// The constraints are returned as a copy, so changes to the result do not reach the descriptor.
std::vector<Zantic::OptimizationConstraint> QueryInterface::constraints() const {
  const Zantic::AbstractScenarioDescriptor& d = m_scenario_query.abstractScenarioDescriptor();
  if (const auto* levelopt = dynamic_cast<const Zantic::LevelOptScenarioDescriptor*>(&d))
    return levelopt->optimization_metadata.constraints;
  if (const auto* modal = dynamic_cast<const Zantic::ModalLevelOptScenarioDescriptor*>(&d))
    return modal->optimization_metadata.constraints;
  Zantic::abort("Not an optimization scenario: " + Zantic::toString(d.type()));
}

// Aborts through internalConditions() for a physics that has no such list, so it can be asked only
// where that method has a case.
bool QueryInterface::hasBodyLoad() const {
  for (const auto& condition : internalConditions()) {
    if (!condition) continue;
    const auto type = condition->type();
    if (type == Zantic::InternalConditionType::BodyLoad ||
        type == Zantic::InternalConditionType::RotationalLoad ||
        type == Zantic::InternalConditionType::AccelerationField)
      return true;
  }
  return false;
}

bool QueryInterface::hasVariablePressure() const {
  for (const auto& condition : boundaryConditions())
    if (condition && condition->type() == BoundaryConditionType::ImplicitSurfacePressure)
      return true;
  return false;
}

// ---------------------------------------------------------------------------
// Metadata views

const Zantic::ModalMetadata& QueryInterface::modalMetadata() const {
  const Zantic::AbstractScenarioDescriptor& d = m_scenario_query.abstractScenarioDescriptor();
  // Testing the type first gives a message that names it. The cast is still guarded, because an
  // optimisation descriptor may report Modal too.
  if (d.type() != PhysicsType::Modal)
    Zantic::abort("Cannot get modal metadata from scenario descriptor type " +
                  Zantic::toString(d.type()));
  return viewAs<Zantic::ModalScenarioDescriptor>(d).modal_metadata;
}

const Zantic::BucklingMetadata& QueryInterface::bucklingMetadata() const {
  const Zantic::AbstractScenarioDescriptor& d = m_scenario_query.abstractScenarioDescriptor();
  if (d.type() != PhysicsType::LinearBuckling)
    Zantic::abort("Cannot get buckling metadata from scenario descriptor type " +
                  Zantic::toString(d.type()));
  return viewAs<Zantic::LinearBucklingScenarioDescriptor>(d).buckling_metadata;
}

const Zantic::ThermalMetadata& QueryInterface::thermalMetadata() const {
  const Zantic::AbstractScenarioDescriptor& d = m_scenario_query.abstractScenarioDescriptor();
  switch (d.type()) {
  case PhysicsType::StaticThermal:
  case PhysicsType::TransientThermal:
    return viewAs<Zantic::ThermalScenarioDescriptor>(d).thermal_metadata;
  case PhysicsType::ConjugateHeatTransfer:
    return viewAs<Zantic::ConjugateHeatTransferScenarioDescriptor>(d).thermal_metadata;
  default: break;
  }
  Zantic::abort("Not a thermal scenario: " + Zantic::toString(d.type()));
}

// There is no type test here, nor in the two accessors that follow: for another kind of scenario
// the abort carries only the text of the failed cast.
const Zantic::TransientMetadata& QueryInterface::transientMetadata() const {
  return viewAs<Zantic::TransientThermalScenarioDescriptor>(
             m_scenario_query.abstractScenarioDescriptor())
      .transient_metadata;
}

const Zantic::QuasistaticMetadata& QueryInterface::quasistaticMetadata() const {
  return viewAs<Zantic::HyperElasticScenarioDescriptor>(
             m_scenario_query.abstractScenarioDescriptor())
      .quasistatic_metadata;
}

const Zantic::ElastoPlasticMetadata& QueryInterface::elastoPlasticMetadata() const {
  return viewAs<Zantic::ElastoPlasticScenarioDescriptor>(
             m_scenario_query.abstractScenarioDescriptor())
      .elastoplastic_metadata;
}

const Zantic::LevelOptMetadata& QueryInterface::optimizationMetadata() const {
  const Zantic::AbstractScenarioDescriptor& d = m_scenario_query.abstractScenarioDescriptor();
  const PhysicsType physics_type = d.type();
  // These two types are necessary but not sufficient, since a plain elastic or modal scenario
  // reports them as well. Such a descriptor passes this test and is stopped by the cast below.
  if (physics_type != PhysicsType::LinearElasticity && physics_type != PhysicsType::Modal)
    Zantic::abort("Cannot get topology optimization metadata from a non-levelopt scenario "
                  "descriptor of type: " +
                  Zantic::toString(physics_type));
  try {
    if (physics_type == PhysicsType::LinearElasticity)
      return dynamic_cast<const Zantic::LevelOptScenarioDescriptor&>(d).optimization_metadata;
    return dynamic_cast<const Zantic::ModalLevelOptScenarioDescriptor&>(d).optimization_metadata;
  } catch (const std::bad_cast& e) {
    Zantic::abort(
        std::string("Cannot get topology optimization metadata from scenario descriptor: ") +
        e.what());
  }
}

// ---------------------------------------------------------------------------
// Cells and the solution structure

std::vector<std::size_t> QueryInterface::intersectingCells(const interval::Interval<3>& box) const {
  // Visits every triplet between the two corners, both ends included, and keeps the active ones:
  // corners (1, 0, 0) and (2, 0, 1) give four lookups. The cost follows the size of the box, not
  // the number of active cells, and the result is ordered by triplet, not by linear index.
  const IndexTriplet lo = grid().positionToTriplet(box.min());
  const IndexTriplet hi = grid().positionToTriplet(box.max());
  std::vector<std::size_t> cells;
  // The counters are int although triplets hold shorts: a short counter could never pass an upper
  // bound of 32767, and the loop would not end.
  for (int i = lo[0]; i <= hi[0]; ++i)
    for (int j = lo[1]; j <= hi[1]; ++j)
      for (int k = lo[2]; k <= hi[2]; ++k) {
        const IndexTriplet t{static_cast<short>(i), static_cast<short>(j), static_cast<short>(k)};
        if (isActive(t)) cells.push_back(cellIndex(t));
      }
  return cells;
}

std::vector<ADScalar> QueryInterface::Phi(const VectorOmegaSamples& samples) const {
  return m_solution_structure.Phi(samples);
}

bool QueryInterface::isCellAffectedBySolutionStructure(std::size_t index) const {
  const interval::Interval<3> box = cellBounds(index);
  return m_solution_structure.isCellAffected(box.centroid(), box.diagonalSize());
}

void QueryInterface::precomputeCellComplexQueries() {
  Timer timer("Finalizing Partitioned Material Domains");
  // Every query takes up the active cells before the first one is finalised, the same two passes
  // that CellQuery makes after laying a grid.
  for (auto& query : m_domain_queries) query->useActiveCells();
  for (auto& query : m_domain_queries) query->finalizeCells();
  ZLOG(0) << timer;
}

// ---------------------------------------------------------------------------
// Volume rules

std::vector<GaussianRuleQuery> QueryInterface::generateVolumeRule(std::size_t cell_index) const {
  // Makes one rule for each domain that has a part in the cell, in the order of the domain
  // queries, so a cell shared by two domains gets two. A domain that returns no value adds
  // nothing. The cache fill calls this from several threads at once, so cellQuadrature() must
  // allow that.
  const IndexTriplet triplet = cellTriplet(cell_index);
  std::size_t const order = static_cast<std::size_t>(std::max(quadratureOrder(), 0));
  std::vector<GaussianRuleQuery> rules;
  for (const auto& query : m_domain_queries)
    if (std::optional<GaussianRuleQuery> rule = query->cellQuadrature(order, triplet))
      rules.push_back(std::move(*rule));
  return rules;
}

void QueryInterface::populateVolumeCache() {
  Timer timer("Create Volume Rule Cache");
  // While the flag is down volumeRule() generates rules directly, so nobody reads a half-filled
  // cache. An exception in the loop leaves it down.
  m_volume_cache_filled = false;
  // A refill over the same cells replaces each cell's rules in the loop,
  // where the thread that makes a cell's new rules frees its old ones; a
  // fill over other cells starts from an empty cache.
  if (m_volume_rule_cache.size() != cellCount()) {
    m_volume_rule_cache.clear();
    m_volume_rule_cache.shrink_to_fit();
    // All entries exist before the parallel loop starts. Each thread then assigns only to its own
    // cell's entry and the vector never grows, which is why the loop needs no lock.
    m_volume_rule_cache.resize(cellCount());
  }
  const long n = static_cast<long>(cellCount());
  Zantic::OmpExceptionCatcher catcher;
  // Chunks of cells: most cells are whole and cheap, and a chunk of one
  // would make the shared loop counter the busiest word of the fill.
#pragma omp parallel for schedule(dynamic, 64)
  for (long i = 0; i < n; ++i)
    catcher.run([&] {
      // Work is handed out 64 cells at a time: 1000 cells make 15 full chunks and one of 40.
      m_volume_rule_cache[static_cast<std::size_t>(i)] =
          generateVolumeRule(static_cast<std::size_t>(i));
    });
  // Must come before the flag is raised, so that a failed fill is not taken for a complete one.
  catcher.rethrow();
  m_volume_cache_filled = true;
  ZLOG(0) << timer;
  std::size_t non_positive = 0;
  for (const auto& query : m_domain_queries) non_positive += query->nonPositiveWeightPoints();
  if (non_positive > 0) {
    ZLOG(-1) << "Points with a non-positive fitted weight kept their unfitted material parameters: "
             << non_positive;
  }
}

bool QueryInterface::volumeCacheFilled() const { return m_volume_cache_filled; }

// Builds a new RuleQuery at every call; the cache saves the domain sampling and fitting, not this
// assembly. A cell index beyond a filled cache throws std::out_of_range.
std::shared_ptr<RuleQuery> QueryInterface::volumeRule(std::size_t cell_index) const {
  // Without a filled cache (integrators that skip it, or a cache that was
  // not allowed) the rule is generated as with caching off.
  if (useCaching() && m_volume_cache_filled)
    return getRuleQueryFromGaussianRuleQueries(m_volume_rule_cache.at(cell_index), cell_index);
  return getRuleQueryFromGaussianRuleQueries(generateVolumeRule(cell_index), cell_index);
}

// Joins the compact rules of one cell into a single rule. Points, materials and instance ids are
// appended domain by domain and must stay in step: after rules of 8 and 27 points, entry 8 of each
// list belongs to the second rule's first point. No rules give an empty rule with empty property
// lists.
std::shared_ptr<RuleQuery>
QueryInterface::getRuleQueryFromGaussianRuleQueries(const std::vector<GaussianRuleQuery>& rules,
                                                    std::size_t cell_index) const {
  QuadratureRule real_rule;
  std::vector<std::shared_ptr<Property>> materials;
  std::vector<std::shared_ptr<Property>> instance_ids;
  for (const GaussianRuleQuery& g : rules) {
    if (g.m_order >= m_moment_fitter.orderCount())
      throw std::out_of_range("Rule of order " + std::to_string(g.m_order) +
                              " was not prepared by the moment fitter");
    // An empty list stands for the plain Gauss weights of the order, so a full cell need not store
    // its own. The local copy also gives the number of instance ids to add below.
    std::vector<double> weights =
        g.m_weights.empty() ? m_moment_fitter.weights(g.m_order) : g.m_weights;
    QuadratureRule rule(m_moment_fitter.points(g.m_order), weights);
    // The normalised points are laid onto the domain's compact box in the cell, which may be
    // smaller than the cell itself.
    rule.map(MomentFitter::moment_reference_bounds, g.bounds());
    real_rule.append(rule);
    materials.insert(materials.end(), g.m_materials.begin(), g.m_materials.end());
    for (std::size_t w = 0; w < weights.size(); ++w)
      instance_ids.push_back(std::make_shared<InstanceId>(g.m_instance_id));
  }
  auto rule_query = std::make_shared<RuleQuery>(*this);
  const interval::Interval<3> cell_box = cellBounds(cell_index);
  // Copied before real_rule is moved away below. The reference rule is taken relative to the whole
  // cell, not the compact box: in a cell [0, 2] with material only in [0, 1], a point at 0.5 lies
  // at a quarter of the reference edge, not at its middle.
  QuadratureRule reference_rule(real_rule);
  reference_rule.map(cell_box, MomentFitter::moment_reference_bounds);
  // The lists are stored under the static type named here, so a reader has to look them up with
  // the same type and not with a derived material class.
  rule_query->mutProperties()[std::type_index(typeid(Material))] = std::move(materials);
  rule_query->mutProperties()[std::type_index(typeid(InstanceId))] = std::move(instance_ids);
  rule_query->mutRealRule() = std::move(real_rule);
  rule_query->mutRefRule() = std::move(reference_rule);
  rule_query->mutBounds() = cell_box;
  return rule_query;
}

void QueryInterface::addOmegaSamples(RuleQuery& rule_query) const {
  // Samples at the real positions, so the real rule must be in place before this call. The samples
  // join the materials and instance ids as one more property list, replacing any earlier samples.
  const auto samples = m_solution_structure.sampleOmega(rule_query.realRule().positions());
  std::vector<std::shared_ptr<Property>> properties(samples.begin(), samples.end());
  rule_query.mutProperties()[std::type_index(typeid(VectorOmegaSamples))] = std::move(properties);
}
