// Direct solvers: failed factorisations, the LDL^T fallbacks on an
// indefinite matrix, symmetric solvers given a non-symmetric matrix,
// repeated solves and the residual they report.
#include <gtest/gtest.h>

#include <algorithm>

#include <omp.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <Eigen/Dense>
#include <sys/resource.h>
#include <unistd.h>

#include "FatalText.h"
#include "utils/MemoryBudget.h"

#include "interface/Interface.h"
#include "interface/Logging.h"
#include "linear_solver/LinearSolver.h"
#include "linear_solver/PardisoSolvers.h"
#include "linear_solver/SparseLUSolver.h"

namespace fs = std::filesystem;

namespace {

// At most four threads: the machine running the tests is shared.
class ThreadCap : public ::testing::Environment {
public:
  void SetUp() override { omp_set_num_threads(std::min(4, omp_get_max_threads())); }
};
::testing::Environment* const threadCap = ::testing::AddGlobalTestEnvironment(new ThreadCap);

using Zantic::SolverType;
using Matrix = Eigen::SparseMatrix<double, Eigen::RowMajor, int>;

Matrix fromDense(const Eigen::MatrixXd& d) { return d.sparseView(); }

SolverSetup setupOf(SolverType type, const Matrix& K) {
  SolverSetup s;
  s.matrix = &K;
  s.settings.type = type;
  return s;
}

const SolverType directTypes[] = {SolverType::Eigen_SparseLU, SolverType::MKL_PardisoLDLT,
                                  SolverType::MKL_PardisoLLT, SolverType::MKL_PardisoLU};

// Tridiagonal, symmetric; `sign` flips the sign of every other diagonal entry.
Eigen::MatrixXd tridiagonal(int n, bool indefinite) {
  Eigen::MatrixXd d = Eigen::MatrixXd::Zero(n, n);
  for (int i = 0; i < n; ++i) {
    d(i, i) = (indefinite && i % 2) ? -4.0 : 4.0;
    if (i) d(i, i - 1) = d(i - 1, i) = 1.0;
  }
  return d;
}

class DirectSolverTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    s_log =
        fs::temp_directory_path() / ("zantic_direct_log_" + std::to_string(::getpid()) + ".txt");
    Zantic::addLogFile(s_log.string(), 0);
  }
  static void TearDownTestSuite() {
    std::error_code ignored;
    fs::remove(s_log, ignored);
  }
  void SetUp() override {
    m_saved = Zantic::logging::stderrVerbosity();
    Zantic::logging::setStderrVerbosity(Zantic::logging::Off);
  }
  void TearDown() override { Zantic::logging::setStderrVerbosity(m_saved); }
  static std::string logText() {
    std::ifstream in(s_log);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  static fs::path s_log;
  int m_saved = 0;
};

fs::path DirectSolverTest::s_log;

TEST_F(DirectSolverTest, SingularMatrixGivesNaNAndLogsTheFailure) {
  Eigen::MatrixXd d = tridiagonal(12, false);
  d.row(4).setZero();
  d.col(4).setZero();
  const Matrix K = fromDense(d);
  Eigen::VectorXd const b = Eigen::VectorXd::Ones(12);
  for (SolverType t : directTypes) {
    std::size_t const before = logText().size();
    auto solver = LinearSolver::factory(setupOf(t, K));
    EXPECT_NE(logText().substr(before).find("Direct solver factorisation failed: "),
              std::string::npos)
        << static_cast<int>(t);
    Eigen::VectorXd x = Eigen::VectorXd::Ones(12);
    Zantic::SolutionStats const s = solver->solve(b, x);
    EXPECT_TRUE(std::isnan(s.error)) << static_cast<int>(t);
    EXPECT_EQ(s.iters, 1u);
    EXPECT_EQ(x.norm(), 0.0);
    EXPECT_NE(logText().substr(before).find("Direct solve without a factorisation"),
              std::string::npos);
  }
}

TEST_F(DirectSolverTest, IndefiniteSymmetricMatrix) {
  const Matrix K = fromDense(tridiagonal(40, true));
  Eigen::VectorXd const b = Eigen::VectorXd::LinSpaced(40, 1.0, 3.0);
  Eigen::VectorXd const exact = Eigen::MatrixXd(K).partialPivLu().solve(b);
  // Cholesky refuses it
  auto llt = LinearSolver::factory(setupOf(SolverType::MKL_PardisoLLT, K));
  Eigen::VectorXd x(40);
  EXPECT_TRUE(std::isnan(llt->solve(b, x).error));
  // the LDL^T type falls back and solves it, as do the two LU types
  for (SolverType t :
       {SolverType::MKL_PardisoLDLT, SolverType::MKL_PardisoLU, SolverType::Eigen_SparseLU}) {
    auto solver = LinearSolver::factory(setupOf(t, K));
    Zantic::SolutionStats const s = solver->solve(b, x);
    EXPECT_LE(s.error, 1e-14) << static_cast<int>(t);
    EXPECT_NEAR(s.error, (b - K * x).norm() / b.norm(), 1e-15);
    EXPECT_LE((x - exact).norm(), 1e-12 * exact.norm());
  }
  auto ldlt = std::make_unique<PardisoLDLTSolver>(setupOf(SolverType::MKL_PardisoLDLT, K));
  EXPECT_STRNE(ldlt->method(), "LLT");
  EXPECT_TRUE(ldlt->factorised());
}

