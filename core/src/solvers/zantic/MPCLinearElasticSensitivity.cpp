// Compliance, compliance sensitivity and maximum-stress sensitivity of the
// multi-point-constraint linear elastic scenario.

#include <cmath>
#include <vector>

#include <vtkUnstructuredGrid.h>

#include "bases/CreateBasisValuesCoef.h"
#include "boundary_conditions/mpc/RestraintIteration.h"
#include "domain_integral/IntegrateOverCells.h"
#include "domain_integral/SensitivityCache.h"
#include "integrators/Stiffness.h"
#include "interface/Logging.h"
#include "interface/Models.h"
#include "materials/Material.h"
#include "materials/MaterialDomain.h"
#include "queries/QueryInterface.h"
#include "solvers/zantic/MPCLinearElasticScenario.h"
#include "solvers/zantic/SensitivitySupport.h"
#include "utils/ProgressBar.h"

namespace Zantic {

using namespace sensitivity;

namespace {

// The 6 x 3n strain matrix of a cell's plain (shared scalar) basis at point q.
void strainMatrix(const BasisValuesCoef& values, std::size_t q, std::size_t nb,
                  Eigen::Matrix<double, 6, Eigen::Dynamic>& B) {
  // Each basis function fills three neighbouring columns, one per displacement component. The same
  // gradient goes in three times because the components share one scalar basis. B must already be
  // 6 x 3nb, since the loop only writes into it and never resizes it.
  for (std::size_t j = 0; j < nb; ++j) {
    const Eigen::Vector3d g = values.value(q, j, 0).derivatives();
    B.middleCols<3>(3 * Eigen::Index(j)) = integrators::strainMatrix(g, g, g);
  }
}

} // namespace

double MPCLinearElasticScenario::compliance() const {
  m_stiffness.requireSolved(m_solver.get(), "Compliance");
  return m_stiffness.quadraticForm(m_solution); // f^T u, restraint penalties included
}

double
MPCLinearElasticScenario::dKdotU_SensitivityTerm(std::size_t cell, const QuadratureRule& rule,
                                                 const domain_integral::StructuralCoefs& coefs,
                                                 const Eigen::VectorXd& v) const {
  const BasisCell& basis = m_basis_grid.cell(cell);
  const std::size_t nb = basis.size();
  // The cell is looked up before this test, so a bad index is reported even with an empty rule.
  if (rule.empty()) return 0.0;
  Eigen::VectorXd ue, ve;
  gather(basis, m_solution, ue);
  gather(basis, v, ve);
  const auto values = createBasisValuesCoef(m_basis_grid, cell, rule);
  const Eigen::MatrixXd Ke = integrators::elementMatrix(
      integrators::StiffnessMPC{rule, *values, nb, *coefs.stiffness}, nb);
  // The minus sign comes from differentiating K u = f at a fixed load. For one unknown with K = 2
  // and f = 4, u = 2 and the compliance f^2 / K is 8. Its derivative, -f^2 / K^2 = -4, equals -u
  // dK u for dK = 1.
  return ((-ve).transpose() * Ke).dot(ue);
}

Eigen::VectorXd
MPCLinearElasticScenario::complianceSensitivity(const MaterialDomain& domain) const {
  m_stiffness.requireSolved(m_solver.get(), "The compliance sensitivity");
  const QueryInterface& qi = *m_query_interface;
  domain_integral::SensitivityCache cache(unsigned(qi.quadratureOrder()), domain, qi.cellComplex(),
                                          qi.domainQueries());
  const auto base = voxelDesignStiffness(domain);
  return sumOverDesignParameters(
      cache.numberOfDesignParameters(),
      [&](std::size_t i) -> decltype(auto) { return cache.sensitivity(i); },
      [&](std::size_t cell, const QuadratureRule& rule, const auto& coefs) {
        // Compliance is its own adjoint: with a fixed load the adjoint solution is the
        // displacement itself, so m_solution serves as v and no second solve is needed.
        return dKdotU_SensitivityTerm(cell, rule, withStiffness(coefs, base), m_solution);
      });
}

double MPCLinearElasticScenario::stressAggregate(const Eigen::VectorXd& u, StressCells& cells,
                                                 Eigen::VectorXd* load) const {
  const QueryInterface& qi = *m_query_interface;
  if (qi.basisOrder() == 2) ZABORT("Stress minimization not implemented for quadratic shape fxns.");
  ZCHECK_S(u.size() == 3 * Eigen::Index(m_basis_grid.nodeCount()),
           "A stress aggregate needs three coefficients per basis node");
  const std::size_t count = m_basis_grid.cellCount();
  // Cells that return early below keep these zeros. An empty cell therefore ends with volume 0 but
  // is not flagged small, so readers of StressCells must test the volume as well as the flag.
  cells.measure.assign(count, 0.0);
  cells.volume.assign(count, 0.0);
  cells.small.assign(count, 0);
  if (load != nullptr) *load = Eigen::VectorXd::Zero(u.size());
  const double h = qi.cellSize();
  // With h = 2 a full cell has volume 8, so cells holding less than 0.8 are left out.
  const double smallVolume = 0.1 * h * h * h;
  // The cell body writes the per-cell arrays only at its own index, but neighbouring cells share
  // nodes in `load`. Visiting the cells by colour is what lets them scatter there without locking.
  return domain_integral::integrateOverCells(
      m_basis_grid.colouring(), StressScratch{}, 0.0,
      [&](std::size_t cell, StressScratch& k, double& sum) {
        const BasisCell& basis = m_basis_grid.cell(cell);
        const std::size_t nb = basis.size();
        const auto coefs = m_structural_cache.cell(cell, qi.momentFitter(), k.cell);
        const QuadratureRule& rule = k.cell.rule;
        const double V = rule.getVolume();
        cells.volume[cell] = V;
        if (rule.empty()) return;
        const bool small = V < smallVolume;
        cells.small[cell] = small ? 1 : 0;
        // A small cut cell's stresses are unreliable: it takes no part.
        if (small) return;
        const BasisValuesCoef& values = k.values.evaluate(m_basis_grid, cell, rule);
        gather(basis, u, k.ue);
        k.B.resize(6, 3 * Eigen::Index(nb));
        // The scratch is reused from cell to cell, so the element vector has to restart from zero.
        k.fe = Eigen::VectorXd::Zero(3 * Eigen::Index(nb));
        Eigen::Matrix<double, 6, Eigen::Dynamic>& B = k.B;
        const Eigen::VectorXd& ue = k.ue;
        double s2 = 0.0;
        for (std::size_t q = 0; q < rule.size(); ++q) {
          strainMatrix(values, q, nb, B);
          const Elasticity& D = coefs.stiffness->value(q);
          const Voigt sigma = D * (B * ue);
          const double w = rule.point(q).weight / V;
          // Each shear entry counts once, so this is neither the tensor norm nor a von Mises
          // stress: a pure shear of 3 adds 9 times w, where the tensor norm would give 18.
          s2 += w * sigma.squaredNorm();
          // This accumulates d(s^2)/du: the derivative of |D B u|^2 is 2 B^T D^T sigma, with the
          // same normalised weight as s2.
          if (load != nullptr)
            k.fe.noalias() += (2.0 * w) * (B.transpose() * (D.transpose() * sigma));
        }
        const double s = std::sqrt(s2);
        cells.measure[cell] = s;
        // The sum is not weighted by volume, so a cut cell above the threshold counts as much as a
        // full one. The high power lets the peak dominate: doubling a cell's stress multiplies its
        // term by 4096.
        sum += std::pow(s, 12);
        // dS/du = 12 s^11 ds/du = 6 s^10 d(s^2)/du.
        if (load != nullptr && s > 0.0) {
          // At this point fe holds d(s^2)/du. For s = 2 the factor is 6 * 1024 = 6144, the same as
          // 12 s^11 / (2s) = 24576 / 4.
          k.fe *= 6.0 * std::pow(s, 10);
          domain_integral::scatterVector(*load, basis.connectivity(), k.fe);
        }
      });
}

double MPCLinearElasticScenario::stressNorm(const Eigen::VectorXd& u) const {
  // The per-cell data is needed only as working space here, and the null load skips the
  // derivative. An unstressed part gives 0 rather than an error.
  StressCells cells;
  return std::pow(stressAggregate(u, cells, nullptr), 1.0 / 12.0);
}

Eigen::VectorXd MPCLinearElasticScenario::maxStressSensitivity(const MaterialDomain& domain,
                                                               SolutionStats* adjointStats) const {
  const auto [explicitPart, adjointPart] = maxStressSensitivityParts(domain, adjointStats);
  return explicitPart + adjointPart;
}

std::pair<Eigen::VectorXd, Eigen::VectorXd>
MPCLinearElasticScenario::maxStressSensitivityParts(const MaterialDomain& domain,
                                                    SolutionStats* adjointStats) const {
  m_stiffness.requireSolved(m_solver.get(), "The maximum-stress sensitivity");
  const QueryInterface& qi = *m_query_interface;

  StressCells cells;
  Eigen::VectorXd r;
  double S = 0.0;
  {
    Timer timer("Adjoint Assembly");
    // One pass supplies S, its derivative r, and the per-cell measures that the explicit part
    // reads further down.
    S = stressAggregate(m_solution, cells, &r);
    // Written as a negation so that NaN is caught too. The finite test catches overflow: a cell
    // stress of 1e26 would need 1e312, beyond a double.
    if (!(S > 0.0) || !std::isfinite(S))
      ZABORT("The maximum-stress sensitivity needs a stressed part: the stress aggregate is "
             << S << ", so its 12-norm has no derivative");
    ZLOG(logging::Info) << "p_norm_of_stress:        " << std::pow(S, 1.0 / 12.0);
    // Turns dS/du into dJ/du, the adjoint right-hand side. As J = S^(1/12), the chain rule needs
    // dJ/dS = S^(-11/12) / 12, which is 1/24576 for S = 4096.
    r *= chainFactor(S);
    ZLOG(logging::Info) << timer;
  }

  Eigen::VectorXd lambda;
  // The stiffness matrix is symmetric, so the solver kept from the displacement solve also serves
  // the adjoint system without a transpose.
  solveAdjoint(*m_solver, r, qi.solverTolerance(), lambda, adjointStats);
  // The adjoint of the held restraints holds them too (homogeneously).
  if (holdsRestraints()) holdRestraints(r, Eigen::VectorXd::Zero(r.size()), lambda);

  Timer timer("dJ/dp and Sensitivity Assembly");
  domain_integral::SensitivityCache cache(unsigned(qi.quadratureOrder()), domain, qi.cellComplex(),
                                          qi.domainQueries());
  const long n = long(cache.numberOfDesignParameters());
  const Elasticity Dmat = stressDesignStiffness(domain);
  const auto base = voxelDesignStiffness(domain);

  const Eigen::Matrix<double, 9, Eigen::Dynamic> nodal =
      nodalDisplacementGradients(m_grids, m_basis_grid.nodeCount());
  // Without nodal gradients the explicit part stays zero and only the adjoint part is returned.
  const bool haveGradients = nodal.cols() > 0;
  const double F = chainFactor(S);
  const Elasticity& M = vonMisesMatrix();

  Eigen::VectorXd d = Eigen::VectorXd::Zero(n), b = Eigen::VectorXd::Zero(n);
  struct Scratch {
    BasisValuesBuffer values;
  };
  // Each item writes only its own d[i] and b[i], so design parameters can run concurrently even
  // where their cells overlap.
  domain_integral::forEachIndependent(std::size_t(n), Scratch{}, [&](std::size_t item, Scratch& k) {
    const Eigen::Index i = Eigen::Index(item);
    for (const auto& [cell, rule, coefs] : cache.sensitivity(std::size_t(i))) {
      const BasisCell& basis = m_basis_grid.cell(cell);
      // Small cells took no part in S, so they have no explicit term, and the volume test guards
      // the division by Vc. The checked at() also covers the unchecked indexing that follows.
      if (haveGradients && !cells.small.at(cell) && !rule.empty() && cells.volume[cell] > 0.0) {
        const double sc = cells.measure[cell], Vc = cells.volume[cell];
        const double scale = 0.5 * 12.0 * F * std::pow(sc, 11) / Vc;
        const BasisValuesCoef& values = k.values.evaluate(m_basis_grid, cell, rule);
        for (std::size_t q = 0; q < rule.size(); ++q) {
          Eigen::Matrix<double, 9, 1> G = Eigen::Matrix<double, 9, 1>::Zero();
          for (std::size_t j = 0; j < basis.size(); ++j)
            G += values.value(q, j, 0).value() * nodal.col(Eigen::Index(basis.connectivity()[j]));
          const Voigt sigma = Dmat * strainOf(G.data());
          // Rounding can make the quadratic form slightly negative near zero stress, and the
          // square root would then be NaN.
          const double vm = std::sqrt(std::max(0.0, sigma.dot(M * sigma)));
          d[i] += rule.point(q).weight * scale * (vm - sc);
        }
      }
      // This stands outside the test above because small cut cells still carry stiffness: changing
      // them alters the displacements, and through these the stress elsewhere.
      b[i] += dKdotU_SensitivityTerm(cell, rule, withStiffness(coefs, base), lambda);
    }
  });
  ZLOG(logging::Info) << timer;
  return {d, b};
}

} // namespace Zantic
