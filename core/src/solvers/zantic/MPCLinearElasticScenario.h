// MPCLinearElasticScenario: linear elastic statics on the plain Lagrange
// basis of the background grid, restraints imposed by penalising the element
// systems of the cells their surfaces cross. The constructor assembles in
// parallel, solves, computes the reaction forces and logs the load report:
//
//   auto scenario = std::make_shared<Zantic::MPCLinearElasticScenario>(qi);
//   scenario->solutionStats();         // of the linear solve
//   scenario->grids().front();         // "displacement" (+ "displacement_derivatives")
//
// Built with a solved steady thermal scenario it adds the thermal-strain
// loads of the temperatures there and samples stresses from the mechanical
// strain; the two scenarios meet through points and instance ids.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include <Eigen/Core>
#include <Eigen/SparseCore>

#include "bases/BasisGrid.h"
#include "boundary_conditions/mpc/RestraintIteration.h"
#include "domain_integral/StructuralCache.h"
#include "linear_solver/LinearSolver.h"
#include "solvers/ElasticSystemMatrix.h"
#include "solvers/Scenario.h"
#include "solvers/StressSampler.h"

namespace Zantic {
class AbstractBoundaryConditionDescriptor;
class AbstractStaticThermalScenario;
class BasisValuesCoef;
class MaterialDomain;
class TractionDescriptor;

/// True for fixed, fixed-vector and sliding conditions (false for none).
bool isFixed(const std::shared_ptr<AbstractBoundaryConditionDescriptor>& condition);

/// Replaces the loads of `conditions` by `loads` for a load update: the
/// restraints stay, in their order, and the new loads follow them.
void replaceLoadConditions(
    std::vector<std::shared_ptr<AbstractBoundaryConditionDescriptor>>& conditions,
    const std::vector<std::shared_ptr<TractionDescriptor>>& loads);

/// The first step of an elastic scenario's load update: the loads of its
/// query interface replaced (see replaceLoadConditions) and the descriptor
/// finalised again. False, with an error logged and nothing changed, for a
/// scenario rebuilt from stored result grids (`solved` false): it may
/// assemble nothing.
bool takeLoadConditions(QueryInterface& qi, bool solved,
                        const std::vector<std::shared_ptr<TractionDescriptor>>& loads);

class MPCLinearElasticScenario : public Scenario {
public:
  /// Wall seconds of the phases of the last solving run.
  struct PhaseTimes {
    double assembly = 0.0;
    double solverSetup = 0.0;
    double solve = 0.0;
    double reactions = 0.0;
  };

  using SparseMatrix = Eigen::SparseMatrix<double, Eigen::RowMajor, int>;
  using LoadSummary = Eigen::Matrix<double, 3, 6>;

  /// Runs the whole analysis.
  explicit MPCLinearElasticScenario(std::shared_ptr<QueryInterface> qi);
  /// Runs the thermo-elastic analysis with the temperatures of a solved
  /// thermal scenario (shared); prints no load report.
  MPCLinearElasticScenario(std::shared_ptr<QueryInterface> qi,
                           std::shared_ptr<AbstractStaticThermalScenario> thermal);
  /// Rebuilds over stored result grids without solving; std::out_of_range
  /// for an empty list.
  MPCLinearElasticScenario(std::shared_ptr<QueryInterface> qi, const Grids& grids);
  ~MPCLinearElasticScenario() override;

  VectorArray sample(const Query& query, QueryResult& result) const override;
  std::vector<FieldType> queryableFields() const override;
  vtkSmartPointer<vtkUnstructuredGrid> cellsToVTK() const override;

  /// K (with the restraint penalties), M when relief is requested, f and
  /// the applied-load summary.
  void buildSystem();
  void setupSolver();
  /// Solves with the kept solver and rebuilds the one result grid.
  void solve();
  /// Replaces every condition that is not a restraint by `tractions` and
  /// solves again with the kept factorisation.
  void updateLoadConditions(const std::vector<std::shared_ptr<TractionDescriptor>>& tractions);
  bool hasThermalExpansion() const { return m_thermal_scenario != nullptr; }
  const std::shared_ptr<AbstractStaticThermalScenario>& thermalScenario() const {
    return m_thermal_scenario;
  }

  /// Per-cell reactions of the restraints, their summary and totals, and the
  /// field-data arrays of the first result grid.
  void computeDirichletForces();
  /// The global load-balance report (information when balanced, else warning).
  void LoadBalanceCheck() const;

