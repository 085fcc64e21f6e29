// Krylov methods of the iterative solvers: conjugate gradients, BiCGStab with
// right preconditioning and LGMRES (restarted GMRES augmented with error
// approximations of earlier cycles, Baker, Jessup and Manteuffel 2005).
//
// An operator is anything with apply(const double* x, double* y) computing
// y = A x; a preconditioner has apply(const double* r, double* z). Every
// method starts from the x it is given and returns the iterations and the
// relative residual ||b - A x|| / ||b|| of the matrix it iterates with.
#pragma once

#include <cmath>
#include <cstddef>
#include <iostream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "linear_solver/SparseKernels.h"
#include "utils/Interruption.h"

namespace linear_solver {

// The stopping rule the three methods share: they iterate until the residual norm is at most
// max(relTol ||b||, absTol) or maxIter iterations are spent. With relTol = 1e-8 and ||b|| = 100
// the threshold is 1e-6.
struct KrylovParams {
  long maxIter = 100;
  double relTol = 1e-8;
  // The smallest positive normal double: it decides only when relTol ||b|| falls below it, and
  // keeps the threshold positive even for relTol = 0.
  double absTol = std::numeric_limits<double>::min();
  bool verbose = false;
};

// error is relative to ||b||, except for a right-hand side counted as zero, where it is the norm
// of b itself.
struct KrylovResult {
  std::size_t iters = 0;
  double error = 0.0;
};

/// Below this norm a right-hand side counts as zero: x = 0 is returned.
constexpr double zeroRhsNorm = 2.0 * std::numeric_limits<double>::epsilon();

/// The report of a Krylov method in the construction log.
inline std::string describeKrylov(const std::string& type, std::ptrdiff_t n, std::size_t bytes) {
  std::ostringstream os;
  os << "Type:             " << type << "\nUnknowns:         " << n
     << "\nMemory footprint: " << bytes / 1048576.0 << " M";
  return os.str();
}

/// One line of the verbose iteration log: iteration and relative residual.
inline void printIteration(long iter, double relative) {
  std::cout << iter << "\t" << std::scientific << relative << std::defaultfloat << std::endl;
}

// Preconditioned conjugate gradients for a symmetric positive definite operator and
// preconditioner. The work vectors are sized once and overwritten by each solve, so one object
// serves one solve at a time.
class Cg {
public:
  explicit Cg(std::ptrdiff_t n) : m_n(n), m_r(n), m_s(n), m_p(n), m_q(n) {}

  template <class Op, class Prec>
  KrylovResult solve(const Op& A, const Prec& P, const KrylovParams& prm, const double* b,
                     double* x) {
    const double normB = norm2(m_n, b);
    // Returning here also keeps the later divisions by normB away from zero; the starting x is
    // discarded.
    if (normB < zeroRhsNorm) {
      std::fill(x, x + m_n, 0.0);
      return {0, normB};
    }
    const double eps = std::max(prm.relTol * normB, prm.absTol);
    A.apply(x, m_q.data());
#pragma omp parallel for schedule(static) if (m_n > ::linear_solver::parallelRows)
    for (std::ptrdiff_t i = 0; i < m_n; ++i) m_r[i] = b[i] - m_q[i];
    double res = norm2(m_n, m_r.data());
    double rho1 = 0.0, rho2 = 0.0;
    long iter = 0;
    // The test comes before the first step, so a starting x that already meets the threshold is
    // returned unchanged with 0 iterations.
    for (; iter < prm.maxIter && res > eps; ++iter) {
      Zantic::interruptionPoint();
      P.apply(m_r.data(), m_s.data());
      rho2 = rho1;
      rho1 = dot(m_n, m_r.data(), m_s.data());
      // The first direction is the preconditioned residual itself: rho2 is still 0 then and the
      // ratio rho1 / rho2 has no meaning. Later directions are p = s + (rho1 / rho2) p.
      if (iter)
        axpby(m_n, 1.0, m_s.data(), rho1 / rho2, m_p.data());
      else
        std::copy(m_s.begin(), m_s.end(), m_p.begin());
      A.apply(m_p.data(), m_q.data());
      const double alpha = rho1 / dot(m_n, m_q.data(), m_p.data());
      // One pass updates x and r and sums the new r^2. The function has side effects, so it must
      // run exactly once per index and touch only entry i.
      const double rr = orderedSum(m_n, [&](std::ptrdiff_t i) {
        x[i] += alpha * m_p[i];
        m_r[i] -= alpha * m_q[i];
        return m_r[i] * m_r[i];
      });
      res = std::sqrt(rr);
      if (prm.verbose) printIteration(iter, res / normB);
      if (!std::isfinite(res)) {
        // The break skips the loop's own increment, so the failed iteration is counted here: a
        // failure at iter = 4 reports 5.
        ++iter;
        break;
      }
    }
    // res comes from the updated r, not from a fresh b - A x; refinedSolve measures the true
    // residual itself.
    return {static_cast<std::size_t>(iter), res / normB};
  }

