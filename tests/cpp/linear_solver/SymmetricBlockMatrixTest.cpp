// The upper node-block form of a symmetric matrix against the same matrix
// assembled in compressed rows: the pattern of a grid, element assembly,
// rows, products, the round trips, and the errors of a bad pattern or cell.
#include "linear_solver/SymmetricBlockMatrix.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <omp.h>

#include <random>
#include <stdexcept>

#include <Eigen/Dense>

#include "FatalText.h"
#include "bases/BasisGrid.h"
#include "domain_integral/IntegrateOverCells.h"
#include "linear_solver/FemSystems.h"
#include "queries/CellComplex.h"

namespace {

using linear_solver::SymmetricBlockMatrix;

// A random symmetric element matrix of a cell of n nodes.
Eigen::MatrixXd randomSymmetric(std::size_t n, std::mt19937& rng) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  Eigen::MatrixXd a(3 * Eigen::Index(n), 3 * Eigen::Index(n));
  for (Eigen::Index i = 0; i < a.rows(); ++i)
    for (Eigen::Index j = 0; j < a.cols(); ++j) a(i, j) = u(rng);
  return a + a.transpose();
}

TEST(SymmetricBlockMatrix, AssemblesRowsAndMultipliesAsTheScalarMatrix) {
  for (int order : {1, 2}) {
    SCOPED_TRACE("order " + std::to_string(order));
    CellComplex complex;
    fem_systems::activateBlock(complex, 3, 2, 2, 0.5);
    const BasisGrid grid(complex, order);
    SymmetricBlockMatrix K = SymmetricBlockMatrix::pattern(grid);
    fem_systems::Matrix S = grid.initializeMatrix(3);
    std::mt19937 rng(7);
    for (std::size_t cell = 0; cell < grid.cellCount(); ++cell) {
      const Eigen::MatrixXd Ke = randomSymmetric(grid.connectivity(cell).size(), rng);
      K.addElement(grid.connectivity(cell), Ke);
      Zantic::domain_integral::scatterMatrix(S, grid.connectivity(cell), Ke);
    }
    const Eigen::Index n = S.rows();
    ASSERT_EQ(K.rows(), n);
    const Eigen::MatrixXd dense(S);
    // half the blocks of the full block pattern, the diagonal ones once
    EXPECT_EQ(2 * K.blocks() - std::size_t(K.blockRows()), std::size_t(S.nonZeros() / 9));
    EXPECT_EQ(Eigen::MatrixXd(K.toScalar()), dense);
    // a row whole, in column order
    std::vector<int> col;
    std::vector<double> val;
    for (std::ptrdiff_t i = 0; i < K.blockRows(); ++i) {
      const linear_solver::BlockRow<double> row = K.row(i, col, val);
      Eigen::MatrixXd rebuilt = Eigen::MatrixXd::Zero(3, n);
      for (std::int64_t k = 0; k < row.size; ++k) {
        if (k > 0) EXPECT_LT(row.col[k - 1], row.col[k]);
        for (int q = 0; q < 9; ++q) rebuilt(q / 3, 3 * row.col[k] + q % 3) = row.val[9 * k + q];
      }
      EXPECT_EQ(rebuilt, dense.middleRows(3 * i, 3));
    }
    const Eigen::VectorXd x = Eigen::VectorXd::Random(n);
    Eigen::VectorXd y(n);
    K.multiply(x.data(), y.data());
    EXPECT_LE((y - dense * x).norm(), 1e-13 * (dense * x).norm());
    // and back from the scalar matrix
    EXPECT_EQ(Eigen::MatrixXd(SymmetricBlockMatrix::fromScalar(S).toScalar()), dense);
  }
}

// The whole product takes the products of the blocks below the diagonal
// from the rows a thread passes, the rest through the lower index: whichever
// way, every row must sum in the order of its row product.
TEST(SymmetricBlockMatrix, ProductHasTheBitsOfTheRowsOnAnyThreadCount) {
  CellComplex complex;
  fem_systems::activateBlock(complex, 40, 14, 14, 0.5); // 9225 nodes: a parallel product
  const BasisGrid grid(complex, 1);
  SymmetricBlockMatrix K = SymmetricBlockMatrix::pattern(grid);
  std::mt19937 rng(3);
  for (std::size_t cell = 0; cell < grid.cellCount(); ++cell)
    K.addElement(grid.connectivity(cell), randomSymmetric(8, rng));
  const Eigen::Index n = K.rows();
  const Eigen::VectorXd x = Eigen::VectorXd::Random(n);
  Eigen::VectorXd rows(n);
  for (std::ptrdiff_t i = 0; i < K.blockRows(); ++i) K.rowProduct(x.data(), i, rows.data() + 3 * i);
  const Eigen::VectorXf xf = x.cast<float>();
  Eigen::VectorXf rowsf(n);
  for (std::ptrdiff_t i = 0; i < K.blockRows(); ++i)
    K.rowProduct(xf.data(), i, rowsf.data() + 3 * i);
  const int saved = omp_get_max_threads();
  for (int threads : {1, 2, 3, 4}) {
    omp_set_num_threads(threads);
    Eigen::VectorXd y(n), yf(n);
    K.multiply(x.data(), y.data());
    K.multiplyInto(xf.data(), yf.data());
    EXPECT_EQ(y, rows) << threads << " threads";
    EXPECT_EQ(Eigen::VectorXf(yf.cast<float>()), rowsf) << threads << " threads";
  }
  omp_set_num_threads(saved);
}

TEST(SymmetricBlockMatrix, RefusesWhatItCannotHold) {
  // two nodes that share no cell
  SymmetricBlockMatrix K = SymmetricBlockMatrix::fromUpperPattern({0, 1, 2}, {0, 1});
  EXPECT_THAT(fatalText([&] {
                K.addElement({0, 1}, Eigen::MatrixXd::Identity(6, 6));
              }),
              testing::HasSubstr("The global matrix lacks the entries of nodes (0, 1)"));
  EXPECT_THAT(fatalText([&] {
                K.addElement({0, 1}, Eigen::MatrixXd::Identity(3, 3));
              }),
              testing::HasSubstr("does not fit a cell of 2 nodes"));
  EXPECT_THAT(fatalText([&] { K.addElement({5}, Eigen::MatrixXd::Identity(3, 3)); }),
              testing::HasSubstr("Node 5 lies outside"));
  // a row that does not start at its diagonal, one out of order
  EXPECT_THAT(fatalText([] {
                SymmetricBlockMatrix::fromUpperPattern({0, 1, 2}, {1, 1});
              }),
              testing::HasSubstr("does not start at its diagonal"));
  EXPECT_THAT(fatalText([] {
                SymmetricBlockMatrix::fromUpperPattern({0, 1, 3}, {0, 1});
              }),
              testing::HasSubstr("inconsistent row starts"));
  EXPECT_THAT(fatalText([] {
                SymmetricBlockMatrix::fromUpperPattern({0, 2, 3}, {0, 0, 1});
              }),
              testing::HasSubstr("not in increasing columns"));
  EXPECT_THAT(thrownText<std::invalid_argument>(
                  [] { SymmetricBlockMatrix::fromScalar(linear_solver::RowMajorMatrix(4, 4)); }),
              testing::HasSubstr("three rows per node"));
}

} // namespace
