// Compliance, compliance sensitivity and maximum-stress sensitivity of the
// solution-structure linear elastic scenario.

#include <cmath>
#include <vector>

#include <vtkUnstructuredGrid.h>

#include "bases/CreateBasisValuesCoef.h"
#include "bases/ModifiedBasisValues.h"
#include "boundary_conditions/SolutionStructure.h"
#include "domain_integral/IntegrateOverCells.h"
#include "domain_integral/SensitivityCache.h"
#include "integrators/Stiffness.h"
#include "interface/Logging.h"
#include "interface/Models.h"
#include "materials/Material.h"
#include "materials/MaterialDomain.h"
#include "queries/QueryInterface.h"
#include "solvers/zantic/LinearElasticScenario.h"
#include "solvers/zantic/SensitivitySupport.h"
#include "utils/ProgressBar.h"

namespace Zantic {

using namespace sensitivity;

namespace {

// The 6 x 3n strain matrix of a cell's solution-structure bases at point q:
// component a of basis j has a basis function of its own.
void strainMatrix(const BasisValuesCoef& values, std::size_t q, std::size_t nb,
                  Eigen::Matrix<double, 6, Eigen::Dynamic>& B) {
  for (std::size_t j = 0; j < nb; ++j)
    B.middleCols<3>(3 * Eigen::Index(j)) = integrators::strainMatrix(
        values.value(q, j, 0).derivatives(), values.value(q, j, 1).derivatives(),
        values.value(q, j, 2).derivatives());
}

} // namespace

double LinearElasticScenario::compliance() const {
  m_stiffness.requireSolved(m_solver.get(), "Compliance");
  return 0.5 * m_stiffness.quadraticForm(m_solution); // the strain energy
}

double LinearElasticScenario::dKdotU_SensitivityTerm(std::size_t cell, const QuadratureRule& rule,
                                                     const domain_integral::StructuralCoefs& coefs,
                                                     const Eigen::VectorXd& v) const {
  const BasisCell& basis = m_basis_grid.cell(cell);
  const std::size_t nb = basis.size();
  if (rule.empty()) return 0.0;
  const QueryInterface& qi = *m_query_interface;
  const VectorSolutionStructure& structure = qi.solutionStructure();
  Eigen::VectorXd ue, ve;
  gather(basis, m_solution, ue);
  gather(basis, v, ve);
  const auto values = createBasisValuesCoef(m_basis_grid, cell, rule);
  const auto omegas = structure.createOmegaSamplesCoef(rule);
  const auto modified =
      createModifiedBasisValuesCoef(3, qi.basisOrder(), structure, rule, *values, *omegas);
  const Eigen::MatrixXd Ke =
      integrators::elementMatrix(integrators::Stiffness{rule, *modified, nb, *coefs.stiffness}, nb);
  return ((-0.5 * ve).transpose() * Ke).dot(ue);
}

Eigen::VectorXd LinearElasticScenario::complianceSensitivity(const MaterialDomain& domain) const {
  m_stiffness.requireSolved(m_solver.get(), "The compliance sensitivity");
  const QueryInterface& qi = *m_query_interface;
  domain_integral::SensitivityCache cache(unsigned(qi.quadratureOrder()), domain, qi.cellComplex(),
                                          qi.domainQueries());
  const auto base = voxelDesignStiffness(domain);
  return sumOverDesignParameters(
      cache.numberOfDesignParameters(),
      [&](std::size_t i) -> decltype(auto) { return cache.sensitivity(i); },
      [&](std::size_t cell, const QuadratureRule& rule, const auto& coefs) {
        return dKdotU_SensitivityTerm(cell, rule, withStiffness(coefs, base), m_solution);
      });
}

double LinearElasticScenario::stressAggregate(const Eigen::VectorXd& u,
                                              Eigen::VectorXd* load) const {
  const QueryInterface& qi = *m_query_interface;
  ZCHECK_S(u.size() == 3 * Eigen::Index(m_basis_grid.nodeCount()),
           "A stress aggregate needs three coefficients per basis node");
  const VectorSolutionStructure& structure = qi.solutionStructure();
  const Elasticity& M = vonMisesMatrix();
  if (load != nullptr) *load = Eigen::VectorXd::Zero(u.size());
  return domain_integral::integrateOverCells(
      m_basis_grid.colouring(), StressScratch{}, 0.0,
      [&](std::size_t cell, StressScratch& k, double& sum) {
        const BasisCell& basis = m_basis_grid.cell(cell);
        const std::size_t nb = basis.size();
        const auto coefs = m_structural_cache.cell(cell, qi.momentFitter(), k.cell);
        const QuadratureRule& rule = k.cell.rule;
        const double V = rule.getVolume();
        if (rule.empty() || !(V > 0.0)) return;
        const BasisValuesCoef& values = k.values.evaluate(m_basis_grid, cell, rule);
        const auto omegas = structure.createOmegaSamplesCoef(rule);
        const auto modified =
            createModifiedBasisValuesCoef(3, qi.basisOrder(), structure, rule, values, *omegas);
        gather(basis, u, k.ue);
        k.B.resize(6, 3 * Eigen::Index(nb));
        k.fe = Eigen::VectorXd::Zero(3 * Eigen::Index(nb));
        Eigen::Matrix<double, 6, Eigen::Dynamic>& B = k.B;
        const Eigen::VectorXd& ue = k.ue;
        double s2 = 0.0;
        for (std::size_t q = 0; q < rule.size(); ++q) {
          // The solution-structure field at q: raw value and gradient of the
          // coefficients, then omega u + Phi by the product rule.
          double value[3] = {0.0, 0.0, 0.0};
          Eigen::Matrix<double, 3, 3, Eigen::RowMajor> G = Eigen::Matrix3d::Zero();
          for (std::size_t j = 0; j < nb; ++j) {
            const auto& phi = values.value(q, j, 0);
            const Eigen::Vector3d uj = ue.segment<3>(3 * Eigen::Index(j));
            for (int a = 0; a < 3; ++a) value[a] += phi.value() * uj[a];
            G += uj * phi.derivatives().transpose();
          }
          structure.modifyField(omegas->value(q), value, G.data(), 3);
          strainMatrix(*modified, q, nb, B);
          const Elasticity& D = coefs.stiffness->value(q);
          const Voigt sigma = D * strainOf(G.data());
          const double w = rule.point(q).weight / V;
          s2 += w * sigma.dot(M * sigma);
          if (load != nullptr)
            k.fe.noalias() += (2.0 * w) * (B.transpose() * (D.transpose() * (M * sigma)));
        }
        const double s = std::sqrt(std::max(0.0, s2));
        sum += std::pow(s, 12);
        // dS/du = 12 s^11 ds/du = 6 s^10 d(s^2)/du.
        if (load != nullptr && s > 0.0) {
          k.fe *= 6.0 * std::pow(s, 10);
          domain_integral::scatterVector(*load, basis.connectivity(), k.fe);
        }
      });
}

double LinearElasticScenario::stressNorm(const Eigen::VectorXd& u) const {
  return std::pow(stressAggregate(u, nullptr), 1.0 / 12.0);
}

Eigen::VectorXd LinearElasticScenario::maxStressSensitivity(const MaterialDomain& domain) const {
  const auto [explicitPart, adjointPart] = maxStressSensitivityParts(domain, nullptr);
  return explicitPart + adjointPart;
}

std::pair<Eigen::VectorXd, Eigen::VectorXd>
LinearElasticScenario::maxStressSensitivityParts(const MaterialDomain& domain,
                                                 SolutionStats* adjointStats) const {
  m_stiffness.requireSolved(m_solver.get(), "The maximum-stress sensitivity");
  const QueryInterface& qi = *m_query_interface;
  const VectorSolutionStructure& structure = qi.solutionStructure();

  Eigen::VectorXd r;
  {
    Timer timer("Adjoint Assembly");
    const double S = stressAggregate(m_solution, &r);
    if (!(S > 0.0) || !std::isfinite(S))
      ZABORT("The maximum-stress sensitivity needs a stressed part: the stress aggregate is "
             << S << ", so its 12-norm has no derivative");
    r *= chainFactor(S);
    ZLOG(logging::Info) << timer;
  }

  // The forward solve's factorisation serves: K is symmetric.
  Eigen::VectorXd lambda;
  solveAdjoint(*m_solver, r, qi.solverTolerance(), lambda, adjointStats);

  Timer timer("dJ/dp and Sensitivity Assembly");
  domain_integral::SensitivityCache cache(unsigned(qi.quadratureOrder()), domain, qi.cellComplex(),
                                          qi.domainQueries());
  const long n = long(cache.numberOfDesignParameters());
  const Elasticity Dmat = stressDesignStiffness(domain);
  const auto base = voxelDesignStiffness(domain);
  const Elasticity& M = vonMisesMatrix();

  const Eigen::Matrix<double, 9, Eigen::Dynamic> nodal =
      nodalDisplacementGradients(m_grids, m_basis_grid.nodeCount());
  ZCHECK_S(nodal.cols() > 0, "The maximum-stress sensitivity needs the result grid's "
                             "\"displacement_derivatives\" point array");

  Eigen::VectorXd a = Eigen::VectorXd::Zero(n), b = Eigen::VectorXd::Zero(n);
  struct Scratch {
    Eigen::VectorXd ue;
  };
  domain_integral::forEachIndependent(std::size_t(n), Scratch{}, [&](std::size_t item, Scratch& k) {
    const Eigen::Index i = Eigen::Index(item);
    Eigen::VectorXd& ue = k.ue;
    for (const auto& [cell, rule, coefs] : cache.sensitivity(std::size_t(i))) {
      const BasisCell& basis = m_basis_grid.cell(cell);
      const std::size_t nb = basis.size();
      if (!rule.empty()) {
        gather(basis, m_solution, ue);
        const auto values = createBasisValuesCoef(m_basis_grid, cell, rule);
        const auto omegas = structure.createOmegaSamplesCoef(rule);
        for (std::size_t q = 0; q < rule.size(); ++q) {
          // Interpolated coefficients and smoothed gradient, then the
          // solution structure: the probe's values at q, without VTK.
          double value[3] = {0.0, 0.0, 0.0};
          Eigen::Matrix<double, 9, 1> G = Eigen::Matrix<double, 9, 1>::Zero();
          for (std::size_t j = 0; j < nb; ++j) {
            const double phi = values->value(q, j, 0).value();
            for (int c = 0; c < 3; ++c) value[c] += phi * ue[3 * Eigen::Index(j) + c];
            G += phi * nodal.col(Eigen::Index(basis.connectivity()[j]));
          }
          structure.modifyField(omegas->value(q), value, G.data(), 3);
          const Voigt sigma = Dmat * strainOf(G.data());
          a[i] += std::pow(std::max(0.0, sigma.dot(M * sigma)), 6); // sigma_vm^12
        }
      }
      // The adjoint product -lambda^T dK u: twice the term, whose one half
      // belongs to the strain energy, not to the adjoint.
      b[i] += 2.0 * dKdotU_SensitivityTerm(cell, rule, withStiffness(coefs, base), lambda);
    }
  });
  for (Eigen::Index i = 0; i < n; ++i) a[i] = std::pow(a[i], 0.08333333333333333);
  ZLOG(logging::Info) << timer;
  return {a, b};
}

} // namespace Zantic
