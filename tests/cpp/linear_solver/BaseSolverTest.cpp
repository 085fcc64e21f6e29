// The iterative solvers' result check and log texts, zero and tiny
// right-hand sides, exhausted budgets, non-finite errors, independence of
// the previous x, the construction report and the Krylov methods against a
// dense solution.
#include <gtest/gtest.h>

#include <algorithm>

#include <omp.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include <Eigen/Dense>
#include <unistd.h>

#include "interface/Interface.h"
#include "interface/Logging.h"
#include "linear_solver/BaseSolver.h"
#include "linear_solver/KrylovMethods.h"
#include "linear_solver/LinearSolver.h"

namespace fs = std::filesystem;

namespace {

// At most four threads: the machine running the tests is shared.
class ThreadCap : public ::testing::Environment {
public:
  // The minimum keeps a lower limit already in force: a maximum of 2 stays 2, while 64 becomes 4.
  void SetUp() override { omp_set_num_threads(std::min(4, omp_get_max_threads())); }
};
::testing::Environment* const threadCap = ::testing::AddGlobalTestEnvironment(new ThreadCap);

using Zantic::SolverType;
using Matrix = Eigen::SparseMatrix<double, Eigen::RowMajor, int>;

// 1D Laplacian with a shifted diagonal: SPD, condition number in the hundreds.
Matrix laplacian(int n, double shift = 0.01) {
  Matrix K(n, n);
  std::vector<Eigen::Triplet<double>> t;
  for (int i = 0; i < n; ++i) {
    // The unshifted matrix has its eigenvalues strictly between 0 and 4, so a positive shift
    // bounds the smallest one from below. The default 0.01 keeps the condition number under 4.01 /
    // 0.01 = 401; with shift 0 it grows with n instead.
    t.emplace_back(i, i, 2.0 + shift);
    if (i) t.emplace_back(i, i - 1, -1.0);
    if (i + 1 < n) t.emplace_back(i, i + 1, -1.0);
  }
  K.setFromTriplets(t.begin(), t.end());
  return K;
}

// The setup stores only the address of K, so K must be a named matrix that outlives it; a
// temporary would leave the pointer dangling.
SolverSetup setupOf(SolverType type, const Matrix& K, double tol = 1e-8, double mult = 1.0,
                    bool verbose = false) {
  SolverSetup s;
  s.matrix = &K;
  s.settings.type = type;
  s.settings.tolerance = tol;
  s.settings.iterationsMultiplier = mult;
  s.settings.verbose = verbose;
  return s;
}

// The tests share one log file, which grows over the whole suite. SetUp records its length, so a
// test can look at only the text added since then, and stderr output is switched off until
// TearDown.
class BaseSolverTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    // The process id keeps test processes running at the same time from sharing a file.
    s_log = fs::temp_directory_path() / ("zantic_amgcl_log_" + std::to_string(::getpid()) + ".txt");
    Zantic::addLogFile(s_log.string(), 0);
  }
  static void TearDownTestSuite() {
    // With an error code, remove reports a failure there instead of throwing out of the teardown.
    std::error_code ignored;
    fs::remove(s_log, ignored);
  }
  void SetUp() override {
    m_saved = Zantic::logging::stderrVerbosity();
    Zantic::logging::setStderrVerbosity(Zantic::logging::Off);
    m_offset = logText().size();
  }
  void TearDown() override { Zantic::logging::setStderrVerbosity(m_saved); }

  // The file is opened and read afresh on each call, so a check works only if a message has
  // reached the file by the time the logging call returns.
  static std::string logText() {
    std::ifstream in(s_log);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  std::string newLog() const { return logText().substr(m_offset); }

  static fs::path s_log;
  std::size_t m_offset = 0;
  int m_saved = 0;
};

fs::path BaseSolverTest::s_log;

