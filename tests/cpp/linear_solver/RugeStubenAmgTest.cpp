// Scalar multigrid cycle: symmetric, and the same bits on any thread count.
#include <gtest/gtest.h>

#include <cmath>

#include <Eigen/Dense>
#include <omp.h>

#include "bases/BasisGrid.h"
#include "linear_solver/FemSystems.h"
#include "linear_solver/RugeStubenAmg.h"

namespace {

// Applies the multigrid cycle to two random vectors on a Poisson system, compares the results of
// one and four threads exactly, then probes symmetry through dot products, without forming the
// operator as a matrix.
TEST(RugeStubenAmg, CycleIsSymmetricAndTheSameOnAnyThreadCount) {
  CellComplex complex;
  fem_systems::activateBlock(complex, 32, 32, 32, 1.0 / 32); // 35937 unknowns
  BasisGrid grid(complex, 1);
  fem_systems::System const sys = fem_systems::poisson(grid, 1.0 / 32);
  linear_solver::RugeStubenAmg const amg(sys.K, linear_solver::RugeStubenParams{});
  // With a single level there would be no transfer between grids to test.
  ASSERT_GE(amg.levelCount(), 2u);
  Eigen::Index const n = sys.K.rows();
  Eigen::VectorXd const r1 = Eigen::VectorXd::Random(n), r2 = Eigen::VectorXd::Random(n);
  const int saved = omp_get_max_threads();
  auto apply = [&](const Eigen::VectorXd& r, int threads) {
    omp_set_num_threads(threads);
    Eigen::VectorXd z(n);
    amg.apply(r.data(), z.data());
    omp_set_num_threads(saved);
    return z;
  };
  EXPECT_EQ(apply(r1, 1), apply(r1, 4));
  EXPECT_EQ(apply(r2, 1), apply(r2, 4));
  // single precision throughout: symmetric to float rounding
  const double a = r2.dot(apply(r1, 4)), b = r1.dot(apply(r2, 4));
  // The product of the norms bounds the dot product, so the tolerance is relative to the vectors'
  // size.
  EXPECT_NEAR(a, b, 1e-5 * r1.norm() * apply(r2, 4).norm());
  // Conjugate gradients needs a positive definite preconditioner; this samples one direction.
  EXPECT_GT(r1.dot(apply(r1, 4)), 0.0);
}

} // namespace
