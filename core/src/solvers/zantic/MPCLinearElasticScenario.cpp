// Assembly, solve, result grid, reactions and load report of the
// multi-point-constraint linear elastic scenario.
#include "solvers/zantic/MPCLinearElasticScenario.h"

#include <Eigen/Cholesky>

#include <chrono>
#include <cmath>
#include <iomanip>
#include <sstream>
#include <stdexcept>

#include <vtkDoubleArray.h>
#include <vtkFieldData.h>
#include <vtkPointData.h>
#include <vtkUnstructuredGrid.h>

#include "bases/CreateBasisValuesCoef.h"
#include "boundary_conditions/mpc/ModifySystem.h"
#include "boundary_conditions/mpc/RestraintIteration.h"
#include "boundary_conditions/term/BodyLoad.h"
#include "boundary_conditions/term/BoundaryTerm.h"
#include "boundary_conditions/term/SurfaceForceTerm.h"
#include "domain_integral/ElementScratch.h"
#include "domain_integral/IntegrateOverCells.h"
#include "fields/LumpedMassGradientReconstruction.h"
#include "fields/NativeGradientReconstruction.h"
#include "integrators/BodyLoad.h"
#include "integrators/ConsistentMass.h"
#include "integrators/FictitiousDomain.h"
#include "integrators/Stiffness.h"
#include "integrators/SurfaceForce.h"
#include "integrators/ThermalStrain.h"
#include "interface/BoundaryConditionDescriptors.h"
#include "interface/Logging.h"
#include "interface/StringConversion.h"
#include "linear_solver/RigidBodySolver.h"
#include "linear_solver/SolverSetup.h"
#include "linear_solver/SolverSupport.h"
#include "queries/QueryInterface.h"
#include "solvers/MatrixOutput.h"
#include "solvers/MultigridInputs.h"
#include "solvers/SolverError.h"
#include "solvers/zantic/AbstractStaticThermalScenario.h"
#include "utils/Interruption.h"
#include "utils/ProgressBar.h"

