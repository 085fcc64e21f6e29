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
//  2. The penalty is mpc::penaltyScale of the conductivity at the cell's
//     first quadrature point, on the piece's surface mass matrix
//     (mpc::createPenaltyMatrix: grows with the piece's area, never divides
//     by a basis integral); the multiplier steps of mpc::RestraintIteration
//     then hold each piece at its value, whatever the solver: its whole
//     trace in a plane normal to an axis, its mean elsewhere
//     (mpc::heldPenalty).
//  3. A heat source with an instance_id heats that instance only; one
//     without heats every instance.
//  4. At a point on a fixed-temperature surface the heat flux sampled is the
//     surface's reaction (heldFaceGradients).
//
// Conjugate heat transfer: built with a second, solved scenario whose field
// is a flow potential, it adds the heat carried by the velocity v = grad phi
// (upwind-weighted, weighted by density and specific heat of each point's
// material) and solves the non-symmetric system with ILU(0)-LGMRES:
//
//   auto flow = std::make_shared<Zantic::MPCStaticThermalScenario>(flowQi);
//   auto heat = std::make_shared<Zantic::MPCStaticThermalScenario>(qi, flow);
#pragma once

#include <memory>
#include <vector>

#include "bases/BasisFunction.h"
#include "domain_integral/ThermalCache.h"
#include "solvers/zantic/AbstractStaticThermalScenario.h"

class vtkDoubleArray;
class vtkUnstructuredGrid;

namespace Zantic {

class MPCStaticThermalScenario : public AbstractStaticThermalScenario {
public:
  /// Runs the whole analysis.
  explicit MPCStaticThermalScenario(std::shared_ptr<QueryInterface> qi);
  /// Over stored result grids, which must carry "temperature" and
  /// "temperature_derivatives"; nothing is assembled or solved.
  MPCStaticThermalScenario(std::shared_ptr<QueryInterface> qi, const Grids& grids);
  /// Conjugate heat transfer with the solved flow scenario `flow` (shared;
  /// its grid, resolution and query interface are its own).
  MPCStaticThermalScenario(std::shared_ptr<QueryInterface> qi,
                           std::shared_ptr<MPCStaticThermalScenario> flow);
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
  const std::shared_ptr<MPCStaticThermalScenario>& flowScenario() const { return m_flow_scenario; }

  /// The flow velocity (the gradient of this scenario's field) at the points
  /// of another scenario's cell rule; zero at points whose instance id this
  /// scenario does not know, null when none of its cells overlaps `box`.
  /// Safe to call concurrently.
  std::unique_ptr<integrators::Coef<Eigen::Vector3d>>
  flowCoef(const QuadratureRule& rule, const integrators::Coef<std::string>& instanceIds,
           const interval::Interval<3>& box) const;

private:
  /// Overwrites the gradient of each point of `target` that lies in an
  /// active cell with the solution basis's own gradient there.
  void basisGradients(const vtkSmartPointer<vtkUnstructuredGrid>& target,
                      vtkDoubleArray& gradients) const;
  /// Overwrites the gradient of each point of `target` that lies on a
  /// fixed-temperature surface (within a fiftieth of a cell) with the one
  /// its reaction gives: normal to the surface, of the size the heat flow
  /// through it per area gives, on the side the sampled gradient points to.
  void heldFaceGradients(const vtkSmartPointer<vtkUnstructuredGrid>& target,
                         vtkDoubleArray& gradients) const;
  /// Temperature of the solution at x, from the candidate cell that holds x
  /// (or the nearest one).
  double temperatureAt(const Eigen::Vector3d& x, const std::vector<std::size_t>& cells) const;

  domain_integral::ThermalCache m_cache;
  // The part of the fixed temperatures' penalty stiffness that the
  // multiplier steps hold (mpc::heldPenalty), and their load.
  SparseMatrix m_restraint_stiffness;
  Eigen::VectorXd m_restraint_load;
  // The whole penalty of the fixed temperatures, for their reaction.
  SparseMatrix m_restraint_penalty;
  // Per node: the fixed-temperature surfaces' integral of conductivity times
  // basis, and after the solve the heat each takes in through them (the
  // residual of the equations without the restraint, K x - f): their ratio,
  // interpolated, is the temperature's slope out of the face.
  Eigen::VectorXd m_held_conductance, m_held_reaction;
  std::shared_ptr<MPCStaticThermalScenario> m_flow_scenario;
  /// Local index of each basis of a cell, for evaluating the solution.
  std::vector<BasisFunction::LocalIndex> m_local_table;
  /// Material volume of each active cell's rule, from the last build: the
  /// sampler reads the gradient of a point near a fuller neighbour from that
  /// neighbour (gradientCell).
  std::vector<double> m_cell_volumes;
};

} // namespace Zantic
