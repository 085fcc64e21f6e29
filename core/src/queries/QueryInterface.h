// QueryInterface: the per-solve state every scenario, solver, coefficient
// provider and sampler reads: the finalised scenario descriptor and the
// material domains (through ScenarioQuery), the moment fitter, the
// background grid with its active cells (through CellQuery), one domain
// query per material domain, the distance-function solution structure and
// an optional per-cell cache of volume rules.
//
// Made in place and shared for the scenario's lifetime; it is never copied
// or moved, because its domain queries and rule queries hold its address:
//
//   auto qi = std::make_shared<QueryInterface>(descriptor->copy_unique(), domains, true, true);
//   for (std::size_t c = 0; c < qi->cellCount(); ++c) {
//     auto rule = qi->volumeRule(c);
//     ...
//   }
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <Eigen/Core>

#include "boundary_conditions/SolutionStructure.h"
#include "interface/EnumTypes.h"
#include "interface/Metadata.h"
#include "interface/ScenarioDescriptors.h"
#include "materials/MaterialDomain.h"
#include "moments/MomentFitter.h"
#include "queries/CellQuery.h"
#include "queries/GaussianRuleQuery.h"
#include "queries/RuleQuery.h"
#include "queries/ScenarioQuery.h"

namespace Zantic {
struct OptimizationConstraint;
}
namespace Zantic::material_domain {
class Query;
}

class QueryInterface {
public:
  using DomainQueries = std::vector<std::unique_ptr<Zantic::material_domain::Query>>;

  /// A placeholder: no descriptor, no domains, no cells; nothing is logged.
  QueryInterface();
  /// Finalises the descriptor, logs the configuration, lays the grid (cell
  /// size when the metadata has one, else the target resolution), makes the
  /// domain queries, sets up the solution structure where the integrator
  /// uses it and fills the volume-rule cache where the integrator, the flag
  /// and the metadata allow it. Throws std::invalid_argument when the
  /// metadata sets neither cell_size nor resolution, and when the grid
  /// cannot be laid (see CellQuery).
  QueryInterface(std::unique_ptr<Zantic::AbstractScenarioDescriptor> descriptor,
                 const std::vector<Zantic::MaterialDomain>& assembly, bool use_compact_bounds,
                 bool allow_volume_rule_cache);
  QueryInterface(const QueryInterface&) = delete;
  QueryInterface(QueryInterface&&) = delete;
  QueryInterface& operator=(const QueryInterface&) = delete;
  QueryInterface& operator=(QueryInterface&&) = delete;
  ~QueryInterface();

  /// Finalises the owned descriptor again (after load conditions changed).
  void finalizeScenarioDescriptor();
  void setIsResampling(bool value) { m_is_resampling = value; }
  /// Rebuilds the solution structure from the current boundary conditions.
  void setupSolutionStructure();
  /// Fills the volume-rule cache for every active cell, in parallel.
  void populateVolumeCache();
  /// Fatal unless every boundary condition the physics uses touches some
  /// active cell: a restraint or load beside the part would hold or load
  /// nothing, and the solve would answer another question. Names every
  /// boundary that misses (index, kind and instance_id). Runs in the
  /// constructor, once the grid is laid.
  void checkBoundariesTouchPart();
  /// Fatal unless every boundary the physics uses lies on the surface of the
  /// part with some of its area: within kBoundaryOffsetCells cell sizes of
  /// some domain's surface (as the domain queries measure it; kinds that
  /// cannot, lines and shells, are not checked), and not only at points or
  /// along edges (a contact no wider than two tolerances). Names every such boundary with how far
  /// off it lies. Not for the optimisers, whose designs leave their boundaries. Run by
  /// checkBoundariesTouchPart.
  void checkBoundariesOnSurface();
  /// std::invalid_argument naming the boundary and the vertex for a boundary
  /// mesh with a non-finite vertex coordinate.
  void checkBoundaryVertices() const;
  /// Fatal when a point just inside one domain's part lies inside another's
  /// (domains whose kind can tell: meshes, level sets, voxels), naming both.
  /// Every analysis runs it as it starts (the Scenario base); the volume
  /// rules themselves are defined for overlapping domains too. Once per
  /// instance.
  void checkDomainsDisjoint();
  /// A warning with the cell size and the part's extent when the grid gives
  /// the part fewer than three cells across its largest extent.
  void warnIfGridCoarse() const;
  static constexpr double kBoundaryOffsetCells = 0.1;
  /// Every domain query prepares its surface searches, once; after it the
  /// domains' surfaceOffset and contains may be asked from any thread.
  void prepareSurfaceQueries();
  bool surfaceQueriesReady() const { return m_surface_queries_ready; }

  /// Configuration, as the scenario query answers it.
  int quadratureOrder() const;
  int basisOrder() const;
  double solverTolerance() const;
  double solverIterationsMultiplier() const;
  Zantic::SolverType solver() const;
  Zantic::IntegratorType integrator() const;
  Zantic::PhysicsType physics() const;
  /// Throws std::bad_optional_access without a resolution.
  int targetResolution() const;
  std::optional<double> omegaCutoff() const;
  bool nonlinear() const;
  bool usingMPI() const;
  bool useCaching() const;
  bool dumpSolutionPieces() const;
  bool allProcessSample() const;
  bool verboseSolver() const;
  std::optional<Zantic::StepOutputMetadata> stepOutputMetadata() const;
  std::filesystem::path thermalScenarioFile() const;
  std::filesystem::path flowScenarioFile() const;