  std::string describe() const { return describeKrylov("CG", m_n, bytes()); }
  std::size_t bytes() const { return 4 * sizeof(double) * static_cast<std::size_t>(m_n); }

private:
  std::ptrdiff_t m_n;
  std::vector<double> m_r, m_s, m_p, m_q;
};

/// BiCGStab preconditioned from the right.
class BiCgStab {
public:
  explicit BiCgStab(std::ptrdiff_t n)
      : m_n(n), m_r(n), m_rh(n), m_p(n), m_v(n), m_ph(n), m_sh(n), m_t(n) {}

  template <class Op, class Prec>
  KrylovResult solve(const Op& A, const Prec& P, const KrylovParams& prm, const double* b,
                     double* x) {
    const double normB = norm2(m_n, b);
    if (normB < zeroRhsNorm) {
      std::fill(x, x + m_n, 0.0);
      return {0, normB};
    }
    const double eps = std::max(prm.relTol * normB, prm.absTol);
    A.apply(x, m_t.data());
#pragma omp parallel for schedule(static) if (m_n > ::linear_solver::parallelRows)
    // m_rh keeps the first residual unchanged for the whole solve; the rho and alpha products are
    // taken against it.
    for (std::ptrdiff_t i = 0; i < m_n; ++i) m_rh[i] = m_r[i] = b[i] - m_t[i];
    double res = norm2(m_n, m_r.data());
    double rho1 = 1.0, rho2 = 1.0, alpha = 1.0, omega = 1.0;
    long iter = 0;
    for (; iter < prm.maxIter && res > eps; ++iter) {
      Zantic::interruptionPoint();
      rho2 = rho1;
      rho1 = dot(m_n, m_r.data(), m_rh.data());
      if (iter) {
        // beta needs alpha and omega of the previous iteration, and the update of p below needs
        // the previous v, so both must come before those are overwritten.
        const double beta = (rho1 / rho2) * (alpha / omega);
#pragma omp parallel for schedule(static) if (m_n > ::linear_solver::parallelRows)
        for (std::ptrdiff_t i = 0; i < m_n; ++i) m_p[i] = m_r[i] + beta * (m_p[i] - omega * m_v[i]);
      } else {
        std::copy(m_r.begin(), m_r.end(), m_p.begin());
      }
      // The preconditioned direction goes into x while r stays the residual of the
      // unpreconditioned system, so eps compares with ||b - A x||.
      P.apply(m_p.data(), m_ph.data());
      A.apply(m_ph.data(), m_v.data());
      alpha = rho1 / dot(m_n, m_rh.data(), m_v.data());
      axpby(m_n, -alpha, m_v.data(), 1.0, m_r.data()); // r is s from here
      const double sres = norm2(m_n, m_r.data());
      // The half step may already suffice. Leaving here adds only the alpha part to x, and avoids
      // 0/0 in omega when s is zero.
      if (sres <= eps) {
        axpby(m_n, alpha, m_ph.data(), 1.0, x);
        res = sres;
        ++iter;
        break;
      }
      P.apply(m_r.data(), m_sh.data());
      A.apply(m_sh.data(), m_t.data());
      // This omega minimises ||s - omega t||, with s held in m_r.
      omega = dot(m_n, m_t.data(), m_r.data()) / dot(m_n, m_t.data(), m_t.data());
      const double rr = orderedSum(m_n, [&](std::ptrdiff_t i) {
        x[i] += alpha * m_ph[i] + omega * m_sh[i];
        m_r[i] -= omega * m_t[i];
        return m_r[i] * m_r[i];
      });
      res = std::sqrt(rr);
      if (prm.verbose) printIteration(iter, res / normB);
      if (!std::isfinite(res)) {
        ++iter;
        break;
      }
    }
    return {static_cast<std::size_t>(iter), res / normB};
  }

