// Tests of MomentTensors: tensor-weighted moments, their component layout and
// the fit that yields one weighted tensor per normalised point.
#include "moments/MomentTensors.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "FatalText.h"
#include "geometry/TensorBundle.h"
#include "moments/MomentFitter.h"
#include "moments/MomentVector.h"
#include "utils/FatalError.h"

namespace {

// A Gauss rule on a box off the reference box, so moments are not symmetric.
QuadratureRule offsetRule() {
  // The target box measures 1.5 by 1.25 by 1. Its x range gives the odd integral (1 - 0.25) / 2 =
  // 0.375, where a symmetric range would give 0 and hide mixed-up moments.
  QuadratureRule rule(-1.0, 1.0, 3);
  rule.map(
      MomentFitter::moment_reference_bounds,
      interval::Interval<3>(Eigen::Vector3d(-0.5, -1.0, 0.0), Eigen::Vector3d(1.0, 0.25, 1.0)));
  return rule;
}

// The rule is taken by value, so the caller's copy stays without tensors. The field is evaluated
// at the positions the rule has now, so any mapping must come first.
QuadratureRule withTensors(QuadratureRule rule, const TensorField& f) {
  auto bundle = TensorBundle::make(f, rule.positions());
  rule.setTensors(std::move(bundle));
  return rule;
}

// The text of the failed condition is searched for in the message, which pins down the check that
// fired and not merely that one did.
void expectFailedCheck(const std::function<void()>& call, const std::string& text) {
  const std::string what = fatalText(call);
  EXPECT_NE(what.find(text), std::string::npos) << what;
}

// Moments and fit are both linear in the tensor. With a constant T, entry (r, c) contributes T(r,
// c) times the plain moments, so the fitted tensor at a point must be T times the scalar weight
// fitted there.
TEST(MomentTensorsTest, ConstantTensorFitsToTensorTimesFittedWeights) {
  MomentFitter fitter;
  fitter.generateNormalizedQuadratures(2);
  Eigen::MatrixXd T(2, 3);
  T << 1, -2, 3, 0.5, 4, -1;
  const QuadratureRule rule = withTensors(offsetRule(), [&](const vec3&) { return T; });
  const MomentTensors tensors(rule, 2);
  EXPECT_EQ(tensors.rows(), 2);
  EXPECT_EQ(tensors.cols(), 3);
  const auto fitted = tensors.fit_impl(fitter.points(2), fitter.factorization(2));
  const QuadratureRule weights =
      MomentVector(rule, 2).fit_impl(fitter.points(2), fitter.factorization(2));
  ASSERT_EQ(fitted.size(), weights.size());
  for (size_t q = 0; q < fitted.size(); ++q)
    EXPECT_NEAR((fitted[q] - T * weights.point(q).weight).norm(), 0.0, 1e-12) << "point " << q;
}

// T(x) = [[1, x], [y, z]]: the moments of entry (0, 1) are the plain moments
// shifted by one power of x, those of (1, 0) by one power of y.
TEST(MomentTensorsTest, ComponentsAreFlattenedColumnMajor) {
  const QuadratureRule rule = withTensors(offsetRule(), [](const vec3& x) {
    Eigen::MatrixXd t(2, 2);
    t << 1, x.x(), x.y(), x.z();
    return t;
  });
  const unsigned p = 2;
  const MomentTensors tensors(rule, p);
  // The plain moments go one order higher because value(i + 1, j, k) reaches the power 3 when i =
  // p = 2.
  const MomentVector plain(rule, p + 1);
  const Eigen::VectorXd e00 = tensors.component_moments(0, 0);
  const Eigen::VectorXd e01 = tensors.component_moments(0, 1);
  const Eigen::VectorXd e10 = tensors.component_moments(1, 0);
  const Eigen::VectorXd e11 = tensors.component_moments(1, 1);
  // Component (r, c) sits in column r + c * rows: (0, 1) gives 0 + 1 * 2 = 2 and (1, 0) gives 1.
  EXPECT_EQ(e01, tensors.matrix().col(2));
  EXPECT_EQ(e10, tensors.matrix().col(1));
  for (unsigned i = 0; i <= p; ++i)
    for (unsigned j = 0; j <= p; ++j)
      for (unsigned k = 0; k <= p; ++k) {
        // Rows are numbered with the tensors' order 2, not with the order 3 of the plain moments:
        // (1, 0, 0) is row 9 here but would be row 16 there.
        const Eigen::Index r = MomentVector::index(i, j, k, p);
        EXPECT_NEAR(e00[r], plain.value(i, j, k), 1e-13);
        EXPECT_NEAR(e01[r], plain.value(i + 1, j, k), 1e-13);
        EXPECT_NEAR(e10[r], plain.value(i, j + 1, k), 1e-13);
        EXPECT_NEAR(e11[r], plain.value(i, j, k + 1), 1e-13);
      }
}

// Fitted tensors reproduce the tensor-weighted moments on the normalised points.
TEST(MomentTensorsTest, FitReproducesTensorMoments) {
  MomentFitter fitter;
  fitter.generateNormalizedQuadratures(2);
  const QuadratureRule rule = withTensors(offsetRule(), [](const vec3& x) {
    Eigen::MatrixXd t(3, 1);
    t << x.x() * x.y(), 2.0 - x.z(), x.squaredNorm();
    return t;
  });
  const MomentTensors tensors(rule, 2);
  const auto fitted = tensors.fit_impl(fitter.points(2), fitter.factorization(2));
  // Components are fitted independently, so the entries of one component across all points serve
  // as scalar weights. Taking the moments of that rule must return the column the fit started
  // from.
  for (int c = 0; c < 3; ++c) {
    std::vector<double> w;
    for (const auto& t : fitted) w.push_back(t(c, 0));
    const MomentVector again(QuadratureRule(fitter.points(2), w), 2);
    EXPECT_NEAR((Eigen::VectorXd(again.moments.col(0)) - tensors.component_moments(c, 0))
                    .cwiseAbs()
                    .maxCoeff(),
                0.0, 1e-12);
  }
}

TEST(MomentTensorsTest, AddImplAddsToEveryComponent) {
  // A zero field makes the moments start at zero, so whatever is non-zero afterwards was put there
  // by add_impl.
  MomentTensors tensors(withTensors(QuadratureRule(offsetRule()),
                                    [](const vec3&) { return Eigen::MatrixXd::Zero(1, 2).eval(); }),
                        1);
  tensors.add_impl(1, 0, 1, Eigen::Vector2d(3.0, -4.0));
  // The row is (1 * 2 + 0) * 2 + 1 = 5. The absolute sum 3 + 4 = 7 shows that no other entry was
  // touched.
  const Eigen::Index r = MomentVector::index(1, 0, 1, 1);
  EXPECT_EQ(tensors.matrix()(r, 0), 3.0);
  EXPECT_EQ(tensors.matrix()(r, 1), -4.0);
  EXPECT_EQ(tensors.matrix().cwiseAbs().sum(), 7.0);
}

TEST(MomentTensorsTest, FailedChecks) {
  expectFailedCheck([] { MomentTensors(offsetRule(), 1); }, "quadrature_rule.hasTensors()");
  const auto field = [](int rows, int cols) {
    // The sizes are captured by value because the inner lambda is called after the outer one has
    // returned.
    return [rows, cols](const vec3&) { return Eigen::MatrixXd::Ones(rows, cols).eval(); };
  };
  const MomentTensors a(withTensors(offsetRule(), field(2, 2)), 1);
  // Row 0 is valid and column 2 is one past the end, so only the column check can fail.
  expectFailedCheck([&] { a.component_moments(0, 2); }, "matrix_col < m_matrix.cols()");
  // A 4x1 tensor has as many components as a 2x2 one, so comparing the flattened widths would not
  // tell them apart. Rows and columns both differ here, and the expected text requires the row
  // check to come first.
  const MomentTensors rows(withTensors(offsetRule(), field(4, 1)), 1);
  // The row counts agree, which lets the comparison reach the columns; the next object shares the
  // whole shape and differs in order alone.
  const MomentTensors cols(withTensors(offsetRule(), field(2, 3)), 1);
  const MomentTensors order(withTensors(offsetRule(), field(2, 2)), 2);
  expectFailedCheck([&] { a.check(rows); }, "m_rows == other.m_rows");
  expectFailedCheck([&] { a.check(cols); }, "m_cols == other.m_cols");
  expectFailedCheck([&] { a.check(order); }, "m_order == other.m_order");
  EXPECT_NO_THROW(a.check(a));
}

} // namespace