  /// Answers decided from the metadata and the instance's flags.
  bool useNativeSampling() const;
  bool useGradientSmoothing() const;
  bool inertialReliefOn() const;
  std::optional<double> inertialReliefEpsilon() const;
  std::optional<double> inertialReliefEpsilonScale() const;
  /// True exactly for the multi-point-constraint elastic integrator.
  bool useUniformBackground() const;
  /// Whether every domain's cut-cell moments are exact (meshes only).
  bool exactMoments() const;
  bool useCompactBounds() const { return m_use_compact_bounds; }
  const Zantic::UnitSystemType& units() const;

  /// Descriptor and assembly.
  const Zantic::BoundaryConditionList& boundaryConditions() const;
  Zantic::BoundaryConditionList& mutBoundaryConditions();
  /// Fatal for physics without internal conditions.
  const Zantic::InternalConditionList& internalConditions() const;
  const Zantic::MaterialMap& materialMap() const;
  const std::string& scenarioName() const;
  /// The scenario query's own copy of the domains. It never changes after
  /// construction: the domain queries refer to its elements.
  const std::vector<Zantic::MaterialDomain>& assembly() const;
  /// Fatal unless the descriptor is an optimisation one.
  std::vector<Zantic::OptimizationConstraint> constraints() const;
  /// Some internal condition is a body load, a rotational load or an
  /// acceleration field.
  bool hasBodyLoad() const;
  bool hasVariablePressure() const;

  /// Metadata records of one scenario kind; fatal for another kind.
  const Zantic::ModalMetadata& modalMetadata() const;
  const Zantic::BucklingMetadata& bucklingMetadata() const;
  const Zantic::ThermalMetadata& thermalMetadata() const;
  const Zantic::TransientMetadata& transientMetadata() const;
  const Zantic::QuasistaticMetadata& quasistaticMetadata() const;
  const Zantic::ElastoPlasticMetadata& elastoPlasticMetadata() const;
  const Zantic::LevelOptMetadata& optimizationMetadata() const;

  /// Grid and cells.
  const Grid& grid() const { return m_cell_query.grid(); }
  const CellComplex& cellComplex() const { return m_cell_query.cellComplex(); }
  CellComplex& mutCellComplex() { return m_cell_query.mutCellComplex(); }
  std::size_t cellCount() const { return m_cell_query.cellCount(); }
  IndexTriplet cellTriplet(std::size_t index) const { return m_cell_query.cellTriplet(index); }
  /// Throws std::bad_optional_access when the cell is not active.
  std::size_t cellIndex(const IndexTriplet& triplet) const {
    return m_cell_query.cellIndex(triplet);
  }
  bool isActive(const IndexTriplet& triplet) const { return m_cell_query.isActive(triplet); }
  interval::Interval<3> cellBounds(const std::size_t& index) const {
    return m_cell_query.cellBounds(index);
  }
  interval::Interval<3> tripletBounds(const IndexTriplet& triplet) const {
    return grid().tripletToBounds(triplet);
  }
  const double& cellSize() const { return m_cell_query.cellSize(); }
  const Eigen::Vector3d& globalMin() const { return m_cell_query.globalMin(); }
  /// The union of the domains' boxes (not the padded grid box).
  interval::Interval<3> volumeBounds() const { return m_cell_query.complexBounds(); }
  CellMesh cellMesh() const { return m_cell_query.createCellMesh(); }
  /// Active cells whose triplets lie in the box's triplet range, x slowest.
  std::vector<std::size_t> intersectingCells(const interval::Interval<3>& box) const;
  const MomentFitter& momentFitter() const { return m_moment_fitter; }

  /// Domain queries, one per material domain in assembly order.
  const DomainQueries& domainQueries() const { return m_domain_queries; }

  /// Solution structure.
  const VectorSolutionStructure& solutionStructure() const { return m_solution_structure; }
  std::vector<ADScalar> Phi(const VectorOmegaSamples& samples) const;
  bool isCellAffectedBySolutionStructure(std::size_t index) const;

  /// Every domain adopts the current active cells, then every domain
  /// finalises them.
  void precomputeCellComplexQueries();

  /// Volume rules.
  /// The compact rules of all domains in the cell, in domain order.
  std::vector<GaussianRuleQuery> generateVolumeRule(std::size_t cell_index) const;
  /// From the cache when caching is on and the cache was filled, else
  /// generated.
  std::shared_ptr<RuleQuery> volumeRule(std::size_t cell_index) const;
  std::shared_ptr<RuleQuery>
  getRuleQueryFromGaussianRuleQueries(const std::vector<GaussianRuleQuery>& rules,
                                      std::size_t cell_index) const;
  /// Distance-function samples at the rule's real points, replacing earlier
  /// ones.
  void addOmegaSamples(RuleQuery& rule_query) const;
  /// The filled cache; empty unless populateVolumeCache ran.
  const std::vector<std::vector<GaussianRuleQuery>>& volumeRuleCache() const {
    return m_volume_rule_cache;
  }

  const ScenarioQuery& scenarioQuery() const { return m_scenario_query; }

private:
  void logConfiguration() const;
  bool volumeCacheFilled() const;

  VectorSolutionStructure m_solution_structure;
  ScenarioQuery m_scenario_query;
  MomentFitter m_moment_fitter;
  CellQuery m_cell_query;
  DomainQueries m_domain_queries;
  std::vector<std::vector<GaussianRuleQuery>> m_volume_rule_cache;
  bool m_is_resampling = false;
  bool m_use_compact_bounds = true;
  bool m_volume_cache_filled = false;
  bool m_surface_queries_ready = false;
  bool m_domains_checked = false;
};
