// MPCStaticThermalScenario: steady heat conduction on the plain Lagrange
// basis of the background grid, fixed temperatures imposed by a penalty on
// the element systems of the cells that a fixed-temperature surface crosses.
// The solution coefficients are the nodal temperatures. The constructor
// assembles (conduction, convection, heat flux, heat sources, restraints) in
// parallel, solves and keeps one result grid with "temperature" and
// "temperature_derivatives":
//
//   auto qi = buildQueryInterface(std::move(descriptor), assembly);
//   auto scenario = std::make_shared<Zantic::MPCStaticThermalScenario>(qi);
//   scenario->thermalCompliance();
//
// Rules:
//  1. Each fixed-temperature surface that crosses a cell pulls its own piece
//     of surface to its own value, so two surfaces of different values that
//     meet in one cell both keep theirs.
//  2. The penalty is 10000 x cell edge x the conductivity at the cell's
//     first quadrature point, on the basis-weighted means of the piece
//     (restraint matrix of mpc::createRestraintMatrix, which never divides by
//     a vanishing column sum).
//  3. A heat source with an instance_id heats that instance only; one
//     without heats every instance.
#pragma once

#include <memory>
#include <vector>

#include "bases/BasisFunction.h"
#include "domain_integral/ThermalCache.h"
#include "solvers/zantic/AbstractStaticThermalScenario.h"

namespace Zantic {

class MPCStaticThermalScenario : public AbstractStaticThermalScenario {
public:
  /// Runs the whole analysis.
  explicit MPCStaticThermalScenario(std::shared_ptr<QueryInterface> qi);
  /// Over stored result grids, which must carry "temperature" and
  /// "temperature_derivatives"; nothing is assembled or solved.
  MPCStaticThermalScenario(std::shared_ptr<QueryInterface> qi, const Grids& grids);
  ~MPCStaticThermalScenario() override;

  std::unique_ptr<ThermalStrainCoef>
  thermalStrainCoef(const QuadratureRule& rule, const integrators::Coef<std::string>& instanceIds,
                    const interval::Interval<3>& cellBounds) const override;
  void sampleThermalFields(QueryResult& result) const override;
  double elementalComplianceSum() const override;
  double dKdotU_SensitivityTerm(std::size_t cell, const QuadratureRule& rule,
                                domain_integral::ThermalCoefs coefficients,
                                const Eigen::VectorXd& solution) const override;
  void buildSystem() override;

  /// Solves K x = F, reconstructs the temperature gradient and keeps the
  /// result grid. Called once, after buildSystem.
  void solve();

  const domain_integral::ThermalCache& thermalCache() const { return m_cache; }

private:
  /// Threads for the loops that read the thermal cache.
  int cacheThreads() const;
  /// Temperature of the solution at x, from the candidate cell that holds x
  /// (or the nearest one).
  double temperatureAt(const Eigen::Vector3d& x, const std::vector<std::size_t>& cells) const;

  domain_integral::ThermalCache m_cache;
  /// Local index of each basis of a cell, for evaluating the solution.
  std::vector<BasisFunction::LocalIndex> m_local_table;
};

} // namespace Zantic
