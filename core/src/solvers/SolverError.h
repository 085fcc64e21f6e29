// SolverError: a linear solve whose answer is not the solution of its
// system, with the statistics of that solve; and the one check every
// scenario runs on its solution before using it.
#pragma once

#include <string>

#include <Eigen/Core>
#include <Eigen/SparseCore>

#include "linear_solver/SolutionStats.h"
#include "utils/FatalError.h"

namespace Zantic {

class SolverError : public FatalError {
public:
  SolverError(const std::string& logged_text, const SolutionStats& stats)
      : FatalError(logged_text), m_stats(stats) {}
  const SolutionStats& stats() const noexcept { return m_stats; }

  /// The largest true relative residual that is still an answer: above it
  /// (or not finite) a solution is refused whatever the solver reported.
  static constexpr double kRefusedResidual = 1e-3;

  using Matrix = Eigen::SparseMatrix<double, Eigen::RowMajor, int>;

  /// Measures ||b - A x|| / ||b|| of the solution once (the solver's own
  /// figure may be a preconditioned or recursive estimate) and stores it in
  /// stats.error. Above kRefusedResidual or not finite: logs and throws
  /// SolverError naming `what`; above 10 x tolerance: warns that the solve
  /// did not converge. A zero right-hand side has the residual ||A x||,
  /// which is zero for the zero solution.
  static void checkSolution(const Matrix& A, const Eigen::VectorXd& b, const Eigen::VectorXd& x,
                            SolutionStats& stats, double tolerance, const std::string& what);
  /// The same from b and the product A x, for a matrix kept in another form.
  static void checkProduct(const Eigen::VectorXd& b, const Eigen::VectorXd& product,
                           SolutionStats& stats, double tolerance, const std::string& what);
  /// The same on raw vectors of A's size (an eigen-solver's operator).
  static void checkSolution(const Matrix& A, const double* b, const double* x, SolutionStats& stats,
                            double tolerance, const std::string& what);
  /// The same checks of a stats.error that already is the true relative
  /// residual of the solution (a direct solver's, measured with A).
  static void checkResidual(const SolutionStats& stats, double tolerance, const std::string& what);

private:
  SolutionStats m_stats;
};

} // namespace Zantic
