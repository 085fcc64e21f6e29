// The restraint multiplier steps: Anderson-accelerated augmented-Lagrangian
// iteration on the penalty's own part of a system.
#include "boundary_conditions/mpc/RestraintIteration.h"

#include <Eigen/Cholesky>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "interface/Logging.h"
#include "linear_solver/LinearSolver.h"
#include "utils/Interruption.h"

namespace Zantic::mpc {

RestraintIteration::RestraintIteration(const SparseMatrix& stiffness)
    : m_stiffness(stiffness), m_lumped(Eigen::VectorXd::Zero(stiffness.rows())) {
  for (Eigen::Index i = 0; i < stiffness.rows(); ++i)
    for (SparseMatrix::InnerIterator it(stiffness, i); it; ++it)
      m_lumped[i] += std::abs(it.value());
  m_lumped_total = m_lumped.sum();
}

double RestraintIteration::giveWay(const Eigen::VectorXd& force, const Eigen::VectorXd& x) const {
  // The gap d_i = force_i / lumped_i at each restrained row, its mean square
  // weighted by the lumped stiffness (as a surface integral weights it); a
  // serial sum, the same on any thread count.
  double energy = 0.0;
  for (Eigen::Index i = 0; i < force.size(); ++i)
    if (m_lumped[i] > 0.0) energy += force[i] * force[i] / m_lumped[i];
  if (!(m_lumped_total > 0.0)) return 0.0;
  const double gap = std::sqrt(energy / m_lumped_total);
  const double range = x.size() > 0 ? x.maxCoeff() - x.minCoeff() : 0.0;
  return range > 0.0 ? gap / range : gap;
}

namespace {

// One step's solve of K x = b: from zero with a factorisation, from the last
// x for an iterative solver. The correction is solved to the caller's
// tolerance of the whole right-hand side, so that the steps' answers are as
// accurate as a solve from zero while each costs only the iterations the
// correction needs.
SolutionStats stepSolve(const RestraintIteration::Solver& s, const Eigen::VectorXd& b,
                        Eigen::VectorXd& x, Eigen::VectorXd& correction) {
  if (!s.times) return s.solver.solve(b, x);
  const double norm = b.norm();
  if (!(norm > 0.0)) {
    x.setZero();
    return {0, 0.0};
  }
  const Eigen::VectorXd residual = b - s.times(x);
  const double target = s.tolerance * norm, size = residual.norm();
  if (!(size > target)) return {0, size / norm};
  correction.setZero(x.size());
  s.solver.setTolerance(std::min(0.5, target / size));
  const SolutionStats stats = s.solver.solve(residual, correction);
  s.solver.setTolerance(s.tolerance);
  x += correction;
  return {stats.iters, stats.error * size / norm};
}

} // namespace

RestraintIteration::Result RestraintIteration::hold(const Solver& solver,
                                                    const Eigen::VectorXd& rhs,
                                                    const Eigen::VectorXd& load,
                                                    Eigen::VectorXd& x) const {
  // Each step adds the penalty force of the last iterate to the multiplier
  // and solves again with the same operator: a fixed-point map G whose error
  // shrinks by the ratio of the part's stiffness to the penalty per step.
  // Anderson mixing of the last few steps (Walker and Ni, SIAM J. Numer.
  // Anal. 49 (2011) 1715-1735: on a linear map it is GMRES) takes the
  // combination of the recent G(multiplier) whose forces cancel best. The
  // multiplier is kept as restraint stiffness * X - w * restraint load and X,
  // w are what is mixed, so that the reactions read off X and w (the sum and
  // count of the iterates without mixing) stay the multiplier's.
  //
  // The steps stop on the give-way, not on the force: on a curved restraint
  // the force keeps changing in modes the restrained surface hardly sees
  // (bases that barely touch it), at 0.98 a step with any mixing depth, and
  // holding those modes exactly stiffens the cut cells ever further (the
  // bolt-hole bracket's largest displacement fell by 1.3 % over 170 steps
  // while its restraint gave way by 1e-9 of it).
  constexpr std::size_t depth = 5;
  constexpr double progressSeconds = 2.0;
  const Eigen::Index n = x.size();
  Result result;
  SolutionStats& stats = result.stats;
  Eigen::VectorXd X = Eigen::VectorXd::Zero(n), multiplier = Eigen::VectorXd::Zero(n);
  double w = 0.0;
  // G of the current multiplier (X + x, w + 1) and its force; the differences
  // of consecutive ones, newest last
  Eigen::VectorXd force, mappedX, lastForce, lastMappedX, correction;
  double mappedW = 0.0, lastMappedW = 0.0;
  std::vector<Eigen::VectorXd> dForce, dMappedX;
  std::vector<double> dMappedW, giveWays;
  std::uint64_t iterations = 0;
  bool stalled = false;
  auto lastLine = std::chrono::steady_clock::now();
  for (int step = 0; step <= maxSteps; ++step) {
    Zantic::interruptionPoint();
    force = m_stiffness * x - load;
    mappedX = X + x;
    mappedW = w + 1.0;
    const double total = (multiplier + force).norm();
    result.change = total > 0.0 ? force.norm() / total : 0.0;
    result.giveWay = giveWay(force, x);
    if (step > 0) {
      // Progress at information level in a long phase, else in detail.
      const auto now = std::chrono::steady_clock::now();
      const bool progress = std::chrono::duration<double>(now - lastLine).count() > progressSeconds;
      if (progress) lastLine = now;
      ZLOG(progress ? logging::Info : logging::Detail)
          << "Restraint multiplier step " << step << ": the restraints give way by "
          << result.giveWay << " of the solution's range, the restraint force changes by "
          << result.change << " of itself";
    }
    if (!(result.giveWay > giveWayLimit)) {
      result.held = true;
      break;
    }
    // Three steps that do not halve the give-way have reached the solves'
    // round-off (or their tolerance): more steps would only repeat it.
    giveWays.push_back(result.giveWay);
    if (giveWays.size() > 3 && !(result.giveWay < 0.5 * giveWays[giveWays.size() - 4]) &&
        result.giveWay < 100.0 * giveWayLimit) {
      stalled = true;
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
    result.solvedRhs = rhs - multiplier;
    stats = stepSolve(solver, result.solvedRhs, x, correction);
    ++result.steps;
    iterations += stats.iters;
  }
  result.sum = mappedX;
  result.count = mappedW;
  stats.iters = iterations;
  if (result.held || result.steps == 0) return result;
  if (stalled && result.giveWay <= 10.0 * giveWayLimit) {
    result.held = true;
    ZLOG(logging::Detail) << "Restraint multiplier steps: the restraints give way by "
                          << result.giveWay << " of the solution's range at the solves' round-off "
                          << "after " << result.steps << " steps";
    return result;
  }
  // Steps that stall within a hundred times the limit have held the
  // restraints to far below any result's accuracy, and only say so.
  if (stalled) {
    ZLOG(logging::Info) << "Restraint multiplier steps stopped shrinking the give-way after "
                        << result.steps << " steps, with the restraints giving way by "
                        << result.giveWay << " of the solution's range";
    return result;
  }
  ZLOG(logging::Warning) << "Restraint multiplier steps stopped after " << result.steps
                         << " steps with the restraints still giving way by " << result.giveWay
                         << " of the solution's range (the restraint force changing by "
                         << result.change << " of itself)";
  return result;
}

} // namespace Zantic::mpc