// Only a Cholesky factorisation made and kept vouches for positive
// definiteness; the LU types and the LDL^T fallback never do.
TEST_F(DirectSolverTest, HoldsCholeskyOnlyForADefiniteMatrixFactorisedSo) {
  const Matrix definite = fromDense(tridiagonal(20, false));
  const Matrix indefinite = fromDense(tridiagonal(20, true));
  struct Case {
    SolverType type;
    const Matrix* K;
    bool cholesky;
  };
  const Case cases[] = {{SolverType::MKL_PardisoLDLT, &definite, true},
                        {SolverType::MKL_PardisoLLT, &definite, true},
                        {SolverType::MKL_PardisoLU, &definite, false},
                        {SolverType::Eigen_SparseLU, &definite, false},
                        {SolverType::MKL_PardisoLDLT, &indefinite, false},
                        {SolverType::MKL_PardisoLLT, &indefinite, false}};
  for (const Case& c : cases) {
    auto solver = LinearSolver::factory(setupOf(c.type, *c.K));
    EXPECT_EQ(dynamic_cast<const DirectSolver&>(*solver).holdsCholesky(), c.cholesky)
        << static_cast<int>(c.type);
  }
  EXPECT_TRUE(choleskySucceeds(definite));
  EXPECT_FALSE(choleskySucceeds(indefinite));
}

// Symmetric matrices of a chain of m nodes with `dofs` unknowns per node (a
// 3x3 coupling block per link when 3), above the size from which the solvers
// order the node graph themselves. Definite: the chain's Laplacian plus the
// identity, times an SPD block; indefinite: diagonally dominant with nodes of
// either sign, which LL^T refuses and LDL^T (no pivoting) solves.
Matrix chainSystem(int m, int dofs, bool indefinite) {
  const Eigen::Matrix3d A = (Eigen::Matrix3d() << 4, 1, 0, 1, 4, 1, 0, 1, 4).finished();
  std::vector<Eigen::Triplet<double>> t;
  auto block = [&](int p, int q, double scale) {
    for (int i = 0; i < dofs; ++i)
      for (int j = 0; j < dofs; ++j)
        if (dofs == 3 || i == j) t.emplace_back(dofs * p + i, dofs * q + j, scale * A(i, j));
  };
  for (int p = 0; p < m; ++p) {
    const int degree = (p > 0) + (p + 1 < m);
    if (p > 0) block(p, p - 1, indefinite ? -0.5 : -1.0);
    if (p + 1 < m) block(p, p + 1, indefinite ? -0.5 : -1.0);
    if (indefinite)
      for (int i = 0; i < dofs; ++i)
        t.emplace_back(dofs * p + i, dofs * p + i, p % 2 ? -10.0 : 10.0);
    else
      block(p, p, degree + 1.0);
  }
  Matrix K(dofs * m, dofs * m);
  K.setFromTriplets(t.begin(), t.end());
  return K;
}

// Large systems get their own fill-reducing ordering (of the node graph when
// the unknowns come in node triples); the LDL^T fallback reuses it.
TEST_F(DirectSolverTest, LargeSystemsSolveWithTheirOwnOrdering) {
  struct Case {
    const char* name;
    int m, dofs;
    bool indefinite;
    const char* method;
  };
  const Case cases[] = {{"node triples, definite", 17000, 3, false, "LLT"},
                        {"node triples, indefinite", 17000, 3, true, "LDLT"},
                        {"scalar, definite", 51000, 1, false, "LLT"}};
  for (const Case& c : cases) {
    const Matrix K = chainSystem(c.m, c.dofs, c.indefinite);
    ASSERT_GE(K.rows(), 50000) << c.name;
    const Eigen::VectorXd exact =
        Eigen::VectorXd::LinSpaced(K.rows(), 0.0, 40.0).array().sin().matrix();
    const Eigen::VectorXd b = K * exact;
    PardisoLDLTSolver solver(setupOf(SolverType::MKL_PardisoLDLT, K));
    EXPECT_STREQ(solver.method(), c.method) << c.name;
    Eigen::VectorXd x(K.rows());
    const Zantic::SolutionStats s = solver.solve(b, x);
    EXPECT_LE((x - exact).norm(), 1e-10 * exact.norm()) << c.name;
    EXPECT_NEAR(s.error, (b - K * x).norm() / b.norm(), 1e-15) << c.name;
  }
}

