// Tests of the one-dimensional Gauss-Legendre and Gauss-Lobatto rules.
#include "utils/quadrature_typedefs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Rule1D =
    std::function<void(double, double, unsigned int, std::vector<double>&, std::vector<double>&)>;

// One quadrature family with the facts the parameterized tests hold it to. The rule is called as
// (a, b, n, x, w) and fills x with nodes and w with weights; the two function pointers take
// captureless lambdas or plain functions.
struct RuleCase {
  std::string name;
  Rule1D rule;
  // Smallest n for which the degree and error formulas below hold. Lobatto needs 2, since
  // lobattoError takes the factorial of n - 2, which would wrap round for n = 1.
  unsigned int minPoints;
  // Highest degree integrated exactly by the n-point rule.
  int (*exactDegree)(unsigned int n);
  // Closed-form error (integral minus rule) on [-1, 1] of x^(exactDegree + 1).
  double (*firstErrorOnReference)(unsigned int n);
};

// Works in double because the arguments reach 2n = 20 and 20! is about 2.4e18, far beyond a 32-bit
// integer. For 0 and 1 the loop doesn't run and the result is 1.
double factorial(unsigned int n) {
  double f = 1.0;
  for (unsigned int i = 2; i <= n; ++i) f *= i;
  return f;
}

// Remainder term of Gauss-Legendre: 2^(2n+1) (n!)^4 / ((2n+1) ((2n)!)^3) f^(2n),
// with f^(2n) = (2n)! for f = x^(2n).
double legendreError(unsigned int n) {
  const double nf = factorial(n);
  const double n2f = factorial(2 * n);
  // One (2n)! of the cubed denominator cancels against the derivative, which leaves n2f squared.
  // For n = 1 this is 8 / (3 * 2 * 2) = 2/3: the integral of x^2 over [-1, 1] is 2/3 and the
  // midpoint rule gives 0.
  return std::pow(2.0, 2 * n + 1) * nf * nf * nf * nf / ((2 * n + 1) * n2f * n2f);
}

// Remainder term of Gauss-Lobatto:
// -n (n-1)^3 2^(2n-1) ((n-2)!)^4 / ((2n-1) ((2n-2)!)^3) f^(2n-2),
// with f^(2n-2) = (2n-2)! for f = x^(2n-2).
double lobattoError(unsigned int n) {
  // The conversion comes before the negation in the result, because negating an unsigned n would
  // wrap to a huge positive number.
  const double dn = n;
  const double m = dn - 1.0;
  const double f = factorial(n - 2);
  const double f2 = factorial(2 * n - 2);
  // For n = 2 this is -2 * 1 * 8 / (3 * 2 * 2) = -4/3, which is the integral 2/3 of x^2 less the
  // trapezoid's 2.
  return -dn * m * m * m * std::pow(2.0, 2 * n - 1) * f * f * f * f / ((2 * n - 1) * f2 * f2);
}

// Uses the antiderivative x^(k+1) / (k+1), so k must not be -1. On [-1, 1] each odd k gives
// exactly 0, for example (1 - 1) / 2 for k = 1.
double monomialIntegral(double a, double b, int k) {
  return (std::pow(b, k + 1) - std::pow(a, k + 1)) / (k + 1);
}

// The list is built on the first call and lives until the program ends, so the returned reference
// stays valid for the test registration.
const std::vector<RuleCase>& ruleCases() {
  static const std::vector<RuleCase> cases = {
      {"GaussLegendre", GaussLegendreQuadrature, 1,
       [](unsigned int n) { return static_cast<int>(2 * n - 1); }, legendreError},
      {"Lobatto", LobattoQuadrature, 2, [](unsigned int n) { return static_cast<int>(2 * n - 3); },
       lobattoError},
  };
  return cases;
}

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// RuleCase. Without it a failing case would be shown as raw bytes.
void PrintTo(const RuleCase& rc, std::ostream* os) { *os << rc.name; }

class Rule1DTest : public ::testing::TestWithParam<RuleCase> {};

