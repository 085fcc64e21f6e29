// The residual check after a linear solve: the true relative residual goes
// into the statistics; a solution that misses by more than 1e-3, or is not
// finite, is a SolverError carrying those statistics; one that misses its
// tolerance by more than ten times is warned about.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include <Eigen/Core>
#include <Eigen/SparseCore>

#include "CapturedStderr.h"
#include "FatalText.h"
#include "QuietLog.h"
#include "solvers/SolverError.h"

namespace {

using Zantic::SolutionStats;
using Zantic::SolverError;

// The 1D Laplacian of size n: diagonal 2, off-diagonals -1.
SolverError::Matrix laplacian(int n) {
  std::vector<Eigen::Triplet<double>> entries;
  for (int i = 0; i < n; ++i) {
    entries.emplace_back(i, i, 2.0);
    if (i > 0) entries.emplace_back(i, i - 1, -1.0);
    if (i + 1 < n) entries.emplace_back(i, i + 1, -1.0);
  }
  SolverError::Matrix A(n, n);
  A.setFromTriplets(entries.begin(), entries.end());
  return A;
}

TEST(SolverErrorTest, MeasuresTheTrueResidualAndRefusesNonSolutions) {
  QuietLog quiet;
  const SolverError::Matrix A = laplacian(5);
  const Eigen::VectorXd x = Eigen::VectorXd::LinSpaced(5, 1.0, 5.0);
  const Eigen::VectorXd b = A * x; // (0, 0, 0, 0, 6)

  struct Case {
    const char* name;
    Eigen::VectorXd solution;
    double residual; // ||b - A x|| / ||b||, NaN when not finite
    bool refused;
  };
  Eigen::VectorXd off = x;
  off[4] += 1e-5; // A (dx) = 1e-5 (0, 0, 0, -1, 2): relative sqrt(5) 1e-5 / 6
  Eigen::VectorXd wrong = Eigen::VectorXd::Zero(5);
  Eigen::VectorXd nan = x;
  nan[2] = std::numeric_limits<double>::quiet_NaN();
  const std::vector<Case> cases = {
      {"exact", x, 0.0, false},
      {"slightly off", off, std::sqrt(5.0) * 1e-5 / 6.0, false},
      {"zero", wrong, 1.0, true},
      {"NaN", nan, std::numeric_limits<double>::quiet_NaN(), true},
  };
  for (const Case& c : cases) {
    SolutionStats stats;
    stats.iters = 7;
    stats.error = 1e-12; // the solver's own claim, replaced by the measure
    if (c.refused) {
      try {
        SolverError::checkSolution(A, b, c.solution, stats, 1e-8, "test solve");
        ADD_FAILURE() << c.name << ": nothing thrown";
      } catch (const SolverError& e) {
        EXPECT_EQ(e.stats().iters, 7u) << c.name;
        EXPECT_FALSE(e.stats().error <= SolverError::kRefusedResidual) << c.name;
        EXPECT_NE(std::string(e.what()).find("The test solve did not give a solution"),
                  std::string::npos)
            << e.what();
      }
    } else {
      SolverError::checkSolution(A, b, c.solution, stats, 1e-8, "test solve");
      EXPECT_NEAR(stats.error, c.residual, 1e-12) << c.name;
    }
  }
  // No load: the zero field is the answer, anything else is not.
  SolutionStats stats;
  const Eigen::VectorXd none = Eigen::VectorXd::Zero(5);
  SolverError::checkSolution(A, none, none, stats, 1e-8, "unloaded solve");
  EXPECT_EQ(stats.error, 0.0);
  EXPECT_THROW(SolverError::checkSolution(A, none, x, stats, 1e-8, "unloaded solve"), SolverError);
}

// Up to ten times the tolerance is a Krylov recurrence's drift from the true
// residual and passes silently; above it, and up to the refusal at 1e-3,
// the solution is kept with a warning.
TEST(SolverErrorTest, WarnsAboveTenTimesTheToleranceAndUpToTheRefusal) {
  struct Case {
    double error, tolerance;
    bool warned;
  };
  const Case cases[] = {
      {5e-9, 1e-8, false},  {3e-8, 1e-8, false}, {1e-7, 1e-8, false}, {1.01e-7, 1e-8, true},
      {9.9e-4, 1e-8, true}, {9e-4, 1e-4, false}, {1e-3, 1e-5, true},
  };
  for (const Case& c : cases) {
    SolutionStats stats;
    stats.iters = 3;
    stats.error = c.error;
    const std::string log =
        capturedStderr([&] { SolverError::checkResidual(stats, c.tolerance, "test solve"); });
    EXPECT_EQ(log.find("Linear solve did not converge") != std::string::npos, c.warned)
        << c.error << " at tolerance " << c.tolerance << ": " << log;
  }
}

} // namespace
