// FactorisedOperator: Spectra eigen-solves through a library linear solver,
// in the regular-inverse and shift-invert modes, against the closed-form
// spectrum of the second-difference matrix.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>

#include <omp.h>

#include <Spectra/MatOp/SparseSymMatProd.h>
#include <Spectra/SymEigsShiftSolver.h>
#include <Spectra/SymGEigsSolver.h>

#include "linear_solver/FactorisedOperator.h"
#include "linear_solver/LinearSolver.h"

namespace {

class ThreadCap : public ::testing::Environment {
public:
  void SetUp() override { omp_set_num_threads(std::min(4, omp_get_max_threads())); }
};
::testing::Environment* const threadCap = ::testing::AddGlobalTestEnvironment(new ThreadCap);

using Matrix = FactorisedOperator::Matrix;
using Zantic::SolverType;

// tridiag(-1, 2, -1) of size n: eigenvalues 2 - 2 cos(k pi / (n + 1)), k = 1..n.
Matrix secondDifference(int n) {
  Matrix K(n, n);
  K.reserve(Eigen::VectorXi::Constant(n, 3));
  for (int i = 0; i < n; ++i) {
    if (i) K.insert(i, i - 1) = -1.0;
    K.insert(i, i) = 2.0;
    if (i + 1 < n) K.insert(i, i + 1) = -1.0;
  }
  K.makeCompressed();
  return K;
}

double secondDifferenceEigenvalue(int n, int k) { return 2.0 - 2.0 * std::cos(k * M_PI / (n + 1)); }

std::unique_ptr<LinearSolver> solverFor(const Matrix& K, SolverType type) {
  SolverSetup setup;
  setup.matrix = &K;
  setup.settings.type = type;
  return LinearSolver::factory(setup);
}

class FactorisedOperatorTest : public ::testing::TestWithParam<SolverType> {};

// A = diag(d) against K: A x = mu K x. With A = I the largest mu are the
// inverses of K's smallest eigenvalues.
TEST_P(FactorisedOperatorTest, RegularInverseGivesInverseSmallestEigenvalues) {
  const int n = 60;
  const Matrix K = secondDifference(n);
  Matrix A(n, n);
  A.setIdentity();
  auto solver = solverFor(K, GetParam());
  FactorisedOperator Kop(K, *solver);
  Spectra::SparseSymMatProd<double, Eigen::Lower, Eigen::RowMajor> Aop(A);
  const int nev = 4;
  Spectra::SymGEigsSolver<decltype(Aop), FactorisedOperator, Spectra::GEigsMode::RegularInverse>
      eigs(Aop, Kop, nev, 12);
  eigs.init();
  eigs.compute(Spectra::SortRule::LargestAlge, 1000, 1e-12);
  ASSERT_EQ(eigs.info(), Spectra::CompInfo::Successful);
  const Eigen::VectorXd mu = eigs.eigenvalues();
  for (int k = 0; k < nev; ++k)
    EXPECT_NEAR(1.0 / mu(k), secondDifferenceEigenvalue(n, k + 1), 1e-9) << "k=" << k;
  EXPECT_GT(Kop.solves(), 0u);
  EXPECT_LT(Kop.worstError(), 1e-10);

  // The vectors are K-orthonormal and satisfy A x = mu K x.
  const Eigen::MatrixXd X = eigs.eigenvectors();
  const Eigen::MatrixXd gram = X.transpose() * (K * X);
  EXPECT_LT((gram - Eigen::MatrixXd::Identity(nev, nev)).norm(), 1e-8);
  for (int k = 0; k < nev; ++k) EXPECT_LT((A * X.col(k) - mu(k) * (K * X.col(k))).norm(), 1e-8);
}

// Shift-invert around 0 through the inverse view: K's smallest eigenvalues.
TEST_P(FactorisedOperatorTest, ShiftInvertGivesSmallestEigenvalues) {
  const int n = 50;
  const Matrix K = secondDifference(n);
  auto solver = solverFor(K, GetParam());
  FactorisedOperator Kop(K, *solver);
  FactorisedOperator::Inverse inv = Kop.inverse();
  Spectra::SymEigsShiftSolver<FactorisedOperator::Inverse> eigs(inv, 3, 10, 0.0);
  eigs.init();
  eigs.compute(Spectra::SortRule::LargestMagn, 1000, 1e-12);
  ASSERT_EQ(eigs.info(), Spectra::CompInfo::Successful);
  Eigen::VectorXd lambda = eigs.eigenvalues();
  std::sort(lambda.data(), lambda.data() + lambda.size());
  for (int k = 0; k < 3; ++k)
    EXPECT_NEAR(lambda(k), secondDifferenceEigenvalue(n, k + 1), 1e-9) << "k=" << k;
}

INSTANTIATE_TEST_SUITE_P(DirectTypes, FactorisedOperatorTest,
                         ::testing::Values(SolverType::Eigen_SparseLU, SolverType::MKL_PardisoLDLT,
                                           SolverType::MKL_PardisoLLT));

// The eigen-solve of a system large enough for the parallel products: the
// same eigenvalue and vector, bit for bit, at 1, 3 and 8 threads and on a
// repeated solve (Spectra's start vector comes from a fixed seed).
TEST(FactorisedOperator, EigenSolveIsBitIdenticalAtAnyThreadCount) {
  const int n = 8000; // above the non-zeros at which Eigen parallelises K x
  const Matrix K = secondDifference(n);
  Matrix A(n, n);
  A.setIdentity();
  auto solve = [&](int threads) {
    omp_set_num_threads(threads);
    auto solver = solverFor(K, SolverType::MKL_PardisoLLT);
    FactorisedOperator Kop(K, *solver);
    Spectra::SparseSymMatProd<double, Eigen::Lower, Eigen::RowMajor> Aop(A);
    Spectra::SymGEigsSolver<decltype(Aop), FactorisedOperator, Spectra::GEigsMode::RegularInverse>
        eigs(Aop, Kop, 1, 20);
    eigs.init();
    eigs.compute(Spectra::SortRule::LargestAlge, 1000, 1e-8);
    EXPECT_EQ(eigs.info(), Spectra::CompInfo::Successful);
    Eigen::MatrixXd out(n + 1, 1);
    out.row(0) = eigs.eigenvalues().transpose();
    out.bottomRows(n) = eigs.eigenvectors();
    return out;
  };
  const int before = omp_get_max_threads();
  const Eigen::MatrixXd one = solve(1);
  for (int threads : {3, 8, 8}) EXPECT_TRUE(solve(threads) == one) << threads << " threads";
  omp_set_num_threads(before);
}

TEST(FactorisedOperator, RefusesOtherShiftAndNonSquareMatrix) {
  const Matrix K = secondDifference(5);
  auto solver = solverFor(K, SolverType::Eigen_SparseLU);
  FactorisedOperator Kop(K, *solver);
  EXPECT_NO_THROW(Kop.inverse().set_shift(0.0));
  EXPECT_THROW(Kop.inverse().set_shift(0.5), std::invalid_argument);
  Matrix rect(3, 4);
  EXPECT_THROW(FactorisedOperator(rect, *solver), std::invalid_argument);

  // y = K x through both names.
  const Eigen::VectorXd x = Eigen::VectorXd::LinSpaced(5, 1.0, 5.0);
  Eigen::VectorXd y(5), z(5);
  Kop.perform_op(x.data(), y.data());
  Kop.mat_prod(x.data(), z.data());
  const Eigen::VectorXd expected = (Eigen::VectorXd(5) << 0, 0, 0, 0, 6).finished();
  EXPECT_LT((y - expected).norm(), 1e-14);
  EXPECT_LT((z - expected).norm(), 1e-14);
}

} // namespace
