// Block multigrid pieces: the rigid-body modes span the null space of a free
// elastic block, the coordinate count check, the one-level hierarchy of small
// matrices, the hierarchy as a preconditioner and as a stationary iteration,
// and its cell-block smoother.
#include <gtest/gtest.h>

#include <algorithm>

#include <omp.h>

#include <cmath>
#include <stdexcept>
#include <string>

#include <Eigen/Dense>

#include "FatalText.h"
#include "bases/BasisGrid.h"
#include "linear_solver/AggregationAmg.h"
#include "linear_solver/FemSystems.h"
#include "linear_solver/KrylovMethods.h"
#include "linear_solver/SimplePreconditioners.h"

namespace {

// At most four threads: the machine running the tests is shared.
class ThreadCap : public ::testing::Environment {
public:
  void SetUp() override { omp_set_num_threads(std::min(4, omp_get_max_threads())); }
};
::testing::Environment* const threadCap = ::testing::AddGlobalTestEnvironment(new ThreadCap);

// y = K x, as the Krylov methods take it.
struct MatrixOp {
  const fem_systems::Matrix& K;
  void apply(const double* x, double* y) const {
    Eigen::Map<Eigen::VectorXd>(y, K.rows()) = K * Eigen::Map<Eigen::VectorXd const>(x, K.rows());
  }
};

TEST(RigidBodyModes, SpanTheNullSpaceOfAFreeElasticBlock) {
  CellComplex complex;
  fem_systems::activateBlock(complex, 3, 2, 2, 0.5);
  BasisGrid grid(complex, 1);
  fem_systems::Matrix K = grid.initializeMatrix(3);
  fem_systems::assemble(grid, fem_systems::elasticElement(grid, 0.5, 1000.0, 0.3), 3, K);
  const std::vector<double> B = linear_solver::rigidBodyModes(grid.pointData());
  Eigen::Index const n = K.rows();
  ASSERT_EQ(B.size(), static_cast<std::size_t>(6 * n));
  Eigen::Map<const Eigen::Matrix<double, Eigen::Dynamic, 6, Eigen::RowMajor>> modes(B.data(), n, 6);
  // orthonormal, and K B = 0 up to rounding of K's scale
  EXPECT_LE((modes.transpose() * modes - Eigen::Matrix<double, 6, 6>::Identity()).norm(), 1e-12);
  Eigen::MatrixXd const KB = K * modes;
  EXPECT_LE(KB.norm(), 1e-10 * Eigen::MatrixXd(K).norm());
  // and they are all six: the null space of the free block has dimension 6
  Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> eig{Eigen::MatrixXd(K)};
  EXPECT_LT(std::abs(eig.eigenvalues()[5]), 1e-9 * eig.eigenvalues()[n - 1]);
  EXPECT_GT(eig.eigenvalues()[6], 1e-6 * eig.eigenvalues()[n - 1]);
}

TEST(RigidBodyModes, CoordinateCountMustBeAMultipleOfThree) {
  EXPECT_EQ(thrownText<std::runtime_error>(
                [&] { linear_solver::rigidBodyModes(std::vector<double>(10, 0.0)); }),
            "Coordinate vector size should be divisible by ndim");
}

TEST(AggregationAmg, SmallMatrixIsOneLevelSolvedDirectly) {
  CellComplex complex;
  fem_systems::activateBlock(complex, 4, 2, 2, 0.5); // 45 nodes
  BasisGrid grid(complex, 1);
  fem_systems::System const sys = fem_systems::clampedElastic(grid, 0.5);
  const std::vector<double> B = linear_solver::rigidBodyModes(grid.pointData());
  // and the same with a coupling of two far nodes that only one component's
  // row holds, a stored zero, and the matrix left uncompressed: the 3x3
  // blocks must take each entry from rows of different patterns
  linear_solver::RowMajorMatrix odd = sys.K;
  const Eigen::Index last = odd.rows() - 3;
  odd.insert(1, last + 2) = 1e-3 * odd.coeff(1, 1);
  odd.insert(last + 2, 1) = 1e-3 * odd.coeff(1, 1);
  odd.insert(0, last) = 0.0;
  odd.insert(last, 0) = 0.0;
  ASSERT_FALSE(odd.isCompressed());
  using Matrix = linear_solver::RowMajorMatrix;
  for (const Matrix* K : std::vector<const Matrix*>{&sys.K, &odd}) {
    linear_solver::AggregationAmg<double> amg(*K, B, 6, linear_solver::AggregationParams{});
    EXPECT_EQ(amg.levelCount(), 1u);
    Eigen::VectorXd z(sys.f.size());
    amg.apply(sys.f.data(), z.data());
    EXPECT_LE((*K * z - sys.f).norm(), 1e-12 * sys.f.norm());
  }
}

TEST(AggregationAmg, LargerBlockCoarsensAndPreconditions) {
  CellComplex complex;
  fem_systems::activateBlock(complex, 16, 8, 8, 0.125); // 1377 nodes
  BasisGrid grid(complex, 1);
  fem_systems::System const sys = fem_systems::clampedElastic(grid, 0.125);
  const std::vector<double> B = linear_solver::rigidBodyModes(grid.pointData());
  linear_solver::KrylovParams prm;
  prm.maxIter = 10000;
  prm.relTol = 1e-8;
  const MatrixOp op{sys.K};
  linear_solver::Cg cg(sys.K.rows());
  Eigen::VectorXd x = Eigen::VectorXd::Zero(sys.f.size());
  linear_solver::DampedJacobi jacobi(linear_solver::toCsr<double>(sys.K), 1.0);
  std::size_t const jacobiIters = cg.solve(op, jacobi, prm, sys.f.data(), x.data()).iters;
  linear_solver::AggregationAmg<float> f(sys.K, B, 6, linear_solver::AggregationParams{});
  linear_solver::AggregationAmg<double> d(sys.K, B, 6, linear_solver::AggregationParams{});
  EXPECT_EQ(f.levelCount(), 2u);
  EXPECT_EQ(d.levelCount(), 2u);
  for (int precision = 0; precision < 2; ++precision) {
    x.setZero();
    linear_solver::KrylovResult const res = precision
                                                ? cg.solve(op, d, prm, sys.f.data(), x.data())
                                                : cg.solve(op, f, prm, sys.f.data(), x.data());
    EXPECT_LE((sys.f - sys.K * x).norm(), 1e-8 * sys.f.norm());
    EXPECT_LT(3 * res.iters, jacobiIters) << precision;
  }
}

// The Chebyshev smoother damps D^-1 A's spectrum up to 1.1 times the
// estimate of its largest eigenvalue and amplifies what lies above. On the
// middle level of this bar's hierarchy ten power iterations from a smooth
// start fell 18 % short, and the cycle, as a stationary iteration, grew the
// error by 2.6 a step (44 CG iterations where 15 do). Every level's
// estimate must hold: the error falls at every step, in either precision.
TEST(AggregationAmg, CycleContractsAsAStationaryIterationOnEveryLevel) {
  CellComplex complex;
  fem_systems::activateBlock(complex, 64, 8, 8, 1.0 / 8); // 5265 nodes, 15795 unknowns
  BasisGrid grid(complex, 1);
  fem_systems::System const sys = fem_systems::clampedElastic(grid, 1.0 / 8);
  const std::vector<double> B = linear_solver::rigidBodyModes(grid.pointData());
  linear_solver::AggregationParams prm;
  prm.coarseEnough = 30; // three levels: the middle one smoothed
  const linear_solver::AggregationAmg<float> f(sys.K, B, 6, prm);
  const linear_solver::AggregationAmg<double> d(sys.K, B, 6, prm);
  // the reference: CG on the double hierarchy, its residual checked
  const MatrixOp op{sys.K};
  linear_solver::KrylovParams tight;
  tight.maxIter = 1000;
  tight.relTol = 1e-12;
  Eigen::VectorXd exact = Eigen::VectorXd::Zero(sys.f.size());
  linear_solver::Cg(sys.K.rows()).solve(op, d, tight, sys.f.data(), exact.data());
  ASSERT_LE((sys.f - sys.K * exact).norm(), 1e-9 * sys.f.norm());
  auto energy = [&](const Eigen::VectorXd& e) { return std::sqrt(e.dot(sys.K * e)); };
  auto stationary = [&](const auto& amg) {
    ASSERT_EQ(amg.levelCount(), 3u);
    Eigen::VectorXd x = Eigen::VectorXd::Zero(sys.f.size()), z(sys.f.size());
    double previous = energy(exact);
    for (int step = 0; step < 10; ++step) {
      const Eigen::VectorXd r = sys.f - sys.K * x;
      amg.apply(r.data(), z.data());
      x += z;
      const double error = energy(x - exact);
      EXPECT_LT(error, 0.7 * previous) << step;
      previous = error;
    }
  };
  stationary(f);
  stationary(d);
}

// The nodes of each cell of the grid whose lowest corner lies at x < `upTo`,
// one set per cell.
linear_solver::NodeBlocks cellBlocks(const BasisGrid& grid, double upTo) {
  linear_solver::NodeBlocks blocks;
  const std::vector<double> xyz = grid.pointData();
  for (std::size_t cell = 0; cell < grid.cellCount(); ++cell) {
    std::vector<int> nodes(grid.connectivity(cell).begin(), grid.connectivity(cell).end());
    double x = 1e300;
    for (int node : nodes) x = std::min(x, xyz[3 * std::size_t(node)]);
    if (!(x < upTo)) continue;
    std::sort(nodes.begin(), nodes.end());
    blocks.nodes.insert(blocks.nodes.end(), nodes.begin(), nodes.end());
    blocks.ptr.push_back(std::int64_t(blocks.nodes.size()));
  }
  return blocks;
}

// Above the size at which the kernels run in parallel: the cycle gives the
// same bits on one thread and on four, built on either, and it is a symmetric
// operator (forward sweeps before the coarse correction, backward after), as
// CG needs: with the point smoother alone, with cell blocks on a part of the
// nodes beside it, and with cell blocks on every node in its place. The
// restriction through P's transpose index gives the bits of the stored one.
TEST(AggregationAmg, CycleIsSymmetricAndTheSameOnAnyThreadCount) {
  CellComplex complex;
  fem_systems::activateBlock(complex, 48, 12, 12, 1.0 / 12); // 8281 nodes, 24843 unknowns
  BasisGrid grid(complex, 1);
  fem_systems::System const sys = fem_systems::clampedElastic(grid, 1.0 / 12);
  const std::vector<double> B = linear_solver::rigidBodyModes(grid.pointData());
  Eigen::Index const n = sys.K.rows();
  Eigen::VectorXd const r1 = Eigen::VectorXd::Random(n), r2 = Eigen::VectorXd::Random(n);
  const auto upper = linear_solver::SymmetricBlockMatrix::fromScalar(sys.K);
  const int saved = omp_get_max_threads();
  auto apply = [&](const auto& amg, const Eigen::VectorXd& r, int threads) {
    omp_set_num_threads(threads);
    Eigen::VectorXd z(n);
    amg.apply(r.data(), z.data());
    omp_set_num_threads(saved);
    return z;
  };
  struct Case {
    const char* name;
    double upTo;   // cells up to this x are blocks; below the part, none
    int groupSize; // consecutive cells swept in turn by one thread; 0: each alone
  };
  const std::vector<double> xyz = grid.pointData();
  double x0 = 1e300;
  for (std::size_t i = 0; i < grid.nodeCount(); ++i) x0 = std::min(x0, xyz[3 * i]);
  for (const Case& c :
       {Case{"points", x0 - 1.0, 0}, Case{"some cells", x0 + 0.46, 0},
        Case{"every cell", x0 + 10.0, 0}, Case{"every cell, in groups", x0 + 10.0, 5}}) {
    SCOPED_TRACE(c.name);
    linear_solver::NodeBlocks blocks = cellBlocks(grid, c.upTo);
    EXPECT_EQ(blocks.count(), std::string(c.name) == "points"       ? 0u
                              : std::string(c.name) == "some cells" ? 6u * 12 * 12
                                                                    : grid.cellCount());
    if (c.groupSize > 0) {
      for (std::size_t g = 0; g < blocks.count(); g += std::size_t(c.groupSize))
        blocks.groupPtr.push_back(int(g));
      blocks.groupPtr.push_back(int(blocks.count()));
    }
    const linear_solver::AggregationParams prm;
    omp_set_num_threads(1);
    linear_solver::AggregationAmg<float> f1(sys.K, B, 6, prm, nullptr, &blocks);
    omp_set_num_threads(saved);
    linear_solver::AggregationAmg<float> f(sys.K, B, 6, prm, nullptr, &blocks);
    linear_solver::AggregationAmg<double> d(sys.K, B, 6, prm, nullptr, &blocks);
    linear_solver::AggregationParams lean = prm;
    lean.storedRestriction = false;
    linear_solver::AggregationAmg<float> fl(sys.K, B, 6, lean, nullptr, &blocks);
    EXPECT_LT(fl.bytes(), f.bytes());
    ASSERT_GE(d.levelCount(), 2u);
    EXPECT_EQ(d.smoothedBlocks(), blocks.count());
    // The float hierarchy gives the same bits on 1 and 4 threads, and so
    // does one set up on a single thread; the double one too, and it is
    // symmetric and positive: a preconditioner for CG.
    auto expectSameOnAnyThreads = [&](const auto& setUpOnOne, const auto& fh, const auto& dh) {
      for (const Eigen::VectorXd* r : {&r1, &r2}) {
        EXPECT_EQ(apply(fh, *r, 1), apply(fh, *r, 4));
        EXPECT_EQ(apply(setUpOnOne, *r, 4), apply(fh, *r, 4));
        EXPECT_EQ(apply(dh, *r, 1), apply(dh, *r, 4));
      }
      const double a = r2.dot(apply(dh, r1, 4)), b = r1.dot(apply(dh, r2, 4));
      EXPECT_NEAR(a, b, 1e-10 * std::abs(a));
      EXPECT_GT(r1.dot(apply(dh, r1, 4)), 0.0);
    };
    expectSameOnAnyThreads(f1, f, d);
    for (const Eigen::VectorXd* r : {&r1, &r2}) EXPECT_EQ(apply(fl, *r, 1), apply(f, *r, 4));
    // the same on the matrix kept as its upper node blocks, read in place
    omp_set_num_threads(1);
    linear_solver::AggregationAmg<float> u1(upper, B, 6, prm, nullptr, &blocks);
    omp_set_num_threads(saved);
    linear_solver::AggregationAmg<float> u(upper, B, 6, prm, nullptr, &blocks);
    linear_solver::AggregationAmg<double> ud(upper, B, 6, prm, nullptr, &blocks);
    EXPECT_EQ(ud.smoothedBlocks(), blocks.count());
    // no copy of the finest level
    EXPECT_LT(u.bytes() + upper.bytes() / 2, f.bytes());
    expectSameOnAnyThreads(u1, u, ud);
  }
}

// One node set holding every node: the first block sweep solves the finest
// level exactly, the coarse correction of the zero residual adds nothing,
// and the cycle is the inverse of the matrix, whatever the levels below.
TEST(AggregationAmg, OneBlockOfEveryNodeMakesTheCycleAnExactSolve) {
  CellComplex complex;
  fem_systems::activateBlock(complex, 4, 2, 2, 0.5); // 45 nodes
  BasisGrid grid(complex, 1);
  fem_systems::System const sys = fem_systems::clampedElastic(grid, 0.5);
  const std::vector<double> B = linear_solver::rigidBodyModes(grid.pointData());
  linear_solver::NodeBlocks all;
  for (int i = 0; i < int(grid.nodeCount()); ++i) all.nodes.push_back(i);
  all.ptr.push_back(std::int64_t(all.nodes.size()));
  linear_solver::AggregationParams prm;
  prm.coarseEnough = 5;
  linear_solver::AggregationAmg<double> amg(sys.K, B, 6, prm, nullptr, &all);
  ASSERT_GE(amg.levelCount(), 2u);
  EXPECT_EQ(amg.smoothedBlocks(), 1u);
  const Eigen::VectorXd exact = Eigen::MatrixXd(sys.K).ldlt().solve(sys.f);
  Eigen::VectorXd z(sys.f.size());
  amg.apply(sys.f.data(), z.data());
  EXPECT_LE((z - exact).norm(), 1e-11 * exact.norm());
}

} // namespace
