// Tests of the orientation bundle: axes made unit on build, spherical
// interpolation, the quaternion blend, and transformation by a matrix, each
// checked against rotations composed independently with Eigen::AngleAxisd.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include <vtkDoubleArray.h>
#include <vtkNew.h>

#include "FatalText.h"
#include "geometry/TensorBundle.h"
#include "utils/FatalError.h"

namespace {

using Zantic::Tensor;

constexpr double kPi = 3.14159265358979323846;
// Bound for unit norms, angles and whole 4 x 1 vectors. Comparisons of rotation matrices in
// expectSameRotation use 1e-10 instead.
constexpr double kTol = 1e-12;

// The axis comes first and the angle last, the order of a stored tensor. Nothing is normalised
// here, so a test can pass a long or zero axis, or an angle past pi.
Eigen::Vector4d aa(double x, double y, double z, double angle) {
  return Eigen::Vector4d(x, y, z, angle);
}

// The axis is normalised first because Eigen builds a true rotation matrix only from a unit axis.
// It must not be zero.
Eigen::Matrix3d rotationOf(const Eigen::Vector4d& m) {
  return Eigen::AngleAxisd(m(3), m.head<3>().normalized()).toRotationMatrix();
}

Eigen::Matrix3d rot(double angle, const Eigen::Vector3d& axis) {
  return Eigen::AngleAxisd(angle, axis.normalized()).toRotationMatrix();
}

// A wrong shape is recorded without stopping the test, so something must still be returned. NaN
// compares false with everything, so the comparisons that follow fail too instead of reading a
// matrix of the wrong size.
Eigen::Vector4d asVector(const Eigen::MatrixXd& m) {
  EXPECT_EQ(m.rows(), 4);
  EXPECT_EQ(m.cols(), 1);
  return m.rows() == 4 && m.cols() == 1 ? Eigen::Vector4d(m) : Eigen::Vector4d::Constant(NAN);
}

// Unit axis and angle in [0, pi].
void expectCanonical(const Eigen::Vector4d& m) {
  // This also rules out a zero axis: even a rotation by angle 0 needs a unit axis, and the cases
  // below expect (1, 0, 0) for it.
  EXPECT_NEAR(m.head<3>().norm(), 1.0, kTol) << m.transpose();
  EXPECT_GE(m(3), 0.0) << m.transpose();
  EXPECT_LE(m(3), kPi + kTol) << m.transpose();
}

// isApprox is relative to the smaller of the two norms, so close to the zero vector it accepts
// hardly anything. The absolute test covers that end.
void expectNear(const Eigen::Vector4d& actual, const Eigen::Vector4d& expected) {
  EXPECT_TRUE(actual.isApprox(expected, kTol) || (actual - expected).norm() < kTol)
      << "actual " << actual.transpose() << "\nexpected " << expected.transpose();
}

// Matrices are compared because axis and angle are not unique: (n, a) and (-n, 2pi - a) describe
// the same rotation.
void expectSameRotation(const Eigen::Vector4d& actual, const Eigen::Matrix3d& expected) {
  EXPECT_LT((rotationOf(actual) - expected).norm(), 1e-10)
      << "actual " << actual.transpose() << "\nexpected\n"
      << expected;
}

// addTensor stores values as they are given, so a caller that needs unit axes must pass them
// already normalised.
std::unique_ptr<TensorBundle> bundleOf(const std::vector<Eigen::Vector4d>& values) {
  auto b = TensorBundle::make(4, 1);
  for (const Eigen::Vector4d& v : values) b->addTensor(Eigen::MatrixXd(v));
  return b;
}

TEST(OrientationTensorBundleTest, FactoriesGiveFourByOneRotations) {
  const auto empty = TensorBundle::make(4, 1);
  EXPECT_NE(dynamic_cast<const OrientationTensorBundle*>(empty.get()), nullptr);
  EXPECT_EQ(empty->rows(), 4);
  EXPECT_EQ(empty->cols(), 1);

  const auto zeros = TensorBundle::make(std::size_t{3}, 4, 1);
  ASSERT_EQ(zeros->size(), 3u);
  // A zero-filled entry has a zero axis as well as a zero angle, so it is not the canonical
  // identity (1, 0, 0, 0).
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(zeros->getData(i), std::vector<double>(4, 0.0));

  auto b = TensorBundle::make(4, 1);
  EXPECT_EQ(
      fatalText([&] { b->addTensor(1.0); }),
      "CHECK FAILED:  scalar()  Attempt to add scalar datum to non-scalar valued TensorBundle");
  // Built directly, the kind keeps its own shape.
  EXPECT_THROW(OrientationTensorBundle(std::vector<Tensor>{Tensor({0, 0, 1}, 3, 1)}),
               std::invalid_argument);
}

// Every route that reads data makes the axes unit length; a zero axis stays zero.
TEST(OrientationTensorBundleTest, AxesAreNormalisedOnBuild) {
  struct Case {
    Eigen::Vector4d given, stored;
  };
  // Only the axis length changes: (3, 4, 0) has norm 5 and becomes (0.6, 0.8, 0), while the angle
  // 4.0 stays although it is past pi.
  const Case cases[] = {
      {aa(0, 0, 2, kPi / 2), aa(0, 0, 1, kPi / 2)},
      {aa(0, 0, 0, 1.0), aa(0, 0, 0, 1.0)},
      {aa(3, 4, 0, 0.3), aa(0.6, 0.8, 0, 0.3)},
      {aa(0, -0.5, 0, 4.0), aa(0, -1, 0, 4.0)},
  };
  std::vector<Tensor> tensors;
  std::vector<std::vector<double>> lists;
  vtkNew<vtkDoubleArray> array;
  // The component count must be set before the first insert, because InsertNextTuple reads that
  // many values from the pointer.
  array->SetNumberOfComponents(4);
  std::vector<vec3> points;
  for (const Case& c : cases) {
    const std::vector<double> values(c.given.data(), c.given.data() + 4);
    tensors.emplace_back(values, 4, 1);
    lists.push_back(values);
    array->InsertNextTuple(values.data());
    // The x coordinate of each point is the index of its case. The field below casts it back to
    // find the value it has to return.
    points.emplace_back(static_cast<double>(points.size()), 0, 0);
  }
  const TensorField field = [&](const vec3& p) {
    return Eigen::MatrixXd(cases[static_cast<std::size_t>(p.x())].given);
  };

  // Four routes over the same data: ready tensors, nested lists, a VTK array, and a field sampled
  // at points. All must keep the order of the cases.
  const std::unique_ptr<TensorBundle> built[] = {
      TensorBundle::make(tensors),
      TensorBundle::make_impl(4, 1, lists, 4, 1),
      TensorBundle::make_impl(4, 1, static_cast<vtkDataArray*>(array), 4, 1),
      TensorBundle::make(field, points),
  };
  for (const auto& b : built) {
    ASSERT_NE(dynamic_cast<const OrientationTensorBundle*>(b.get()), nullptr);
    ASSERT_EQ(b->size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i)
      expectNear(asVector(b->getTensor(i)), cases[i].stored);
  }

  // Values given one by one are stored as they are.
  auto added = bundleOf({cases[0].given});
  expectNear(asVector(added->getTensor(0)), cases[0].given);
  added->setTensor(0, Eigen::MatrixXd(cases[2].given));
  expectNear(asVector(added->getTensor(0)), cases[2].given);
  added->fill(Eigen::MatrixXd(cases[3].given));
  expectNear(asVector(added->getTensor(0)), cases[3].given);
}

TEST(OrientationTensorBundleTest, InterpolationFollowsTheShorterArcInCanonicalForm) {
  struct Case {
    Eigen::Vector4d a, b;
    double t;
    Eigen::Vector4d expected;
  };
  // Angles about one axis interpolate linearly: 0.4 and 1.2 at t = 0.25 give 0.4 + 0.25 * 0.8 =
  // 0.6. A result without rotation has the axis (1, 0, 0) whatever axes went in, as in the pair
  // about z and y.
  const Case cases[] = {
      // one rotation with itself, given with an angle past pi
      {aa(0, 0, 1, 3 * kPi / 2), aa(0, 0, 1, 3 * kPi / 2), 0.5, aa(0, 0, -1, kPi / 2)},
      {aa(0, 0, 1, 0), aa(0, 0, 1, kPi / 2), 0.5, aa(0, 0, 1, kPi / 4)},
      {aa(0, 0, 1, 0), aa(0, 1, 0, 0), 0.5, aa(1, 0, 0, 0)},
      // 3pi/2 about z is -pi/2 about z: halfway is -pi/4
      {aa(0, 0, 1, 0), aa(0, 0, 1, 3 * kPi / 2), 0.5, aa(0, 0, -1, kPi / 4)},
      {aa(1, 0, 0, 0.4), aa(1, 0, 0, 1.2), 0.25, aa(1, 0, 0, 0.6)},
  };
  for (const Case& c : cases) {
    const auto b = bundleOf({c.a, c.b});
    const Eigen::Vector4d r = asVector(b->interpolate(0, 1, c.t));
    expectNear(r, c.expected);
    expectCanonical(r);
  }

  // Between rotations about different axes the path is R1 * (R1^T R2)^t.
  const Eigen::Matrix3d r1 = rot(0.7, Eigen::Vector3d(1, 2, -1));
  const Eigen::Matrix3d r2 = rot(2.1, Eigen::Vector3d(-3, 0.5, 2));
  // The turn that leads from r1 to r2, seen in the frame of r1. Eigen returns its angle within [0,
  // pi], so scaling it by t follows the shorter arc.
  const Eigen::AngleAxisd delta(r1.transpose() * r2);
  const Eigen::Vector3d n1 = Eigen::Vector3d(1, 2, -1).normalized();
  const Eigen::Vector3d n2 = Eigen::Vector3d(-3, 0.5, 2).normalized();
  const auto b = bundleOf({aa(n1.x(), n1.y(), n1.z(), 0.7), aa(n2.x(), n2.y(), n2.z(), 2.1)});
  for (double t : {0.0, 0.25, 0.5, 0.8, 1.0}) {
    SCOPED_TRACE(t);
    const Eigen::Vector4d r = asVector(b->interpolate(0, 1, t));
    expectCanonical(r);
    expectSameRotation(r, r1 * rot(t * delta.angle(), delta.axis()));
  }

  // interpolateSlice goes through the same rule.
  const auto s = b->interpolateSlice({{0, 1, 0.5}, {1, 1, 0.0}});
  ASSERT_EQ(s->size(), 2u);
  EXPECT_NE(dynamic_cast<const OrientationTensorBundle*>(s.get()), nullptr);
  // The slice entries are (i, j, t). The second one names tensor 1 twice, so it must give r2
  // itself.
  expectSameRotation(asVector(s->getTensor(0)), r1 * rot(0.5 * delta.angle(), delta.axis()));
  expectSameRotation(asVector(s->getTensor(1)), r2);
  EXPECT_THROW(b->interpolate(0, 2, 0.5), std::out_of_range);
}

// A quaternion and its negative are one rotation, but their plain sum cancels. Tensors 0 and 1 are
// such a pair, so with weights 0.5 and 0.5 the blend would be zero unless one sign is flipped
// first.
TEST(OrientationTensorBundleTest, BlendAlignsQuaternionSigns) {
  // (0, 0, -1, 3pi/2) is the rotation (0, 0, 1, pi/2) with the opposite quaternion.
  const auto b = bundleOf({aa(0, 0, 1, kPi / 2), aa(0, 0, -1, 3 * kPi / 2), aa(1, 0, 0, 0.5)});
  struct Case {
    std::size_t i, j, k;
    vec3 w;
    Eigen::Vector4d expected;
  };
  // Weights go with i, j, k in that order. In the second case the first tensor has weight 0, yet
  // the signs of the other two must still be made to agree.
  const Case cases[] = {
      {0, 1, 2, vec3(0.5, 0.5, 0.0), aa(0, 0, 1, kPi / 2)},
      {2, 0, 1, vec3(0.0, 0.5, 0.5), aa(0, 0, 1, kPi / 2)},
      {1, 2, 0, vec3(1.0, 0.0, 0.0), aa(0, 0, 1, kPi / 2)}, // tensor i in canonical form
      {2, 0, 1, vec3(1.0, 0.0, 0.0), aa(1, 0, 0, 0.5)},
  };
  for (const Case& c : cases) {
    const Eigen::Vector4d r = asVector(b->interpolateBarycentric(c.i, c.j, c.k, c.w));
    expectNear(r, c.expected);
    expectCanonical(r);
  }
  // Index 3 is one past the end and is refused even though its weight is 0.
  EXPECT_THROW(b->interpolateBarycentric(0, 1, 3, vec3(1, 0, 0)), std::out_of_range);

  // Rotations about one axis: the blend of (cos, sin) of the half angles.
  const double angles[] = {0.3, 1.1, -0.8};
  const vec3 w(0.2, 0.5, 0.3);
  // About a common axis a quaternion is (cos, sin * axis) of the half angle, so the blend comes
  // down to two weighted sums. The second rotation is added below as (-axis, 2pi - 1.1), the
  // opposite quaternion, so these sums are reached only after its sign is aligned.
  double c = 0, s = 0;
  for (int n = 0; n < 3; ++n) {
    c += w(n) * std::cos(angles[n] / 2);
    s += w(n) * std::sin(angles[n] / 2);
  }
  const Eigen::Vector3d axis = Eigen::Vector3d(1, -1, 2).normalized();
  const auto same = bundleOf({aa(axis.x(), axis.y(), axis.z(), angles[0]),
                              aa(-axis.x(), -axis.y(), -axis.z(), 2 * kPi - angles[1]),
                              aa(axis.x(), axis.y(), axis.z(), angles[2])});
  const Eigen::Vector4d r = asVector(same->interpolateBarycentric(0, 1, 2, w));
  // atan2 uses only the ratio of s to c, so the blend needs no normalising here. It gives the half
  // angle, hence the factor 2.
  expectSameRotation(r, rot(2 * std::atan2(s, c), axis));
}

TEST(OrientationTensorBundleTest, TransformComposesWithTheRotationPartOfTheMatrix) {
  const std::vector<Eigen::Vector4d> given{aa(1, 0, 0, kPi / 2), aa(0, 0, 1, 3 * kPi / 2),
                                           aa(0.6, 0, 0.8, 2.0)};
  const auto b = bundleOf(given);

  // Identity and its multiples leave the rotations, now canonical.
  for (double f : {1.0, 2.0}) {
    const auto t = b->transform(f * Eigen::Matrix3d::Identity());
    ASSERT_EQ(t->size(), 3u);
    expectNear(asVector(t->getTensor(0)), aa(1, 0, 0, kPi / 2));
    // 3pi/2 about +z folds to 2pi - 3pi/2 = pi/2 about -z.
    expectNear(asVector(t->getTensor(1)), aa(0, 0, -1, kPi / 2));
    expectNear(asVector(t->getTensor(2)), aa(0.6, 0, 0.8, 2.0));
  }

  // A quarter turn about z after a quarter turn about x.
  const Eigen::Matrix3d rz = rot(kPi / 2, Eigen::Vector3d::UnitZ());
  const auto t = b->transform(rz);
  EXPECT_NE(dynamic_cast<const OrientationTensorBundle*>(t.get()), nullptr);
  const Eigen::Vector4d first = asVector(t->getTensor(0));
  // The quaternion product of the quarter turn about x and the one about z is (0.5, 0.5, -0.5,
  // 0.5), w first. The angle is 2 * acos(0.5) = 2pi/3. With the factors swapped, the y component
  // would be positive.
  expectNear(first, aa(1 / std::sqrt(3.0), -1 / std::sqrt(3.0), 1 / std::sqrt(3.0), 2 * kPi / 3));
  for (std::size_t i = 0; i < given.size(); ++i) {
    const Eigen::Vector4d r = asVector(t->getTensor(i));
    expectCanonical(r);
    // The matrix multiplies from the right. The order matters, since turns about different axes do
    // not commute.
    expectSameRotation(r, rotationOf(given[i]) * rz);
  }
  // The source is unchanged.
  expectNear(asVector(b->getTensor(1)), given[1]);

  // Scaling, shear and mirroring are removed: the nearest proper rotation acts.
  const Eigen::Matrix3d ry = rot(0.4, Eigen::Vector3d::UnitY());
  // The determinant is negative, so this is no rotation even after scaling. The negative factor is
  // also the smallest in size, so the nearest proper rotation is still rz: the trace 2 + 1 - 0.5
  // beats that of any other choice.
  const Eigen::Matrix3d mirrored = rz * Eigen::Vector3d(2.0, 1.0, -0.5).asDiagonal();
  struct Case {
    Eigen::Matrix3d m, rotation;
  };
  for (const Case& c : {Case{3.0 * ry, ry}, Case{mirrored, rz}}) {
    const auto m = b->transform(c.m);
    for (std::size_t i = 0; i < given.size(); ++i)
      expectSameRotation(asVector(m->getTensor(i)), rotationOf(given[i]) * c.rotation);
  }

  Eigen::Matrix3d bad = Eigen::Matrix3d::Identity();
  bad(1, 2) = NAN;
  EXPECT_THROW(b->transform(bad), std::invalid_argument);
}

TEST(OrientationTensorBundleTest, ConversionHelpers) {
  EXPECT_EQ(OrientationTensorBundle::matToAngles(aa(0, 0, 1, 0.5)), vec3(0, 0, 0.5));
  EXPECT_EQ(OrientationTensorBundle::quaternionToVec(Eigen::Quaterniond(1, 0, 0, 0)),
            aa(1, 0, 0, 0));
  // Eigen's constructor takes w first, though it stores w last. The result keeps w first, so aa()
  // serves here only to build four numbers, not an axis and an angle.
  EXPECT_EQ(OrientationTensorBundle::quaternionToVec(Eigen::Quaterniond(0.1, 0.2, 0.3, 0.4)),
            aa(0.1, 0.2, 0.3, 0.4));
  // Copies, not normalised.
  const Eigen::AngleAxisd a = OrientationTensorBundle::matToAxisAngle(aa(0, 2, 0, 0.25));
  EXPECT_EQ(a.axis(), Eigen::Vector3d(0, 2, 0));
  EXPECT_EQ(a.angle(), 0.25);
  EXPECT_EQ(OrientationTensorBundle::axisAngleToMat(a), aa(0, 2, 0, 0.25));
}

} // namespace
