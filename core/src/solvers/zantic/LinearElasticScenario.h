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
#include "solvers/Scenario.h"
#include "solvers/StressSampler.h"

namespace Zantic {
class TractionDescriptor;

class LinearElasticScenario : public Scenario, public StressSampler {
public:
  using SparseMatrix = Eigen::SparseMatrix<double, Eigen::RowMajor, int>;

  /// Runs the whole analysis.
  explicit LinearElasticScenario(std::shared_ptr<QueryInterface> qi);
  /// Rebuilds over stored result grids without solving; std::out_of_range
  /// for an empty list.
  LinearElasticScenario(std::shared_ptr<QueryInterface> qi, const Grids& grids);
  ~LinearElasticScenario() override;

  VectorArray sample(const Query& query, QueryResult& result) const override;
  std::vector<FieldType> queryableFields() const override;
  /// The basis grid with the coefficients as "displacement" (3 per node).
  vtkSmartPointer<vtkUnstructuredGrid> cellsToVTK() const override;

  /// The compliance hooks are not part of this scenario yet; each refuses
  /// with a fatal error.
  double compliance() const override;
  Eigen::VectorXd maxStressSensitivity(const MaterialDomain& domain) const override;
  Eigen::VectorXd complianceSensitivity(const MaterialDomain& domain) const override;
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
  bool hasThermalExpansion() const { return false; }

  const BasisGrid& basisGrid() const { return m_basis_grid; }
  const SparseMatrix& stiffness() const { return m_stiffness; }
  const Eigen::VectorXd& load() const { return m_load; }
  /// The coefficients of the homogeneous part, 3 per node.
  const Eigen::VectorXd& solution() const { return m_solution; }

private:
  void assembleLoad();

  domain_integral::StructuralCache m_structural_cache;
  SparseMatrix m_stiffness;
  Eigen::VectorXd m_load;
  Eigen::VectorXd m_solution;
  std::unique_ptr<LinearSolver> m_solver;
  BasisGrid m_basis_grid;
  bool m_has_body_load = false;
};

} // namespace Zantic
