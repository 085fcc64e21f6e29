// Distance-function samples: the R-conjunction of one, two and several
// samples against hand-computed values and gradients, its gradient against
// central differences, the minimum and zero count, the fatal checks, and the
// flattened per-component values.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <Eigen/Core>

#include "FatalText.h"
#include "boundary_conditions/OmegaSamples.h"
#include "utils/FatalError.h"

namespace {

using Eigen::Vector3d;

// The value and gradient are set independently, so a test can pair numbers that no real distance
// would have, such as a value of 1 with a zero gradient.
ADScalar rec(double value, const Vector3d& gradient) { return ADScalar(value, gradient); }

// The count is fixed at construction and the records are then written in order. An empty vector
// gives a set of no samples, which combine() and min() treat differently.
OmegaSamples samplesOf(const std::vector<ADScalar>& records) {
  OmegaSamples s(static_cast<int>(records.size()));
  for (int i = 0; i < static_cast<int>(records.size()); ++i) s[i] = records[i];
  return s;
}

// The three gradients differ from one another in every component, so the gradient of a result
// tells which record it came from.
const Vector3d g1(1.0, 2.0, -1.0);
const Vector3d g2(-0.5, 0.25, 3.0);
const Vector3d g3(0.0, -2.0, 1.5);

TEST(OmegaSamples, ConstructionGivesZeroRecords) {
  for (int n : {0, 1, 4}) {
    const OmegaSamples s(n);
    ASSERT_EQ(s.nOmegaFunctions(), n);
    // A fresh record has the value 0, so it counts as a zero until it is written.
    EXPECT_EQ(s.nZero(), n);
    for (int i = 0; i < n; ++i) {
      EXPECT_EQ(s[i].value(), 0.0);
      EXPECT_EQ(s[i].derivatives(), Vector3d::Zero());
    }
  }
}

TEST(OmegaSamples, IndexAtOrBeyondCountIsFatal) {
  OmegaSamples s(3);
  s[2] = rec(0.5, g1);
  EXPECT_EQ(s[2].value(), 0.5);
  // Index 3 is the first invalid one for a count of 3. The message must hold both the failed
  // condition and the two compared numbers.
  const std::string text = fatalText([&] { s[3]; });
  EXPECT_NE(text.find("CHECK FAILED:  w_index < nOmegaFunctions()  "), std::string::npos) << text;
  EXPECT_NE(text.find("3 >= 3"), std::string::npos) << text;
  // Reading through a const reference makes the call use the const access, which must check the
  // index as well.
  const OmegaSamples& cs = s;
  EXPECT_THROW(cs[5], Zantic::FatalError);
  EXPECT_THROW(OmegaSamples(0)[0], Zantic::FatalError);
}

TEST(OmegaSamples, MinTakesLastOfEqualAndNaN) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Both 0.2 records have the same value, so only the gradient g2 shows that the later one was
  // taken.
  const ADScalar m = samplesOf({rec(0.2, g1), rec(0.2, g2), rec(0.9, g3)}).min();
  EXPECT_EQ(m.value(), 0.2);
  EXPECT_EQ(m.derivatives(), g2);
  // A NaN in last place is the result, because no record follows to replace it.
  EXPECT_TRUE(std::isnan(samplesOf({rec(0.1, g1), rec(0.9, g3), rec(nan, g2)}).min().value()));
  // Nothing is greater than a NaN, so the record after it takes its place.
  EXPECT_EQ(samplesOf({rec(0.1, g1), rec(nan, g2), rec(0.9, g3)}).min().value(), 0.9);
  EXPECT_EQ(samplesOf({rec(0.7, g1), rec(0.3, g2), rec(0.5, g3)}).min().derivatives(), g2);
  // An empty set has no minimum and is fatal here, whereas combine() gives 1 for it.
  EXPECT_THROW(OmegaSamples(0).min(), Zantic::FatalError);
}

TEST(OmegaSamples, NZeroCountsSignedZeroButNotNaN) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The comparison with zero is exact: -0.0 equals 0.0, NaN equals nothing and 1e-300 is not
  // rounded down to zero, which leaves the first two records.
  EXPECT_EQ(samplesOf({rec(0.0, g1), rec(-0.0, g2), rec(nan, g3), rec(1e-300, g1)}).nZero(), 2);
}

