// Assembly on the solution-structure bases, solve, result grid, sampling and
// load updates of the linear elastic scenario.
#include "solvers/zantic/LinearElasticScenario.h"

#include <vtkDoubleArray.h>
#include <vtkPointData.h>
#include <vtkUnstructuredGrid.h>

#include "bases/CreateBasisValuesCoef.h"
#include "bases/ModifiedBasisValues.h"
#include "boundary_conditions/SolutionStructure.h"
#include "boundary_conditions/term/BodyLoad.h"
#include "boundary_conditions/term/BoundaryTerm.h"
#include "boundary_conditions/term/SurfaceForceTerm.h"
#include "domain_integral/ElementScratch.h"
#include "domain_integral/IntegrateOverCells.h"
#include "fields/LumpedMassGradientReconstruction.h"
#include "integrators/AppliedStrain.h"
#include "integrators/BodyLoad.h"
#include "integrators/Stiffness.h"
#include "integrators/SurfaceForce.h"
#include "integrators/ThermalStrain.h"
#include "interface/BoundaryConditionDescriptors.h"
#include "interface/Logging.h"
#include "interface/Query.h"
#include "linear_solver/SolverSetup.h"
#include "queries/QueryInterface.h"
#include "solvers/MultigridInputs.h"
#include "solvers/SolverError.h"
#include "solvers/zantic/AbstractStaticThermalScenario.h"
#include "solvers/zantic/MPCLinearElasticScenario.h"
#include "utils/ProgressBar.h"

