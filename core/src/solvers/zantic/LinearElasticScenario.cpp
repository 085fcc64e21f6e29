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
#include "solvers/SolverError.h"
#include "solvers/zantic/AbstractStaticThermalScenario.h"
#include "solvers/zantic/MPCLinearElasticScenario.h"
#include "utils/OmpExceptionCatcher.h"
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

// Ke of a block form into a kept buffer: blocks (i, j >= i), mirrored.
template <typename BlockForm>
void elementMatrixInto(const BlockForm& form, std::size_t numBases, Eigen::MatrixXd& Ke) {
  const Eigen::Index n = Eigen::Index(numBases);
  Ke.resize(3 * n, 3 * n);
  for (Eigen::Index i = 0; i < n; ++i)
    for (Eigen::Index j = i; j < n; ++j) {
      const integrators::Block3 b = form.integrate(std::size_t(i), std::size_t(j));
      Ke.block<3, 3>(3 * i, 3 * j) = b;
      if (i != j) Ke.block<3, 3>(3 * j, 3 * i) = b.transpose();
    }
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
  const QueryInterface& qi = *m_query_interface;
  m_stiffness = m_basis_grid.initializeMatrix(3);
  Timer timer("Assembling linear system", true);
  m_load = Eigen::VectorXd::Zero(3 * Eigen::Index(m_basis_grid.nodeCount()));
  const SurfaceForces forces(qi.boundaryConditions());
  if (m_has_body_load) term::checkBodyLoads(qi.internalConditions());
  const VectorSolutionStructure& structure = qi.solutionStructure();
  const int order = qi.basisOrder();
  const long cells = long(qi.cellCount());
  OmpExceptionCatcher catcher;
#pragma omp parallel
  {
    Eigen::MatrixXd Ke;
    Eigen::VectorXd Fe;
#pragma omp for schedule(dynamic, 1)
    for (long c = 0; c < cells; ++c)
      catcher.run([&] {
        const std::size_t cell = std::size_t(c);
        const BasisCell& basis = m_basis_grid.cell(cell);
        const std::size_t n = basis.size();
        const auto [coefs, rule] = m_structural_cache.structuralCell(cell, qi.momentFitter());
        Fe.setZero(3 * Eigen::Index(n));
        if (rule.size() > 0) {
          const auto values = createBasisValuesCoef(m_basis_grid, cell, rule);
          const auto omegas = structure.createOmegaSamplesCoef(rule);
          const auto modified =
              createModifiedBasisValuesCoef(3, order, structure, rule, *values, *omegas);
          elementMatrixInto(integrators::Stiffness{rule, *modified, n, *coefs.stiffness}, n, Ke);
          basis.assembleGlobalMatrix(m_stiffness, Ke);
          volumeLoad(qi, rule, coefs, *modified, *omegas, m_has_body_load, m_thermal_scenario.get(),
                     cell, n, Fe);
        }
        surfaceLoad(qi, m_basis_grid, forces, cell, Fe);
        basis.assembleGlobalVector(m_load, Fe);
      });
  }
  catcher.rethrow();
  ZLOG(logging::Info) << timer;
}

void LinearElasticScenario::assembleLoad() {
  const QueryInterface& qi = *m_query_interface;
  const SurfaceForces forces(qi.boundaryConditions());
  if (m_has_body_load) term::checkBodyLoads(qi.internalConditions());
  m_load = Eigen::VectorXd::Zero(3 * Eigen::Index(m_basis_grid.nodeCount()));
  const VectorSolutionStructure& structure = qi.solutionStructure();
  const int order = qi.basisOrder();
  const long cells = long(qi.cellCount());
  OmpExceptionCatcher catcher;
#pragma omp parallel
  {
    Eigen::VectorXd Fe;
#pragma omp for schedule(dynamic, 1)
    for (long c = 0; c < cells; ++c)
      catcher.run([&] {
        const std::size_t cell = std::size_t(c);
        const BasisCell& basis = m_basis_grid.cell(cell);
        const std::size_t n = basis.size();
        Fe.setZero(3 * Eigen::Index(n));
        // The cell rule and its modified bases only where a volume term applies.
        if (m_has_body_load || !structure.isHomogeneous() || m_thermal_scenario) {
          const auto [coefs, rule] = m_structural_cache.structuralCell(cell, qi.momentFitter());
          if (rule.size() > 0) {
            const auto values = createBasisValuesCoef(m_basis_grid, cell, rule);
            const auto omegas = structure.createOmegaSamplesCoef(rule);
            const auto modified =
                createModifiedBasisValuesCoef(3, order, structure, rule, *values, *omegas);
            volumeLoad(qi, rule, coefs, *modified, *omegas, m_has_body_load,
                       m_thermal_scenario.get(), cell, n, Fe);
          }
        }
        surfaceLoad(qi, m_basis_grid, forces, cell, Fe);
        basis.assembleGlobalVector(m_load, Fe);
      });
  }
  catcher.rethrow();
}

void LinearElasticScenario::setupSolver() {
  Timer timer("Setting up solver");
  m_solution = Eigen::VectorXd::Zero(m_stiffness.rows());
  SolverSetup setup;
  setup.query = m_query_interface.get();
  setup.basisGrid = &m_basis_grid;
  setup.matrix = &m_stiffness;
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
  SolverError::checkSolution(m_stiffness, m_load, m_solution, m_solution_stats,
                             qi.solverTolerance(), "linear elastic solve");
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
  QueryInterface& qi = *m_query_interface;
  if (m_solver == nullptr) {
    // Rebuilt from stored grids: nothing was assembled, and nothing may be.
    ZLOG(logging::Error) << "updateLoadConditions is not supported when using cached solutions";
    return;
  }
  replaceLoadConditions(qi.mutBoundaryConditions(), loads);
  qi.finalizeScenarioDescriptor();
  if (m_stiffness.rows() * m_stiffness.cols() == 0) {
    buildSystem();
    setupSolver();
    solve();
    return;
  }
  assembleLoad();
  solve();
}

} // namespace Zantic