TEST_F(BaseSolverTest, CheckSolverErrorLogsItsThreeCases) {
  struct Case {
    double error;
    bool warn, nan, inf;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // NaN compares false with any tolerance, so it gives its own message without the convergence
  // warning; infinity exceeds the tolerance and gives both.
  const Case cases[] = {
      {1e-9, false, false, false},
      {2e-3, true, false, false},
      {std::nan(""), false, true, false},
      {inf, true, false, true},
  };
  for (const Case& c : cases) {
    std::size_t const before = logText().size();
    AMGCL::checkSolverError(c.error, 1e-8);
    std::string const log = logText().substr(before);
    // Comparing "found" with the flag also proves that a message is absent where the flag is
    // false.
    EXPECT_EQ(log.find("Solver did not converge, error: ") != std::string::npos, c.warn) << c.error;
    EXPECT_EQ(log.find("Iterative solver failed, NaN error") != std::string::npos, c.nan)
        << c.error;
    EXPECT_EQ(log.find("Iterative solver failed, inf error") != std::string::npos, c.inf)
        << c.error;
  }
  std::size_t const before = logText().size();
  // The expected text pins the number format: six significant digits, so 0.00123456789 is written
  // as 0.00123457.
  AMGCL::checkSolverError(0.00123456789, 1e-8);
  EXPECT_NE(logText().substr(before).find(
                "Solver did not converge, error: 0.00123457 is greater than tolerance: 1e-08"),
            std::string::npos);
}

TEST_F(BaseSolverTest, ScalarKrylovTypesSolveAndIgnoreThePreviousX) {
  const Matrix K = laplacian(200);
  Eigen::VectorXd const b = Eigen::VectorXd::LinSpaced(200, -1.0, 2.0);
  Eigen::VectorXd const exact = Eigen::MatrixXd(K).llt().solve(b);
  for (SolverType t :
       {SolverType::AMGCL_cg, SolverType::AMGCL_ilu0_cg, SolverType::AMGCL_damped_jacobi_cg,
        SolverType::AMGCL_amg, SolverType::AMGCL_ilu0_lgmres}) {
    // A relative residual of 1e-12 times a condition number below 401 bounds the relative error by
    // about 4e-10, which leaves room under the 1e-9 checked below.
    auto solver = LinearSolver::factory(setupOf(t, K, 1e-12, 10.0));
    Eigen::VectorXd x1 = Eigen::VectorXd::Zero(200), x2 = Eigen::VectorXd::Constant(200, 1e6);
    Zantic::SolutionStats const s1 = solver->solve(b, x1);
    Zantic::SolutionStats const s2 = solver->solve(b, x2);
    // The comparison is exact on purpose: a solve that started from the 1e6 vector would differ
    // from the first at least in its last digits.
    EXPECT_EQ(x1, x2) << static_cast<int>(t);
    EXPECT_EQ(s1.iters, s2.iters);
    EXPECT_LE((x1 - exact).norm(), 1e-9 * exact.norm()) << static_cast<int>(t);
  }
  EXPECT_EQ(newLog(), "");
}

TEST_F(BaseSolverTest, NonSymmetricSystemSolvedByLgmres) {
  // convection-diffusion: upwinded first derivative added to the Laplacian
  Matrix K = laplacian(300, 0.0);
  for (int i = 0; i < 300; ++i) {
    // An inner row becomes -1.8, 2.8, -1. These entries already exist, so coeffRef changes them in
    // place and the sparsity pattern stays as it was.
    K.coeffRef(i, i) += 0.8;
    if (i) K.coeffRef(i, i - 1) -= 0.8;
  }
  Eigen::VectorXd const b = Eigen::VectorXd::Ones(300);
  // LU rather than Cholesky, because Eigen's llt reads one triangle and would solve a different,
  // symmetric system.
  Eigen::VectorXd const exact = Eigen::MatrixXd(K).partialPivLu().solve(b);
  Eigen::VectorXd x(300);
  Zantic::SolutionStats const s =
      LinearSolver::factory(setupOf(SolverType::AMGCL_ilu0_lgmres, K, 1e-11))->solve(b, x);
  EXPECT_LE((b - K * x).norm() / b.norm(), 1e-11);
  // The reported error has to be the true relative residual, recomputed here from x, and not
  // merely an estimate from the iteration.
  EXPECT_NEAR(s.error, (b - K * x).norm() / b.norm(), 1e-13);
  EXPECT_LE((x - exact).norm(), 1e-8 * exact.norm());
}

TEST_F(BaseSolverTest, TinyRightHandSideGivesZeroAndItsNorm) {
  const Matrix K = laplacian(50);
  Eigen::VectorXd b = Eigen::VectorXd::Zero(50);
  b[3] = 1e-16;
  for (SolverType t : {SolverType::AMGCL_cg, SolverType::AMGCL_ilu0_cg, SolverType::AMGCL_amg,
                       SolverType::AMGCL_ilu0_lgmres}) {
    Eigen::VectorXd x = Eigen::VectorXd::Ones(50);
    Zantic::SolutionStats const s = LinearSolver::factory(setupOf(t, K))->solve(b, x);
    EXPECT_EQ(x.norm(), 0.0);
    EXPECT_EQ(s.iters, 0u);
    // The error here is the norm of b itself, not a ratio: dividing the residual of x = 0 by that
    // norm would give 1.
    EXPECT_EQ(s.error, 1e-16);
  }
  EXPECT_EQ(newLog(), "");
}

TEST_F(BaseSolverTest, ZeroBudgetReturnsZeroWithErrorOneAndWarns) {
  const Matrix K = laplacian(50);
  Eigen::VectorXd const b = Eigen::VectorXd::Ones(50);
  for (SolverType t : {SolverType::AMGCL_cg, SolverType::AMGCL_ilu0_cg,
                       SolverType::AMGCL_damped_jacobi_cg, SolverType::AMGCL_ilu0_lgmres}) {
    std::size_t const before = logText().size();
    Eigen::VectorXd x = Eigen::VectorXd::Ones(50);
    Zantic::SolutionStats const s = LinearSolver::factory(setupOf(t, K, 1e-8, 0.0))->solve(b, x);
    EXPECT_EQ(x.norm(), 0.0);
    EXPECT_EQ(s.iters, 0u);
    // With x = 0 the residual is b, so the relative error is exactly 1.
    EXPECT_EQ(s.error, 1.0);
    EXPECT_NE(logText().substr(before).find(
                  "Solver did not converge, error: 1 is greater than tolerance: 1e-08"),
              std::string::npos);
  }
}

TEST_F(BaseSolverTest, ExhaustedBudgetReturnsTheBudgetAndWarns) {
  // K times a vector of ones is nonzero only in the first and last row, and each further product
  // reaches one row inwards. Twenty iterations therefore leave the middle of x constant, while the
  // solution is a parabola.
  const Matrix K = laplacian(400, 0.0);
  Eigen::VectorXd const b = Eigen::VectorXd::Ones(400);
  Eigen::VectorXd x(400);
  // 0.05 x 400 = 20 iterations, far from enough without preconditioning
  Zantic::SolutionStats const s =
      LinearSolver::factory(setupOf(SolverType::AMGCL_damped_jacobi_cg, K, 1e-8, 0.05))
          ->solve(b, x);
  EXPECT_EQ(s.iters, 20u);
  EXPECT_GT(s.error, 1e-8);
  EXPECT_NE(newLog().find("Solver did not converge"), std::string::npos);
}

TEST_F(BaseSolverTest, SinglePrecisionCgChecksTheDoubleResidual) {
  // a condition number of about 1e5: float matrix values alone stall above 1e-10
  const Matrix K = laplacian(2000, 1e-4);
  Eigen::VectorXd const b = Eigen::VectorXd::LinSpaced(2000, 0.0, 1.0);
  Eigen::VectorXd x(2000);
  Zantic::SolutionStats const s =
      LinearSolver::factory(setupOf(SolverType::AMGCL_cg, K, 1e-10, 10.0))->solve(b, x);
  const double r = (b - K * x).norm() / b.norm();
  EXPECT_LE(r, 1e-10);
  // The agreement asked for is far finer than the tolerance, so an error measured with rounded
  // matrix values would show up.
  EXPECT_NEAR(s.error, r, 1e-14);
}

TEST_F(BaseSolverTest, NaNMatrixLogsTheNaNError) {
  Matrix K = laplacian(20);
  // One NaN on the diagonal is enough, as it spreads through the products and norms of the
  // iteration.
  K.coeffRef(5, 5) = std::nan("");
  Eigen::VectorXd const b = Eigen::VectorXd::Ones(20);
  Eigen::VectorXd x(20);
  Zantic::SolutionStats const s =
      LinearSolver::factory(setupOf(SolverType::AMGCL_damped_jacobi_cg, K))->solve(b, x);
  EXPECT_TRUE(std::isnan(s.error));
  std::string const log = newLog();
  EXPECT_NE(log.find("Iterative solver failed, NaN error"), std::string::npos);
  EXPECT_EQ(log.find("Solver did not converge"), std::string::npos);
}

TEST_F(BaseSolverTest, VerboseConstructionReportHasBothHeadings) {
  const Matrix K = laplacian(5000);
  LinearSolver::factory(setupOf(SolverType::AMGCL_ilu0_cg, K));
  EXPECT_EQ(newLog(), ""); // nothing without the flag
  std::ostringstream sink;
  // The sink is a local variable, so cout must get its own buffer back before the test returns.
  // EXPECT checks do not leave the function when they fail, so they cannot skip that step.
  std::streambuf* saved = std::cout.rdbuf(sink.rdbuf()); // the progress lines
  for (SolverType t : {SolverType::AMGCL_ilu0_cg, SolverType::AMGCL_amg}) {
    std::size_t const before = logText().size();
    auto solver = LinearSolver::factory(setupOf(t, K, 1e-8, 1.0, true));
    std::string const log = logText().substr(before);
    EXPECT_NE(log.find("Solver\n======\n"), std::string::npos);
    EXPECT_NE(log.find("Preconditioner\n==============\n"), std::string::npos);
    Eigen::VectorXd x(5000);
    // The solve runs while cout is still redirected, so its progress lines land in the sink, where
    // the tab is looked for afterwards.
    solver->solve(Eigen::VectorXd::Ones(5000), x);
  }
  std::cout.rdbuf(saved);
  EXPECT_NE(sink.str().find("\t"), std::string::npos);
  EXPECT_NE(logText().find("Number of levels:"), std::string::npos);
}

} // namespace