TEST_P(Rule1DTest, IntegratesMonomialsExactlyUpToItsDegree) {
  const RuleCase& rc = GetParam();
  const std::vector<std::pair<double, double>> intervals = {{-1.0, 1.0}, {0.5, 2.0}, {-3.0, -1.25}};
  for (const auto& [a, b] : intervals) {
    for (unsigned int n = rc.minPoints; n <= kMaxLobattoPoints; ++n) {
      std::vector<double> x, w;
      rc.rule(a, b, n, x, w);
      ASSERT_EQ(x.size(), n);
      ASSERT_EQ(w.size(), n);
      // With n = 3 this covers degrees 0 to 5 for Gauss-Legendre and 0 to 3 for Lobatto.
      for (int k = 0; k <= rc.exactDegree(n); ++k) {
        double sum = 0.0, scale = 0.0;
        for (unsigned int i = 0; i < n; ++i) {
          const double term = w[i] * std::pow(x[i], k);
          sum += term;
          // Adding magnitudes gives a measure of the rounding to expect. The integral itself would
          // not serve as a scale: odd powers cancel to 0 on [-1, 1], while high powers on [-3,
          // -1.25] are huge.
          scale += std::abs(term);
        }
        EXPECT_NEAR(sum, monomialIntegral(a, b, k), 1e-13 * scale)
            << rc.name << " n=" << n << " k=" << k << " on [" << a << ", " << b << "]";
      }
    }
  }
}

TEST_P(Rule1DTest, ErrorOfFirstInexactDegreeMatchesRemainderTerm) {
  // Shows the rule is the optimal one of its family, not merely some exact rule.
  const RuleCase& rc = GetParam();
  // The Legendre error falls quickly with n and is about 2.9e-6 at n = 10, still far above the
  // 1e-13 allowance. Going much further would bring it down towards rounding level, where the
  // comparison would prove nothing.
  for (unsigned int n = rc.minPoints; n <= 10; ++n) {
    std::vector<double> x, w;
    rc.rule(-1.0, 1.0, n, x, w);
    // First degree the rule gets wrong: for n = 2 that is 4 for Gauss-Legendre and 2 for Lobatto.
    const int k = rc.exactDegree(n) + 1;
    double sum = 0.0;
    for (unsigned int i = 0; i < n; ++i) sum += w[i] * std::pow(x[i], k);
    const double expected = rc.firstErrorOnReference(n);
    // Round-off of the sum is a few 1e-15; the error itself is far larger.
    EXPECT_NEAR(monomialIntegral(-1.0, 1.0, k) - sum, expected, 1e-13 + 1e-9 * std::abs(expected))
        << rc.name << " n=" << n;
  }
}

TEST_P(Rule1DTest, AscendingNodesInsideIntervalAndWeightsSumToLength) {
  const RuleCase& rc = GetParam();
  const double a = -0.75, b = 2.5;
  // Starts at 1 for both families, not at minPoints, because the one-point Lobatto rule also meets
  // these conditions: its node is the left end and its weight is the whole length, here 3.25. The
  // bounds are inclusive since Lobatto nodes sit on the ends.
  for (unsigned int n = 1; n <= kMaxLobattoPoints; ++n) {
    std::vector<double> x, w;
    rc.rule(a, b, n, x, w);
    ASSERT_EQ(x.size(), n);
    double sum = 0.0;
    for (unsigned int i = 0; i < n; ++i) {
      EXPECT_GE(x[i], a) << rc.name << " n=" << n;
      EXPECT_LE(x[i], b) << rc.name << " n=" << n;
      EXPECT_GT(w[i], 0.0) << rc.name << " n=" << n;
      if (i > 0) EXPECT_LT(x[i - 1], x[i]) << rc.name << " n=" << n;
      sum += w[i];
    }
    EXPECT_NEAR(sum, b - a, 1e-13) << rc.name << " n=" << n;
  }
}

// The returned name becomes the test name's suffix, so each case name must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Rules, Rule1DTest, ::testing::ValuesIn(ruleCases()),
                         [](const auto& info) { return info.param.name; });

TEST(GaussLegendreQuadrature, TwoPointRuleOnReferenceInterval) {
  std::vector<double> x, w;
  GaussLegendreQuadrature(-1.0, 1.0, 2, x, w);
  ASSERT_EQ(x.size(), 2u);
  EXPECT_NEAR(x[0], -1.0 / std::sqrt(3.0), 1e-15);
  EXPECT_NEAR(x[1], 1.0 / std::sqrt(3.0), 1e-15);
  EXPECT_NEAR(w[0], 1.0, 1e-15);
  EXPECT_NEAR(w[1], 1.0, 1e-15);
}

TEST(GaussLegendreQuadrature, OnePointRuleIsMidpoint) {
  std::vector<double> x, w;
  GaussLegendreQuadrature(1.0, 4.0, 1, x, w);
  EXPECT_THAT(x, ::testing::ElementsAre(::testing::DoubleNear(2.5, 1e-15)));
  EXPECT_THAT(w, ::testing::ElementsAre(::testing::DoubleNear(3.0, 1e-15)));
}