namespace Zantic {

namespace {

using SurfaceForces = term::BoundaryTerm<term::SurfaceForceTerm, Eigen::Vector3d>;

// The volume terms of a cell's element load on its modified bases: body
// load, the load equivalent of non-zero prescribed values and, with a
// thermal scenario, thermal strain.
void volumeLoad(const QueryInterface& qi, const QuadratureRule& rule,
                const domain_integral::StructuralCoefs& coefs, const BasisValuesCoef& modified,
                const integrators::Coef<VectorOmegaSamples>& omegas, bool hasBodyLoad,
                const AbstractStaticThermalScenario* thermal, std::size_t cell, std::size_t n,
                Eigen::VectorXd& Fe) {
  if (hasBodyLoad) {
    const auto acceleration = term::bodyLoadCoef(rule, qi.internalConditions());
    Fe += integrators::LinearForm<3, integrators::BodyLoad>(rule, modified, n, *acceleration,
                                                            *coefs.density)
              .assembleElement();
  }
  const VectorSolutionStructure& structure = qi.solutionStructure();
  if (!structure.isHomogeneous()) {
    const integrators::AppliedStrain applied{rule,      modified, n,
                                             structure, omegas,   *coefs.stiffness};
    for (std::size_t a = 0; a < n; ++a) Fe.segment<3>(3 * Eigen::Index(a)) += applied.integrate(a);
  }
  if (thermal) {
    const auto strain = thermal->thermalStrainCoef(rule, *coefs.name, qi.cellBounds(cell));
    const integrators::ThermalStrain load{rule, modified, n, *coefs.stiffness, *strain};
    for (std::size_t a = 0; a < n; ++a) Fe.segment<3>(3 * Eigen::Index(a)) += load.integrate(a);
  }
}

// The surface forces of the cell's share of the load surfaces.
void surfaceLoad(const QueryInterface& qi, const BasisGrid& grid, const SurfaceForces& forces,
                 std::size_t cell, Eigen::VectorXd& Fe) {
  const int order = qi.basisOrder();
  const auto surface = forces.surfaceRule(qi.cellBounds(cell), order);
  if (!surface) return;
  const VectorSolutionStructure& structure = qi.solutionStructure();
  const auto values = createBasisValuesCoef(grid, cell, surface->rule);
  const auto omegas = structure.createOmegaSamplesCoef(surface->rule);
  const auto modified =
      createModifiedBasisValuesCoef(3, order, structure, surface->rule, *values, *omegas);
  Fe += integrators::LinearForm<3, integrators::SurfaceForce>(
            surface->rule, *modified, grid.cell(cell).size(), *surface->coefficient)
            .assembleElement();
}

// The solution structure's omega per unknown, as the block multigrid solvers
// take it (SolverSetup::basisFactors): the mean of omega over the centres of
// the node's cells. Unlike omega at the node it stays positive at a node on a
// restrained surface; inside, it is omega at the node up to the curvature of
// omega. One structure serves all three components.
std::vector<double> omegaPerUnknown(const QueryInterface& qi, const BasisGrid& grid) {
  const VectorSolutionStructure& structure = qi.solutionStructure();
  const std::size_t n = grid.nodeCount(), dim = structure.dimension();
  std::vector<double> sum(3 * n, 0.0);
  std::vector<int> cells(n, 0);
  // the nearest facets of the last cell: the searches' first guesses
  struct Scratch {
    std::vector<std::vector<std::size_t>> closest;
  };
  domain_integral::integrateOverCells(
      grid.colouring(), Scratch{std::vector<std::vector<std::size_t>>(dim)},
      [&](std::size_t cell, Scratch& s) {
        const Eigen::Vector3d centre = qi.cellBounds(cell).centroid();
        double omega[3] = {1.0, 1.0, 1.0};
        for (std::size_t c = 0; c < dim; ++c)
          omega[c] = structure.structure(c).Omega(centre, s.closest[c]).combine().value();
        if (dim == 1) omega[1] = omega[2] = omega[0];
        // no two cells of a colour share a node
        for (std::size_t node : grid.connectivity(cell)) {
          for (int c = 0; c < 3; ++c) sum[3 * node + std::size_t(c)] += omega[c];
          ++cells[node];
        }
      });
  for (std::size_t i = 0; i < 3 * n; ++i) sum[i] = cells[i / 3] > 0 ? sum[i] / cells[i / 3] : 1.0;
  return sum;
}

} // namespace

LinearElasticScenario::LinearElasticScenario(std::shared_ptr<QueryInterface> qi)
    : Scenario(std::move(qi)), m_structural_cache(false),
      m_basis_grid(m_query_interface->cellComplex(), m_query_interface->basisOrder()) {
  run();
}

LinearElasticScenario::LinearElasticScenario(std::shared_ptr<QueryInterface> qi,
                                             std::shared_ptr<AbstractStaticThermalScenario> thermal)
    : Scenario(std::move(qi)), m_structural_cache(false),
      m_basis_grid(m_query_interface->cellComplex(), m_query_interface->basisOrder()),
      m_thermal_scenario(std::move(thermal)) {
  run();
}

void LinearElasticScenario::run() {
  ZLOG(logging::Info) << "Number of nodes: " << m_basis_grid.nodeCount();
  initialSetup();
  m_structural_cache.initialize(unsigned(m_query_interface->quadratureOrder()),
                                m_query_interface->cellComplex(),
                                m_query_interface->domainQueries());
  buildSystem();
  setupSolver();
  solve();
}

LinearElasticScenario::LinearElasticScenario(std::shared_ptr<QueryInterface> qi, const Grids& grids)
    : Scenario(std::move(qi), grids), m_structural_cache(false), m_basis_grid(grids.at(0)) {
  initialSetup();
}

LinearElasticScenario::~LinearElasticScenario() = default;

void LinearElasticScenario::initialSetup() { m_has_body_load = m_query_interface->hasBodyLoad(); }

void LinearElasticScenario::buildSystem() {
  m_stiffness.initialize(m_basis_grid, LinearSolver::readsNodeBlocks(m_query_interface->solver()));
  Timer timer("Assembling linear system", true);
  assembleCells(true);
  ZLOG(logging::Info) << timer;
}

void LinearElasticScenario::assembleLoad() { assembleCells(false); }

// The cell kernel of a fresh build (K and f) and of a load update (f alone):
// stiffness and volume loads on the cell's modified bases where its rule has
// points, surface forces wherever a load surface crosses it.
void LinearElasticScenario::assembleCells(bool withMatrices) {
  const QueryInterface& qi = *m_query_interface;
  m_load = Eigen::VectorXd::Zero(3 * Eigen::Index(m_basis_grid.nodeCount()));
  const SurfaceForces forces(qi.boundaryConditions());
  if (m_has_body_load) term::checkBodyLoads(qi.internalConditions());
  const VectorSolutionStructure& structure = qi.solutionStructure();
  const int order = qi.basisOrder();
  // Without a matrix to build, the cell rule and its modified bases only
  // where a volume term applies.
  const bool volume =
      withMatrices || m_has_body_load || !structure.isHomogeneous() || m_thermal_scenario;
  using Scratch = domain_integral::ElementScratch<domain_integral::StructuralCache>;
  domain_integral::integrateOverCells(
      m_basis_grid.colouring(), Scratch{}, [&](std::size_t cell, Scratch& s) {
        const BasisCell& basis = m_basis_grid.cell(cell);
        const std::size_t n = basis.size();
        s.Fe.setZero(3 * Eigen::Index(n));
        if (volume) {
          const auto coefs = m_structural_cache.cell(cell, qi.momentFitter(), s.cell);
          const QuadratureRule& rule = s.cell.rule;
          if (rule.size() > 0) {
            const BasisValuesCoef& values = s.values.evaluate(m_basis_grid, cell, rule);
            const auto omegas = structure.createOmegaSamplesCoef(rule);
            const auto modified =
                createModifiedBasisValuesCoef(3, order, structure, rule, values, *omegas);
            if (withMatrices) {
              integrators::elementMatrix(
                  integrators::Stiffness{rule, *modified, n, *coefs.stiffness}, n, s.Ke);
              m_stiffness.add(basis.connectivity(), s.Ke);
            }
            volumeLoad(qi, rule, coefs, *modified, *omegas, m_has_body_load,
                       m_thermal_scenario.get(), cell, n, s.Fe);
          }
        }
        surfaceLoad(qi, m_basis_grid, forces, cell, s.Fe);
        domain_integral::scatterVector(m_load, basis.connectivity(), s.Fe);
      });
}

void LinearElasticScenario::setupSolver() {
  Timer timer("Setting up solver");
  m_solution = Eigen::VectorXd::Zero(m_stiffness.rows());
  SolverSetup setup;
  setup.query = m_query_interface.get();
  setMultigridInputs(setup, m_basis_grid);
  m_stiffness.setIn(setup);
  // the coefficients are those of omega times the basis; only the block
  // multigrid solvers ask
  std::vector<double> omega;
  if (LinearSolver::readsNodeBlocks(solverSettings(setup).type)) {
    omega = omegaPerUnknown(*m_query_interface, m_basis_grid);
    setup.basisFactors = &omega;
  }
  m_solver.reset();
  m_solver = LinearSolver::factory(setup);
  ZLOG(logging::Detail) << timer;
}

void LinearElasticScenario::solve() {
  const QueryInterface& qi = *m_query_interface;
  {
    Timer timer("Solving linear system", true);
    m_solution_stats = m_solver->solve(m_load, m_solution);
    ZLOG(logging::Info) << m_solution_stats;
    ZLOG(logging::Info) << timer;
  }
  // A solve that misses its tolerance a little still gives its solution
  // with a warning; one that is no solution at all raises.
  m_stiffness.checkSolution(m_load, m_solution, m_solution_stats, qi.solverTolerance(),
                            "linear elastic solve");
  m_grids.clear();
  m_grids.push_back(fields::reconstructGradient(cellsToVTK(), m_structural_cache, qi.cellComplex(),
                                                qi.momentFitter()));
}

vtkSmartPointer<vtkUnstructuredGrid> LinearElasticScenario::cellsToVTK() const {
  vtkSmartPointer<vtkUnstructuredGrid> grid = m_basis_grid.toVTK();
  auto displacement = vtkSmartPointer<vtkDoubleArray>::New();
  displacement->SetName("displacement");
  displacement->SetNumberOfComponents(3);
  const vtkIdType nodes = vtkIdType(m_basis_grid.nodeCount());
  displacement->SetNumberOfTuples(nodes);
  for (vtkIdType i = 0; i < nodes; ++i)
    for (int c = 0; c < 3; ++c)
      displacement->SetComponent(i, c, i * 3 + c < m_solution.size() ? m_solution[i * 3 + c] : 0.0);
  grid->GetPointData()->AddArray(displacement);
  return grid;
}

VectorArray LinearElasticScenario::sample(const Query& query, QueryResult& result) const {
  ZCHECK(m_grids.size() == 1);
  const QueryInterface& qi = *m_query_interface;
  // Field queries sample every point field at once, thermal ones included.
  std::optional<ThermalData> thermal;
  if (hasThermalExpansion() &&
      (query.type() == QueryType::Field || query.type() == QueryType::Statistical) &&
      !result.hasData(FieldQuery(FieldType::VonMisesStress, false)))
    thermal.emplace(m_thermal_scenario->structuralThermalData(result));
  return sampleGrids(query, result, m_grids.front(), qi.solutionStructure(), thermal,
                     qi.useNativeSampling());
}

std::vector<FieldType> LinearElasticScenario::queryableFields() const {
  return {FieldType::Displacement,
          FieldType::Strain,
          FieldType::Stress,
          FieldType::TopologicalSensitivity,
          FieldType::StrainEnergyDensity,
          FieldType::VonMisesStress};
}

std::optional<UnitSystemType> LinearElasticScenario::scenarioUnits() const {
  return m_query_interface->units();
}

void LinearElasticScenario::updateLoadConditions(
    const std::vector<std::shared_ptr<TractionDescriptor>>& loads) {
  if (!takeLoadConditions(*m_query_interface, m_solver != nullptr, loads)) return;
  if (m_stiffness.rows() == 0) {
    buildSystem();
    setupSolver();
    solve();
    return;
  }
  assembleLoad();
  solve();
}

} // namespace Zantic