  const BasisGrid& basisGrid() const { return m_basis_grid; }
  const Eigen::VectorXd& solution() const { return m_solution; }
  /// The stiffness matrix in compressed rows: a copy, made from its blocks
  /// where the scenario keeps it as the block multigrid solvers read it.
  SparseMatrix stiffness() const { return m_stiffness.toScalar(); }
  /// The part of the restraint penalty terms inside stiffness() that the
  /// multiplier steps hold (mpc::heldPenalty; empty without restraints).
  const SparseMatrix& restraintStiffness() const { return m_restraint_stiffness; }
  const Eigen::VectorXd& load() const { return m_load; }
  const LoadSummary& appliedLoad() const { return m_applied_load; }
  const LoadSummary& reactionForce() const { return m_reaction_force; }
  const Eigen::VectorXd& appliedLoadTotals() const { return m_applied_load_totals; }
  const Eigen::VectorXd& reactionForceTotals() const { return m_reaction_force_totals; }
  const PhaseTimes& phaseTimes() const { return m_phase_times; }

  /// u^T K u with the K of the solve (restraint penalties included): twice
  /// the strain energy, f^T u at convergence. 0.0 before a solve; fatal for a
  /// scenario rebuilt from stored result grids, which has no K.
  double compliance() const;
  /// One value per design parameter of `domain` (facets, voxels or level-set
  /// triangles): the sum over its cell entries of dKdotU_SensitivityTerm with
  /// v = u. The factor matches compliance(): -u^T dK u for a voxel density.
  Eigen::VectorXd complianceSensitivity(const MaterialDomain& domain) const;
  /// Sensitivity of J = (sum over cells of s_c^12)^(1/12), s_c the RMS norm
  /// of the Voigt stress over cell c (cells under a tenth of a full cell
  /// left out), by the adjoint method with the solve's own solver; one value
  /// per design parameter of `domain`, the explicit part plus the adjoint
  /// part. Fatal for a quadratic basis and for a part without stress (J = 0).
  /// The adjoint solve's statistics go to `adjointStats` when given; a solve
  /// that misses its tolerance is warned about and its solution used.
  Eigen::VectorXd maxStressSensitivity(const MaterialDomain& domain,
                                       SolutionStats* adjointStats = nullptr) const;
  /// The explicit and the adjoint part of maxStressSensitivity, apart.
  std::pair<Eigen::VectorXd, Eigen::VectorXd>
  maxStressSensitivityParts(const MaterialDomain& domain, SolutionStats* adjointStats) const;
  /// J of maxStressSensitivity for the coefficient vector `u` (indexed like
  /// the solution) on this scenario's cells and materials.
  double stressNorm(const Eigen::VectorXd& u) const;
  /// -v_e^T K_e u_e over `rule` and `coefs` on basis cell `cell` (the plain
  /// Lagrange basis); std::out_of_range for a cell beyond the basis grid.
  double dKdotU_SensitivityTerm(std::size_t cell, const QuadratureRule& rule,
                                const domain_integral::StructuralCoefs& coefs,
                                const Eigen::VectorXd& v) const;
  /// Inertial relief of a free part: d'Alembert loads of its rigid-body
  /// acceleration balance the applied loads, a tiny multiple of M makes K
  /// regular, and the rigid-body content is projected out of the solution.
  /// True when relief is requested and no fixed, fixed-vector or sliding
  /// condition restrains the part.
  bool shouldApplyInertialRelief() const;
  /// Subtracts the inertial loads from f, sets up the projection and adds
  /// eps M to K. Throws Zantic::FatalError when the part has no mass.
  void applyInertialReliefPreSolve();
  /// R (three translations, three rotations about the centroid), R^T M and
  /// the inverse (or pseudo-inverse) of R^T M R.
  void setupProjection();
  void buildRigidBodyModes();
  /// v without its mass-weighted rigid-body content (R^T M v = 0); v itself
  /// before setupProjection.
  Eigen::VectorXd applyProjector(const Eigen::VectorXd& v) const;
  /// The stabilisation force ratio and the inertial and spring summaries.
  void verifyInertialReliefPostSolve();

  bool inertialReliefApplied() const { return m_inertial_relief_applied; }
  const SparseMatrix& mass() const { return m_mass; }
  const Eigen::Vector3d& reliefCentroid() const { return m_relief_centroid; }
  double reliefEpsilon() const { return m_relief_epsilon; }
  double reliefForceRatio() const { return m_relief_force_ratio; }
  const Eigen::VectorXd& inertialForces() const { return m_inertial_forces; }
  const Eigen::MatrixXd& rigidBodyModes() const { return m_rigid_body_modes; }
  const LoadSummary& inertialLoadMatrix() const { return m_inertial_load_matrix; }
  const LoadSummary& springLoadMatrix() const { return m_spring_load_matrix; }

  /// Samples every point field of the scenario into `result` at once (a
  /// result that already holds von_mises_stress counts as sampled).
  void samplePoints(QueryResult& result, const vtkSmartPointer<vtkUnstructuredGrid>& grid,
                    const std::optional<ThermalData>& thermal) const;

private:
  /// Per-cell data of the stress aggregate of a coefficient vector.
  struct StressCells {
    std::vector<double> measure; // s_c
    std::vector<double> volume;  // V_c
    std::vector<char> small;     // V_c below a tenth of a full cell
  };
  /// S = sum of s_c^12 for `u`; with `load`, dS/du as well.
  double stressAggregate(const Eigen::VectorXd& u, StressCells& cells, Eigen::VectorXd* load) const;