  std::string describe() const { return describeKrylov("BiCGStab", m_n, bytes()); }
  std::size_t bytes() const { return 7 * sizeof(double) * static_cast<std::size_t>(m_n); }

private:
  std::ptrdiff_t m_n;
  std::vector<double> m_r, m_rh, m_p, m_v, m_ph, m_sh, m_t;
};

/// LGMRES: M inner iterations per cycle plus up to K augmentation vectors
/// carried between cycles; right preconditioning; the augmentation vectors
/// are cleared at the start of every solve.
class Lgmres {
public:
  Lgmres(std::ptrdiff_t n, int M = 30, int K = 3) : m_n(n), m_M(M), m_K(K) {}

  template <class Op, class Prec>
  KrylovResult solve(const Op& A, const Prec& P, const KrylovParams& prm, const double* b,
                     double* x) {
    const double normB = norm2(m_n, b);
    if (normB < zeroRhsNorm) {
      std::fill(x, x + m_n, 0.0);
      return {0, normB};
    }
    const double eps = std::max(prm.relTol * normB, prm.absTol);
    std::size_t const n = static_cast<std::size_t>(m_n);
    const int dim = m_M + m_K;
    m_aug.clear();
    m_v.assign(static_cast<std::size_t>(dim) + 1, std::vector<double>(n));
    m_z.assign(static_cast<std::size_t>(dim), std::vector<double>(n));
    std::vector<double> w(n), h((dim + 1) * dim), cs(dim), sn(dim), g(dim + 1), y(dim);
    // The Hessenberg matrix is stored by columns of dim + 1 entries: with dim = 33, H(2, 1) is
    // h[36].
    auto H = [&](int i, int j) -> double& {
      return h[static_cast<std::size_t>(j) * (dim + 1) + i];
    };
    long iter = 0;
    double res = 0.0;
    while (true) {
      // Each cycle restarts from the true residual, so the estimate of the cycle before carries no
      // error into this test.
      A.apply(x, w.data());
#pragma omp parallel for schedule(static) if (m_n > ::linear_solver::parallelRows)
      for (std::ptrdiff_t i = 0; i < m_n; ++i) m_v[0][i] = b[i] - w[i];
      double beta = norm2(m_n, m_v[0].data());
      res = beta;
      if (beta <= eps || iter >= prm.maxIter || !std::isfinite(beta)) break;
      axpby(m_n, 0.0, w.data(), 1.0 / beta, m_v[0].data());
      std::fill(g.begin(), g.end(), 0.0);
      g[0] = beta;
      const int naug = static_cast<int>(m_aug.size());
      // With the default M = 30 and K = 3 the cycles have at most 30, 31, 32 and then 33 steps, as
      // the augmentation vectors accumulate.
      const int steps = m_M + naug;
      int j = 0;
      for (; j < steps && iter < prm.maxIter; ++j) {
        Zantic::interruptionPoint();
        // Augmentation vectors are earlier corrections to x, so they enter Z without the
        // preconditioner.
        if (j < m_M)
          P.apply(m_v[j].data(), m_z[j].data());
        else
          m_z[j] = m_aug[static_cast<std::size_t>(j - m_M)];
        A.apply(m_z[j].data(), w.data());
        // Modified Gram-Schmidt: each coefficient is taken from the w already reduced by the
        // earlier basis vectors.
        for (int i = 0; i <= j; ++i) {
          H(i, j) = dot(m_n, w.data(), m_v[i].data());
          axpby(m_n, -H(i, j), m_v[i].data(), 1.0, w.data());
        }
        H(j + 1, j) = norm2(m_n, w.data());
        // At zero the next basis vector stays unset, but it is never read: the rotation below then
        // makes res zero and ends the cycle.
        if (H(j + 1, j) != 0.0) {
#pragma omp parallel for schedule(static) if (m_n > ::linear_solver::parallelRows)
          for (std::ptrdiff_t i = 0; i < m_n; ++i) m_v[j + 1][i] = w[i] / H(j + 1, j);
        }
        // The earlier rotations must reach the new column, in order, before its own rotation is
        // computed.
        for (int i = 0; i < j; ++i) {
          const double t = cs[i] * H(i, j) + sn[i] * H(i + 1, j);
          H(i + 1, j) = -sn[i] * H(i, j) + cs[i] * H(i + 1, j);
          H(i, j) = t;
        }
        // The new rotation clears the subdiagonal entry: for 3 above 4, d = 5, cs = 0.6 and sn =
        // 0.8, and g[j] = 10 becomes 6 with g[j + 1] = -8.
        const double d = std::hypot(H(j, j), H(j + 1, j));
        cs[j] = d == 0.0 ? 1.0 : H(j, j) / d;
        sn[j] = d == 0.0 ? 0.0 : H(j + 1, j) / d;
        H(j, j) = d;
        H(j + 1, j) = 0.0;
        g[j + 1] = -sn[j] * g[j];
        g[j] = cs[j] * g[j];
        ++iter;
        // The last entry of g gives the least-squares residual norm without forming x.
        res = std::abs(g[j + 1]);
        if (prm.verbose) printIteration(iter - 1, res / normB);
        if (res <= eps || d == 0.0) {
          // j must count the finished columns for the back-substitution, and the break skips the
          // increment.
          ++j;
          break;
        }
      }
      // y = H^-1 g (upper triangular), dx = Z y
      for (int i = j - 1; i >= 0; --i) {
        double s = g[i];
        for (int k = i + 1; k < j; ++k) s -= H(i, k) * y[k];
        y[i] = H(i, i) == 0.0 ? 0.0 : s / H(i, i);
      }
      std::fill(w.begin(), w.end(), 0.0);
      // Combining the stored Z gives the correction without another use of the preconditioner.
      for (int k = 0; k < j; ++k) axpby(m_n, y[k], m_z[k].data(), 1.0, w.data());
      axpby(m_n, 1.0, w.data(), 1.0, x);
      const double dn = norm2(m_n, w.data());
      if (dn > 0.0 && std::isfinite(dn) && m_K > 0) {
        axpby(m_n, 0.0, w.data(), 1.0 / dn, w.data());
        // The normalised correction goes in front, so that pop_back drops the oldest one beyond K.
        m_aug.insert(m_aug.begin(), w);
        if (static_cast<int>(m_aug.size()) > m_K) m_aug.pop_back();
      }
      // Once the estimate meets eps the solve ends, even if the true residual computed here is
      // slightly larger. When maxIter runs out instead, the loop top recomputes the residual and
      // leaves.
      if (res <= eps || j == 0) {
        // the true residual of the returned x
        A.apply(x, w.data());
#pragma omp parallel for schedule(static) if (m_n > ::linear_solver::parallelRows)
        for (std::ptrdiff_t i = 0; i < m_n; ++i) w[i] = b[i] - w[i];
        res = norm2(m_n, w.data());
        break;
      }
    }
    // Frees the two bases between solves; the few augmentation vectors stay until the next solve
    // clears them.
    m_v.clear();
    m_z.clear();
    return {static_cast<std::size_t>(iter), res / normB};
  }

  std::string describe() const {
    return describeKrylov("LGMRES(" + std::to_string(m_M) + "," + std::to_string(m_K) + ")", m_n,
                          bytes());
  }
  std::size_t bytes() const {
    // The peak during a solve: M + K + 1 basis vectors, M + K in Z and K augmentation vectors, 70
    // by default, or 560 MB for 10^6 unknowns.
    return (2 * (m_M + m_K) + 1 + m_K) * sizeof(double) * static_cast<std::size_t>(m_n);
  }

private:
  std::ptrdiff_t m_n;
  int m_M, m_K;
  std::vector<std::vector<double>> m_v, m_z, m_aug;
};

} // namespace linear_solver
