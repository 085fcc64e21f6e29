// Assembly, solve and sampling of the solution-structure thermal scenario.
#include "solvers/zantic/SS_StaticThermalScenario.h"

#include <algorithm>

#include <vtkDataArray.h>
#include <vtkDoubleArray.h>
#include <vtkPointData.h>
#include <vtkUnstructuredGrid.h>

#include "bases/CreateBasisValuesCoef.h"
#include "bases/ModifiedBasisValues.h"
#include "boundary_conditions/term/BoundaryTerm.h"
#include "boundary_conditions/term/ConvectionTerm.h"
#include "boundary_conditions/term/ThermalFluxTerm.h"
#include "domain_integral/ElementScratch.h"
#include "domain_integral/IntegrateOverCells.h"
#include "fields/FieldGeometryCollection.h"
#include "fields/FieldProbe.h"
#include "fields/LumpedMassGradientReconstruction.h"
#include "integrators/Convection.h"
#include "integrators/ThermalConductivity.h"
#include "integrators/ThermalFlux.h"
#include "interface/Logging.h"
#include "interface/Query.h"
#include "interface/QueryResult.h"
#include "linear_solver/LinearSolver.h"
#include "linear_solver/SolverSetup.h"
#include "materials/ThermalMaterial.h"
#include "queries/QueryInterface.h"
#include "solvers/MultigridInputs.h"
#include "solvers/SolverError.h"
#include "utils/ProgressBar.h"

