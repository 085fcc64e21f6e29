// ElasticSystemMatrix in its two forms: the same product and compressed-row
// copy as a dense matrix assembled here, and the compressed rows refused
// when the matrix is kept as node blocks.
#include "solvers/ElasticSystemMatrix.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>

#include <Eigen/Dense>

#include "FatalText.h"
#include "bases/BasisGrid.h"
#include "linear_solver/FemSystems.h"
#include "queries/CellComplex.h"

namespace {

// Draws each entry from -1 to 1 and adds the transpose, so the result is exactly symmetric with
// entries between -2 and 2. It need not be positive definite: the test multiplies and copies the
// matrix but never solves with it.
Eigen::MatrixXd randomSymmetric(std::size_t nodes, std::mt19937& rng) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  Eigen::MatrixXd a(3 * nodes, 3 * nodes);
  for (Eigen::Index i = 0; i < a.rows(); ++i)
    for (Eigen::Index j = 0; j < a.cols(); ++j) a(i, j) = u(rng);
  return a + a.transpose();
}

TEST(ElasticSystemMatrix, BothFormsHoldTheAssembledMatrixAndOnlyRowsGiveScalar) {
  for (bool blocks : {false, true}) {
    SCOPED_TRACE(blocks ? "node blocks" : "compressed rows");
    CellComplex complex;
    fem_systems::activateBlock(complex, 3, 2, 2, 0.5);
    const BasisGrid grid(complex, 2);
    Zantic::ElasticSystemMatrix K;
    K.initialize(grid, blocks);
    const Eigen::Index n = 3 * Eigen::Index(grid.nodeCount());
    Eigen::MatrixXd dense = Eigen::MatrixXd::Zero(n, n);
    // Seeded afresh for each form, so both are filled with the same element matrices.
    std::mt19937 rng(11);
    for (std::size_t cell = 0; cell < grid.cellCount(); ++cell) {
      const auto& nodes = grid.connectivity(cell);
      const Eigen::MatrixXd Ke = randomSymmetric(nodes.size(), rng);
      K.add(nodes, Ke);
      // The reference assembly: the 3 x 3 block of local nodes a and b is added at their grid
      // nodes, so local node 2 supplies rows 6 to 8 of Ke. Adding rather than assigning matters
      // because neighbouring cells share nodes.
      for (std::size_t a = 0; a < nodes.size(); ++a)
        for (std::size_t b = 0; b < nodes.size(); ++b)
          dense.block<3, 3>(3 * Eigen::Index(nodes[a]), 3 * Eigen::Index(nodes[b])) +=
              Ke.block<3, 3>(3 * Eigen::Index(a), 3 * Eigen::Index(b));
    }
    ASSERT_EQ(K.rows(), n);
    EXPECT_EQ(K.symmetricBlocks(), blocks);
    const Eigen::VectorXd x = Eigen::VectorXd::Random(n);
    EXPECT_LT((K.times(x) - dense * x).norm(), 1e-12 * (dense * x).norm());
    EXPECT_LT((Eigen::MatrixXd(K.toScalar()) - dense).norm(), 1e-12 * dense.norm());
    if (blocks) {
      // The const reference picks the const scalar(); the assignment below needs the writable one.
      // Both have to refuse.
      const Zantic::ElasticSystemMatrix& k = K;
      EXPECT_THAT(fatalText([&] { k.scalar(); }),
                  testing::HasSubstr("kept as node blocks, not in compressed rows"));
      EXPECT_THAT(fatalText([&] { K.scalar() = Zantic::ElasticSystemMatrix::SparseMatrix(); }),
                  testing::HasSubstr("kept as node blocks"));
    } else {
      EXPECT_LT((Eigen::MatrixXd(K.scalar()) - dense).norm(), 1e-12 * dense.norm());
    }
  }
}

} // namespace
