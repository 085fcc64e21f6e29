// SS_StaticThermalScenario: steady heat conduction with the fixed
// temperatures built into the basis. Trial and test functions are the
// Lagrange bases times the distance function omega of the fixed boundaries,
// and the interpolant Phi carries the prescribed values:
//
//   T(x) = omega(x) sum_i N_i(x) u_i + Phi(x),
//
// so the solution holds coefficients u_i, turned into temperatures by
// probing with the solution structure. The constructor assembles and solves:
//
//   auto scenario = std::make_shared<Zantic::SS_StaticThermalScenario>(qi);
//   scenario->sample(FieldQuery(FieldType::Temperature, false), result);
#pragma once

#include <memory>

#include "domain_integral/ThermalCache.h"
#include "solvers/zantic/AbstractStaticThermalScenario.h"

class VectorOmegaSamples;

namespace Zantic {

class SS_StaticThermalScenario : public AbstractStaticThermalScenario {
public:
  /// Assembles and solves.
  explicit SS_StaticThermalScenario(std::shared_ptr<QueryInterface> qi);
  /// Over stored result grids carrying "temperature" and
  /// "temperature_derivatives"; nothing is solved.
  SS_StaticThermalScenario(std::shared_ptr<QueryInterface> qi, const Grids& grids);
  ~SS_StaticThermalScenario() override;

  std::unique_ptr<integrators::Coef<integrators::ThermalStrainValues>>
  thermalStrainCoef(const QuadratureRule& rule, const integrators::Coef<std::string>& instanceIds,
                    const interval::Interval<3>& cellBounds) const override;
  void sampleThermalFields(QueryResult& result) const override;
  double elementalComplianceSum() const override;
  double dKdotU_SensitivityTerm(std::size_t cell, const QuadratureRule& rule,
                                domain_integral::ThermalCoefs coefficients,
                                const Eigen::VectorXd& solution) const override;
  void buildSystem() override;
  void solve();

private:
  /// omega N_i on the rule, for the one temperature component.
  std::unique_ptr<BasisValuesCoef>
  modifiedBasis(std::size_t cell, const QuadratureRule& rule,
                const integrators::Coef<VectorOmegaSamples>& omegas) const;
  /// Sum over the rule of k grad T_v . grad T_u, T_x = psi . x + Phi.
  double conductionProduct(std::size_t cell, const QuadratureRule& rule,
                           const integrators::Coef<double>& conductivity, const Eigen::VectorXd& v,
                           const Eigen::VectorXd& u) const;

  domain_integral::ThermalCache m_cache;
};

} // namespace Zantic