  /// The reaction force per restraint boundary (order of first contribution);
  /// records the names as "boundary_id" in the solution grid's field data.
  VectorArray boundaryReactions() const;
  void assembleLoadsOnly();
  /// The cell loop of buildSystem (withMatrices) and assembleLoadsOnly, and
  /// its kernel: a cell's system computed, then scattered.
  void assembleCells(bool withMatrices);
  struct CellAssembly;
  struct CellAssemblyScratch;
  void computeCell(std::size_t cell, const CellAssembly& a, CellAssemblyScratch& s,
                   LoadSummary& applied);
  void scatterCell(std::size_t cell, const CellAssembly& a, CellAssemblyScratch& s);
  /// Steps of the solving constructors up to the reactions.
  void runAnalysis();
  /// The thermal-strain load of one cell, added to Fe (3n entries).
  void addThermalStrainLoad(const QuadratureRule& rule, const BasisValuesCoef& values,
                            std::size_t n, const domain_integral::StructuralCoefs& coefs,
                            const interval::Interval<3>& box, Eigen::VectorXd& Fe) const;
  /// The temperatures of the thermal partner at the result's geometries.
  std::optional<ThermalData> thermalData(const QueryResult& result) const;
  void logLoadReport();
  void projectRigidBodyContent();
  double penaltyScale(const Eigen::Matrix<double, 6, 6>& D) const;
  /// Whether solves iterate on the restraints' multiplier (restraints
  /// present, whatever the solver).
  bool holdsRestraints() const;
  /// The multiplier steps after a penalised solve of K x = rhs with the
  /// scenario's solver (warm-started when it is an iterative one).
  mpc::RestraintIteration::Result holdRestraints(const Eigen::VectorXd& rhs,
                                                 const Eigen::VectorXd& restraintLoad,
                                                 Eigen::VectorXd& x) const;

protected:
  /// Over stored result grids that hold no static "displacement" (scenarios
  /// built on this one that store their own results); solves nothing.
  struct WithoutStoredSolution {};
  MPCLinearElasticScenario(std::shared_ptr<QueryInterface> qi, const Grids& grids,
                           WithoutStoredSolution);

  BasisGrid m_basis_grid;
  bool m_has_body_load = false;
  domain_integral::StructuralCache m_structural_cache;
  /// Material volume of each active cell's rule, from the last fresh build:
  /// the sampler reads the gradient of a point near a fuller neighbour from
  /// that neighbour (gradientCell).
  std::vector<double> m_cell_volumes;
  ElasticSystemMatrix m_stiffness;
  SparseMatrix m_mass;
  Eigen::VectorXd m_load;
  Eigen::VectorXd m_solution;
  // The part of the restraint penalty the multiplier iteration holds
  // (mpc::heldPenalty) and the restraints' load, kept for that iteration.
  SparseMatrix m_restraint_stiffness;
  Eigen::VectorXd m_restraint_load;
  // Sum of the iterates and their count: the multiplier is the held part's
  // force of the sum less the solution against the count less one times the
  // prescribed values; the reaction adds the whole penalty's force of the
  // solution.
  Eigen::VectorXd m_iterate_sum;
  double m_iterate_count = 1.0;
  std::unique_ptr<LinearSolver> m_solver;
  bool m_inertial_relief_on = false;
  bool m_inertial_relief_applied = false;
  Eigen::Vector3d m_relief_centroid = Eigen::Vector3d::Zero();
  double m_relief_epsilon = 0.0;
  double m_relief_force_ratio = 0.0;
  double m_relief_rhs_norm = 0.0;
  Eigen::VectorXd m_inertial_forces;
  Eigen::MatrixXd m_rigid_body_modes;
  Eigen::MatrixXd m_rtm;
  Eigen::Matrix<double, 6, 6> m_projector_inverse = Eigen::Matrix<double, 6, 6>::Zero();
  bool m_projector_ready = false;
  LoadSummary m_inertial_load_matrix = LoadSummary::Zero();
  LoadSummary m_spring_load_matrix = LoadSummary::Zero();
  Eigen::VectorXd m_inertial_totals = Eigen::VectorXd::Zero(6);
  Eigen::VectorXd m_spring_totals = Eigen::VectorXd::Zero(6);
  LoadSummary m_applied_load = LoadSummary::Zero();
  LoadSummary m_reaction_force = LoadSummary::Zero();
  Eigen::VectorXd m_applied_load_totals = Eigen::VectorXd::Zero(6);
  Eigen::VectorXd m_reaction_force_totals = Eigen::VectorXd::Zero(6);
  Eigen::Vector3d m_load_reference_point = Eigen::Vector3d::Zero();
  PhaseTimes m_phase_times;
  std::shared_ptr<AbstractStaticThermalScenario> m_thermal_scenario;
};

} // namespace Zantic