// The 7-point Laplacian of an n^3 grid, plus the identity.
Matrix laplacian3d(int n) {
  std::vector<Eigen::Triplet<double>> t;
  auto id = [n](int i, int j, int k) { return (k * n + j) * n + i; };
  for (int k = 0; k < n; ++k)
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        const int r = id(i, j, k);
        t.emplace_back(r, r, 7.0);
        if (i > 0)
          t.emplace_back(r, id(i - 1, j, k), -1.0), t.emplace_back(id(i - 1, j, k), r, -1.0);
        if (j > 0)
          t.emplace_back(r, id(i, j - 1, k), -1.0), t.emplace_back(id(i, j - 1, k), r, -1.0);
        if (k > 0)
          t.emplace_back(r, id(i, j, k - 1), -1.0), t.emplace_back(id(i, j, k - 1), r, -1.0);
      }
  Matrix K(n * n * n, n * n * n);
  K.setFromTriplets(t.begin(), t.end());
  return K;
}

// A factor that does not fit in what the address space limit leaves is
// refused after the symbolic analysis, before the numeric factorisation,
// with the memory it needs and the limit that binds.
TEST_F(DirectSolverTest, AFactorBeyondTheAddressSpaceLimitIsRefusedBeforeItIsComputed) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers' shadow memory fills the address space";
#endif
  const Matrix K = laplacian3d(40); // a factor of a few hundred MB
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_AS, &saved), 0);
  std::ifstream statm("/proc/self/statm");
  double pages = 0.0;
  ASSERT_TRUE(statm >> pages);
  const struct {
    SolverType type;
    const char* text;
  } cases[] = {
      {SolverType::MKL_PardisoLLT, "The Cholesky factorisation of 64000 unknowns would take about"},
      {SolverType::MKL_PardisoLDLT,
       "The Cholesky factorisation of 64000 unknowns would take about"},
      {SolverType::MKL_PardisoLU, "The LU factorisation of 64000 unknowns would take about"},
  };
  for (const auto& c : cases) {
    rlimit tight = saved;
    tight.rlim_cur = rlim_t(pages * double(sysconf(_SC_PAGESIZE))) + (rlim_t(64) << 20);
    ASSERT_EQ(setrlimit(RLIMIT_AS, &tight), 0);
    const std::string text =
        thrownText<Zantic::OutOfMemoryError>([&] { LinearSolver::factory(setupOf(c.type, K)); });
    ASSERT_EQ(setrlimit(RLIMIT_AS, &saved), 0);
    EXPECT_NE(text.find(c.text), std::string::npos) << text;
    EXPECT_NE(text.find("GiB are available (address space limit of the process)"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("about a sixth of the memory"), std::string::npos) << text;
  }
  // With the limit gone the same matrix factorises.
  const Eigen::VectorXd b = Eigen::VectorXd::Ones(K.rows());
  Eigen::VectorXd x(K.rows());
  EXPECT_LE(LinearSolver::factory(setupOf(SolverType::MKL_PardisoLLT, K))->solve(b, x).error,
            1e-12);
}

TEST_F(DirectSolverTest, SymmetricTypesReadOneTriangleOfANonSymmetricMatrix) {
  Eigen::MatrixXd d = tridiagonal(30, false);
  for (int i = 1; i < 30; ++i) d(i - 1, i) = -0.5; // upper triangle differs
  const Matrix K = fromDense(d);
  Eigen::VectorXd const b = Eigen::VectorXd::Ones(30);
  Eigen::VectorXd x(30);
  for (SolverType t : {SolverType::MKL_PardisoLDLT, SolverType::MKL_PardisoLLT}) {
    Zantic::SolutionStats const s = LinearSolver::factory(setupOf(t, K))->solve(b, x);
    EXPECT_GT(s.error, 1e-2) << static_cast<int>(
        t); // the solution of the symmetric problem of the lower triangle
    Eigen::MatrixXd sym = d.triangularView<Eigen::Lower>();
    sym.triangularView<Eigen::StrictlyUpper>() =
        sym.transpose().triangularView<Eigen::StrictlyUpper>();
    EXPECT_LE((sym * x - b).norm(), 1e-12);
  }
  for (SolverType t : {SolverType::MKL_PardisoLU, SolverType::Eigen_SparseLU})
    EXPECT_LE(LinearSolver::factory(setupOf(t, K))->solve(b, x).error, 1e-14)
        << static_cast<int>(t);
}

TEST_F(DirectSolverTest, RepeatedSolvesReuseTheFactorisation) {
  const Matrix K = fromDense(tridiagonal(25, false));
  Eigen::VectorXd const b1 = Eigen::VectorXd::Ones(25),
                        b2 = Eigen::VectorXd::LinSpaced(25, -1.0, 1.0);
  for (SolverType t : directTypes) {
    auto solver = LinearSolver::factory(setupOf(t, K));
    Eigen::VectorXd x1(25), x2(25), x3(25);
    Zantic::SolutionStats const s1 = solver->solve(b1, x1);
    solver->solve(b2, x2);
    Zantic::SolutionStats const s3 = solver->solve(b1, x3);
    EXPECT_EQ(x1, x3) << static_cast<int>(t);
    EXPECT_EQ(s1.error, s3.error);
    EXPECT_LE((K * x2 - b2).norm(), 1e-13);
  }
}

} // namespace
