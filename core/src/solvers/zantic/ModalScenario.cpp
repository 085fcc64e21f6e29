// Assembly and shift-invert eigen-solve of the modal scenario.
#include "solvers/zantic/ModalScenario.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <stdexcept>
#include <string>

#include <Eigen/Geometry>
#include <Spectra/MatOp/SparseSymMatProd.h>
#include <Spectra/SymGEigsShiftSolver.h>
#include <vtkDoubleArray.h>
#include <vtkFieldData.h>
#include <vtkPointData.h>
#include <vtkUnstructuredGrid.h>

#include "bases/CreateBasisValuesCoef.h"
#include "boundary_conditions/mpc/ModifySystem.h"
#include "domain_integral/IntegrateOverCells.h"
#include "integrators/ConsistentMass.h"
#include "integrators/Stiffness.h"
#include "interface/Logging.h"
#include "interface/MaterialDescriptors.h"
#include "interface/Models.h"
#include "linear_solver/DirectSolver.h"
#include "materials/MaterialDomain.h"
#include "queries/QueryInterface.h"
#include "solvers/zantic/SpectraLinearSolveOp.h"
#include "utils/ProgressBar.h"

namespace Zantic {

namespace {

constexpr double kTwoPi = 6.283185307179586;
// The shift: the eigenvalues nearest 0 are the lowest modes.
constexpr double kShift = 0.0;
constexpr Eigen::Index kMaxRestarts = 20;
constexpr double kTolerance = 0.01;

const char* statusText(Spectra::CompInfo info) {
  switch (info) {
  case Spectra::CompInfo::Successful: return "Successful";
  case Spectra::CompInfo::NotComputed: return "Not computed";
  case Spectra::CompInfo::NotConverging: return "Not converging";
  case Spectra::CompInfo::NumericalIssue: return "Numerical issue";
  }
  return "Invalid Spectra::CompInfo value";
}

// Krylov subspace size. Twice the mode count, as often advised, is too small
// for one or two modes: Lanczos then restarts from a two- or four-vector
// basis and rarely separates the wanted pair of a symmetric part within the
// restart limit. ARPACK's rule of thumb, at least 2 nev + 1 and 20 vectors,
// bounded by the unknowns.
Eigen::Index subspaceSize(Eigen::Index nev, Eigen::Index n) {
  return std::min(n, std::max<Eigen::Index>(2 * nev + 1, 20));
}

double secondsSince(std::chrono::steady_clock::time_point& clock) {
  const auto now = std::chrono::steady_clock::now();
  const double s = std::chrono::duration<double>(now - clock).count();
  clock = now;
  return s;
}

// The rigid-body motion (three translations, three rotations about the
// node centroid) that K leaves unresisted, or none. With a shift of 0 such a
// K is singular; its factorisation may still "succeed" on rounding noise and
// give eigenvalues of noise, so the motion is looked for before factorising.
// Any restraint makes |K r| a fair fraction of |K| |r|; rounding leaves it
// near 1e-15 of it.
const char* freeRigidBodyMotion(const ModalScenario::SparseMatrix& K, const BasisGrid& grid) {
  static const char* const names[6] = {"translation along x", "translation along y",
                                       "translation along z", "rotation about x",
                                       "rotation about y",    "rotation about z"};
  const Eigen::Index nodes = Eigen::Index(grid.nodeCount());
  if (nodes == 0 || K.rows() != 3 * nodes) return nullptr;
  Eigen::Vector3d centre = Eigen::Vector3d::Zero();
  for (const auto& node : grid.nodes()) centre += node.m_position;
  centre /= double(nodes);
  double normK = 0.0;
  for (Eigen::Index r = 0; r < K.outerSize(); ++r) {
    double row = 0.0;
    for (ModalScenario::SparseMatrix::InnerIterator it(K, r); it; ++it) row += std::abs(it.value());
    normK = std::max(normK, row);
  }
  Eigen::VectorXd motion(K.rows()), force(K.rows());
  for (int m = 0; m < 6; ++m) {
    for (Eigen::Index k = 0; k < nodes; ++k) {
      Eigen::Vector3d axis = Eigen::Vector3d::Zero();
      axis[m % 3] = 1.0;
      motion.segment<3>(3 * k) =
          m < 3 ? axis
                : Eigen::Vector3d(axis.cross(grid.nodes()[std::size_t(k)].m_position - centre));
    }
    const double size = motion.norm();
    if (size == 0.0) continue;
    force.noalias() = K * motion;
    if (force.norm() <= 1e-10 * normK * size) return names[m];
  }
  return nullptr;
}

// Without any mass the eigen-problem has no finite frequency, and the
// eigen-solver would stop on a zero start vector; refused first, naming the
// domains. (A massless domain beside others only adds infinite ones.)
void requireMass(const QueryInterface& qi) {
  std::string massless;
  const auto& assembly = qi.assembly();
  for (std::size_t i = 0; i < assembly.size(); ++i) {
    const auto& material = assembly[i].materialDescriptor();
    if (!material || material->density != 0.0) return;
    massless += std::string(massless.empty() ? "" : ", ") + "assembly[" + std::to_string(i) +
                "] (instance_id \"" + assembly[i].model().instance_id + "\")";
  }
  if (massless.empty()) return;
  const std::string text = "Density must be positive in a modal analysis: the material of " +
                           massless + " has density 0, so the part has no mass and no frequencies";
  ZLOG(logging::Error) << text;
  throw std::invalid_argument(text);
}

} // namespace

ModalScenario::ModalScenario(std::shared_ptr<QueryInterface> qi)
    : Scenario(std::move(qi)), m_structural_cache(false),
      m_basis_grid(m_query_interface->cellComplex(), m_query_interface->basisOrder()) {
  ZLOG(logging::Info) << "Number of nodes: " << m_basis_grid.nodeCount();
  requireMass(*m_query_interface);
  m_nev = m_query_interface->modalMetadata().desired_eigenvalues;
  m_structural_cache.initialize(unsigned(m_query_interface->quadratureOrder()),
                                m_query_interface->cellComplex(),
                                m_query_interface->domainQueries());
  m_has_element_cache = true;
  auto clock = std::chrono::steady_clock::now();
  buildSystem();
  m_phase_times.assembly = secondsSince(clock);
  solve();
}

ModalScenario::ModalScenario(std::shared_ptr<QueryInterface> qi, const Grids& grids)
    : Scenario(std::move(qi), grids), m_structural_cache(false), m_basis_grid(grids.at(0)) {
  m_nev = m_query_interface->modalMetadata().desired_eigenvalues;
}

ModalScenario::~ModalScenario() = default;

double ModalScenario::elementSystem(std::size_t cell, const mpc::ModifierD3& restraints,
                                    ElementBuffers& buffers) const {
  const QueryInterface& qi = *m_query_interface;
  const BasisCell& basis = m_basis_grid.cell(cell);
  const std::size_t n = basis.size();
  const Eigen::Index m = 3 * Eigen::Index(n);
  const auto coefs = m_structural_cache.cell(cell, qi.momentFitter(), buffers.cell);
  const QuadratureRule& rule = buffers.cell.rule;
  const BasisValuesCoef& values = buffers.values.evaluate(m_basis_grid, cell, rule);
  // Blocks a <= b only; the element matrix is symmetric.
  const integrators::StiffnessMPC stiffness{rule, values, n, *coefs.stiffness};
  Eigen::MatrixXd& Ke = buffers.Ke;
  Ke.setZero(m, m);
  for (Eigen::Index a = 0; a < Eigen::Index(n); ++a)
    for (Eigen::Index b = a; b < Eigen::Index(n); ++b) {
      const integrators::Block3 B = stiffness.integrate(std::size_t(a), std::size_t(b));
      Ke.block<3, 3>(3 * a, 3 * b) = B;
      if (a != b) Ke.block<3, 3>(3 * b, 3 * a) = B.transpose();
    }
  if (!buffers.fictitiousDomain)
    buffers.fictitiousDomain.emplace(qi.cellSize(), qi.basisOrder(), qi.exactMoments());
  buffers.fictitiousDomain->addTo(Ke, m_basis_grid, cell, qi.cellBounds(cell), rule,
                                  coefs.stiffness->value(0), buffers.fictitious);
  integrators::BilinearForm<3, integrators::ConsistentMass>(rule, values, n, *coefs.density)
      .assembleElement(buffers.Me);
  double volume = 0.0;
  for (const auto& point : rule.points()) volume += point.weight;
  if (rule.size() == 0) return volume;
  // The penalty follows the stiffest coefficient of the cell's material, so
  // that it dominates the elastic terms whatever the units.
  const auto box = qi.volumeBounds();
  const double scale =
      mpc::penaltyScale(coefs.stiffness->value(0).maxCoeff(), qi.cellSize(),
                        (box.max() - box.min()).maxCoeff(), unsigned(qi.basisOrder()));
  buffers.Fe.setZero(m);
  restraints.modifyElementSystem(Ke, buffers.Fe, m_basis_grid, scale, cell);
  return volume;
}

void ModalScenario::buildSystem() {
  const QueryInterface& qi = *m_query_interface;
  { // swapped in: Eigen's sparse assignment would copy the returned matrix
    BasisGrid::SparseMatrix pattern = m_basis_grid.initializeMatrix(3);
    m_stiffness.swap(pattern);
  }
  m_mass = m_stiffness;
  Timer timer("Assembling linear system", true);
  const mpc::ModifierD3 restraints(qi.boundaryConditions());
  domain_integral::integrateOverCells(
      m_basis_grid.colouring(), ElementBuffers{}, [&](std::size_t cell, ElementBuffers& buffers) {
        elementSystem(cell, restraints, buffers);
        const std::vector<std::size_t>& nodes = m_basis_grid.cell(cell).connectivity();
        domain_integral::scatterMatrix(m_stiffness, nodes, buffers.Ke);
        domain_integral::scatterMatrix(m_mass, nodes, buffers.Me);
      });
  ZLOG(logging::Info) << timer;
}

void ModalScenario::solve() {
  Timer timer("Spectra Solve", true);
  auto clock = std::chrono::steady_clock::now();
  const Eigen::Index n = m_stiffness.rows();
  const Eigen::Index nev = m_nev;
  // The eigen-solver's own argument check, made before the factorisation
  // rather than after it.
  if (nev < 1 || nev > n - 1)
    throw std::invalid_argument("nev must satisfy 1 <= nev <= n - 1, n is the size of matrix");

  if (const char* motion = freeRigidBodyMotion(m_stiffness, m_basis_grid))
    ZABORT("The model is free to move as a rigid body ("
           << motion
           << "): its stiffness matrix is singular at shift 0 and cannot be factorised. Restrain "
              "it with fixed or sliding boundary conditions.");
  // A = K - sigma M is K itself for sigma = 0; the operator takes over K's
  // storage, so only one copy of the stiffness lives through the solve.
  SpectraLinearSolveOp op(*m_query_interface, m_basis_grid, std::move(m_stiffness));
  m_stiffness = SparseMatrix();
  if (const auto* direct = dynamic_cast<const DirectSolver*>(&op.solver());
      direct != nullptr && !direct->factorised())
    ZABORT("The stiffness matrix could not be factorised ("
           << direct->failure()
           << "); a model without enough restraints to stop every rigid-body motion has no "
              "eigen-solve at shift 0");
  m_phase_times.factorisation = secondsSince(clock);

  using MassOp = Spectra::SparseSymMatProd<double, Eigen::Lower, Eigen::RowMajor, int>;
  MassOp mass(m_mass);
  Spectra::SymGEigsShiftSolver<SpectraLinearSolveOp, MassOp, Spectra::GEigsMode::ShiftInvert> eigs(
      op, mass, nev, subspaceSize(nev, n), kShift);
  // Spectra starts from its own fixed-seed sequence (SimpleRandom(0)): the same
  // start vector on every solve, whatever the thread count.
  eigs.init();
  const Eigen::Index nconv = eigs.compute(Spectra::SortRule::LargestMagn, kMaxRestarts, kTolerance);
  m_solution_stats = op.lastStats();
  m_phase_times.eigenSolve = secondsSince(clock);
  m_phase_times.operatorApplications = op.applications();
  if (eigs.info() != Spectra::CompInfo::Successful)
    ZABORT("Spectra solve was not successful: " << statusText(eigs.info()));
  ZLOG(logging::Info) << "Solve complete, nconv: " << nconv;

  // Largest first, as the solver sorts them.
  const Eigen::VectorXd lambda = eigs.eigenvalues();
  Eigen::MatrixXd phi = eigs.eigenvectors();
  for (Eigen::Index j = 0; j < nev; ++j) {
    const double value = lambda[nev - 1 - j];
    if (!(value >= 0.0))
      ZABORT("Eigenvalue " << value << " of mode " << j + 1
                           << " is negative or NaN: the model is not restrained against every "
                              "rigid-body motion, or its mass matrix is not positive definite");
  }
  for (Eigen::Index j = 0; j < phi.cols(); ++j) {
    double largest = 0.0;
    for (Eigen::Index k = 0; k + 2 < n; k += 3)
      largest = std::max(largest, phi.col(j).segment<3>(k).norm());
    if (largest > 0.0) phi.col(j) /= largest;
  }
  // The sum of phi_e^T M_e phi_e over the cells: the element masses are the
  // ones the sensitivity uses, and the restraints leave them alone.
  m_modal_masses.resize(std::size_t(nev));
  for (Eigen::Index j = 0; j < nev; ++j) {
    const auto column = phi.col(nev - 1 - j);
    m_modal_masses[std::size_t(j)] = column.dot(m_mass.selfadjointView<Eigen::Lower>() * column);
  }

  vtkSmartPointer<vtkUnstructuredGrid> grid = cellsToVTK();
  const vtkIdType nodes = vtkIdType(m_basis_grid.nodeCount());
  for (Eigen::Index i = 1; i <= nev; ++i) {
    auto mode = vtkSmartPointer<vtkDoubleArray>::New();
    mode->SetName(("coefficients_mode_" + std::to_string(i)).c_str());
    mode->SetNumberOfComponents(3);
    mode->SetNumberOfTuples(nodes);
    const auto column = phi.col(nev - i);
    for (vtkIdType k = 0; k < nodes; ++k)
      for (int c = 0; c < 3; ++c) mode->SetComponent(k, c, column[3 * k + c]);
    grid->GetPointData()->AddArray(mode);
  }
  auto omegas = vtkSmartPointer<vtkDoubleArray>::New();
  omegas->SetName("eigenvalues");
  omegas->SetNumberOfComponents(1);
  ZLOG(logging::Info) << "Eigen Frequencies: ";
  for (Eigen::Index j = 0; j < nev; ++j) {
    const double omega = std::sqrt(lambda[nev - 1 - j]);
    omegas->InsertNextValue(omega);
    ZLOG(logging::Info) << omega << " rads/sec or " << omega / kTwoPi << "Hz";
  }
  grid->GetFieldData()->AddArray(omegas);
  m_grids.push_back(grid);
  m_mass = SparseMatrix();
  ZLOG(logging::Info) << timer;
}

std::vector<FieldType> ModalScenario::queryableFields() const { return {FieldType::Displacement}; }

vtkSmartPointer<vtkUnstructuredGrid> ModalScenario::cellsToVTK() const {
  return m_basis_grid.toVTK();
}

} // namespace Zantic
