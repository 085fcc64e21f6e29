// Tests of MomentVector: moment numbering, moments of rules, sums and the fit
// onto the normalised points.
#include "moments/MomentVector.h"

#include <string>

#include <gtest/gtest.h>

#include "FatalText.h"
#include "moments/MomentFitter.h"
#include "moments/MomentTestSupport.h"
#include "utils/FatalError.h"

namespace {

using moment_test::boxMoment;

TEST(MomentVectorTest, IndexRunsZFastestAndXSlowest) {
  MomentVector m(1);
  ASSERT_EQ(m.size(), 8);
  m.add_impl(0, 0, 1, 1.0);
  m.add_impl(0, 1, 0, 2.0);
  m.add_impl(1, 0, 0, 4.0);
  m.add_impl(1, 1, 1, 7.0);
  m.add_impl(1, 1, 1, 1.0);
  Eigen::VectorXd expected = Eigen::VectorXd::Zero(8);
  expected << 0, 1, 2, 0, 4, 0, 0, 8;
  EXPECT_EQ(Eigen::VectorXd(m.moments.col(0)), expected);
  EXPECT_EQ(MomentVector::index(2, 1, 3, 3), (2 * 4 + 1) * 4 + 3);
}

// One point (2, 3, 5) with weight 0.5: moment (i, j, k) = 0.5 2^i 3^j 5^k.
TEST(MomentVectorTest, MomentsOfAHandBuiltRule) {
  const QuadratureRule rule({Eigen::Vector3d(2, 3, 5)}, std::vector<double>{0.5});
  const MomentVector m(rule, 1);
  Eigen::VectorXd expected(8);
  expected << 1, 5, 3, 15, 2, 10, 6, 30;
  EXPECT_EQ(Eigen::VectorXd(m.moments.col(0)), 0.5 * expected);
  EXPECT_EQ(m.order(), 1u);
}

TEST(MomentVectorTest, EmptyRuleHasZeroMomentsAndZeroWeights) {
  MomentFitter fitter;
  fitter.generateNormalizedQuadratures(2);
  const MomentVector m(QuadratureRule(), 2);
  EXPECT_EQ(m.size(), 27);
  EXPECT_TRUE(m.moments.isZero(0.0));
  const QuadratureRule fitted = m.fit_impl(fitter.points(2), fitter.factorization(2));
  ASSERT_EQ(fitted.size(), 27u);
  for (const QuadraturePoint& p : fitted) EXPECT_EQ(p.weight, 0.0);
}

// The whole reference box: the fit gives back the Gauss weights.
TEST(MomentVectorTest, FullBoxMomentsFitToTheNormalisedWeights) {
  MomentFitter fitter;
  fitter.generateNormalizedQuadratures(4);
  const Eigen::Vector3d lo(-1, -1, -1), hi(1, 1, 1);
  for (unsigned p = 0; p <= 4; ++p) {
    MomentVector m(p);
    for (unsigned i = 0; i <= p; ++i)
      for (unsigned j = 0; j <= p; ++j)
        for (unsigned k = 0; k <= p; ++k) m.add_impl(i, j, k, boxMoment(i, j, k, lo, hi));
    const QuadratureRule fitted = m.fit_impl(fitter.points(p), fitter.factorization(p));
    const std::vector<double> gauss = fitter.weights(p);
    ASSERT_EQ(fitted.size(), gauss.size());
    for (size_t q = 0; q < gauss.size(); ++q) {
      EXPECT_NEAR(fitted.point(q).weight, gauss[q], 1e-12) << "order " << p << " point " << q;
      EXPECT_EQ(fitted.point(q).position, fitter.points(p)[q]);
    }
    // The normalised rule itself has exactly these moments.
    const MomentVector ofRule(fitter.normalizedQuadratureRule(p), p);
    EXPECT_NEAR((ofRule.moments - m.moments).cwiseAbs().maxCoeff(), 0.0, 1e-13);
  }
}

// A Gauss rule of another box (the lower half of the reference box): its
// moments are the closed forms, and the fitted rule on the normalised points
// integrates every monomial of the order as the half box does.
TEST(MomentVectorTest, FitReproducesTheMomentsOfAnotherRegion) {
  MomentFitter fitter;
  fitter.generateNormalizedQuadratures(3);
  const Eigen::Vector3d lo(-1, -1, -1), hi(1, 1, 0);
  QuadratureRule half(-1.0, 1.0, 4);
  half.map(MomentFitter::moment_reference_bounds, interval::Interval<3>(lo, hi));
  for (unsigned p = 1; p <= 3; ++p) {
    const MomentVector m(half, p);
    for (unsigned i = 0; i <= p; ++i)
      for (unsigned j = 0; j <= p; ++j)
        for (unsigned k = 0; k <= p; ++k)
          EXPECT_NEAR(m.value(i, j, k), boxMoment(i, j, k, lo, hi), 1e-13);
    const QuadratureRule fitted = m.fit_impl(fitter.points(p), fitter.factorization(p));
    EXPECT_NEAR(fitted.getVolume(), 4.0, 1e-12);
    const MomentVector again(fitted, p);
    EXPECT_NEAR((again.moments - m.moments).cwiseAbs().maxCoeff(), 0.0, 1e-12);
  }
}

TEST(MomentVectorTest, SumAddsElementwiseAndKeepsTheOrder) {
  const QuadratureRule a({Eigen::Vector3d(1, 2, 3)}, std::vector<double>{1.0});
  const QuadratureRule b({Eigen::Vector3d(-1, 0.5, 2)}, std::vector<double>{2.0});
  QuadratureRule both(a);
  both.append(b);
  const MomentVector sum = MomentVector(a, 2) + MomentVector(b, 2);
  EXPECT_EQ(sum.order(), 2u);
  EXPECT_NEAR((sum.moments - MomentVector(both, 2).moments).norm(), 0.0, 1e-13);
}

TEST(MomentVectorTest, OrdersMustAgree) {
  EXPECT_NE(
      fatalText([] { MomentVector(1).check(MomentVector(2)); }).find("m_order == other.m_order"),
      std::string::npos);
  MomentVector m(1);
  EXPECT_THROW(m += MomentVector(3), Zantic::FatalError);
  EXPECT_NO_THROW(MomentVector(2).check(MomentVector(2)));
}

TEST(MomentVectorTest, DefaultIsEmpty) {
  const MomentVector m;
  EXPECT_TRUE(m.empty());
  EXPECT_EQ(m.order(), 0u);
  EXPECT_FALSE(MomentVector(0u).empty());
}

} // namespace
