// The restraint multiplier steps: Anderson-accelerated augmented-Lagrangian
// iteration on the penalty's own part of a system.
#include "boundary_conditions/mpc/RestraintIteration.h"

#include <Eigen/Cholesky>

#include <vector>

#include "interface/Logging.h"
#include "linear_solver/LinearSolver.h"

namespace Zantic::mpc {

RestraintIteration::RestraintIteration(const SparseMatrix& stiffness) : m_stiffness(stiffness) {}

RestraintIteration::Result RestraintIteration::hold(LinearSolver& solver,
                                                    const Eigen::VectorXd& rhs,
                                                    const Eigen::VectorXd& load,
                                                    Eigen::VectorXd& x) const {
  // Each step adds the penalty force of the last iterate to the multiplier
  // and solves again with the same operator: a fixed-point map G whose error
  // shrinks by the ratio of the part's stiffness to the penalty per step (0.6
  // on a plate held by sliding planes, 40 steps to 1e-9). Anderson mixing of
  // the last few steps (Walker and Ni, SIAM J. Numer. Anal. 49 (2011)
  // 1715-1735: on a linear map it is GMRES) takes the combination of the
  // recent G(multiplier) whose forces cancel best. The multiplier is kept as
  // restraint stiffness * X - w * restraint load and X, w are what is mixed,
  // so that the reactions read off X and w (the sum and count of the
  // iterates without mixing) stay the multiplier's. At the fixed point the
  // averaged values meet the restraints.
  constexpr int maxSteps = 40;
  constexpr std::size_t depth = 5;
  constexpr double relative = 1e-10, floorLimit = 1e-8;
  const Eigen::Index n = x.size();
  Result result;
  SolutionStats& stats = result.stats;
  Eigen::VectorXd X = Eigen::VectorXd::Zero(n), multiplier = Eigen::VectorXd::Zero(n);
  double w = 0.0;
  // G of the current multiplier (X + x, w + 1) and its force; the differences
  // of consecutive ones, newest last
  Eigen::VectorXd force, mappedX, lastForce, lastMappedX;
  double mappedW = 0.0, lastMappedW = 0.0;
  std::vector<Eigen::VectorXd> dForce, dMappedX;
  std::vector<double> dMappedW, changes;
  std::uint64_t iterations = 0;
  bool held = false;
  double change = 0.0;
  for (int step = 0; step <= maxSteps; ++step) {
    force = m_stiffness * x - load;
    mappedX = X + x;
    mappedW = w + 1.0;
    change = force.norm() / (multiplier + force).norm();
    if (!(change > relative)) {
      held = true;
      break;
    }
    // Below 1e-8 the solves' round-off sets a floor the steps cannot pass:
    // three steps that do not halve the change have reached it.
    changes.push_back(change);
    if (change < floorLimit && changes.size() > 3 &&
        !(change < 0.5 * changes[changes.size() - 4])) {
      held = true;
      ZLOG(logging::Detail) << "Restraint multiplier steps: the restraint force changes by "
                            << change << " of itself at the solves' round-off after " << step
                            << " steps";
      break;
    }
    if (step == maxSteps) break;
    if (step > 0) {
      if (dForce.size() == depth) {
        dForce.erase(dForce.begin());
        dMappedX.erase(dMappedX.begin());
        dMappedW.erase(dMappedW.begin());
      }
      dForce.push_back(force - lastForce);
      dMappedX.push_back(mappedX - lastMappedX);
      dMappedW.push_back(mappedW - lastMappedW);
    }
    lastForce = force;
    lastMappedX = mappedX;
    lastMappedW = mappedW;
    // gamma = argmin |force - dForce gamma| from the normal equations of the
    // few columns (serial dot products: the same on any thread count)
    const int m = int(dForce.size());
    Eigen::VectorXd gamma = Eigen::VectorXd::Zero(m);
    if (m > 0) {
      Eigen::MatrixXd gram(m, m);
      Eigen::VectorXd proj(m);
      for (int a = 0; a < m; ++a) {
        proj[a] = dForce[std::size_t(a)].dot(force);
        for (int b = 0; b <= a; ++b)
          gram(a, b) = gram(b, a) = dForce[std::size_t(a)].dot(dForce[std::size_t(b)]);
      }
      const Eigen::LDLT<Eigen::MatrixXd> ldlt(gram);
      if (ldlt.info() == Eigen::Success && ldlt.isPositive()) gamma = ldlt.solve(proj);
      if (!gamma.allFinite()) gamma.setZero();
    }
    X = mappedX;
    w = mappedW;
    for (int a = 0; a < m; ++a) {
      X -= gamma[a] * dMappedX[std::size_t(a)];
      w -= gamma[a] * dMappedW[std::size_t(a)];
    }
    multiplier = m_stiffness * X - w * load;
    const Eigen::VectorXd stepRhs = rhs - multiplier;
    stats = solver.solve(stepRhs, x);
    result.solvedRhs = stepRhs;
    ++result.steps;
    iterations += stats.iters;
  }
  result.sum = mappedX;
  result.count = mappedW;
  result.held = held;
  result.change = change;
  // The penalised answer (step 0, which the iterative solvers keep) changes
  // its restraint force by all of itself: steps that end a thousand times
  // closer have held the restraints far better than that, and only say so.
  // Modes a curved restraint piece hardly sees converge that slowly.
  constexpr double warnAbove = 1e-3;
  if (!held) {
    ZLOG(change > warnAbove ? logging::Warning : logging::Info)
        << "Restraint multiplier steps stopped after " << maxSteps
        << " steps with the restraint force still changing by " << change
        << " of itself: the restraints hold only to that";
  }
  stats.iters = iterations;
  return result;
}

} // namespace Zantic::mpc
