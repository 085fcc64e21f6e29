// ModalScenario: natural frequencies and mode shapes of an assembly. The
// constructor assembles the stiffness K (restraints built in by penalising
// the element systems of the cells their surfaces cross) and the consistent
// mass M on the plain Lagrange basis of the background grid, then solves
// K phi = lambda M phi for the smallest eigenvalues by shift-invert Lanczos
// (Spectra) over the library's own linear solver, factorised once.
//
//   auto scenario = std::make_shared<Zantic::ModalScenario>(qi);
//   scenario->getFrequency(0);      // Hz, the lowest mode
//   scenario->grids().front();      // "coefficients_mode_1" ..., field data "eigenvalues"
//
// The one result grid holds, per mode i = 1 ... nev, the point array
// "coefficients_mode_<i>" (3 components per basis node, largest nodal
// magnitude 1) and, as field data, "eigenvalues": the angular frequencies
// omega_i = sqrt(lambda_i) in rad/s, ascending. Everything sampled afterwards
// is read from that grid, which is also what a rebuild from stored results
// starts from.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <Eigen/Core>
#include <Eigen/SparseCore>

#include "bases/BasisGrid.h"
#include "domain_integral/ElementScratch.h"
#include "domain_integral/StructuralCache.h"
#include "integrators/FictitiousDomain.h"
#include "solvers/Scenario.h"

class vtkDataArray;

namespace Zantic {

namespace mpc {
class ModifierD3;
}

class ModalScenario : public Scenario {
public:
  using SparseMatrix = Eigen::SparseMatrix<double, Eigen::RowMajor, int>;

  /// Wall seconds of the phases of the analysis, and the applications of
  /// the shift-invert operator (one mass product and one solve each).
  struct PhaseTimes {
    double assembly = 0.0;
    double factorisation = 0.0;
    double eigenSolve = 0.0;
    std::uint64_t operatorApplications = 0;
  };

  /// Runs the whole analysis. Refusals: a requested mode count outside
  /// 1 ... n - 1 (n unknowns; std::invalid_argument, before any
  /// factorisation); a shifted matrix that cannot be factorised, as that of
  /// a model free to move as a rigid body; an eigen-solve that does not
  /// converge; a negative or NaN eigenvalue (Zantic::FatalError each).
  explicit ModalScenario(std::shared_ptr<QueryInterface> qi);
  /// Rebuilds over stored result grids without solving; std::out_of_range
  /// for an empty list.
  ModalScenario(std::shared_ptr<QueryInterface> qi, const Grids& grids);
  ~ModalScenario() override;

  /// Mode index k (zero-based) comes from the query's discrete index: field
  /// and statistical queries of the displacement of mode k, the global query
  /// frequency (Hz) and the sensitivity query modal_sensitivity. A query
  /// without a discrete index is refused with std::invalid_argument.
  VectorArray sample(const Query& query, QueryResult& result) const override;
  /// Displacement only.
  std::vector<FieldType> queryableFields() const override;
  /// The basis grid's cells, without result arrays.
  vtkSmartPointer<vtkUnstructuredGrid> cellsToVTK() const override;

  /// Assembles K and M.
  void buildSystem();
  /// The eigen-solve; fills the result grid and releases K and M.
  void solve();

  /// Frequency in Hz of mode index `mode`; std::invalid_argument
  /// "Mode <k> not computed!" for an index at or beyond the stored modes.
  double getFrequency(std::uint64_t mode) const;
  /// Modes held by the result grid: the run of arrays "coefficients_mode_1",
  /// "coefficients_mode_2", ... without a gap.
  std::size_t modeCount() const;
  /// Stores the displacement of every stored mode at the result's points
  /// (once per result: a result holding mode 0 counts as sampled).
  void samplePoints(QueryResult& result) const;
  /// Per basis cell, phi_e^T (K_e - lambda M_e) phi_e / f for the mode shape
  /// `phi` (3 values per node) of eigenvalue `lambda`, f the filled volume
  /// fraction of the cell; 0 for cells filled to at most 0.001. Needs the
  /// element cache of a solved scenario (fatal on a rebuilt one).
  Eigen::VectorXd modalSensitivity(const Eigen::VectorXd& phi, double lambda) const;
  /// phi^T M phi of the stored mode shape of mode index `mode` (largest
  /// nodal magnitude 1, so not one) over the consistent mass matrix of the
  /// eigen-solve: with it, the modal sensitivity of a cell over the modal
  /// mass is the derivative of lambda with respect to the cell's filled
  /// fraction. Fatal on a scenario rebuilt from stored results;
  /// std::invalid_argument "Mode <k> not computed!" beyond the stored modes.
  double modalMass(std::uint64_t mode) const;

  int desiredEigenvalues() const { return m_nev; }
  const BasisGrid& basisGrid() const { return m_basis_grid; }
  const PhaseTimes& phaseTimes() const { return m_phase_times; }

private:
  /// Per-thread scratch of the cell loops: one cell's element systems.
  struct ElementBuffers : domain_integral::ElementScratch<domain_integral::StructuralCache> {
    std::optional<integrators::FictitiousDomain> fictitiousDomain;
    integrators::FictitiousDomain::Scratch fictitious;
  };
  /// Ke (restraints included) and Me of a cell into the buffers; returns
  /// the volume of the cell's quadrature rule.
  double elementSystem(std::size_t cell, const mpc::ModifierD3& restraints,
                       ElementBuffers& buffers) const;
  /// The stored grid's mode array of mode index k, or null.
  vtkDataArray* modeArray(std::uint64_t k) const;

  int m_nev = 1;
  domain_integral::StructuralCache m_structural_cache;
  bool m_has_element_cache = false;
  SparseMatrix m_stiffness;
  SparseMatrix m_mass;
  /// phi^T M phi per stored mode, kept when M is released after the solve.
  std::vector<double> m_modal_masses;
  BasisGrid m_basis_grid;
  PhaseTimes m_phase_times;
};

} // namespace Zantic
