// The block multigrid solvers on a system the elastic analysis really
// produces: a steel cantilever with a hole through it, quadratic bases, cut
// cells along the hole and the outer faces, the clamp as penalty terms. Each
// iterative type must reach the direct factorisation's solution, and report
// the residual it reached against the caller's matrix.
#include "linear_solver/RigidBodySolver.h"
#include "linear_solver/SymmetricBlockMatrix.h"

#include <gtest/gtest.h>

#include <omp.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "bases/BasisGrid.h"
#include "interface/BoundaryConditionDescriptors.h"
#include "interface/Logging.h"
#include "linear_solver/FemSystems.h"
#include "queries/CellComplex.h"
#include "queries/PartFixtures.h"
#include "queries/QueryFixtures.h"
#include "queries/QueryInterface.h"
#include "queries/ScenarioFactory.h"
#include "solvers/MultigridInputs.h"
#include "solvers/zantic/MPCLinearElasticScenario.h"

namespace {

using Eigen::Vector3d;

// One thread: a system of a few thousand unknowns gains nothing from a team,
// and the machine running the tests is shared.
class ThreadCap : public ::testing::Environment {
public:
  void SetUp() override { omp_set_num_threads(1); }
};
::testing::Environment* const threadCap = ::testing::AddGlobalTestEnvironment(new ThreadCap);

// The 1 x 0.1 x 0.1 m cantilever with a hole of radius 30 mm through its
// middle, 1000 N down at the free end, solved directly by the scenario.
std::shared_ptr<Zantic::MPCLinearElasticScenario> holedCantilever() {
  const partfixtures::Part part =
      partfixtures::holedSlab(1.0, 0.1, 0.1, 0.5, 0.05, 0.03, -Vector3d::UnitZ(), 24);
  auto d = queryfixtures::elastic(0.05, std::nullopt, Zantic::IntegratorType::MPCLinearElasticity);
  d->metadata.basis_order = 2;
  d->metadata.solver_override = Zantic::SolverType::MKL_PardisoLDLT;
  auto fixed = std::make_shared<Zantic::FixedBoundaryDescriptor>();
  fixed->boundary = part.fixed;
  auto load = std::make_shared<Zantic::VectorForceDescriptor>();
  load->boundary = part.loaded;
  load->direction = {0.0, 0.0, -1.0};
  load->magnitude = 1000.0;
  d->boundary_conditions = {fixed, load};
  std::vector<Zantic::MaterialDomain> assembly = {queryfixtures::domain(part.mesh, "beam")};
  return std::make_shared<Zantic::MPCLinearElasticScenario>(
      buildQueryInterface(std::move(d), assembly));
}

TEST(RigidBodySolver, IterativeTypesReachTheDirectSolutionOnACutCellQuadraticSystem) {
  Zantic::logging::setStderrVerbosity(Zantic::logging::Error);
  const auto scenario = holedCantilever();
  const auto& K = scenario->stiffness();
  const Eigen::VectorXd& f = scenario->load();
  ASSERT_GT(K.rows(), 3000); // more than one level
  // The scenario's own solution also carries its restraint multiplier steps:
  // the reference is one direct solve of the same K x = f.
  SolverSetup directSetup;
  directSetup.matrix = &K;
  directSetup.settings.type = Zantic::SolverType::MKL_PardisoLDLT;
  Eigen::VectorXd direct = Eigen::VectorXd::Zero(f.size());
  LinearSolver::factory(directSetup)->solve(f, direct);
  ASSERT_LE((f - K * direct).norm(), 1e-9 * f.norm());
  // the hole and the outer faces cut cells: some nodes barely touch the part
  Eigen::VectorXd const d = K.diagonal();
  EXPECT_LT(d.minCoeff(), 1e-3 * d.maxCoeff());
  const double tolerance = 1e-10;
  // the matrix in compressed rows (the finest level a scaled copy) and as
  // its upper node blocks (the finest level the matrix itself, unscaled)
  const linear_solver::SymmetricBlockMatrix blocks =
      linear_solver::SymmetricBlockMatrix::fromScalar(K);
  for (bool symmetric : {false, true})
    for (auto type :
         {Zantic::SolverType::AMGCL_amg_rigid_body, Zantic::SolverType::AMGCL_amg_rigid_body_f64,
          Zantic::SolverType::AMGCL_amg_bicgstab}) {
      SCOPED_TRACE(std::string(symmetric ? "blocks, type " : "scalar, type ") +
                   std::to_string(static_cast<int>(type)));
      SolverSetup setup;
      if (symmetric)
        setup.blockMatrix = &blocks;
      else
        setup.matrix = &K;
      setup.settings.type = type;
      setup.settings.tolerance = tolerance;
      Zantic::setMultigridInputs(setup, scenario->basisGrid());
      std::unique_ptr<LinearSolver> solver = LinearSolver::factory(setup);
      Eigen::VectorXd u = Eigen::VectorXd::Zero(f.size());
      const Zantic::SolutionStats stats = solver->solve(f, u);
      const double residual = (f - K * u).norm() / f.norm();
      EXPECT_LE(stats.error, tolerance);
      // the recurrence's residual drifts from the true one, within a small factor
      EXPECT_LE(residual, 3.0 * tolerance);
      // Converged far below the iteration limit (1000): the cell blocks reach
      // the modes that the restraint penalty and the sliver cells leave to the
      // smoother (339 iterations with the point smoother alone).
      EXPECT_LT(stats.iters, 60u);
      EXPECT_LE((u - direct).norm(), 1e-6 * direct.norm());
    }
}

// A basis that multiplies each coefficient by omega (the solution structure's
// distance function: here the distance from the plane a cell below the
// clamped face) turns K into T K T, T = diag(omega), and a rigid motion r into
// the coefficients r / omega. Told the factors, every block type must iterate
// on T K T as on K and give T^-1 times K's solution; the rigid-body modes
// alone, no longer near the null space, take more (21, 17 and 20 iterations
// where 15, 15 and 8 do).
TEST(RigidBodySolver, BasisFactorsMakeTheModesThoseOfTheCoefficients) {
  Zantic::logging::setStderrVerbosity(Zantic::logging::Error);
  CellComplex complex;
  const double h = 1.0 / 6;
  fem_systems::activateBlock(complex, 48, 6, 6, h); // 2401 nodes
  BasisGrid grid(complex, 1);
  const fem_systems::System sys = fem_systems::clampedElastic(grid, h);
  const std::vector<double> xyz = grid.pointData();
  const double x0 = fem_systems::minX(xyz);
  std::vector<double> omega(3 * grid.nodeCount());
  for (std::size_t i = 0; i < omega.size(); ++i) omega[i] = xyz[3 * (i / 3)] - x0 + h;
  const Eigen::Map<const Eigen::VectorXd> w(omega.data(), Eigen::Index(omega.size()));
  const fem_systems::Matrix Kw = w.asDiagonal() * sys.K * w.asDiagonal();
  const Eigen::VectorXd fw = w.asDiagonal() * sys.f;
  auto solve = [&](Zantic::SolverType type, const fem_systems::Matrix& K, const Eigen::VectorXd& f,
                   const std::vector<double>* factors, Eigen::VectorXd& u) {
    SolverSetup setup;
    setup.matrix = &K;
    setup.basisFactors = factors;
    setup.settings.type = type;
    setup.settings.tolerance = 1e-10;
    Zantic::setMultigridInputs(setup, grid);
    u = Eigen::VectorXd::Zero(f.size());
    const Zantic::SolutionStats stats = LinearSolver::factory(setup)->solve(f, u);
    EXPECT_LE((f - K * u).norm(), 3e-10 * f.norm());
    return stats.iters;
  };
  for (auto type :
       {Zantic::SolverType::AMGCL_amg_rigid_body, Zantic::SolverType::AMGCL_amg_rigid_body_f64,
        Zantic::SolverType::AMGCL_amg_bicgstab}) {
    SCOPED_TRACE(static_cast<int>(type));
    Eigen::VectorXd u, uw, plain;
    const std::size_t itersK = solve(type, sys.K, sys.f, nullptr, u);
    const std::size_t itersKw = solve(type, Kw, fw, &omega, uw);
    const std::size_t itersModes = solve(type, Kw, fw, nullptr, plain);
    EXPECT_LE(itersKw, itersK + 1);
    EXPECT_GE(itersKw + 1, itersK);
    EXPECT_LE((w.asDiagonal() * uw - u).norm(), 1e-8 * u.norm());
    EXPECT_GT(itersModes, itersKw);
  }
  // one factor per row of the matrix
  omega.pop_back();
  Eigen::VectorXd u;
  EXPECT_THROW(solve(Zantic::SolverType::AMGCL_amg_rigid_body, Kw, fw, &omega, u),
               std::invalid_argument);
}

} // namespace
