// LinearElasticScenario: linear elastic statics with the restraints built
// into the basis through the distance-function solution structure, so that
// fixed, fixed-vector and sliding boundaries need neither constraint
// equations nor penalties. Each displacement component is
// u_c = omega_c * sum_b u_bc N_b + Phi_c; the solved coefficients are those
// of the homogeneous part. The solving constructor assembles in parallel and
// solves; queries are answered by the StressSampler base from the one result
// grid, which holds the raw coefficients ("displacement") and their smoothed
// gradient ("displacement_derivatives"):
//
//   auto scenario = std::make_shared<Zantic::LinearElasticScenario>(qi);
//   scenario->solutionStats();
//   scenario->sample(Zantic::FieldQuery(Zantic::FieldType::Displacement, false), result);
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include <Eigen/Core>
#include <Eigen/SparseCore>

#include "bases/BasisGrid.h"
#include "domain_integral/StructuralCache.h"
#include "linear_solver/LinearSolver.h"
#include "solvers/ElasticSystemMatrix.h"
#include "solvers/Scenario.h"
#include "solvers/StressSampler.h"

namespace Zantic {
class MaterialDomain;
class AbstractStaticThermalScenario;
class TractionDescriptor;

class LinearElasticScenario : public Scenario, public StressSampler {
public:
  using SparseMatrix = Eigen::SparseMatrix<double, Eigen::RowMajor, int>;

  /// Runs the whole analysis.
  explicit LinearElasticScenario(std::shared_ptr<QueryInterface> qi);
  /// Runs the thermo-elastic analysis with the temperatures of a solved
  /// thermal scenario (shared): thermal-strain loads, and stresses sampled
  /// from the mechanical strain.
  LinearElasticScenario(std::shared_ptr<QueryInterface> qi,
                        std::shared_ptr<AbstractStaticThermalScenario> thermal);
  /// Rebuilds over stored result grids without solving; std::out_of_range
  /// for an empty list.
  LinearElasticScenario(std::shared_ptr<QueryInterface> qi, const Grids& grids);
  ~LinearElasticScenario() override;

  VectorArray sample(const Query& query, QueryResult& result) const override;
  std::vector<FieldType> queryableFields() const override;
  /// The basis grid with the coefficients as "displacement" (3 per node).
  vtkSmartPointer<vtkUnstructuredGrid> cellsToVTK() const override;

  /// 1/2 u^T K u, the strain energy (half the multi-point-constraint
  /// scenario's u^T K u). 0.0 before a solve; fatal for a scenario rebuilt
  /// from stored result grids, which has no K.
  double compliance() const override;
  /// One value per design parameter of `domain`: the sum over its cell
  /// entries of dKdotU_SensitivityTerm with v = u (-1/2 u^T dK u).
  Eigen::VectorXd complianceSensitivity(const MaterialDomain& domain) const override;
  /// Sensitivity of J = (sum over cells of s_c^12)^(1/12), s_c the RMS von
  /// Mises stress over cell c on the solution-structure field: per design
  /// parameter the unweighted 12-norm of the design material's von Mises
  /// stress at the parameter's points plus the adjoint part -lambda^T dK u,
  /// K lambda = dJ/du solved by a new solver. Fatal for a part without
  /// stress; an adjoint solve short of its tolerance is warned about.
  Eigen::VectorXd maxStressSensitivity(const MaterialDomain& domain) const override;
  /// The explicit and the adjoint part of maxStressSensitivity, apart; the
  /// adjoint solve's statistics go to `adjointStats` when given.
  std::pair<Eigen::VectorXd, Eigen::VectorXd>
  maxStressSensitivityParts(const MaterialDomain& domain, SolutionStats* adjointStats) const;
  /// J of maxStressSensitivity for coefficients `u` (indexed like the solution).
  double stressNorm(const Eigen::VectorXd& u) const;
  /// -1/2 v_e^T K_e u_e over `rule` and `coefs` on basis cell `cell`, K_e on
  /// the solution-structure bases; std::out_of_range beyond the basis grid.
  double dKdotU_SensitivityTerm(std::size_t cell, const QuadratureRule& rule,
                                const domain_integral::StructuralCoefs& coefs,
                                const Eigen::VectorXd& v) const;
  std::optional<UnitSystemType> scenarioUnits() const override;

  void initialSetup();
  /// K on the modified bases and f: body loads, the load equivalent of
  /// non-zero prescribed values and the surface forces.
  void buildSystem();
  void setupSolver();
  /// Solves with the kept solver and rebuilds the one result grid; a solve
  /// that misses its tolerance is warned about and its statistics kept.
  void solve();
  /// Replaces every condition that is not a restraint by `loads` and solves
  /// again with the kept solver. The load vector gets every term a fresh
  /// build would give it, so the result equals a fresh solve's.
  void updateLoadConditions(const std::vector<std::shared_ptr<TractionDescriptor>>& loads);
  bool hasThermalExpansion() const { return m_thermal_scenario != nullptr; }

  const BasisGrid& basisGrid() const { return m_basis_grid; }
  /// The stiffness matrix in compressed rows: a copy, made from its blocks
  /// where the scenario keeps it as the block multigrid solvers read it.
  SparseMatrix stiffness() const { return m_stiffness.toScalar(); }
  const Eigen::VectorXd& load() const { return m_load; }
  /// The coefficients of the homogeneous part, 3 per node.
  const Eigen::VectorXd& solution() const { return m_solution; }

private:
  void assembleLoad();
  /// The cell loop of buildSystem (withMatrices) and assembleLoad.
  void assembleCells(bool withMatrices);
  /// S = sum of s_c^12 for `u`; with `load`, dS/du as well.
  double stressAggregate(const Eigen::VectorXd& u, Eigen::VectorXd* load) const;
  /// The solving constructors' steps after the members.
  void run();

  domain_integral::StructuralCache m_structural_cache;
  ElasticSystemMatrix m_stiffness;
  Eigen::VectorXd m_load;
  Eigen::VectorXd m_solution;
  std::unique_ptr<LinearSolver> m_solver;
  BasisGrid m_basis_grid;
  bool m_has_body_load = false;
  std::shared_ptr<AbstractStaticThermalScenario> m_thermal_scenario;
};

} // namespace Zantic
