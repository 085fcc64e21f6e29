// The solver factory over all twelve types: dynamic types, solutions of a
// scalar Poisson system and a clamped elastic bar checked by an independent
// residual and against each other, the text form of the statistics, the
// iteration budgets and the block-size errors.
#include <gtest/gtest.h>

#include <algorithm>

#include <omp.h>

#include <iomanip>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <tuple>
#include <typeinfo>

#include <Eigen/Dense>
#include <Eigen/SparseCholesky>

#include "FatalText.h"
#include "bases/BasisGrid.h"
#include "interface/Logging.h"
#include "interface/StringConversion.h"
#include "linear_solver/AMGSolver.h"
#include "linear_solver/BaseSolver.h"
#include "linear_solver/FemSystems.h"
#include "linear_solver/LinearSolver.h"
#include "linear_solver/PardisoSolvers.h"
#include "linear_solver/RigidBodySolver.h"
#include "linear_solver/SparseLUSolver.h"
#include "solvers/MultigridInputs.h"

namespace {

// At most four threads: the machine running the tests is shared.
class ThreadCap : public ::testing::Environment {
public:
  // A lower limit already in force is kept: 16 available threads become 4, while 2 stay 2.
  void SetUp() override { omp_set_num_threads(std::min(4, omp_get_max_threads())); }
};
::testing::Environment* const threadCap = ::testing::AddGlobalTestEnvironment(new ThreadCap);

using fem_systems::Matrix;
using Zantic::SolverType;

// The setup stores the address of K, so K has to be a named matrix that outlives it; a temporary
// would bind here and leave the pointer dangling. A null grid leaves the multigrid inputs unset.
SolverSetup setupOf(SolverType type, const Matrix& K, const BasisGrid* grid, double tol = 1e-8,
                    double mult = 1.0) {
  SolverSetup s;
  s.matrix = &K;
  s.settings.type = type;
  s.settings.tolerance = tol;
  s.settings.iterationsMultiplier = mult;
  if (grid) Zantic::setMultigridInputs(s, *grid);
  return s;
}

// Relative to the norm of f, so x = 0 gives exactly 1. A zero f would give 0 / 0, which is why the
// zero right-hand side test checks the norm of x instead.
double residual(const Matrix& K, const Eigen::VectorXd& f, const Eigen::VectorXd& x) {
  Eigen::VectorXd const r = f - K * x;
  return r.norm() / f.norm();
}

std::vector<SolverType> allTypes() {
  std::vector<SolverType> t;
  // The codes run without a gap from 0 to 11. A new type has to raise this bound, the Range of the
  // EveryType instantiation and the code 12 that the unknown-type test expects to be refused.
  for (int c = 0; c <= 11; ++c) t.push_back(static_cast<SolverType>(c));
  return t;
}

bool isBlockType(SolverType t) {
  return t == SolverType::AMGCL_amg_rigid_body || t == SolverType::AMGCL_amg_rigid_body_f64 ||
         t == SolverType::AMGCL_amg_bicgstab;
}

// The grids, systems and reference solutions are static because they are costly to build and the
// tests only read them; just the log verbosity is saved and restored around each test.
class LinearSolverTest : public ::testing::Test {
protected:
  // EveryType inherits this function, so it runs once for that suite as well as for the plain
  // fixture, filling the same static members again after the teardown has emptied them.
  static void SetUpTestSuite() {
    s_complex = std::make_unique<CellComplex>();
    // 16 x 8 x 8 cells: 1377 nodes, above the direct-solve sizes of both multigrids
    fem_systems::activateBlock(*s_complex, 16, 8, 8, 0.125);
    s_grid = std::make_unique<BasisGrid>(*s_complex, 1);
    s_poisson = std::make_unique<fem_systems::System>(fem_systems::poisson(*s_grid, 0.125));
    s_elastic = std::make_unique<fem_systems::System>(fem_systems::clampedElastic(*s_grid, 0.125));
    // The order fixes the indices in s_reference: 0 is Poisson and 1 is elastic, the same numbers
    // EveryType takes as its first parameter. LDL^T reads one triangle only, which is enough
    // because fixing a degree of freedom clears its row and its column alike.
    for (auto* sys : {s_poisson.get(), s_elastic.get()}) {
      Eigen::SimplicialLDLT<Eigen::SparseMatrix<double>> ldlt(sys->K);
      s_reference.push_back(ldlt.solve(sys->f));
    }
    // 4 x 2 x 2 cells: a small elastic system for the tests of construction and edge cases
    s_smallComplex = std::make_unique<CellComplex>();
    // The same 2 x 1 x 1 block as the large one with cells four times as wide: 5 x 3 x 3 = 45
    // nodes, hence 135 unknowns.
    fem_systems::activateBlock(*s_smallComplex, 4, 2, 2, 0.5);
    s_smallGrid = std::make_unique<BasisGrid>(*s_smallComplex, 1);
    s_small = std::make_unique<fem_systems::System>(fem_systems::clampedElastic(*s_smallGrid, 0.5));
  }
  static void TearDownTestSuite() {
    // Released in the reverse of the order of construction, so no grid outlives the cell complex
    // it was built from.
    s_elastic.reset(), s_poisson.reset(), s_grid.reset(), s_complex.reset();
    s_small.reset(), s_smallGrid.reset(), s_smallComplex.reset();
    // Without this the next suite's push_back would append behind the old solutions, and indices 0
    // and 1 would still name the old ones.
    s_reference.clear();
  }
  void SetUp() override {
    m_saved = Zantic::logging::stderrVerbosity();
    Zantic::logging::setStderrVerbosity(Zantic::logging::Off);
  }
  void TearDown() override { Zantic::logging::setStderrVerbosity(m_saved); }

