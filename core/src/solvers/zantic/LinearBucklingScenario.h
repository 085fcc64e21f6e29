// LinearBucklingScenario: critical load factors and buckling mode shapes of
// a part under a static load. The multi-point-constraint elastic base solves
// the static problem; the stresses of that solution give the stress
// stiffness K_G, and the generalised problem K_G x = mu K x is solved for
// the largest mu (Lanczos in Spectra's regular-inverse mode, with K
// factorised once by the scenario's linear solver). Load factors are 1 / mu:
// load factor 0, the critical one, is the smallest positive factor.
//
//   auto scenario = std::make_shared<Zantic::LinearBucklingScenario>(qi);
//   scenario->getCriticalLoadFactor(0);   // the critical load factor
//   scenario->grids().front();            // "coefficients_mode_1" ..., "eigenvalues"
#pragma once

#include <memory>
#include <vector>

#include <Eigen/Core>
#include <Eigen/SparseCore>

#include "coef/Coef.h"
#include "integrators/BucklingStress.h"
#include "solvers/zantic/MPCLinearElasticScenario.h"

class QuadratureRule;

namespace Zantic {

class LinearBucklingScenario : public MPCLinearElasticScenario {
public:
  using StressList = std::vector<integrators::StressVector>;

  /// Static solve, then the buckling solve. std::runtime_error when the
  /// static solve missed its tolerance, when K or K_G is not symmetric, when
  /// K is not positive definite or when the eigen-solver fails; a
  /// Zantic::FatalError for desired_eigenvalues < 1.
  explicit LinearBucklingScenario(std::shared_ptr<QueryInterface> qi);
  /// Over stored result grids carrying the mode arrays and "eigenvalues";
  /// solves nothing.
  LinearBucklingScenario(std::shared_ptr<QueryInterface> qi, const Grids& grids);
  ~LinearBucklingScenario() override;

  /// Global critical_load_factor queries and displacement field or
  /// statistical queries, each for one mode given by a discrete index.
  VectorArray sample(const Query& query, QueryResult& result) const override;
  std::vector<FieldType> queryableFields() const override;
  /// The basis cells without arrays.
  vtkSmartPointer<vtkUnstructuredGrid> cellsToVTK() const override;

  /// Load factor of a 0-based mode; std::invalid_argument ("Mode <mode> not
  /// computed!") for a mode without one.
  double getCriticalLoadFactor(const int& mode) const;
  /// The mode shapes at the result's sampling points, as displacement with
  /// the discrete index of each mode; once per result.
  void samplePoints(QueryResult& result) const;

  /// The stress stiffness of the static solution's stresses.
  void buildSystem();
  /// The eigen-solve and the one result grid; releases K, K_G and the solver.
  void solve();

  /// The checks before the eigen-solve, in this order: K symmetric, K
  /// positive definite, K_G symmetric; each failure is logged and thrown as
  /// std::runtime_error. A Cholesky factorisation of K that `solverOfK`
  /// already holds shows K positive definite; otherwise one is made (the
  /// supernodal one of the direct solvers) and dropped.
  static void checkSystem(const SparseMatrix& K, const SparseMatrix& KG,
                          const LinearSolver* solverOfK = nullptr);

  /// Stresses at the points of a cell's rule from the displacement
  /// gradients of the static result grid, by probing that grid.
  StressList getStressMatrix(const QuadratureRule& rule,
                             const integrators::Coef<const Eigen::Matrix<double, 6, 6>&>& stiffness,
                             unsigned long cell) const;

  const SparseMatrix& stressStiffness() const { return m_stress_stiffness; }
  int desiredEigenvalues() const { return m_desired_eigenvalues; }

private:
  SparseMatrix m_stress_stiffness;
  int m_desired_eigenvalues = 0;
};

} // namespace Zantic