TEST(GaussLegendreQuadrature, ManyPointsStillSumToLengthInAscendingOrder) {
  // All three sizes lie above the Lobatto limit of 20, which does not apply to Gauss-Legendre. The
  // odd 301 also covers a rule with a node in the middle.
  for (unsigned int n : {50u, 128u, 301u}) {
    std::vector<double> x, w;
    GaussLegendreQuadrature(0.0, 3.0, n, x, w);
    ASSERT_EQ(x.size(), n);
    double sum = 0.0;
    for (unsigned int i = 0; i < n; ++i) {
      sum += w[i];
      if (i > 0) EXPECT_LT(x[i - 1], x[i]) << "n=" << n;
    }
    EXPECT_NEAR(sum, 3.0, 1e-12) << "n=" << n;
  }
}

TEST(GaussLegendreQuadrature, ZeroPointsEmptiesBothLists) {
  // Both lists start filled, and with different lengths, so the test shows that old contents are
  // dropped.
  std::vector<double> x = {1.0, 2.0}, w = {3.0};
  GaussLegendreQuadrature(0.0, 1.0, 0, x, w);
  EXPECT_TRUE(x.empty());
  EXPECT_TRUE(w.empty());
}

TEST(LobattoQuadrature, SmallRulesByHand) {
  struct Case {
    double a, b;
    unsigned int n;
    std::vector<double> x, w;
  };
  const std::vector<Case> cases = {
      {0.0, 1.0, 1, {0.0}, {1.0}},                                 // the left end alone
      {0.0, 2.0, 2, {0.0, 2.0}, {1.0, 1.0}},                       // trapezoid
      {0.0, 2.0, 3, {0.0, 1.0, 2.0}, {1.0 / 3, 4.0 / 3, 1.0 / 3}}, // Simpson
      {-1.0,
       1.0,
       4,
       {-1.0, -1.0 / std::sqrt(5.0), 1.0 / std::sqrt(5.0), 1.0},
       {1.0 / 6, 5.0 / 6, 5.0 / 6, 1.0 / 6}},
  };
  for (const Case& c : cases) {
    // The stale 9.0 must disappear; a rule that appended to its output would fail the size check.
    std::vector<double> x = {9.0}, w;
    LobattoQuadrature(c.a, c.b, c.n, x, w);
    ASSERT_EQ(x.size(), c.x.size()) << "n=" << c.n;
    ASSERT_EQ(w.size(), c.w.size()) << "n=" << c.n;
    for (size_t i = 0; i < c.x.size(); ++i) {
      EXPECT_NEAR(x[i], c.x[i], 1e-15) << "n=" << c.n << " i=" << i;
      EXPECT_NEAR(w[i], c.w[i], 1e-15) << "n=" << c.n << " i=" << i;
    }
  }
}

TEST(LobattoQuadrature, EndNodesAreExactlyTheInterval) {
  for (unsigned int n = 2; n <= kMaxLobattoPoints; ++n) {
    std::vector<double> x, w;
    LobattoQuadrature(0.1, 0.7, n, x, w);
    // Exact equality on purpose: 0.1 and 0.7 have no exact binary form, and end nodes mapped from
    // [-1, 1] by arithmetic could be off in the last bit.
    EXPECT_EQ(x.front(), 0.1) << "n=" << n;
    EXPECT_EQ(x.back(), 0.7) << "n=" << n;
  }
}

TEST(LobattoQuadrature, ZeroPointsWarnsAndEmptiesBothLists) {
  std::vector<double> x = {1.0}, w = {1.0};
  ::testing::internal::CaptureStderr();
  LobattoQuadrature(0.0, 1.0, 0, x, w);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(log, ::testing::HasSubstr("Minimum Lobatto rule order is 1"));
  EXPECT_TRUE(x.empty());
  EXPECT_TRUE(w.empty());
}

TEST(LobattoQuadrature, TooManyPointsWarnsAndGivesLargestRule) {
  std::vector<double> x20, w20, x25, w25;
  // Computed before the capture starts, so the captured log belongs to the request for 25 points
  // alone.
  LobattoQuadrature(-2.0, 5.0, 20, x20, w20);
  ::testing::internal::CaptureStderr();
  LobattoQuadrature(-2.0, 5.0, 25, x25, w25);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(log, ::testing::HasSubstr("Maximum Lobatto rule order of 20 exceeded"));
  // Bitwise equality can be asked for because the oversized request must end in the same 20-point
  // computation, not in an approximation of it.
  EXPECT_EQ(x25, x20);
  EXPECT_EQ(w25, w20);
  EXPECT_EQ(x25.size(), 20u);
}

} // namespace
