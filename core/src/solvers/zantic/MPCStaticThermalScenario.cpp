// Assembly, solve, result grid, compliance, sensitivity terms, thermal
// strains and field sampling of the multi-point-constraint static thermal
// scenario.
#include "solvers/zantic/MPCStaticThermalScenario.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <stdexcept>
#include <unordered_map>

#include <vtkDataArray.h>
#include <vtkDoubleArray.h>
#include <vtkPointData.h>
#include <vtkUnstructuredGrid.h>

#include "bases/CreateBasisValuesCoef.h"
#include "boundary_conditions/mpc/ModifySystem.h"
#include "boundary_conditions/mpc/RestraintIteration.h"
#include "boundary_conditions/term/BoundaryTerm.h"
#include "boundary_conditions/term/ConvectionTerm.h"
#include "boundary_conditions/term/ThermalFluxTerm.h"
#include "domain_integral/ElementScratch.h"
#include "domain_integral/IntegrateOverCells.h"
#include "fields/FieldGeometryCollection.h"
#include "fields/FieldProbe.h"
#include "fields/LumpedMassGradientReconstruction.h"
#include "geometry/Grid.h"
#include "integrators/Advection.h"
#include "integrators/Convection.h"
#include "integrators/FictitiousDomain.h"
#include "integrators/ThermalConductivity.h"
#include "integrators/ThermalFlux.h"
#include "interface/BoundaryConditionDescriptors.h"
#include "interface/Logging.h"
#include "interface/Models.h"
#include "interface/QueryResult.h"
#include "linear_solver/BaseSolver.h"
#include "linear_solver/LinearSolver.h"
#include "linear_solver/SolverSetup.h"
#include "linear_solver/SolverSupport.h"
#include "materials/ThermalMaterial.h"
#include "queries/CellComplex.h"
#include "queries/QueryInterface.h"
#include "solvers/MultigridInputs.h"
#include "solvers/NativeFESamplerFromGrid.h"
#include "solvers/SolverError.h"
#include "utils/OmpExceptionCatcher.h"
#include "utils/ProgressBar.h"

namespace Zantic {

namespace {

using FluxTerm = term::BoundaryTerm<term::ThermalFluxTerm, double>;
using ConvectionTerm = term::BoundaryTerm<term::ConvectionTerm, integrators::ConvectionValues>;

// The fixed-temperature surfaces of one assembly pass and their values, in
// descriptor order.
struct FixedTemperatures {
  std::vector<std::reference_wrapper<const PolyMesh>> meshes;
  std::vector<mpc::RestraintPropD1> records;

  // Builds the missing hierarchies here, on one thread, so that the cell
  // loop only reads the meshes.
  explicit FixedTemperatures(const BoundaryConditionList& conditions) {
    for (const auto& condition : conditions) {
      if (!condition || condition->type() != BoundaryConditionType::Fixed) continue;
      ZCHECK_S(condition->boundary != nullptr, "Boundary condition without a boundary mesh");
      PolyMesh& mesh = condition->boundary->mutModel();
      if (!mesh.hasBVH()) mesh.generateBVH();
      meshes.emplace_back(mesh);
      records.emplace_back(static_cast<const FixedBoundaryDescriptor&>(*condition));
    }
  }