  static std::unique_ptr<CellComplex> s_complex, s_smallComplex;
  static std::unique_ptr<BasisGrid> s_grid, s_smallGrid;
  static std::unique_ptr<fem_systems::System> s_poisson, s_elastic, s_small;
  static std::vector<Eigen::VectorXd> s_reference; // Eigen's LDL^T solutions of the two systems
  int m_saved = 0;
};

std::unique_ptr<CellComplex> LinearSolverTest::s_complex, LinearSolverTest::s_smallComplex;
std::unique_ptr<BasisGrid> LinearSolverTest::s_grid, LinearSolverTest::s_smallGrid;
std::unique_ptr<fem_systems::System> LinearSolverTest::s_poisson, LinearSolverTest::s_elastic,
    LinearSolverTest::s_small;
std::vector<Eigen::VectorXd> LinearSolverTest::s_reference;

TEST_F(LinearSolverTest, FactoryBuildsTheClassOfEveryType) {
  const Matrix& K = s_small->K;
  // std::type_info cannot be copied, so the case keeps a reference; the objects typeid returns
  // live until the program ends.
  struct Case {
    SolverType type;
    const std::type_info& expected;
  };
  const Case cases[] = {
      {SolverType::AMGCL_cg, typeid(AMGCL::CgSolver)},
      {SolverType::AMGCL_ilu0_cg, typeid(AMGCL::Ilu0CgSolver)},
      {SolverType::AMGCL_damped_jacobi_cg, typeid(AMGCL::DampedJacobiCgSolver)},
      {SolverType::AMGCL_amg, typeid(AMGCL::AMGSolver)},
      {SolverType::AMGCL_amg_rigid_body, typeid(AMGCL::RigidBodySolver)},
      {SolverType::AMGCL_amg_rigid_body_f64, typeid(AMGCL::RigidBodyF64Solver)},
      {SolverType::AMGCL_amg_bicgstab, typeid(AMGCL::BucklingSolver)},
      {SolverType::Eigen_SparseLU, typeid(SparseLUSolver)},
      {SolverType::MKL_PardisoLDLT, typeid(PardisoLDLTSolver)},
      {SolverType::MKL_PardisoLLT, typeid(PardisoLLTSolver)},
      {SolverType::MKL_PardisoLU, typeid(PardisoLUSolver)},
      {SolverType::AMGCL_ilu0_lgmres, typeid(AMGCL::Ilu0LgmresSolver)},
  };
  for (const Case& c : cases) {
    std::unique_ptr<LinearSolver> solver =
        LinearSolver::factory(setupOf(c.type, K, s_smallGrid.get()));
    ASSERT_TRUE(solver);
    // typeid looks up the dynamic type only for an expression of polymorphic class type; applied
    // to the unique_ptr itself it would name the pointer's type. The comparison is exact, so a
    // class derived from the expected one fails too.
    LinearSolver& ref = *solver;
    EXPECT_EQ(typeid(ref), c.expected) << Zantic::toString(c.type);
  }
}

// Matrix and grid are a valid pair here, which leaves the type code as the only reason to throw.
TEST_F(LinearSolverTest, UnknownTypeIsAnInvalidArgument) {
  EXPECT_THROW(
      LinearSolver::factory(setupOf(static_cast<SolverType>(12), s_poisson->K, s_grid.get())),
      std::invalid_argument);
}

// Every type reaches its tolerance on the Poisson system (scalar types) and
// the elastic bar (all types), by a residual computed here with Eigen, and
// its solution agrees with the sparse LU solution.
class EveryType : public LinearSolverTest,
                  public ::testing::WithParamInterface<std::tuple<int, int>> {};

TEST_P(EveryType, SolvesToToleranceAndAgreesWithSparseLU) {
  const double tol = 1e-10;
  const auto [which, code] = GetParam();
  const SolverType t = static_cast<SolverType>(code);
  // The size check would not catch this pairing: the Poisson matrix has 1377 rows, which is
  // divisible by three, but as 3 x 3 blocks that makes 459 nodes against the grid's 1377.
  if (which == 0 && isBlockType(t)) GTEST_SKIP() << "block types serve three unknowns per node";
  const fem_systems::System& sys = which == 0 ? *s_poisson : *s_elastic;
  const Eigen::VectorXd& ref = s_reference[static_cast<std::size_t>(which)];
  std::unique_ptr<LinearSolver> solver =
      LinearSolver::factory(setupOf(t, sys.K, s_grid.get(), tol));
  Eigen::VectorXd x = Eigen::VectorXd::Constant(sys.f.size(), 7.0); // never a starting guess
  Zantic::SolutionStats const stats = solver->solve(sys.f, x);
  const double r = residual(sys.K, sys.f, x);
  // The small factor leaves room for rounding between the solver's own residual and the one
  // computed here.
  EXPECT_LE(r, tol * 1.0001);
  // The reported error has to be the true relative residual to within 1e-13, not merely some value
  // below the tolerance.
  EXPECT_NEAR(stats.error, r, 1e-3 * tol);
  // Looser than the residual bound, since the conditioning of K can magnify a small residual into
  // a larger error in x.
  EXPECT_LE((x - ref).norm(), 1e-6 * ref.norm());
  if (Zantic::isMKLSolver(t) || t == SolverType::Eigen_SparseLU)
    EXPECT_EQ(stats.iters, 1u);
  else
    EXPECT_GT(stats.iters, 0u);
  // the multigrid types converge in a few dozen iterations, not hundreds
  if (isBlockType(t) || (which == 0 && t == SolverType::AMGCL_amg)) EXPECT_LT(stats.iters, 40u);
}

// Range excludes its end, so this gives codes 0 to 11 for both systems: 24 tests, of which the
// three block types on Poisson are skipped.
INSTANTIATE_TEST_SUITE_P(PoissonAndElastic, EveryType,
                         ::testing::Combine(::testing::Values(0, 1), ::testing::Range(0, 12)),
                         [](const auto& info) {
                           // GoogleTest needs unique names made of letters, digits and
                           // underscores, so the text of each type must keep to those. The prefix
                           // separates the two systems.
                           return std::string(std::get<0>(info.param) ? "Elastic_" : "Poisson_") +
                                  Zantic::toString(
                                      static_cast<SolverType>(std::get<1>(info.param)));
                         });

// The multigrid types relax with a multi-colour Gauss-Seidel sweep and the
// Krylov methods add their inner products in a fixed order: on systems above
// the size at which the kernels run in parallel, one thread and three need the
// same iterations and give the same solution to the last bit.
TEST_F(LinearSolverTest, MultigridIterationsDoNotDependOnTheThreadCount) {
  // The bar has 41 x 13 x 13 nodes with three unknowns each, the cube 29 x 29 x 29 nodes with one.
  CellComplex bar, cube;
  fem_systems::activateBlock(bar, 40, 12, 12, 1.0 / 12);  // 20787 unknowns
  fem_systems::activateBlock(cube, 28, 28, 28, 1.0 / 28); // 24389 unknowns
  BasisGrid barGrid(bar, 1), cubeGrid(cube, 1);
  fem_systems::System const elastic = fem_systems::clampedElastic(barGrid, 1.0 / 12);
  fem_systems::System const poisson = fem_systems::poisson(cubeGrid, 1.0 / 28);
  // The cases refer to the systems and grids above, which must stay alive until the loop ends.
  struct Case {
    SolverType type;
    const fem_systems::System& sys;
    const BasisGrid& grid;
  };
  const Case cases[] = {
      {SolverType::AMGCL_amg, poisson, cubeGrid},
      {SolverType::AMGCL_amg_rigid_body, elastic, barGrid},
      {SolverType::AMGCL_amg_bicgstab, elastic, barGrid},
  };
  const double tol = 1e-8;
  const int saved = omp_get_max_threads();
  for (const Case& c : cases) {
    SCOPED_TRACE(Zantic::toString(c.type));
    std::size_t iters[2] = {0, 0};
    Eigen::VectorXd x[2];
    for (int pass = 0; pass < 2; ++pass) {
      // Set before the factory call, so that building the solver runs under the chosen thread
      // count as well as the solve.
      omp_set_num_threads(pass == 0 ? 1 : 3);
      std::unique_ptr<LinearSolver> solver =
          LinearSolver::factory(setupOf(c.type, c.sys.K, &c.grid, tol));
      // resize leaves the entries uninitialised. The exact comparison below therefore also relies
      // on solve not reading x as a starting guess.
      x[pass].resize(c.sys.f.size());
      iters[pass] = solver->solve(c.sys.f, x[pass]).iters;
      omp_set_num_threads(saved);
      EXPECT_LE(residual(c.sys.K, c.sys.f, x[pass]), tol * 1.0001);
    }
    // Keeps two solves that did no iterations from passing as agreement.
    EXPECT_GT(iters[0], 0u);
    EXPECT_EQ(iters[0], iters[1]);
    EXPECT_EQ(x[0], x[1]);
  }
}

// x starts at ones, so an exact zero shows that solve wrote it. The direct types still count their
// one solve, while the iterative ones stop before their first iteration.
TEST_F(LinearSolverTest, ZeroRightHandSideGivesZero) {
  Eigen::VectorXd const zero = Eigen::VectorXd::Zero(s_small->f.size());
  for (SolverType t : allTypes()) {
    Eigen::VectorXd x = Eigen::VectorXd::Ones(zero.size());
    Zantic::SolutionStats const s =
        LinearSolver::factory(setupOf(t, s_small->K, s_smallGrid.get()))->solve(zero, x);
    SCOPED_TRACE(Zantic::toString(t));
    EXPECT_EQ(x.norm(), 0.0);
    EXPECT_EQ(s.error, 0.0);
    EXPECT_EQ(s.iters, (Zantic::isMKLSolver(t) || t == SolverType::Eigen_SparseLU) ? 1u : 0u);
  }
}

// Sizes 31 and 32 cover both remainders, and the 30 x 31 matrix has only its column count wrong.
// The grid does not match these matrices either, so the expected text also requires the size check
// to come before the node count check.
TEST_F(LinearSolverTest, BlockTypesRefuseSizesNotDivisibleByThree) {
  for (int extra : {1, 2}) {
    Matrix K(30 + extra, 30 + extra);
    K.setIdentity();
    Matrix rect(30, 31);
    for (SolverType t : {SolverType::AMGCL_amg_rigid_body, SolverType::AMGCL_amg_rigid_body_f64,
                         SolverType::AMGCL_amg_bicgstab}) {
      for (const Matrix* m : {&K, &rect}) {
        EXPECT_EQ(thrownText<std::runtime_error>(
                      [&] { LinearSolver::factory(setupOf(t, *m, s_grid.get())); }),
                  "Matrix size is not divisible by block size!");
      }
    }
  }
}

// 30 rows pass the divisibility check as 10 nodes, so it is the grid's 1377 nodes that cause the
// refusal.
TEST_F(LinearSolverTest, BlockTypesRefuseAGridOfOtherNodeCount) {
  Matrix K(30, 30);
  K.setIdentity();
  EXPECT_THROW(LinearSolver::factory(setupOf(SolverType::AMGCL_amg_rigid_body, K, s_grid.get())),
               std::invalid_argument);
}

// The second half shows that the output follows the format and precision set on the caller's
// stream: 0.5 prints as 0.50, while the iteration count is unaffected.
TEST(SolutionStatsText, DefaultFormatting) {
  std::ostringstream os;
  os << Zantic::SolutionStats{12, 1e-9};
  EXPECT_EQ(os.str(), "Error: 1e-09, Iterations: 12");
  std::ostringstream fixed;
  fixed << std::fixed << std::setprecision(2) << Zantic::SolutionStats{3, 0.5};
  EXPECT_EQ(fixed.str(), "Error: 0.50, Iterations: 3");
}

// The Krylov limit is n times k, rounded: 5 x 0.5 = 2.5 gives 3, where rounding to even would give
// 2. The expected multigrid limits are that result divided by 2000, rounded down, but at least
// 1000: 2001999 gives 1000 and 2002000 gives 1001. A multiplier of 0 thus still leaves multigrid
// 1000 iterations.
TEST(IterationBudget, KrylovAndMultigridLimits) {
  struct Case {
    std::size_t n;
    double k;
    int krylov, multigrid;
  };
  const Case cases[] = {
      {2001999, 1.0, 2001999, 1000},
      {2002000, 1.0, 2002000, 1001},
      {4000000, 1.0, 4000000, 2000},
      {1000, 0.0, 0, 1000},
      {3, 0.5, 2, 1000},
      {5, 0.5, 3, 1000}, // halves away from zero
  };
  for (const Case& c : cases) {
    const int m = linear_solver::krylovIterationLimit(c.n, c.k);
    EXPECT_EQ(m, c.krylov) << c.n;
    EXPECT_EQ(linear_solver::multigridIterationLimit(m), c.multigrid) << c.n;
  }
}

TEST(SolverSupport, EveryTypeIsSupportedWithTheDirectBackEnd) {
  // Eigen_SparseLU is a direct type but not an MKL one, so tests that expect a single iteration
  // have to name it beside isMKLSolver.
  EXPECT_FALSE(Zantic::isMKLSolver(SolverType::Eigen_SparseLU));
  EXPECT_FALSE(Zantic::isMKLSolver(SolverType::AMGCL_ilu0_lgmres));
  for (SolverType t : allTypes()) EXPECT_TRUE(Zantic::isSolverSupported(t)) << Zantic::toString(t);
}

} // namespace
