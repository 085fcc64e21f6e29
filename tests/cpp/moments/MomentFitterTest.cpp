// Tests of MomentFitter: the normalised Gauss-Legendre rules per order, their
// point numbering, incremental generation and the bounds tests of access.
#include "moments/MomentFitter.h"

#include <cmath>
#include <stdexcept>

#include <gtest/gtest.h>

namespace {

// One Gauss point per axis lies at 0 with weight 2, so the product rule weighs 2 * 2 * 2 = 8, the
// volume of [-1, 1]^3.
TEST(MomentFitterTest, OrderZeroIsTheCentreWithWeightEight) {
  MomentFitter fitter;
  fitter.generateNormalizedQuadratures(0);
  ASSERT_EQ(fitter.points(0).size(), 1u);
  EXPECT_EQ(fitter.points(0)[0], Eigen::Vector3d::Zero());
  ASSERT_EQ(fitter.weights(0).size(), 1u);
  EXPECT_DOUBLE_EQ(fitter.weights(0)[0], 8.0);
}

// Order 1 by hand: abscissae -+1/sqrt(3), weights 1; x runs fastest.
TEST(MomentFitterTest, OrderOnePointsFollowTheIndexConvention) {
  MomentFitter fitter;
  fitter.generateNormalizedQuadratures(1);
  const double g = 1.0 / std::sqrt(3.0);
  const auto& pts = fitter.points(1);
  ASSERT_EQ(pts.size(), 8u);
  for (int a = 0; a < 2; ++a)
    for (int b = 0; b < 2; ++b)
      for (int c = 0; c < 2; ++c) {
        const Eigen::Vector3d expected(a ? g : -g, b ? g : -g, c ? g : -g);
        // The flags a, b and c pick the sign in x, y and z. For a = 1, b = 0, c = 1 the index is
        // (1 * 2 + 0) * 2 + 1 = 5, the point (+g, -g, +g).
        EXPECT_NEAR((pts[static_cast<size_t>((c * 2 + b) * 2 + a)] - expected).norm(), 0.0, 1e-15);
      }
  for (double w : fitter.weights(1)) EXPECT_NEAR(w, 1.0, 1e-14);
  // Point 1 is (+g, -g, -g), point 2 (-g, +g, -g), point 4 (-g, -g, +g).
  EXPECT_GT(pts[1].x(), 0.0);
  EXPECT_GT(pts[2].y(), 0.0);
  EXPECT_GT(pts[4].z(), 0.0);
}

TEST(MomentFitterTest, WeightsSumToTheBoxVolumeAndRuleMatchesLists) {
  MomentFitter fitter;
  fitter.generateNormalizedQuadratures(5);
  for (unsigned p = 0; p <= 5; ++p) {
    const std::vector<double> w = fitter.weights(p);
    ASSERT_EQ(w.size(), static_cast<size_t>((p + 1) * (p + 1) * (p + 1)));
    double sum = 0.0;
    for (double v : w) sum += v;
    EXPECT_NEAR(sum, 8.0, 1e-12) << "order " << p;
    const QuadratureRule rule = fitter.normalizedQuadratureRule(p);
    ASSERT_EQ(rule.size(), w.size());
    // The combined rule and the separate lists must agree bit for bit and in the same order, hence
    // equality without a tolerance.
    for (size_t q = 0; q < w.size(); ++q) {
      EXPECT_EQ(rule.point(q).position, fitter.points(p)[q]);
      EXPECT_EQ(rule.point(q).weight, w[q]);
    }
    // The moment matrix is square and regular for distinct Gauss points.
    EXPECT_EQ(fitter.factorization(p).rank(), static_cast<Eigen::Index>(w.size()));
  }
}

TEST(MomentFitterTest, GenerationIsIncremental) {
  MomentFitter fitter;
  fitter.generateNormalizedQuadratures(2);
  // Both results are held by value, so the later calls on the same fitter cannot change what they
  // are compared with.
  const Eigen::MatrixXd qr1 = fitter.factorization(1).matrixQR();
  const std::vector<double> w2 = fitter.weights(2);

  fitter.generateNormalizedQuadratures(2);
  EXPECT_EQ(fitter.orderCount(), 3u);
  EXPECT_EQ(fitter.weights(2), w2);

  // Asking for a lower order shrinks the fitter: the count is the highest order plus one, so it
  // drops from 3 to 2 and order 2 becomes unavailable.
  fitter.generateNormalizedQuadratures(1);
  EXPECT_EQ(fitter.orderCount(), 2u);
  EXPECT_THROW(fitter.points(2), std::out_of_range);
  EXPECT_EQ(fitter.factorization(1).matrixQR(), qr1);

  // Growing again must leave order 1 as it was and rebuild order 2 to the identical weights. Order
  // 3 has 4 points per axis, thus 4^3 = 64.
  fitter.generateNormalizedQuadratures(3);
  EXPECT_EQ(fitter.orderCount(), 4u);
  EXPECT_EQ(fitter.factorization(1).matrixQR(), qr1);
  EXPECT_EQ(fitter.weights(2), w2);
  EXPECT_EQ(fitter.points(3).size(), 64u);
}

TEST(MomentFitterTest, OrdersNotGeneratedThrowOutOfRange) {
  // A new fitter holds no order at all, so even order 0 throws until it has been generated.
  MomentFitter empty;
  EXPECT_THROW(empty.normalizedQuadratureRule(0), std::out_of_range);
  MomentFitter fitter;
  fitter.generateNormalizedQuadratures(1);
  EXPECT_THROW(fitter.normalizedQuadratureRule(2), std::out_of_range);
  EXPECT_THROW(fitter.weights(2), std::out_of_range);
  EXPECT_THROW(fitter.points(2), std::out_of_range);
  EXPECT_THROW(fitter.factorization(2), std::out_of_range);
}

// The boxes have volumes 8 and 1, so a rule moved from the first to the second needs its weights
// scaled by 1/8.
TEST(MomentFitterTest, ReferenceBoxes) {
  EXPECT_EQ(MomentFitter::moment_reference_bounds.min(), Eigen::Vector3d(-1, -1, -1));
  EXPECT_EQ(MomentFitter::moment_reference_bounds.max(), Eigen::Vector3d(1, 1, 1));
  EXPECT_EQ(MomentFitter::mfem_reference_bounds.min(), Eigen::Vector3d(0, 0, 0));
  EXPECT_EQ(MomentFitter::mfem_reference_bounds.max(), Eigen::Vector3d(1, 1, 1));
}

} // namespace