namespace Zantic {

namespace {

using Fluxes = term::BoundaryTerm<term::ThermalFluxTerm, double>;
using Convections = term::BoundaryTerm<term::ConvectionTerm, integrators::ConvectionValues>;

// A cell's coefficients of a nodal vector; at most 27 bases, on the stack.
using ElementVector = Eigen::Matrix<double, Eigen::Dynamic, 1, 0, 27, 1>;
// Entry k of the result belongs to local basis k of the cell, because ids is the cell's
// connectivity and its order is kept. The products with element matrices and basis gradients rely
// on that order. The storage is fixed, so a longer ids does not fit.
ElementVector gather(const Eigen::VectorXd& v, const std::vector<std::size_t>& ids) {
  ElementVector e(Eigen::Index(ids.size()));
  for (std::size_t k = 0; k < ids.size(); ++k) e[Eigen::Index(k)] = v[Eigen::Index(ids[k])];
  return e;
}

} // namespace

// The order matters: buildSystem reads each cell's rule and conductivity through m_cache, so the
// cache is initialised first, and solve needs the assembled matrix and load. When the constructor
// returns, m_grids holds the one result grid.
SS_StaticThermalScenario::SS_StaticThermalScenario(std::shared_ptr<QueryInterface> qi)
    : AbstractStaticThermalScenario(std::move(qi)), m_cache(false) {
  const QueryInterface& q = *m_query_interface;
  ZLOG(logging::Info) << "Number of nodes: " << m_basis_grid.nodeCount();
  m_cache.initialize(unsigned(q.quadratureOrder()), q.cellComplex(), q.domainQueries());
  buildSystem();
  solve();
}

// Assembles and solves nothing and leaves m_cache uninitialised. Sampling needs only the stored
// grid and the solution structure, whereas elementalComplianceSum reads the cache and m_solution.
SS_StaticThermalScenario::SS_StaticThermalScenario(std::shared_ptr<QueryInterface> qi,
                                                   const Grids& grids)
    : AbstractStaticThermalScenario(std::move(qi), grids), m_cache(false) {}

SS_StaticThermalScenario::~SS_StaticThermalScenario() = default;

// Evaluates the plain basis of the cell at the rule's points and combines it with the solution
// structure. omegas must have been sampled on the same rule, since both are matched point by
// point. The result holds for this cell and rule only, so the volume, convection and flux terms
// each build their own.
std::unique_ptr<BasisValuesCoef>
SS_StaticThermalScenario::modifiedBasis(std::size_t cell, const QuadratureRule& rule,
                                        const integrators::Coef<VectorOmegaSamples>& omegas) const {
  const QueryInterface& qi = *m_query_interface;
  const VectorSolutionStructure& structure = qi.solutionStructure();
  const auto values = createBasisValuesCoef(m_basis_grid, cell, rule);
  return createModifiedBasisValuesCoef(int(structure.dimension()), qi.basisOrder(), structure, rule,
                                       *values, omegas);
}

// The temperature is written as T = sum of psi_j c_j + Phi, with one unknown c_j per node. Terms
// that multiply c go to the matrix, and those that depend on Phi alone go to the load. Each cell
// gathers its volume and surface terms in Ke and Fe before both are scattered.
void SS_StaticThermalScenario::buildSystem() {
  const QueryInterface& qi = *m_query_interface;
  { // swapped in: Eigen's sparse assignment would copy the returned matrix
    BasisGrid::SparseMatrix pattern = m_basis_grid.initializeMatrix(1);
    m_system_matrix.swap(pattern);
  }
  Timer timer("Assembling linear system", true);
  m_load_vector = Eigen::VectorXd::Zero(Eigen::Index(m_basis_grid.nodeCount()));
  // Built once and captured by reference, so all cells share these objects; per-cell state belongs
  // in Scratch.
  const Fluxes fluxes(qi.boundaryConditions());
  const Convections convections(qi.boundaryConditions());
  const VectorSolutionStructure& structure = qi.solutionStructure();
  const bool homogeneous = structure.isHomogeneous();
  const int order = qi.basisOrder();
  using Scratch = domain_integral::ElementScratch<domain_integral::ThermalCache>;
  domain_integral::integrateOverCells(
      m_basis_grid.colouring(), Scratch{}, [&](std::size_t cell, Scratch& s) {
        const BasisCell& basis = m_basis_grid.cell(cell);
        const std::size_t n = basis.size();
        const interval::Interval<3> box = qi.cellBounds(cell);
        // This call comes before any use of s.cell.rule, which belongs to the cell last requested
        // with this scratch.
        const auto coefs = m_cache.cell(cell, qi.momentFitter(), s.cell);
        const QuadratureRule& rule = s.cell.rule;
        Eigen::MatrixXd& Ke = s.Ke;
        Eigen::VectorXd& Fe = s.Fe;
        // The scratch is reused from cell to cell, so both are resized and cleared even when the
        // rule is empty: the surface terms below add to them, and they are scattered in any case.
        Ke.setZero(Eigen::Index(n), Eigen::Index(n));
        Fe.setZero(Eigen::Index(n));
        // An empty rule skips the volume terms only. The surface terms are tested separately and
        // may still contribute.
        if (rule.size() > 0) {
          const auto omegas = structure.createOmegaSamplesCoef(rule);
          const auto psi = modifiedBasis(cell, rule, *omegas);
          Ke += integrators::BilinearForm<1, integrators::ThermalConductivity>(rule, *psi, n,
                                                                               *coefs.conductivity)
                    .assembleElement();
          addHeatSources(rule, *coefs.name, *psi, n, Fe);
          // Prescribed temperatures: the conduction of Phi moves to the load.
          if (!homogeneous) {
            // For test function j this subtracts the integral of k grad Phi . grad psi_j. With k =
            // 2, weight 0.5, grad Phi = (3, 0, 0) and grad psi_j = (4, 0, 0), w is 1 and Fe[j]
            // drops by 12.
            for (std::size_t q = 0; q < rule.size(); ++q) {
              const Eigen::Vector3d gradPhi = structure.Phi(omegas->value(q))[0].derivatives();
              const double w = coefs.conductivity->value(q) * rule.point(q).weight;
              for (std::size_t j = 0; j < n; ++j)
                Fe[Eigen::Index(j)] -= w * gradPhi.dot(psi->value(q, j, 0).derivatives());
            }
          }
        }
        if (const auto surface = convections.surfaceRule(box, order)) {
          // The surface has its own quadrature points, so omegas and the modified basis of the
          // volume rule cannot be reused here.
          const auto omegas = structure.createOmegaSamplesCoef(surface->rule);
          const auto psi = modifiedBasis(cell, surface->rule, *omegas);
          // Convective exchange depends on the whole temperature psi . c + Phi. The part from Phi
          // does not multiply an unknown, so its values at the surface points are handed to the
          // linear form, indexed like the surface rule.
          std::vector<double> phi(surface->rule.size());
          for (std::size_t q = 0; q < phi.size(); ++q)
            phi[q] = structure.Phi(omegas->value(q))[0].value();
          const integrators::LookupCoef<double> boundaryValue(std::move(phi));
          Ke += integrators::BilinearForm<1, integrators::Convection>(surface->rule, *psi, n,
                                                                      *surface->coefficient)
                    .assembleElement();
          Fe += integrators::LinearForm<1, integrators::Convection>(
                    surface->rule, *psi, n, *surface->coefficient, boundaryValue)
                    .assembleElement();
        }
        // A prescribed flux does not depend on the temperature, so it adds to the load and leaves
        // Ke alone.
        if (const auto surface = fluxes.surfaceRule(box, order)) {
          const auto omegas = structure.createOmegaSamplesCoef(surface->rule);
          const auto psi = modifiedBasis(cell, surface->rule, *omegas);
          Fe += integrators::LinearForm<1, integrators::ThermalFlux>(surface->rule, *psi, n,
                                                                     *surface->coefficient)
                    .assembleElement();
        }
        domain_integral::scatterMatrix(m_system_matrix, basis.connectivity(), Ke);
        domain_integral::scatterVector(m_load_vector, basis.connectivity(), Fe);
      });
  ZLOG(logging::Info) << timer;
}

// Solves for the nodal coefficients, checks them and replaces the result grids. The coefficients
// stay in m_solution, where the compliance and sensitivity terms read them.
void SS_StaticThermalScenario::solve() {
  const QueryInterface& qi = *m_query_interface;
  Timer timer("Solving linear system", true);
  if (m_solution.size() != m_system_matrix.rows()) m_solution.resize(m_system_matrix.rows());
  // Clears whatever an earlier solve left, so the solver is always handed a zero vector.
  m_solution.setZero();
  SolverSetup setup;
  setup.query = &qi;
  setMultigridInputs(setup, m_basis_grid);
  // The setup holds only a pointer, so m_system_matrix must stay alive and unmoved while the
  // solver uses it.
  setup.matrix = &m_system_matrix;
  {
    // The inner scope destroys the solver, and frees what it owns, before the check and the
    // gradient reconstruction.
    const std::unique_ptr<LinearSolver> solver = LinearSolver::factory(setup);
    m_solution_stats = solver->solve(m_load_vector, m_solution);
  }
  // Checked before m_grids is cleared, so an exception from here leaves the earlier grids in
  // place.
  SolverError::checkSolution(m_system_matrix, m_load_vector, m_solution, m_solution_stats,
                             qi.solverTolerance(), "heat conduction solve");
  ZLOG(logging::Info) << m_solution_stats;
  ZLOG(logging::Info) << timer;
  m_grids.clear();
  m_grids.push_back(
      fields::reconstructGradient(cellsToVTK(), m_cache, qi.cellComplex(), qi.momentFitter()));
}

// k grad T_v . grad T_u over the rule, T = psi . coefficients + Phi. With
// prescribed non-zero temperatures Phi carries part of the field, so the
// energy is taken of the whole temperature, not of the coefficients alone.
double SS_StaticThermalScenario::conductionProduct(std::size_t cell, const QuadratureRule& rule,
                                                   const integrators::Coef<double>& conductivity,
                                                   const Eigen::VectorXd& v,
                                                   const Eigen::VectorXd& u) const {
  const BasisCell& basis = m_basis_grid.cell(cell);
  const std::size_t n = basis.size();
  // A cell without bases or quadrature points contributes nothing, and returning here avoids
  // building its basis.
  if (n == 0 || rule.size() == 0) return 0.0;
  const std::vector<std::size_t>& ids = basis.connectivity();
  const ElementVector ve = gather(v, ids), ue = gather(u, ids);
  const VectorSolutionStructure& structure = m_query_interface->solutionStructure();
  const auto omegas = structure.createOmegaSamplesCoef(rule);
  const auto psi = modifiedBasis(cell, rule, *omegas);
  // Without Phi the product is simply v^T K u, with K from the same conductivity form as in
  // buildSystem.
  if (structure.isHomogeneous()) {
    const Eigen::MatrixXd K =
        integrators::BilinearForm<1, integrators::ThermalConductivity>(rule, *psi, n, conductivity)
            .assembleElement();
    return ve.dot(K * ue);
  }
  double sum = 0.0;
  for (std::size_t q = 0; q < rule.size(); ++q) {
    const Eigen::Vector3d gradPhi = structure.Phi(omegas->value(q))[0].derivatives();
    // Both gradients start from grad Phi, so a zero v or u still stands for the field Phi. With k
    // = 2, weight 0.5, grad Phi = (1, 0, 0), one basis of gradient (1, 0, 0), ve = 2 and ue = 3,
    // gv is 3 and gu is 4 along x: the point adds 12, where the coefficients alone would give 6.
    Eigen::Vector3d gv = gradPhi, gu = gradPhi;
    for (std::size_t j = 0; j < n; ++j) {
      const Eigen::Vector3d& g = psi->value(q, j, 0).derivatives();
      gv += ve[Eigen::Index(j)] * g;
      gu += ue[Eigen::Index(j)] * g;
    }
    sum += conductivity.value(q) * rule.point(q).weight * gv.dot(gu);
  }
  return sum;
}

// Sums the integral of k |grad T|^2 over the cells, without a factor of one half. It is integrated
// anew instead of taken from m_system_matrix, because that matrix also contains the convection
// terms and lacks the share of Phi.
double SS_StaticThermalScenario::elementalComplianceSum() const {
  const QueryInterface& qi = *m_query_interface;
  struct Scratch {
    domain_integral::ThermalCache::CellScratch cell;
  };
  return domain_integral::integrateOverCells(
      m_basis_grid.colouring(), Scratch{}, 0.0, [&](std::size_t cell, Scratch& s, double& sum) {
        const auto coefs = m_cache.cell(cell, qi.momentFitter(), s.cell);
        sum += conductionProduct(cell, s.cell.rule, *coefs.conductivity, m_solution, m_solution);
      });
}

// v is a nodal vector over the whole basis grid, not a cell vector; conductionProduct gathers the
// cell's entries. For v equal to m_solution, and the same rule and conductivity, the result is
// minus the cell's share of elementalComplianceSum. Convection is not part of it.
double SS_StaticThermalScenario::dKdotU_SensitivityTerm(std::size_t cell,
                                                        const QuadratureRule& rule,
                                                        domain_integral::ThermalCoefs coefficients,
                                                        const Eigen::VectorXd& v) const {
  return -conductionProduct(cell, rule, *coefficients.conductivity, v, m_solution);
}

// Gives each point of the caller's rule a temperature difference and an expansion coefficient. The
// rule may come from another grid, so the temperature is probed from the result grid at the point
// positions.
std::unique_ptr<integrators::Coef<integrators::ThermalStrainValues>>
SS_StaticThermalScenario::thermalStrainCoef(const QuadratureRule& rule,
                                            const integrators::Coef<std::string>& instanceIds,
                                            const interval::Interval<3>& cellBounds) const {
  requireSolution("Thermal strain");
  const QueryInterface& qi = *m_query_interface;
  const vtkSmartPointer<vtkUnstructuredGrid> points = rule.pointsToVTK();
  // Only thermal cells overlapping cellBounds are probed, so the bounds must enclose the rule's
  // points.
  const std::vector<std::size_t> cells = qi.intersectingCells(cellBounds);
  if (cells.empty()) ZABORT("No overlapping cells to sample from thermal scenario");
  FieldProbe probe(m_grids.front(), qi.solutionStructure(), cells);
  const vtkSmartPointer<vtkPointData> probed = probe.sample(points, false);
  // SafeDownCast yields null for a missing array as well as for one that does not hold doubles, so
  // the check below covers both.
  auto* temperature = vtkDoubleArray::SafeDownCast(probed->GetArray("temperature"));
  ZCHECK_S(temperature != nullptr, "The thermal result grid holds no \"temperature\" array");
  std::vector<integrators::ThermalStrainValues> values;
  values.reserve(rule.size());
  for (std::size_t q = 0; q < rule.size(); ++q) {
    // Looked up point by point, since one rule can span several instances with different
    // materials.
    const auto material = m_domain_materials.find(instanceIds.value(q));
    if (material == m_domain_materials.end()) ZABORT("No instance id found?");
    // The two factors are stored apart, not multiplied. At 80 degrees with an environment of 20
    // the entry holds 60 and the coefficient; below the environment temperature the difference is
    // negative.
    values.push_back({temperature->GetValue(vtkIdType(q)) - m_environment_temperature,
                      material->second->expansionCoefficient()});
  }
  return std::make_unique<integrators::LookupCoef<integrators::ThermalStrainValues>>(
      std::move(values));
}

// Probes the whole result grid at the points of the result, with no restriction to a set of cells.
// m_grids must not be empty. Both arrays are checked before anything is stored, so a failed check
// leaves no temperatures without gradients.
void SS_StaticThermalScenario::sampleThermalFields(QueryResult& result) const {
  FieldProbe probe(m_grids.front(), m_query_interface->solutionStructure());
  const vtkSmartPointer<vtkPointData> probed =
      probe.sample(result.fields().appendedPoints(), false);
  auto* temperature = vtkDoubleArray::SafeDownCast(probed->GetArray("temperature"));
  auto* gradients = vtkDoubleArray::SafeDownCast(probed->GetArray("temperature_derivatives"));
  ZCHECK_S(temperature != nullptr,
           "StaticThermalScenario::sample(): temperatures are not initialized.");
  ZCHECK_S(gradients != nullptr, "StaticThermalScenario::sample(): gradients are not initialized.");
  storeThermalFields(result, *temperature, *gradients);
}

} // namespace Zantic