namespace Zantic {

namespace {

using SurfaceForces = term::BoundaryTerm<term::SurfaceForceTerm, Eigen::Vector3d>;

using CellScratch = domain_integral::ElementScratch<domain_integral::StructuralCache>;

// Packs the rows into a named array of three components, one tuple per row; the name is the key
// under which the field data is read back.
vtkSmartPointer<vtkDoubleArray> tuples(const char* name, const std::vector<Eigen::Vector3d>& rows) {
  auto array = vtkSmartPointer<vtkDoubleArray>::New();
  array->SetName(name);
  array->SetNumberOfComponents(3);
  array->SetNumberOfTuples(vtkIdType(rows.size()));
  for (std::size_t i = 0; i < rows.size(); ++i) array->SetTuple(vtkIdType(i), rows[i].data());
  return array;
}

// Rows FX, FY, FZ of a summary's moment columns; the cell a row cannot
// carry written as 0.
std::vector<Eigen::Vector3d> momentRows(const MPCLinearElasticScenario::LoadSummary& s) {
  std::vector<Eigen::Vector3d> rows(3);
  for (int r = 0; r < 3; ++r) {
    // The last three columns of row r are the moments that force component r makes about the axes.
    // A force along x has no moment about x, so entry r is set to 0: the FX row (0, 5, -2) keeps
    // its 5 and -2, and the first cell is zero by definition.
    rows[std::size_t(r)] = s.row(r).tail<3>().transpose();
    rows[std::size_t(r)][r] = 0.0;
  }
  return rows;
}

// Tells direct solvers from iterative ones. The restraint steps need a matrix product only for the
// iterative ones, and the iteration count is reported differently for the two kinds.
bool isFactorisation(SolverType type) {
  return isMKLSolver(type) || type == SolverType::Eigen_SparseLU;
}

} // namespace

// A null condition counts as not fixed, so callers can pass list entries without testing them
// first.
bool isFixed(const std::shared_ptr<AbstractBoundaryConditionDescriptor>& condition) {
  return condition && isRestraint(condition->type());
}

// Rebuilds the list as restraints and null entries in their old order, followed by the new loads.
// Every other condition is dropped, so the given tractions replace the old loads and do not add to
// them.
void replaceLoadConditions(BoundaryConditionList& conditions,
                           const std::vector<std::shared_ptr<TractionDescriptor>>& loads) {
  BoundaryConditionList kept;
  for (const auto& condition : conditions)
    if (!condition || isFixed(condition)) kept.push_back(condition);
  kept.insert(kept.end(), loads.begin(), loads.end());
  conditions = std::move(kept);
}

// Returns false, with the conditions untouched, when there is no solver to solve again with; the
// caller must then stop. On success the descriptor is finalized after the list has changed, so
// that it sees the new loads.
bool takeLoadConditions(QueryInterface& qi, bool solved,
                        const std::vector<std::shared_ptr<TractionDescriptor>>& loads) {
  if (!solved) {
    ZLOG(logging::Error) << "updateLoadConditions is not supported when using cached solutions";
    return false;
  }
  replaceLoadConditions(qi.mutBoundaryConditions(), loads);
  qi.finalizeScenarioDescriptor();
  return true;
}

// The base class takes the query interface first, so the members after it read m_query_interface
// and not qi, which has been moved from. The whole analysis runs in the constructor, and the load
// report comes last because it prints the reactions found there.
MPCLinearElasticScenario::MPCLinearElasticScenario(std::shared_ptr<QueryInterface> qi)
    : Scenario(std::move(qi)),
      m_basis_grid(m_query_interface->cellComplex(), m_query_interface->basisOrder()),
      m_structural_cache(false) {
  runAnalysis();
  logLoadReport();
}

// The thermal scenario has to be in place before the analysis starts, as the cell loop takes its
// thermal strains from it. This constructor prints no load report.
MPCLinearElasticScenario::MPCLinearElasticScenario(
    std::shared_ptr<QueryInterface> qi, std::shared_ptr<AbstractStaticThermalScenario> thermal)
    : Scenario(std::move(qi)),
      m_basis_grid(m_query_interface->cellComplex(), m_query_interface->basisOrder()),
      m_structural_cache(false), m_thermal_scenario(std::move(thermal)) {
  runAnalysis();
}

// Runs the phases in the order they depend on one another: flags and structural cache, assembly,
// solver set-up, solve, reactions. The time of each phase is kept in m_phase_times.
void MPCLinearElasticScenario::runAnalysis() {
  ZLOG(logging::Info) << "Number of nodes: " << m_basis_grid.nodeCount();
  // Both flags are read during the assembly: the first decides the storage of K and whether a mass
  // matrix is built, the second whether body loads are integrated.
  m_inertial_relief_on = m_query_interface->inertialReliefOn();
  m_has_body_load = m_query_interface->hasBodyLoad();
  m_structural_cache.initialize(unsigned(m_query_interface->quadratureOrder()),
                                m_query_interface->cellComplex(),
                                m_query_interface->domainQueries());
  auto clock = std::chrono::steady_clock::now();
  // Returns the seconds since the last call and restarts the clock, so successive calls time
  // adjacent phases without gaps or overlap.
  auto lap = [&clock] {
    const auto now = std::chrono::steady_clock::now();
    const double s = std::chrono::duration<double>(now - clock).count();
    clock = now;
    return s;
  };
  buildSystem();
  // Has to come before setupSolver, which hands the finished matrix to the solver and chooses the
  // solver by whether relief was applied.
  if (shouldApplyInertialRelief()) applyInertialReliefPreSolve();
  m_phase_times.assembly = lap();
  setupSolver();
  m_phase_times.solverSetup = lap();
  solve();
  m_phase_times.solve = lap();
  if (m_inertial_relief_applied) verifyInertialReliefPostSolve();
  // Needs the solution, and also the result grid that solve() creates, since the reactions are
  // written into that grid's field data.
  computeDirichletForces();
  m_phase_times.reactions = lap();
}

// Restores a scenario from a stored result grid without assembling or solving. No solver is
// created, so a later updateLoadConditions is refused with an error.
MPCLinearElasticScenario::MPCLinearElasticScenario(std::shared_ptr<QueryInterface> qi,
                                                   const Grids& grids)
    : Scenario(std::move(qi), grids), m_basis_grid(grids.at(0)), m_structural_cache(false) {
  m_has_body_load = m_query_interface->hasBodyLoad();
  // The stored nodal displacements serve the queries as the solved ones did.
  auto* stored =
      vtkDoubleArray::SafeDownCast(grids.front()->GetPointData()->GetArray("displacement"));
  // The array must have one tuple for each node of the basis grid, because the copy below maps
  // tuple i straight to node i.
  ZCHECK_S(stored != nullptr && stored->GetNumberOfComponents() == 3 &&
               stored->GetNumberOfTuples() == vtkIdType(m_basis_grid.nodeCount()),
           "A stored result grid needs a \"displacement\" point array of three doubles per node");
  // The solution is a flat vector with three entries per node: component c of node i sits at 3 * i
  // + c, so the z displacement of node 4 is entry 14. Assembly, reactions and output all use this
  // layout.
  m_solution.resize(3 * Eigen::Index(m_basis_grid.nodeCount()));
  for (vtkIdType i = 0; i < stored->GetNumberOfTuples(); ++i)
    for (int c = 0; c < 3; ++c) m_solution[3 * i + c] = stored->GetComponent(i, c);
}

// Leaves m_solution empty: the stored grid serves as it is, without a check for displacements.
// cellsToVTK writes zeros for nodes that have no solution entries.
MPCLinearElasticScenario::MPCLinearElasticScenario(std::shared_ptr<QueryInterface> qi,
                                                   const Grids& grids, WithoutStoredSolution)
    : Scenario(std::move(qi), grids), m_basis_grid(grids.at(0)), m_structural_cache(false) {
  m_has_body_load = m_query_interface->hasBodyLoad();
}

MPCLinearElasticScenario::~MPCLinearElasticScenario() = default;

// The penalty factor that ties restrained surfaces to their prescribed values, taken from the
// largest entry of D, the cell size, the longest edge of the volume's bounding box and the basis
// order. Assembly and reaction recovery both call this, and they must agree: a different factor in
// one of them would give reactions that do not belong to the solved system.
double MPCLinearElasticScenario::penaltyScale(const Eigen::Matrix<double, 6, 6>& D) const {
  const QueryInterface& qi = *m_query_interface;
  const auto box = qi.volumeBounds();
  return mpc::penaltyScale(D.maxCoeff(), qi.cellSize(), (box.max() - box.min()).maxCoeff(),
                           unsigned(qi.basisOrder()));
}

void MPCLinearElasticScenario::buildSystem() {
  // The block multigrid solvers read K as its upper node blocks, in place.
  // Inertial relief adds the mass matrix to K in compressed rows, and the
  // buckling analysis that follows this static one hands them to its
  // eigen-solver.
  const QueryInterface& qi = *m_query_interface;
  // Node blocks are used only when all three conditions hold: no inertial relief, no linear
  // buckling, and a solver that reads blocks. In every other case K is kept in compressed rows.
  m_stiffness.initialize(m_basis_grid, !m_inertial_relief_on &&
                                           qi.physics() != PhysicsType::LinearBuckling &&
                                           LinearSolver::readsNodeBlocks(qi.solver()));
  // Copying the still empty K gives M its sparsity pattern, so the cell loop can scatter element
  // masses into entries that already exist. It therefore has to happen before the cells are
  // assembled.
  if (m_inertial_relief_on) m_mass = m_stiffness.scalar(); // the same pattern, all zeros
  Timer timer("Assembling linear system", true);
  assembleCells(true);
  ZLOG(logging::Info) << timer;
}

// What every cell of one assembly reads: the worker's context of
// assembleCell (deal.II's step-9 names its worker and copier; here
// computeCell and scatterCell).
struct MPCLinearElasticScenario::CellAssembly {
  // The references point at locals of assembleCells, so a CellAssembly is valid only while that
  // function runs its loop.
  const mpc::ModifierD3& restraints;
  const SurfaceForces& forces;
  const integrators::FictitiousDomain& fictitious;
  bool withMatrices, mass, volumeLoads, keepRestraints;
  int order;
  /// each cell's restraint terms, when kept apart (keepRestraints)
  std::vector<std::vector<Eigen::Triplet<double, int>>>& restraintEntries;
};

// Work space that is reused from cell to cell. Its matrices keep the values of the previous cell
// until they are reset, which is why computeCell sets restrained anew for each cell and
// scatterCell tests it before it reads Kh and Fr.
struct MPCLinearElasticScenario::CellAssemblyScratch : CellScratch {
  Eigen::MatrixXd Kr, Kh; // the restraint terms; their part the multiplier steps hold
  Eigen::VectorXd Fr;
  integrators::FictitiousDomain::Scratch fictitious;
  bool restrained = false; // Kr, Fr hold the cell's restraint terms
};

// The cell loop of a fresh build (K, M when relief is on, f) and of a load
// update (f alone, with the kept K): body loads, surface forces, thermal
// strains and the restraint terms of each cell, and the applied-load summary
// of the loads before the restraints modify them.
void MPCLinearElasticScenario::assembleCells(bool withMatrices) {
  const QueryInterface& qi = *m_query_interface;
  // The load starts from zero in a load update as well, so nothing of the earlier loads survives.
  m_load = Eigen::VectorXd::Zero(3 * Eigen::Index(m_basis_grid.nodeCount()));
  const mpc::ModifierD3 restraints(qi.boundaryConditions());
  const SurfaceForces forces(qi.boundaryConditions());
  m_load_reference_point.setZero();
  if (withMatrices && m_has_body_load) term::checkBodyLoads(qi.internalConditions());
  // A fresh build keeps each cell's restraint terms apart too, for the
  // multiplier steps; merged in cell order, so the same at any thread count.
  const bool keepRestraints = withMatrices && !restraints.empty();
  // One list per cell lets threads append without locking, as a cell writes only to its own slot.
  // Without restraints to keep, the outer vector stays empty and is not indexed.
  std::vector<std::vector<Eigen::Triplet<double, int>>> restraintEntries(
      keepRestraints ? m_basis_grid.cellCount() : 0);
  if (keepRestraints) m_restraint_load = Eigen::VectorXd::Zero(m_load.size());
  if (withMatrices) m_cell_volumes.assign(m_basis_grid.cellCount(), 0.0);
  const integrators::FictitiousDomain fictitious(qi.cellSize(), qi.basisOrder(), qi.exactMoments());
  // Given in the order of the struct's members. The mass matrix is wanted only in a fresh build
  // with relief on; volumeLoads says whether basis values at the volume points are needed even
  // when no matrices are built.
  const CellAssembly assembly{restraints,
                              forces,
                              fictitious,
                              withMatrices,
                              withMatrices && m_inertial_relief_on,
                              m_has_body_load || hasThermalExpansion(),
                              keepRestraints,
                              qi.basisOrder(),
                              restraintEntries};
  // Cells of one colour share no nodes, so they can scatter into K and f at the same time without
  // locks. The applied loads are gathered in the LoadSummary argument and come back as the grid's
  // total.
  m_applied_load = domain_integral::integrateOverCells(
      m_basis_grid.colouring(), CellAssemblyScratch{}, LoadSummary(LoadSummary::Zero()),
      [&](std::size_t cell, CellAssemblyScratch& s, LoadSummary& applied) {
        computeCell(cell, assembly, s, applied);
        scatterCell(cell, assembly, s);
      });
  if (keepRestraints) {
    std::vector<Eigen::Triplet<double, int>> all;
    for (const auto& part : restraintEntries) all.insert(all.end(), part.begin(), part.end());
    m_restraint_stiffness = SparseMatrix(m_load.size(), m_load.size());
    // Entries of neighbouring cells at the same row and column are summed, as a finite element
    // assembly requires.
    m_restraint_stiffness.setFromTriplets(all.begin(), all.end());
  } else if (withMatrices) {
    // A fresh build without restraints clears what an earlier build kept. A load update takes
    // neither branch and leaves the kept terms alone, which still fit because replacing the loads
    // leaves the restraints in the list.
    m_restraint_stiffness = SparseMatrix();
    m_restraint_load.resize(0);
  }
}

// The worker: the element system of one cell in the scratch (Ke with its
// restraint terms, Me, Fe; Kr and Fr the restraint terms alone), and the
// cell's share of the applied loads.
void MPCLinearElasticScenario::computeCell(std::size_t cell, const CellAssembly& a,
                                           CellAssemblyScratch& s, LoadSummary& applied) {
  const QueryInterface& qi = *m_query_interface;
  const interval::Interval<3> box = qi.cellBounds(cell);
  const BasisCell& basis = m_basis_grid.cell(cell);
  // n counts the cell's basis functions and m its unknowns, three per function, ordered x, y, z
  // within each.
  const std::size_t n = basis.size();
  const Eigen::Index m = 3 * Eigen::Index(n);
  const auto coefs = m_structural_cache.cell(cell, qi.momentFitter(), s.cell);
  const QuadratureRule& rule = s.cell.rule;
  const BasisValuesCoef* values = nullptr;
  // The values are evaluated only when something below reads them. In a load update without body
  // load or thermal strain, or in a cell without quadrature points, the pointer stays null; the
  // uses further down repeat these conditions, and a new use must do so too.
  if (a.withMatrices || (a.volumeLoads && rule.size() > 0))
    values = &s.values.evaluate(m_basis_grid, cell, rule);
  if (a.withMatrices) {
    m_cell_volumes[cell] = rule.getVolume();
    integrators::elementMatrix(integrators::StiffnessMPC{rule, *values, n, *coefs.stiffness}, n,
                               s.Ke);
    // Added on top of the element stiffness, so it must follow elementMatrix, which fills Ke.
    a.fictitious.addTo(s.Ke, m_basis_grid, cell, box, rule, coefs.stiffness->value(0),
                       s.fictitious);
  } else
    s.Ke.setZero(m, m); // only the load side of the restraint terms is kept
  if (a.mass)
    integrators::BilinearForm<3, integrators::ConsistentMass>(rule, *values, n, *coefs.density)
        .assembleElement(s.Me);
  s.Fe.setZero(m);
  if (m_has_body_load && rule.size() > 0) {
    const auto acceleration = term::bodyLoadCoef(rule, qi.internalConditions());
    s.Fe += integrators::LinearForm<3, integrators::BodyLoad>(rule, *values, n, *acceleration,
                                                              *coefs.density)
                .assembleElement();
  }
  // Gives no rule when no loaded surface passes through the cell. The surface has its own
  // quadrature points, so the basis is evaluated again into a separate buffer and the volume
  // values remain usable for the thermal term below.
  if (const auto surface = a.forces.surfaceRule(box, a.order)) {
    const BasisValuesCoef& surfaceValues =
        s.boundaryValues.evaluate(m_basis_grid, cell, surface->rule);
    s.Fe += integrators::LinearForm<3, integrators::SurfaceForce>(surface->rule, surfaceValues, n,
                                                                  *surface->coefficient)
                .assembleElement();
  }
  if (hasThermalExpansion() && rule.size() > 0)
    addThermalStrainLoad(rule, *values, n, coefs, box, s.Fe);
  // Taken here because Fe holds only true loads at this point: body, surface and thermal. Once the
  // penalty terms are added below, the summary would count prescribed displacements as applied
  // forces.
  basis.collectAppliedLoad(applied, s.Fe, m_load_reference_point);
  // A cell without quadrature points gets no restraint terms. computeDirichletForces skips the
  // same cells, which keeps the reactions in step with what was assembled.
  s.restrained = rule.size() > 0 && !a.restraints.empty();
  if (s.restrained) {
    s.Kr.setZero(m, m);
    s.Fr.setZero(m);
    if (a.keepRestraints) s.Kh.setZero(m, m);
    // Builds the penalty terms in separate matrices so that they can be kept apart from the plain
    // stiffness. Kh is requested only in a build that keeps them; otherwise null is passed.
    a.restraints.modifyElementSystem(s.Kr, s.Fr, m_basis_grid,
                                     penaltyScale(coefs.stiffness->value(0)), cell,
                                     a.keepRestraints ? &s.Kh : nullptr);
    // In a load update Ke is only a zero matrix of the right size and this sum is not scattered.
    // The line that matters then is the next one, which brings the prescribed values into the
    // load.
    s.Ke += s.Kr;
    s.Fe += s.Fr;
  }
}

// The copier: the cell's system into the global ones, race-free within a
// colour; its restraint terms apart as well when they are kept.
void MPCLinearElasticScenario::scatterCell(std::size_t cell, const CellAssembly& a,
                                           CellAssemblyScratch& s) {
  const auto& nodes = m_basis_grid.cell(cell).connectivity();
  if (a.keepRestraints && s.restrained) {
    const Eigen::Index m = s.Kh.rows();
    auto& entries = a.restraintEntries[cell];
    // Local unknown i is component i % 3 of local node i / 3. For i = 7 that is the y component of
    // local node 2; if this is global node 10, the global index is 3 * 10 + 1 = 31. Zeros are left
    // out to keep the triplet lists short.
    for (Eigen::Index i = 0; i < m; ++i)
      for (Eigen::Index j = 0; j < m; ++j)
        if (s.Kh(i, j) != 0.0)
          entries.emplace_back(int(3 * nodes[std::size_t(i / 3)] + std::size_t(i % 3)),
                               int(3 * nodes[std::size_t(j / 3)] + std::size_t(j % 3)), s.Kh(i, j));
    domain_integral::scatterVector(m_restraint_load, nodes, s.Fr);
  }
  if (a.withMatrices) m_stiffness.add(nodes, s.Ke);
  if (a.mass) domain_integral::scatterMatrix(m_mass, nodes, s.Me);
  domain_integral::scatterVector(m_load, nodes, s.Fe);
}

// The multiplier steps need kept restraint terms and a solver, and they are left out once inertial
// relief has been applied. Only then are the penalty results refined in solve().
bool MPCLinearElasticScenario::holdsRestraints() const {
  return m_restraint_stiffness.nonZeros() > 0 && !m_inertial_relief_applied && m_solver;
}

mpc::RestraintIteration::Result MPCLinearElasticScenario::holdRestraints(
    const Eigen::VectorXd& rhs, const Eigen::VectorXd& restraintLoad, Eigen::VectorXd& x) const {
  mpc::RestraintIteration::Solver solver{*m_solver, {}, m_query_interface->solverTolerance()};
  // A product with K is handed over only for iterative solvers; with a factorisation the function
  // stays empty.
  if (!isFactorisation(m_query_interface->solver()))
    solver.times = [this](const Eigen::VectorXd& v) { return m_stiffness.times(v); };
  // Refines x in place: it enters as the penalty solution and leaves as the last iterate. The
  // result carries the sum and count of the iterates, from which the reactions are later
  // recovered.
  return mpc::RestraintIteration(m_restraint_stiffness).hold(solver, rhs, restraintLoad, x);
}

void MPCLinearElasticScenario::setupSolver() {
  Zantic::interruptionPoint(); // the assembly's serial tail ran without one
  Timer timer("Setting up solver");
  // Sized from the matrix and zeroed, so a new solver starts from a zero vector.
  m_solution = Eigen::VectorXd::Zero(m_stiffness.rows());
  SolverSetup setup;
  setup.query = m_query_interface.get();
  m_stiffness.setIn(setup);
  // The set-up holds a pointer to the member, not a copy, and only when there are restraint terms
  // to point at.
  if (m_restraint_stiffness.nonZeros() > 0) setup.restraints = &m_restraint_stiffness;
  setMultigridInputs(setup, m_basis_grid);
  // Releases the old solver before the new one is built, so that two factorisations or multigrid
  // hierarchies are not in memory together.
  m_solver.reset();
  if (m_inertial_relief_applied &&
      m_query_interface->solver() == SolverType::AMGCL_amg_rigid_body) {
    ZLOG(logging::Info) << "Inertial relief: using F64 preconditioner (AMGCL_amg_rigid_body_f64) "
                           "for numerical stability";
    m_solver = std::make_unique<AMGCL::RigidBodyF64Solver>(setup);
  } else {
    m_solver = LinearSolver::factory(setup);
  }
  ZLOG(logging::Detail) << timer;
}

void MPCLinearElasticScenario::solve() {
  const QueryInterface& qi = *m_query_interface;
  // The multiplier steps solve K x = load - multiplier: the residual is that system's.
  Eigen::VectorXd solvedRhs = m_load;
  {
    Timer timer("Solving linear system", true);
    // After a load update setupSolver has not run again, so the existing solver is reused and
    // m_solution still holds the previous displacements on entry.
    m_solution_stats = m_solver->solve(m_load, m_solution);
    // With no multiplier steps the solution is the only iterate. Sum less solution is then zero,
    // and the reactions come from the penalty alone.
    m_iterate_sum = m_solution;
    m_iterate_count = 1.0;
    if (holdsRestraints()) {
      // Saved because the statistics may be overwritten by those of the steps a few lines further
      // down.
      const std::uint64_t first = m_solution_stats.iters;
      const mpc::RestraintIteration::Result held =
          holdRestraints(m_load, m_restraint_load, m_solution);
      m_iterate_sum = held.sum;
      m_iterate_count = held.count;
      if (held.steps > 0) {
        m_solution_stats = held.stats;
        solvedRhs = held.solvedRhs;
      }
      // A factorisation answers in one iteration however many
      // back-substitutions the steps took; an iterative solve counts the
      // Krylov iterations of the first solve and of every step.
      m_solution_stats.iters = isFactorisation(qi.solver()) ? 1 : first + held.stats.iters;
      ZLOG(logging::Info) << "Restraint multiplier steps: " << held.steps
                          << ", the restraints give way by " << held.giveWay
                          << " of the solution's range";
    }
    ZLOG(logging::Info) << m_solution_stats;
    ZLOG(logging::Info) << timer;
  }
  // A solve that misses its tolerance a little still gives its solution
  // with a warning; one that is no solution at all raises.
  m_stiffness.checkSolution(solvedRhs, m_solution, m_solution_stats, qi.solverTolerance(),
                            "linear elastic solve");
  if (m_inertial_relief_applied && m_projector_ready) projectRigidBodyContent();
  // The old grid goes and exactly one new grid takes its place, which is what sample() checks for.
  // Field data attached to the old grid, such as the reactions, has to be computed again after
  // this.
  m_grids.clear();
  const bool native = qi.useNativeSampling(), smoothing = qi.useGradientSmoothing();
  // The two flags give four cases. Smoothing without native sampling reconstructs gradients
  // through the cell complex; native sampling without smoothing needs no stored gradients. The
  // last branch takes both remaining cases, both flags on or both off, and warns only when both
  // are off, since probing cannot do without the derivatives.
  if (smoothing && !native) {
    m_grids.push_back(fields::reconstructGradient(cellsToVTK(), m_structural_cache,
                                                  qi.cellComplex(), qi.momentFitter()));
  } else if (native && !smoothing) {
    ZLOG(logging::Info) << "Reconstruction: Skipped (no displacement_derivatives saved)";
    m_grids.push_back(cellsToVTK());
  } else {
    if (!smoothing) {
      ZLOG(logging::Warning)
          << "use_gradient_smoothing=false, but VTK sampling requires smoothed gradients. "
             "Performing "
             "reconstruction and saving displacement_derivatives for VTK pipeline.";
    }
    m_grids.push_back(fields::reconstructGradientNative(cellsToVTK(), m_basis_grid, m_solution,
                                                        m_structural_cache, qi.momentFitter()));
  }
}

vtkSmartPointer<vtkUnstructuredGrid> MPCLinearElasticScenario::cellsToVTK() const {
  vtkSmartPointer<vtkUnstructuredGrid> grid = m_basis_grid.toVTK();
  auto displacement = vtkSmartPointer<vtkDoubleArray>::New();
  displacement->SetName("displacement");
  displacement->SetNumberOfComponents(3);
  const vtkIdType nodes = vtkIdType(m_basis_grid.nodeCount());
  displacement->SetNumberOfTuples(nodes);
  for (vtkIdType i = 0; i < nodes; ++i)
    for (int c = 0; c < 3; ++c)
      displacement->SetComponent(i, c, m_solution.size() > 3 * i + c ? m_solution[3 * i + c] : 0.0);
  grid->GetPointData()->AddArray(displacement);
  return grid;
}

std::vector<FieldType> MPCLinearElasticScenario::queryableFields() const {
  std::vector<FieldType> fields = {FieldType::Displacement,
                                   FieldType::Strain,
                                   FieldType::Stress,
                                   FieldType::TopologicalSensitivity,
                                   FieldType::StrainEnergyDensity,
                                   FieldType::VonMisesStress};
  // Temperature and heat flux are offered only when there is thermal expansion, since the thermal
  // data for them is absent otherwise.
  if (hasThermalExpansion()) {
    fields.push_back(FieldType::Temperature);
    fields.push_back(FieldType::HeatFlux);
  }
  return fields;
}

void MPCLinearElasticScenario::updateLoadConditions(
    const std::vector<std::shared_ptr<TractionDescriptor>>& tractions) {
  // A scenario restored from stored grids has no solver; the call then logs an error and changes
  // nothing.
  if (!takeLoadConditions(*m_query_interface, m_solver != nullptr, tractions)) return;
  if (m_stiffness.rows() == 0) {
    buildSystem();
    setupSolver();
    solve();
    return;
  }
  // Only the load vector and its summary are built again. K does not depend on the tractions, so
  // the existing solver stays valid and the costly set-up is saved.
  assembleLoadsOnly();
  solve();
  // The new result grid gets the reactions of the new loads, as a fresh build's does.
  computeDirichletForces();
}

// The load vector of a fresh build with the kept stiffness: body loads,
// surface forces and the prescribed-value terms of the restraints.
void MPCLinearElasticScenario::assembleLoadsOnly() { assembleCells(false); }

void MPCLinearElasticScenario::addThermalStrainLoad(const QuadratureRule& rule,
                                                    const BasisValuesCoef& values, std::size_t n,
                                                    const domain_integral::StructuralCoefs& coefs,
                                                    const interval::Interval<3>& box,
                                                    Eigen::VectorXd& Fe) const {
  // The strain is evaluated at the points of the same volume rule over which the thermal term
  // integrates, using the cell's material name and bounds.
  const auto strain = m_thermal_scenario->thermalStrainCoef(rule, *coefs.name, box);
  const integrators::ThermalStrain thermal{rule, values, n, *coefs.stiffness, *strain};
  // Adds to Fe rather than setting it, as body and surface loads are already there. Node i owns
  // the three entries from 3 * i on, so node 2 fills entries 6 to 8.
  for (std::size_t i = 0; i < n; ++i) Fe.segment<3>(3 * Eigen::Index(i)) += thermal.integrate(i);
}

// Recovers the support reactions by evaluating the restraint terms again at the solution, cell by
// cell and piece by piece. It then writes per-cell forces and the totals of reactions and applied
// loads into the result grid, where the global queries read them.
void MPCLinearElasticScenario::computeDirichletForces() {
  const QueryInterface& qi = *m_query_interface;
  const mpc::ModifierD3 restraints(qi.boundaryConditions());
  // Without an iterate sum that matches the solution, the solution is taken as the only iterate,
  // which makes the multiplier part zero.
  if (m_iterate_sum.size() != m_solution.size()) {
    m_iterate_sum = m_solution;
    m_iterate_count = 1.0;
  }
  m_reaction_force.setZero();
  // Moments are taken about the origin, the same point as in assembleCells. Both summaries need
  // the same reference point, or their moments could not be added in the balance check.
  m_load_reference_point.setZero();
  const std::size_t cellCount = m_basis_grid.cellCount();
  // One slot per cell, zero for cells without restraints. Each worker writes only to the slot of
  // its own cell, so no locking is needed.
  std::vector<Eigen::Vector3d> perCell(cellCount, Eigen::Vector3d::Zero());
  struct Scratch {
    domain_integral::StructuralCache::CellScratch cell;
    BasisValuesBuffer values;
    Eigen::MatrixXd X, U, V, D, E, reactions;
    Eigen::VectorXd interleaved;
    std::vector<Eigen::Vector3d> points;
  };
  if (!restraints.empty())
    m_reaction_force = domain_integral::integrateOverCells(
        m_basis_grid.colouring(), Scratch{}, LoadSummary(LoadSummary::Zero()),
        [&](std::size_t cell, Scratch& s, LoadSummary& reaction) {
          const BasisCell& basis = m_basis_grid.cell(cell);
          const std::size_t n = basis.size();
          const auto coefs = m_structural_cache.cell(cell, qi.momentFitter(), s.cell);
          // Such cells received no restraint terms in computeCell, so they have no reaction to
          // recover.
          if (s.cell.rule.size() == 0) return;
          const double beta = penaltyScale(coefs.stiffness->value(0));
          // U the solution, V the multiplier's sum of iterates (the sum less
          // the solution, over count - 1 of the prescribed values).
          s.X.resize(Eigen::Index(n), 3);
          s.U.resize(Eigen::Index(n), 3);
          s.V.resize(Eigen::Index(n), 3);
          // Gathers the cell's nodes into n by 3 matrices, one row per node and one column per
          // direction, so that a single n by n surface matrix can act on all three directions at
          // once.
          for (std::size_t k = 0; k < n; ++k) {
            const std::size_t node = basis.connectivity()[k];
            const Eigen::Index at = 3 * Eigen::Index(node);
            s.X.row(Eigen::Index(k)) = m_basis_grid.nodes()[node].m_position.transpose();
            s.U.row(Eigen::Index(k)) = m_solution.segment<3>(at).transpose();
            s.V.row(Eigen::Index(k)) =
                (m_iterate_sum.segment<3>(at) - m_solution.segment<3>(at)).transpose();
          }
          // Each restraint piece reacts with its own record, as it was penalised.
          for (std::size_t r = 0; r < restraints.restraints().size(); ++r) {
            // The part of restraint r that lies inside this cell. Most cells touch no restraint,
            // so an empty piece is the usual way out.
            const PolyMesh piece = restraints.pieceInBox(r, basis.bounds());
            if (piece.facetCount() == 0) continue;
            const SurfaceQuadratureRule surface = mpc::restraintRule(piece, n);
            if (surface.size() == 0) continue;
            const BasisValuesCoef& values = s.values.evaluate(m_basis_grid, cell, surface);
            const Eigen::MatrixXd A =
                mpc::createPenaltyMatrix(surface, n, values, mpc::cellEdge(basis.bounds()));
            const mpc::RestraintPropD3& record = restraints.restraints()[r];
            Eigen::Vector3d masks = record.masks;
            // A sliding restraint holds only the displacement along the surface normal. Each row u
            // becomes (u . n) n: with n = (0, 0, 1), the row (1, 2, 3) turns into (0, 0, 3). The
            // masks are set to one because the projection has already chosen the direction, and
            // masking would cut pieces out of a slanted normal.
            if (record.sliding) {
              const Eigen::Vector3d normal = mpc::pieceNormal(piece);
              // A piece without a usable normal has no direction to hold, so it adds no reaction.
              if (normal.squaredNorm() == 0.0) continue;
              s.D = (s.U * normal) * normal.transpose();
              s.E = (s.V * normal) * normal.transpose();
              masks.setOnes();
            } else {
              s.D = s.U;
              // The penalty acts on the gap between displacement and prescribed value, not on the
              // displacement itself. A node that sits exactly at its prescribed value has no
              // penalty force.
              s.D.rowwise() -= record.values.transpose();
              s.E = s.V;
              // V sums the count - 1 iterates before the last, so the prescribed value is taken
              // off that many times. With three iterates and a prescribed 0.2, 0.4 is subtracted,
              // which leaves the sum of their gaps.
              s.E.rowwise() -= (m_iterate_count - 1.0) * record.values.transpose();
            }
            // The penalty's nodal forces at the nodes and the multiplier's:
            // the mass matrix carries the surface's own moments, as
            // sum_k x_k N_k = x.
            s.reactions = -beta * (A * s.D + mpc::heldPenalty(A, piece, basis.bounds()) * s.E);
            // Columns are directions, so a mask of 0 removes the reaction in a direction that the
            // restraint leaves free.
            for (int comp = 0; comp < 3; ++comp) s.reactions.col(comp) *= masks[comp];
            s.interleaved.resize(3 * Eigen::Index(n));
            s.points.resize(n);
            // collectReactionForce takes the forces as one vector in x, y, z order per node,
            // together with the node positions that give the lever arms of the moments.
            for (std::size_t k = 0; k < n; ++k) {
              s.interleaved.segment<3>(3 * Eigen::Index(k)) =
                  s.reactions.row(Eigen::Index(k)).transpose();
              s.points[k] = s.X.row(Eigen::Index(k)).transpose();
            }
            basis.collectReactionForce(reaction, s.interleaved, s.points, m_load_reference_point);
            // Summing over the nodes gives the net force of this piece; a cell cut by several
            // restraints gathers the forces of all of them.
            perCell[cell] += s.reactions.colwise().sum().transpose();
          }
        });

  // Adding the rows FX, FY, FZ gives six totals: the net force in the first three entries and the
  // net moment in the last three.
  m_reaction_force_totals = m_reaction_force.colwise().sum().transpose();
  m_applied_load_totals = m_applied_load.colwise().sum().transpose();
  // The totals are kept in the members even when there is no grid to write them to.
  if (m_grids.empty()) return;
  vtkFieldData* data = m_grids.front()->GetFieldData();
  // An array added under a name that is already present replaces the old one, so calling this
  // again does not pile up copies. The tuple counts matter to sample(): it reads one tuple for a
  // force and three for a moment.
  data->AddArray(tuples("reaction_force", perCell));
  data->AddArray(tuples("total_reaction_force", {m_reaction_force_totals.head<3>()}));
  data->AddArray(tuples("total_reaction_moment", momentRows(m_reaction_force)));
  data->AddArray(tuples("total_applied_force", {m_applied_load_totals.head<3>()}));
  data->AddArray(tuples("total_applied_moment", momentRows(m_applied_load)));
}

void MPCLinearElasticScenario::logLoadReport() {
  m_applied_load_totals = m_applied_load.colwise().sum().transpose();
  ZLOG(logging::Info) << "\nApplied Load Matrix (No Pure Moments):\n"
                      << PrintLoadSummaryMatrix(m_applied_load, m_applied_load_totals);
  ZLOG(logging::Info) << "\nReaction Force Matrix (No Pure Moments):\n"
                      << PrintLoadSummaryMatrix(m_reaction_force, m_reaction_force_totals);
  // The check compares applied loads with reactions, which applies only when restraints carry the
  // load. With inertial relief the balance is printed as a residual matrix instead.
  if (!m_inertial_relief_applied) {
    LoadBalanceCheck();
    return;
  }
  // A free part is balanced by its inertial loads, not by reactions.
  ZLOG(logging::Info) << "\nInertial Forces Matrix (No Pure Moments):\n"
                      << PrintLoadSummaryMatrix(m_inertial_load_matrix, m_inertial_totals);
  ZLOG(logging::Info) << "\nInertial Relief Spring Force Matrix (No Pure Moments):\n"
                      << PrintLoadSummaryMatrix(m_spring_load_matrix, m_spring_totals);
  // What remains of the applied load after the inertial and spring parts are taken off; values
  // near zero mean that the relief balances the loads.
  const LoadSummary residual = m_applied_load - m_inertial_load_matrix - m_spring_load_matrix;
  const Eigen::VectorXd residualTotals =
      m_applied_load_totals - m_inertial_totals - m_spring_totals;
  ZLOG(logging::Info) << "\nInertial Relief Residual (Applied \u2212 Inertial \u2212 Spring):\n"
                      << PrintLoadSummaryMatrix(residual, residualTotals);
}

// Logs the net loads and reactions and warns when they fail to cancel within 1%. It only reports:
// nothing is thrown and no state is changed.
void MPCLinearElasticScenario::LoadBalanceCheck() const {
  const Eigen::VectorXd& A = m_applied_load_totals;
  const Eigen::VectorXd& Q = m_reaction_force_totals;
  // Reactions point against the loads, so in equilibrium the sum vanishes.
  const Eigen::VectorXd E = A + Q;
  const double aF = A.head<3>().norm(), aM = A.tail<3>().norm();
  const double eF = E.head<3>().norm(), eM = E.tail<3>().norm();
  // Force and moment are judged apart, each relative to its applied size. An applied force of 1000
  // against a reaction of -985 leaves 15, a ratio of 0.015, and is reported. With an applied norm
  // of 1e-10 or less the ratio is not formed, which avoids a division by zero for unloaded parts.
  const bool forceBad = aF > 1e-10 && eF / aF > 0.01;
  const bool momentBad = aM > 1e-10 && eM / aM > 0.01;
  // Prints three entries from a given offset: 0 for the force part, 3 for the moment part.
  auto vec = [](const Eigen::VectorXd& v, Eigen::Index at) {
    std::ostringstream os;
    os << "[ " << v[at] << ", " << v[at + 1] << ", " << v[at + 2] << " ]";
    return os.str();
  };
  std::ostringstream os;
  os << "\n=== Global Load Balance Check ===\n";
  os << "Net Applied Force                  " << vec(A, 0) << "\n";
  os << "Net Reaction Force                 " << vec(Q, 0) << "\n";
  os << "Net Applied Moment (about origin)  " << vec(A, 3) << "\n";
  os << "Net Reaction Moment (about origin) " << vec(Q, 3) << "\n";
  // The norm runs over all six entries, so the note appears only when force and moment both
  // vanish. It adds a line to the text but does not by itself raise the log level.
  if (A.norm() < 1e-10) os << "[Warning] Externally Applied loads near zero.\n";
  if (Q.norm() < 1e-10) os << "[Warning] Reaction forces near zero.\n";
  if (forceBad || momentBad) {
    os << "[Global Load Balance Check] Not Adequate: Residual exceeds 1%\n";
    if (forceBad) os << "  Force residual norm:  " << eF << " (vs total force: " << aF << ")\n";
    if (momentBad) os << "  Moment residual norm: " << eM << " (vs total moment: " << aM << ")\n";
    ZLOG(logging::Warning) << os.str();
  } else {
    os << "[Global Load Balance Check] Adequate.\n";
    ZLOG(logging::Info) << os.str();
  }
}

} // namespace Zantic