// Hand-computed folds: R(3, 4) = 7 - 5 = 2 with gradient
// g1 + g2 - (6 g1 + 8 g2) / 10; R(2, 1.5) = 3.5 - 2.5 = 1 with gradient
// r' + g3 - (4 r' + 3 g3) / 5; R(1, 1) = 2 - sqrt 2.
struct CombineCase {
  const char* name;
  std::vector<ADScalar> samples;
  double value;
  Vector3d gradient;
};

TEST(OmegaSamples, CombineMatchesHandComputedFolds) {
  const Vector3d z = Vector3d::Zero();
  // The fold of three ones goes through this value: R(1, 1) is about 0.5858, then R(0.5858, 1) =
  // 1.5858 - 1.1589, about 0.4268.
  const double r11 = 2.0 - std::sqrt(2.0);
  // In "one zero", R(0.3, 0) = 0.3 - 0.3 = 0 with gradient g1 + g2 - g1 = g2, and folding in 0.5
  // leaves both unchanged. In "two zeros" the root is zero too, so its slope would be 0 / 0; the
  // gradient of the last zero is expected instead.
  const std::vector<CombineCase> cases = {
      {"none", {}, 1.0, z},
      {"one", {rec(0.7, g1)}, 0.7, g1},
      {"two", {rec(3.0, g1), rec(4.0, g2)}, 2.0, 0.4 * g1 + 0.2 * g2},
      {"two swapped", {rec(4.0, g2), rec(3.0, g1)}, 2.0, 0.4 * g1 + 0.2 * g2},
      {"three",
       {rec(3.0, g1), rec(4.0, g2), rec(1.5, g3)},
       1.0,
       0.2 * (0.4 * g1 + 0.2 * g2) + 0.4 * g3},
      {"ones", {rec(1.0, z), rec(1.0, z), rec(1.0, z)}, r11 + 1.0 - std::sqrt(r11 * r11 + 1.0), z},
      {"one zero", {rec(0.3, g1), rec(0.0, g2), rec(0.5, g3)}, 0.0, g2},
      {"two zeros", {rec(0.0, g1), rec(0.0, g2)}, 0.0, g2},
  };
  for (const CombineCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ADScalar w = samplesOf(c.samples).combine();
    EXPECT_NEAR(w.value(), c.value, 1e-14);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(w.derivatives()[k], c.gradient[k], 1e-14);
  }
  // The table computes its expected value with the same kind of formula, so this literal gives a
  // second, independent reference.
  EXPECT_NEAR(samplesOf({rec(1.0, z), rec(1.0, z), rec(1.0, z)}).combine().value(),
              0.4268447865902274, 1e-15);
  // A single sample is returned untouched.
  const ADScalar one = samplesOf({rec(0.7, g1)}).combine();
  EXPECT_EQ(one.value(), 0.7);
  EXPECT_EQ(one.derivatives(), g1);
}

// Samples that are distances to three planes bounding a slab region: the
// combined function vanishes on each plane and is positive and below every
// sample between them.
TEST(OmegaSamples, CombinedVanishesOnEveryBoundaryAndIsPositiveBetween) {
  // Planes x = 0, x = 1 and y = 0; samples are the distances inside the
  // region 0 <= x <= 1, y >= 0.
  auto combinedAt = [](double x, double y) {
    // The three samples are returned uncombined, so callers can take both combine() and min() from
    // one set. Each gradient is the unit normal pointing into the region.
    return samplesOf(
        {rec(x, Vector3d::UnitX()), rec(1.0 - x, -Vector3d::UnitX()), rec(y, Vector3d::UnitY())});
  };
  // The offset of 0.2 keeps y positive on the two x planes, so one sample vanishes there. On y =
  // 0, the ends t = 0 and t = 1 are corners where two samples vanish at once.
  for (double t : {0.0, 0.1, 0.5, 0.9, 1.0}) {
    EXPECT_EQ(combinedAt(0.0, t + 0.2).combine().value(), 0.0);
    EXPECT_EQ(combinedAt(1.0, t + 0.2).combine().value(), 0.0);
    EXPECT_EQ(combinedAt(t, 0.0).combine().value(), 0.0);
  }
  for (double x : {0.05, 0.3, 0.5, 0.77}) {
    for (double y : {0.01, 0.4, 2.0}) {
      const OmegaSamples s = combinedAt(x, y);
      const double w = s.combine().value();
      EXPECT_GT(w, 0.0);
      // For positive a and b the root of a^2 + b^2 exceeds the larger one, so R(a, b) is below the
      // smaller one: R(0.5, 0.5) is about 0.293.
      EXPECT_LT(w, s.min().value());
    }
  }
}

