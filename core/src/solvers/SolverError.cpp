// The residual check of a linear solve.
#include "solvers/SolverError.h"

#include <cmath>
#include <sstream>

#include "interface/Logging.h"

namespace Zantic {

namespace {

// stats.error = ||b - A x|| / ||b|| from b and A x.
void measure(const Eigen::Ref<const Eigen::VectorXd>& rhs, const Eigen::VectorXd& product,
             SolutionStats& stats) {
  const double load = rhs.norm();
  const double misfit = (rhs - product).norm();
  // With no load the only answer is a field of zero residual.
  stats.error = load > 0.0 ? misfit / load : (misfit == 0.0 ? 0.0 : misfit);
  if (!std::isfinite(misfit) || !std::isfinite(load)) stats.error = std::nan("");
}

} // namespace

void SolverError::checkSolution(const Matrix& A, const double* b, const double* x,
                                SolutionStats& stats, double tolerance, const std::string& what) {
  const Eigen::Map<const Eigen::VectorXd> rhs(b, A.rows()), solution(x, A.cols());
  measure(rhs, A * solution, stats);
  // A product can hide an infinite entry (times a zero column, or swamped);
  // the solution itself must be finite to be one.
  if (!solution.allFinite()) stats.error = std::nan("");
  checkResidual(stats, tolerance, what);
}

void SolverError::checkProduct(const Eigen::VectorXd& b, const Eigen::VectorXd& product,
                               SolutionStats& stats, double tolerance, const std::string& what) {
  ZCHECK_S(b.size() == product.size(),
           "A product of " << product.size() << " entries for " << b.size() << " loads");
  measure(b, product, stats);
  checkResidual(stats, tolerance, what);
}

void SolverError::checkResidual(const SolutionStats& stats, double tolerance,
                                const std::string& what) {
  if (!(stats.error <= kRefusedResidual)) {
    std::ostringstream os;
    os << "The " << what << " did not give a solution: relative residual " << stats.error
       << " after " << stats.iters << " iterations (tolerance " << tolerance << ", at most "
       << kRefusedResidual
       << " accepted). A singular system (a part not held against rigid motion, a material "
          "without stiffness) or numbers out of range give this.";
    ZLOG(logging::Error) << os.str();
    throw SolverError(os.str(), stats);
  }
  if (stats.error > 10.0 * tolerance) {
    ZLOG(logging::Warning) << "Linear solve did not converge: " << stats << " (tolerance "
                           << tolerance << ")";
  }
}

void SolverError::checkSolution(const Matrix& A, const Eigen::VectorXd& b, const Eigen::VectorXd& x,
                                SolutionStats& stats, double tolerance, const std::string& what) {
  checkSolution(A, b.data(), x.data(), stats, tolerance, what);
}

} // namespace Zantic
