// Small pieces shared by the compliance and stress sensitivities of the two
// static structural scenarios: the von Mises matrix, the strain of a
// displacement gradient, the gather of a cell's coefficients and the
// adjoint solve with its convergence test.
#pragma once

#include <cmath>
#include <optional>

#include <Eigen/Core>

#include "bases/BasisCell.h"
#include "bases/CreateBasisValuesCoef.h"
#include "coef/Coef.h"
#include "domain_integral/IntegrateOverCells.h"
#include "domain_integral/StructuralCache.h"
#include "linear_solver/LinearSolver.h"
#include "linear_solver/SolutionStats.h"

class vtkUnstructuredGrid;
template <class T>
class vtkSmartPointer;

namespace Zantic {
class MaterialDomain;
}

namespace Zantic::sensitivity {

using Voigt = Eigen::Matrix<double, 6, 1>;
using Elasticity = Eigen::Matrix<double, 6, 6>;

/// sigma^T M sigma is the squared von Mises stress of a Voigt stress.
inline const Elasticity& vonMisesMatrix() {
  static const Elasticity M = [] {
    Elasticity m = Elasticity::Zero();
    m.topLeftCorner<3, 3>().setConstant(-0.5);
    m.diagonal() << 1.0, 1.0, 1.0, 3.0, 3.0, 3.0;
    return m;
  }();
  return M;
}

/// Engineering strain of a displacement gradient G[3a + b] = du_a/dx_b.
inline Voigt strainOf(const double* G) {
  Voigt e;
  e << G[0], G[4], G[8], G[5] + G[7], G[2] + G[6], G[1] + G[3];
  return e;
}

/// The cell's coefficients of a global vector at its own dofs, basis-major.
inline void gather(const BasisCell& basis, const Eigen::VectorXd& v, Eigen::VectorXd& out) {
  const std::size_t nb = basis.size();
  out.resize(3 * Eigen::Index(nb));
  for (std::size_t j = 0; j < nb; ++j)
    out.segment<3>(3 * Eigen::Index(j)) = v.segment<3>(3 * Eigen::Index(basis.connectivity()[j]));
}

/// The scenarios' own test of a solve: within ten times the tolerance.
inline bool converged(const SolutionStats& stats, double tolerance) {
  return stats.error <= 10.0 * tolerance;
}

/// Solves K lambda = r with the scenario's own factorised solver (K is
/// symmetric, so the solver of the forward problem serves), logging its
/// statistics and warning, not failing, when it misses the tolerance: the
/// sensitivities then use the solution it returned. `stats`, when given,
/// receives the statistics.
void solveAdjoint(LinearSolver& solver, const Eigen::VectorXd& r, double tolerance,
                  Eigen::VectorXd& lambda, SolutionStats* stats);

/// The chain factor dJ/dS = S^(-11/12) / 12 of J = S^(1/12).
inline double chainFactor(double S) {
  return std::pow(S, -0.9166666666666666) * 0.08333333333333333;
}

/// The full-density stiffness E0 of a voxel design's penalised material,
/// empty for any other design. A voxel entry's weights carry d(rho^p)/d(rho),
/// so its term needs E0: the cell's own stiffness is rho^p E0 already, and
/// with it every density below 1 would be counted p-fold into the result.
std::optional<Zantic::integrators::RefConstantCoef<const Elasticity&>>
voxelDesignStiffness(const MaterialDomain& design);

/// The stiffness of a maximum-stress design material: a structural material
/// (another kind is fatal, naming it), uniform and isotropic unless the
/// design is voxels.
Elasticity stressDesignStiffness(const MaterialDomain& design);

/// The smoothed nodal displacement gradients of a result grid
/// ("displacement_derivatives", nine per node), read once so that VTK stays
/// out of parameter loops; no columns when the grid lacks them or holds
/// another node count.
Eigen::Matrix<double, 9, Eigen::Dynamic>
nodalDisplacementGradients(const std::vector<vtkSmartPointer<vtkUnstructuredGrid>>& grids,
                           std::size_t node_count);

/// `coefs` with the stiffness of `base` when it is set.
inline Zantic::domain_integral::StructuralCoefs
withStiffness(Zantic::domain_integral::StructuralCoefs coefs,
              const std::optional<Zantic::integrators::RefConstantCoef<const Elasticity&>>& base) {
  if (base) coefs.stiffness = &*base;
  return coefs;
}

/// What a thread of a stress-aggregate cell loop keeps from cell to cell.
struct StressScratch {
  domain_integral::StructuralCache::CellScratch cell;
  BasisValuesBuffer values;
  Eigen::VectorXd ue, fe;
  Eigen::Matrix<double, 6, Eigen::Dynamic> B;
};

/// s[i] = the sum of term(cell, rule, coefficients) over the entries that
/// entriesOf(i) gives for design parameter i; parameters run in parallel, each
/// summed in its entries' order, so the result does not depend on the threads.
template <typename EntriesOf, typename Term>
Eigen::VectorXd sumOverDesignParameters(std::size_t count, const EntriesOf& entriesOf,
                                        const Term& term) {
  Eigen::VectorXd s = Eigen::VectorXd::Zero(Eigen::Index(count));
  domain_integral::forEachIndependent(count, domain_integral::NoScratch{},
                                      [&](std::size_t i, domain_integral::NoScratch&) {
                                        for (const auto& [cell, rule, coefs] : entriesOf(i))
                                          s[Eigen::Index(i)] += term(cell, rule, coefs);
                                      });
  return s;
}

} // namespace Zantic::sensitivity