// Samples are distances to fixed points; the gradient of the fold must be
// that of its value.
TEST(OmegaSamples, CombineGradientMatchesCentralDifferences) {
  const std::vector<Vector3d> centres = {{0, 0, 0}, {2, 0, 0}, {0, 1.5, 0.5}, {1, 1, -1}};
  auto samplesAt = [&](const Vector3d& x, std::size_t count) {
    OmegaSamples s(static_cast<int>(count));
    for (std::size_t i = 0; i < count; ++i) {
      // The gradient of a distance is the unit vector away from its centre. It is undefined at the
      // centre itself, and neither test point is one.
      const Vector3d d = x - centres[i];
      s[static_cast<int>(i)] = rec(d.norm(), d.normalized());
    }
    return s;
  };
  // With this step the rounding error of the quotient is near 1e-10 and the truncation error
  // smaller still, both well below the tolerance of 1e-7.
  const double h = 1e-6;
  for (std::size_t count : {2u, 3u, 4u}) {
    for (const Vector3d& x : {Vector3d(0.7, 0.3, 0.2), Vector3d(1.1, -0.4, 0.9)}) {
      const Vector3d analytic = samplesAt(x, count).combine().derivatives();
      for (int k = 0; k < 3; ++k) {
        const Vector3d e = h * Vector3d::Unit(k);
        const double fd = (samplesAt(x + e, count).combine().value() -
                           samplesAt(x - e, count).combine().value()) /
                          (2 * h);
        EXPECT_NEAR(analytic[k], fd, 1e-7) << count << " samples, axis " << k;
      }
    }
  }
}

TEST(OmegaSamples, NaNGradientIsFatalButNaNValueIsNot) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::string text = fatalText([&] {
    // One NaN component in one of the two samples must be enough to stop the fold.
    samplesOf({rec(0.5, Vector3d(0.0, nan, 0.0)), rec(0.8, g1)}).combine();
  });
  EXPECT_NE(text.find("CHECK FAILED:  !interpolated_omega.derivatives().array().isNaN().any()  "),
            std::string::npos)
      << text;
  // A single sample is not folded with anything, yet its gradient is still checked.
  EXPECT_THROW(samplesOf({rec(0.4, Vector3d(nan, 0, 0))}).combine(), Zantic::FatalError);
  EXPECT_TRUE(std::isnan(samplesOf({rec(nan, g1)}).combine().value()));
}

TEST(VectorOmegaSamples, ToVectorCombinesEveryComponent) {
  // Each component without samples combines to 1, so the flattened vector has one entry per
  // component even when nothing was sampled.
  const VectorOmegaSamples empty({OmegaSamples(0), OmegaSamples(0), OmegaSamples(0)});
  EXPECT_EQ(empty.dimension(), 3u);
  EXPECT_EQ(empty.toVector(), std::vector<double>({1.0, 1.0, 1.0}));

  const VectorOmegaSamples mixed(
      {samplesOf({rec(3.0, g1), rec(4.0, g2)}), samplesOf({rec(0.7, g3)}), OmegaSamples(0)});
  const std::vector<double> v = mixed.toVector();
  ASSERT_EQ(v.size(), 3u);
  EXPECT_NEAR(v[0], 2.0, 1e-15);
  EXPECT_EQ(v[1], 0.7);
  EXPECT_EQ(v[2], 1.0);
  // A component index past the end throws std::out_of_range, unlike a sample index past the end,
  // which is a FatalError.
  EXPECT_THROW(mixed[3], std::out_of_range);

  // Copies are deep.
  VectorOmegaSamples copy = mixed;
  copy[1][0] = rec(0.1, g1);
  EXPECT_EQ(mixed[1][0].value(), 0.7);
  // Calling through the base class must give the same flattened values.
  const Property& p = mixed;
  EXPECT_EQ(p.toVector(), v);
}

} // namespace