  PolyMesh piece(std::size_t r, const interval::Interval<3>& box) const {
    const PolyMesh& mesh = meshes[r].get();
    const auto bounds = mesh.bounds();
    if ((bounds.min().array() > box.max().array()).any() ||
        (box.min().array() > bounds.max().array()).any())
      return PolyMesh();
    return mesh.trimToBoxBVH(box);
  }
};

// Basis values and derivatives of one cell at one point, per thread.
using PointValues = Eigen::Matrix<double, 4, Eigen::Dynamic, 0, 4, 27>;

// f(i, x, cell, values) for every point of `target` in an active cell, in
// parallel; an exception in f is rethrown after the loop.
template <class F>
void forEachPointInACell(const vtkSmartPointer<vtkUnstructuredGrid>& target,
                         const CellComplex& cells, F&& f) {
  const vtkIdType n = target ? target->GetNumberOfPoints() : 0;
  const Grid& grid = cells.grid();
  OmpExceptionCatcher catcher;
#pragma omp parallel
  {
    PointValues values;
#pragma omp for schedule(static)
    for (vtkIdType i = 0; i < n; ++i) {
      catcher.run([&] {
        Eigen::Vector3d x;
        target->GetPoint(i, x.data());
        const std::optional<std::size_t> cell = cells.getIndex(grid.positionToTriplet(x));
        if (cell) f(i, x, *cell, values);
      });
    }
  }
  catcher.rethrow();
}

double squaredDistanceToBox(const Eigen::Vector3d& x, const interval::Interval<3>& box) {
  const Eigen::Vector3d below = (box.min() - x).cwiseMax(0.0);
  const Eigen::Vector3d above = (x - box.max()).cwiseMax(0.0);
  return below.squaredNorm() + above.squaredNorm();
}

// The first of `cells` whose box holds x, else the nearest one.
std::size_t nearestCell(const BasisGrid& grid, const Eigen::Vector3d& x,
                        const std::vector<std::size_t>& cells) {
  std::size_t best = cells.front();
  double bestDistance = std::numeric_limits<double>::infinity();
  for (const std::size_t c : cells) {
    const double d = squaredDistanceToBox(x, grid.cell(c).bounds());
    if (d < bestDistance) {
      bestDistance = d;
      best = c;
      if (d == 0.0) break;
    }
  }
  return best;
}

// A property of the thermal material at each point of a cell rule, found by
// the point's instance id (0 where no thermal domain has that id).
class MaterialProperty : public integrators::Coef<double> {
public:
  using Map = std::unordered_map<std::string, const ThermalMaterial*>;
  MaterialProperty(const integrators::Coef<std::string>& ids, const Map& materials,
                   double (*property)(const ThermalMaterial&))
      : m_ids(ids), m_materials(materials), m_property(property) {}
  double value(std::size_t q) const override {
    const auto found = m_materials.find(m_ids.value(q));
    return found == m_materials.end() ? 0.0 : m_property(*found->second);
  }

private:
  const integrators::Coef<std::string>& m_ids;
  const Map& m_materials;
  double (*m_property)(const ThermalMaterial&);
};

} // namespace

MPCStaticThermalScenario::MPCStaticThermalScenario(std::shared_ptr<QueryInterface> qi,
                                                   std::shared_ptr<MPCStaticThermalScenario> flow)
    : AbstractStaticThermalScenario(std::move(qi)), m_cache(false),
      m_flow_scenario(std::move(flow)) {
  ZCHECK_S(m_flow_scenario == nullptr || m_flow_scenario->grids().size() == 1,
           "The flow scenario of a conjugate heat transfer must be solved");
  for (const auto& t : m_basis_grid.localNodeTable()) m_local_table.push_back({t[0], t[1], t[2]});
  ZLOG(logging::Info) << "Number of nodes: " << m_basis_grid.nodeCount();
  m_cache.initialize(unsigned(m_query_interface->quadratureOrder()),
                     m_query_interface->cellComplex(), m_query_interface->domainQueries());
  buildSystem();
  solve();
}

MPCStaticThermalScenario::MPCStaticThermalScenario(std::shared_ptr<QueryInterface> qi)
    : AbstractStaticThermalScenario(std::move(qi)), m_cache(false) {
  for (const auto& t : m_basis_grid.localNodeTable()) m_local_table.push_back({t[0], t[1], t[2]});
  ZLOG(logging::Info) << "Number of nodes: " << m_basis_grid.nodeCount();
  m_cache.initialize(unsigned(m_query_interface->quadratureOrder()),
                     m_query_interface->cellComplex(), m_query_interface->domainQueries());
  buildSystem();
  solve();
}

MPCStaticThermalScenario::MPCStaticThermalScenario(std::shared_ptr<QueryInterface> qi,
                                                   const Grids& grids)
    : AbstractStaticThermalScenario(std::move(qi), grids), m_cache(false) {
  for (const auto& t : m_basis_grid.localNodeTable()) m_local_table.push_back({t[0], t[1], t[2]});
}

MPCStaticThermalScenario::~MPCStaticThermalScenario() = default;

void MPCStaticThermalScenario::buildSystem() {
  const QueryInterface& qi = *m_query_interface;
  { // swapped in: Eigen's sparse assignment would copy the returned matrix
    BasisGrid::SparseMatrix pattern = m_basis_grid.initializeMatrix(1);
    m_system_matrix.swap(pattern);
  }
  Timer timer("Assembling linear system", true);
  m_load_vector = Eigen::VectorXd::Zero(Eigen::Index(m_basis_grid.nodeCount()));
  const int p = qi.basisOrder();
  const FluxTerm fluxes(qi.boundaryConditions());
  const ConvectionTerm convections(qi.boundaryConditions());
  const FixedTemperatures fixed(qi.boundaryConditions());
  const double h = qi.cellSize();
  const auto bounds = qi.volumeBounds();
  const double extent = (bounds.max() - bounds.min()).maxCoeff();

  // The part of each cell's fixed-temperature terms that the multiplier
  // steps hold (mpc::heldPenalty) is kept apart too; merged in cell order,
  // so the same at any thread count.
  std::vector<std::vector<Eigen::Triplet<double, int>>> restraintEntries(
      fixed.meshes.empty() ? 0 : m_basis_grid.cellCount()),
      penaltyEntries(restraintEntries.size());
  m_restraint_load = Eigen::VectorXd::Zero(fixed.meshes.empty() ? 0 : m_load_vector.size());
  m_held_conductance = Eigen::VectorXd::Zero(m_restraint_load.size());
  m_held_reaction.resize(0);
  struct Scratch : domain_integral::ElementScratch<domain_integral::ThermalCache> {
    Eigen::MatrixXd Kr, Km;
    Eigen::VectorXd Fr, Ar;
    integrators::FictitiousDomain::Scratch fictitious;
  };
  const integrators::FictitiousDomain fictitious(h, p, qi.exactMoments());
  m_cell_volumes.assign(m_basis_grid.cellCount(), 0.0);
  domain_integral::integrateOverCells(
      m_basis_grid.colouring(), Scratch{}, [&](std::size_t cell, Scratch& s) {
        const interval::Interval<3> box = qi.cellBounds(cell);
        const BasisCell& basis = m_basis_grid.cell(cell);
        const std::size_t n = basis.size();
        const Eigen::Index m = Eigen::Index(n);
        const auto coefs = m_cache.cell(cell, qi.momentFitter(), s.cell);
        const QuadratureRule& rule = s.cell.rule;
        m_cell_volumes[cell] = rule.getVolume();
        const BasisValuesCoef* values = &s.values.evaluate(m_basis_grid, cell, rule);
        Eigen::MatrixXd& Ke = s.Ke;
        Eigen::VectorXd& Fe = s.Fe;

        // Conduction.
        Ke = integrators::BilinearForm<1, integrators::ThermalConductivity>(rule, *values, n,
                                                                            *coefs.conductivity)
                 .assembleElement();
        // Quadratic bases only: their fitted cut-cell rules left the
        // conductance indefinite; the linear ones' stays definite, and there
        // a box share at slivers moved the flux sampled on a held face (tube,
        // 10 cells: -3.7 % to -5.0 % at 1e-7 of the box, -13 % at 1e-5).
        if (p >= 2 && rule.size() > 0)
          fictitious.addConductanceTo(Ke, m_basis_grid, cell, box, rule,
                                      coefs.conductivity->value(0), s.fictitious);
        Fe = Eigen::VectorXd::Zero(m);

        // Convection to the surroundings: h N_i N_j and h T_inf N_i.
        if (const auto surface = convections.surfaceRule(box, p)) {
          const BasisValuesCoef* surfaceValues =
              &s.boundaryValues.evaluate(m_basis_grid, cell, surface->rule);
          Ke += integrators::BilinearForm<1, integrators::Convection>(surface->rule, *surfaceValues,
                                                                      n, *surface->coefficient)
                    .assembleElement();
          Fe += integrators::LinearForm<1, integrators::Convection>(surface->rule, *surfaceValues,
                                                                    n, *surface->coefficient)
                    .assembleElement();
        }

        // Prescribed heat flux; positive heats the body.
        if (const auto surface = fluxes.surfaceRule(box, p)) {
          const BasisValuesCoef* surfaceValues =
              &s.boundaryValues.evaluate(m_basis_grid, cell, surface->rule);
          Fe += integrators::LinearForm<1, integrators::ThermalFlux>(surface->rule, *surfaceValues,
                                                                     n, *surface->coefficient)
                    .assembleElement();
        }

        // Heat carried by the flow, weighted by density and specific heat.
        if (m_flow_scenario && rule.size() > 0)
          if (const auto velocity = m_flow_scenario->flowCoef(rule, *coefs.name, box)) {
            const MaterialProperty heat(*coefs.name, m_domain_materials,
                                        [](const ThermalMaterial& t) { return t.specificHeat(); });
            const MaterialProperty density(*coefs.name, m_domain_materials,
                                           [](const ThermalMaterial& t) { return t.density(); });
            Ke += integrators::BilinearForm<1, integrators::Advection>(rule, *values, n, *velocity,
                                                                       heat, density, h)
                      .assembleElement();
          }

        addHeatSources(rule, *coefs.name, *values, n, Fe);

        // Fixed temperatures: every surface crossing the cell is penalised on
        // its own piece with its own value.
        if (!fixed.meshes.empty() && rule.size() > 0) {
          const double scale =
              mpc::penaltyScale(coefs.conductivity->value(0), h, extent, unsigned(p));
          const unsigned order = unsigned(std::lround(std::cbrt(double(n))));
          s.Kr.setZero(m, m);
          s.Km.setZero(m, m);
          s.Fr.setZero(m);
          s.Ar.setZero(m);
          for (std::size_t r = 0; r < fixed.meshes.size(); ++r) {
            const PolyMesh piece = fixed.piece(r, box);
            if (piece.facetCount() == 0) continue;
            const SurfaceQuadratureRule surface = piece.quadrature(order, false);
            if (surface.empty()) continue;
            const BasisValuesCoef* surfaceValues =
                &s.boundaryValues.evaluate(m_basis_grid, cell, surface);
            const Eigen::MatrixXd P = mpc::createPenaltyMatrix(surface, n, *surfaceValues, h);
            mpc::addPartialRestraintPenalty<1>(s.Kr, s.Fr, P, scale,
                                               Eigen::Matrix<double, 1, 1>(fixed.records[r].value),
                                               Eigen::Matrix<double, 1, 1>(1.0), n);
            s.Km += scale * mpc::heldPenalty(P, piece, box);
            // P carries (p + 1)^2 / h^2 on the piece's mass matrix.
            s.Ar +=
                (coefs.conductivity->value(0) * h * h / double(order * order)) * P.rowwise().sum();
          }
          Ke += s.Kr;
          Fe += s.Fr;
          const auto& nodes = basis.connectivity();
          for (Eigen::Index i = 0; i < m; ++i)
            for (Eigen::Index j = 0; j < m; ++j) {
              const int a = int(nodes[std::size_t(i)]), b = int(nodes[std::size_t(j)]);
              if (s.Km(i, j) != 0.0) restraintEntries[cell].emplace_back(a, b, s.Km(i, j));
              if (s.Kr(i, j) != 0.0) penaltyEntries[cell].emplace_back(a, b, s.Kr(i, j));
            }
          domain_integral::scatterVector(m_restraint_load, nodes, s.Fr);
          domain_integral::scatterVector(m_held_conductance, nodes, s.Ar);
        }

        domain_integral::scatterMatrix(m_system_matrix, basis.connectivity(), Ke);
        domain_integral::scatterVector(m_load_vector, basis.connectivity(), Fe);
      });
  const auto merged = [&](std::vector<std::vector<Eigen::Triplet<double, int>>>& cells) {
    std::vector<Eigen::Triplet<double, int>> all;
    for (auto& part : cells) {
      all.insert(all.end(), part.begin(), part.end());
      std::vector<Eigen::Triplet<double, int>>().swap(part);
    }
    SparseMatrix matrix(m_load_vector.size(), m_load_vector.size());
    matrix.setFromTriplets(all.begin(), all.end());
    return matrix;
  };
  m_restraint_stiffness = merged(restraintEntries);
  m_restraint_penalty = merged(penaltyEntries);
  ZLOG(logging::Info) << timer;
}

void MPCStaticThermalScenario::solve() {
  const QueryInterface& qi = *m_query_interface;
  Timer setupTimer("Setting up solver");
  m_solution = Eigen::VectorXd::Zero(m_system_matrix.rows());
  SolverSetup setup;
  setup.query = &qi;
  setMultigridInputs(setup, m_basis_grid);
  setup.matrix = &m_system_matrix;
  // The multiplier steps solve K x = load - multiplier: the residual is that system's.
  Eigen::VectorXd solvedRhs = m_load_vector;
  {
    // The advection term makes the system non-symmetric: ILU(0)-LGMRES
    // whatever solver the scenario names.
    std::unique_ptr<LinearSolver> solver = m_flow_scenario
                                               ? std::make_unique<AMGCL::Ilu0LgmresSolver>(setup)
                                               : LinearSolver::factory(setup);
    ZLOG(logging::Detail) << setupTimer;
    Timer solveTimer("Solving linear system", true);
    m_solution_stats = solver->solve(m_load_vector, m_solution);
    // Fixed temperatures are held as the elastic restraints are: the
    // multiplier steps take the penalised surface values to the prescribed
    // ones (the flux through a curved fixed face converged at rate 1 and
    // below with the penalty alone).
    if (m_restraint_stiffness.nonZeros() > 0) {
      const SolverType type = m_flow_scenario ? SolverType::AMGCL_ilu0_lgmres : qi.solver();
      const bool factorisation = isMKLSolver(type) || type == SolverType::Eigen_SparseLU;
      mpc::RestraintIteration::Solver how{*solver, {}, qi.solverTolerance()};
      if (!factorisation)
        how.times = [this](const Eigen::VectorXd& v) {
          return Eigen::VectorXd(m_system_matrix * v);
        };
      const std::uint64_t first = m_solution_stats.iters;
      const auto held = mpc::RestraintIteration(m_restraint_stiffness)
                            .hold(how, m_load_vector, m_restraint_load, m_solution);
      if (held.steps > 0) {
        m_solution_stats = held.stats;
        solvedRhs = held.solvedRhs;
      }
      m_solution_stats.iters = factorisation ? 1 : first + held.stats.iters;
      ZLOG(logging::Info) << "Restraint multiplier steps: " << held.steps
                          << ", the fixed temperatures give way by " << held.giveWay
                          << " of the solution's range";
    }
    ZLOG(logging::Info) << m_solution_stats;
    ZLOG(logging::Info) << solveTimer;
  }
  SolverError::checkSolution(m_system_matrix, solvedRhs, m_solution, m_solution_stats,
                             qi.solverTolerance(), "heat conduction solve");
  if (m_restraint_penalty.nonZeros() > 0)
    m_held_reaction = m_system_matrix * m_solution - m_load_vector -
                      (m_restraint_penalty * m_solution - m_restraint_load);
  m_grids.clear();
  m_grids.push_back(
      fields::reconstructGradient(cellsToVTK(), m_cache, qi.cellComplex(), qi.momentFitter()));
}

double MPCStaticThermalScenario::elementalComplianceSum() const {
  const QueryInterface& qi = *m_query_interface;
  struct Scratch {
    domain_integral::ThermalCache::CellScratch cell;
    BasisValuesBuffer values;
    Eigen::VectorXd Te;
  };
  return domain_integral::integrateOverCells(
      m_basis_grid.colouring(), Scratch{}, 0.0, [&](std::size_t cell, Scratch& s, double& sum) {
        const BasisCell& basis = m_basis_grid.cell(cell);
        const std::size_t n = basis.size();
        const auto coefs = m_cache.cell(cell, qi.momentFitter(), s.cell);
        const BasisValuesCoef& values = s.values.evaluate(m_basis_grid, cell, s.cell.rule);
        const Eigen::MatrixXd Ke = integrators::BilinearForm<1, integrators::ThermalConductivity>(
                                       s.cell.rule, values, n, *coefs.conductivity)
                                       .assembleElement();
        s.Te.resize(Eigen::Index(n));
        for (std::size_t b = 0; b < n; ++b)
          s.Te[Eigen::Index(b)] = m_solution[Eigen::Index(basis.connectivity()[b])];
        sum += s.Te.dot(Ke * s.Te);
      });
}

double MPCStaticThermalScenario::dKdotU_SensitivityTerm(std::size_t cell,
                                                        const QuadratureRule& rule,
                                                        domain_integral::ThermalCoefs coefficients,
                                                        const Eigen::VectorXd& solution) const {
  if (cell >= m_basis_grid.cellCount())
    throw std::out_of_range("Basis cell " + std::to_string(cell) + " is beyond the basis grid");
  const BasisCell& basis = m_basis_grid.cell(cell);
  const std::size_t n = basis.size();
  if (n == 0) return 0.0;
  const std::vector<std::size_t>& ids = basis.connectivity();
  const Eigen::Index m = static_cast<Eigen::Index>(n);
  // At most 27 bases: the element vectors live on the stack.
  Eigen::Matrix<double, Eigen::Dynamic, 1, 0, 27, 1> Te(m), ve(m);
  for (std::size_t b = 0; b < n; ++b) {
    Te[Eigen::Index(b)] = m_solution[Eigen::Index(ids[b])];
    ve[Eigen::Index(b)] = solution[Eigen::Index(ids[b])];
  }
  const auto values = createBasisValuesCoef(m_basis_grid, cell, rule);
  const Eigen::MatrixXd Ks = integrators::BilinearForm<1, integrators::ThermalConductivity>(
                                 rule, *values, n, *coefficients.conductivity)
                                 .assembleElement();
  return -ve.dot(Ks * Te);
}

double MPCStaticThermalScenario::temperatureAt(const Eigen::Vector3d& x,
                                               const std::vector<std::size_t>& cells) const {
  const BasisCell& basis = m_basis_grid.cell(nearestCell(m_basis_grid, x, cells));
  Eigen::Matrix<double, 4, Eigen::Dynamic, 0, 4, 27> v(4, Eigen::Index(basis.size()));
  basis.evaluate(x, m_local_table, v);
  double T = 0.0;
  for (std::size_t b = 0; b < basis.size(); ++b)
    T += v(0, Eigen::Index(b)) * m_solution[Eigen::Index(basis.connectivity()[b])];
  return T;
}

std::unique_ptr<AbstractStaticThermalScenario::ThermalStrainCoef>
MPCStaticThermalScenario::thermalStrainCoef(const QuadratureRule& rule,
                                            const integrators::Coef<std::string>& instanceIds,
                                            const interval::Interval<3>& cellBounds) const {
  requireSolution("Thermal strains");
  const std::vector<std::size_t> cells = m_query_interface->intersectingCells(cellBounds);
  if (cells.empty()) ZABORT("No overlapping cells to sample from thermal scenario");
  // The solution is evaluated on its own basis rather than probed through
  // the result grid: the same values for the nodal basis, and safe for the
  // concurrent calls of a structural cell loop.
  std::vector<integrators::ThermalStrainValues> values;
  values.reserve(rule.size());
  for (std::size_t q = 0; q < rule.size(); ++q) {
    const auto found = m_domain_materials.find(instanceIds.value(q));
    if (found == m_domain_materials.end()) ZABORT("No instance id found?");
    const double T = temperatureAt(rule.point(q).position, cells);
    values.push_back({T - m_environment_temperature, found->second->expansionCoefficient()});
  }
  return std::make_unique<integrators::LookupCoef<integrators::ThermalStrainValues>>(
      std::move(values));
}

std::unique_ptr<integrators::Coef<Eigen::Vector3d>>
MPCStaticThermalScenario::flowCoef(const QuadratureRule& rule,
                                   const integrators::Coef<std::string>& instanceIds,
                                   const interval::Interval<3>& box) const {
  requireSolution("Flow velocities");
  const std::vector<std::size_t> cells = m_query_interface->intersectingCells(box);
  if (cells.empty()) return nullptr;
  auto* gradients = vtkDoubleArray::SafeDownCast(
      m_grids.front()->GetPointData()->GetArray("temperature_derivatives"));
  ZCHECK_S(gradients != nullptr && gradients->GetNumberOfComponents() == 3,
           "The flow scenario's grid holds no \"temperature_derivatives\" of three components");
  // The nodal gradient of the potential, interpolated on this scenario's own
  // basis: what probing the result grid gives, and safe for the concurrent
  // calls of the coupled cell loop.
  std::vector<Eigen::Vector3d> velocity(rule.size(), Eigen::Vector3d::Zero());
  Eigen::Matrix<double, 4, Eigen::Dynamic, 0, 4, 27> v;
  for (std::size_t q = 0; q < rule.size(); ++q) {
    if (m_domain_materials.find(instanceIds.value(q)) == m_domain_materials.end()) continue;
    const Eigen::Vector3d& x = rule.point(q).position;
    const BasisCell& basis = m_basis_grid.cell(nearestCell(m_basis_grid, x, cells));
    v.resize(4, Eigen::Index(basis.size()));
    basis.evaluate(x, m_local_table, v);
    double g[3];
    for (std::size_t b = 0; b < basis.size(); ++b) {
      gradients->GetTuple(vtkIdType(basis.connectivity()[b]), g);
      velocity[q] += v(0, Eigen::Index(b)) * Eigen::Vector3d(g[0], g[1], g[2]);
    }
  }
  return std::make_unique<integrators::LookupCoef<Eigen::Vector3d>>(std::move(velocity));
}

// Without gradient smoothing (the default of quadratic bases, as for
// stresses) a point of an active cell takes the gradient of the solution's
// own basis; the nodal gradients of the lumped projection stay for the
// points outside every active cell. At a held curved face the projection
// was first order: the flux through the inside of a tube read -0.23 /
// -0.12 / -0.045 % at 10 / 20 / 40 cells through the wall (worst point
// 1.3 / 0.82 / 0.41 %), the basis's own gradient -0.003 / -0.0002 %. Points
// next to a fuller neighbour read its gradient (gradientCell).
void MPCStaticThermalScenario::basisGradients(const vtkSmartPointer<vtkUnstructuredGrid>& target,
                                              vtkDoubleArray& gradients) const {
  const vtkIdType n = target ? target->GetNumberOfPoints() : 0;
  ZCHECK_S(gradients.GetNumberOfTuples() == n && gradients.GetNumberOfComponents() == 3,
           "The probed temperature gradients do not match the " << n << " sampled points.");
  const CellComplex& cells = m_query_interface->cellComplex();
  double* out = gradients.GetPointer(0);
  forEachPointInACell(
      target, cells, [&](vtkIdType i, const Eigen::Vector3d& x, std::size_t cell, PointValues& v) {
        const BasisCell& basis = m_basis_grid.cell(gradientCell(cell, x, cells, m_cell_volumes));
        v.resize(4, Eigen::Index(basis.size()));
        basis.evaluate(x, m_local_table, v);
        Eigen::Vector3d g = Eigen::Vector3d::Zero();
        for (std::size_t b = 0; b < basis.size(); ++b)
          g +=
              v.block<3, 1>(1, Eigen::Index(b)) * m_solution[Eigen::Index(basis.connectivity()[b])];
        for (int d = 0; d < 3; ++d) out[3 * i + d] = g[d];
      });
}

// The heat flow through a fixed-temperature face is the restraint's
// reaction: the residual of the nodes' equations without it, the flow
// through the face weighted by each node's basis (Hughes, Engel, Mazzei and
// Larson, J. Comput. Phys. 163 (2000) 467-488). Its ratio to the face's
// integral of conductivity times basis, both interpolated, is the slope of
// the temperature out of the face; the temperature is constant along it.
// The gradients of either basis there are first order at a curved face: a
// tube's inner face read -1.2 / -0.60 % at 20 / 40 cells through its wall
// with linear bases (the reaction: -0.06 / -0.005 %; worst point at 20
// cells 0.51 % against 2.3 %).
void MPCStaticThermalScenario::heldFaceGradients(const vtkSmartPointer<vtkUnstructuredGrid>& target,
                                                 vtkDoubleArray& gradients) const {
  const vtkIdType n = target ? target->GetNumberOfPoints() : 0;
  if (n == 0 || m_held_reaction.size() != m_held_conductance.size() || m_held_reaction.size() == 0)
    return;
  ZCHECK_S(gradients.GetNumberOfTuples() == n && gradients.GetNumberOfComponents() == 3,
           "The probed temperature gradients do not match the " << n << " sampled points.");
  const FixedTemperatures fixed(m_query_interface->boundaryConditions());
  const CellComplex& cells = m_query_interface->cellComplex();
  const double reach = kSurfaceReach * cells.grid().cellSize();
  double* out = gradients.GetPointer(0);
  forEachPointInACell(target, cells,
                      [&](vtkIdType i, const Eigen::Vector3d& x, std::size_t cell, PointValues& v) {
                        const BasisCell& basis = m_basis_grid.cell(cell);
                        double conductance = 0.0, reaction = 0.0, scale = 0.0;
                        v.resize(4, Eigen::Index(basis.size()));
                        basis.evaluate(x, m_local_table, v);
                        for (std::size_t b = 0; b < basis.size(); ++b) {
                          const Eigen::Index node = Eigen::Index(basis.connectivity()[b]);
                          conductance += v(0, Eigen::Index(b)) * m_held_conductance[node];
                          reaction += v(0, Eigen::Index(b)) * m_held_reaction[node];
                          scale += std::abs(v(0, Eigen::Index(b))) * m_held_conductance[node];
                        }
                        // Quadratic bases change sign: a sum that nearly cancels says nothing.
                        if (!(conductance > 1e-3 * scale)) return;
                        ADVec3 at;
                        for (int d = 0; d < 3; ++d) at[d] = ADScalar(x[d], Eigen::Vector3d::Zero());
                        Eigen::Vector3d normal = Eigen::Vector3d::Zero();
                        double nearest = reach;
                        for (const PolyMesh& mesh : fixed.meshes) {
                          std::size_t facet = 0;
                          const double d = mesh.distance(at, facet).value();
                          if (d <= nearest && facet < mesh.facetCount()) {
                            nearest = d;
                            normal = mesh.facets()[facet].normal;
                          }
                        }
                        if (normal.squaredNorm() == 0.0) return;
                        Eigen::Map<Eigen::Vector3d> g(out + 3 * i);
                        const double slope = std::abs(reaction / conductance), side = g.dot(normal);
                        g = (side < 0.0 ? -slope : side > 0.0 ? slope : 0.0) * normal;
                      });
}

void MPCStaticThermalScenario::sampleThermalFields(QueryResult& result) const {
  const vtkSmartPointer<vtkUnstructuredGrid>& target = result.fields().appendedPoints();
  FieldProbe probe(m_grids.front(), m_query_interface->solutionStructure());
  const vtkSmartPointer<vtkPointData> probed = probe.sample(target, true);
  vtkDataArray* temperature = vtkDoubleArray::SafeDownCast(probed->GetArray("temperature"));
  ZCHECK_S(temperature != nullptr,
           "StaticThermalScenario::sample(): temperatures are not initialized.");
  auto* gradients = vtkDoubleArray::SafeDownCast(probed->GetArray("temperature_derivatives"));
  ZCHECK_S(gradients != nullptr, "StaticThermalScenario::sample(): gradients are not initialized.");
  if (!m_query_interface->useGradientSmoothing()) basisGradients(target, *gradients);
  heldFaceGradients(target, *gradients);
  storeThermalFields(result, *temperature, *gradients);
}

} // namespace Zantic
