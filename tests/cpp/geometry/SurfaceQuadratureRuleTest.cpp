// Tests of SurfaceQuadratureRule: scaling and mapping against areas computed
// from cross products and the divergence theorem, the pairing of points,
// normals and tensors through append and clear, and the VTK and PLY forms.
#include "geometry/SurfaceQuadratureRule.h"
#include "geometry/TensorBundle.h"
#include "ply/PlyDocument.h"
#include "utils/FatalError.h"
#include "utils/quadrature_typedefs.h"

#include <gtest/gtest.h>

#include <vtkDataArray.h>
#include <vtkPointData.h>
#include <vtkUnstructuredGrid.h>

#include "FatalText.h"
#include <cmath>
#include <functional>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using Box = interval::Interval<3>;

namespace {

// An n x n Gauss rule over the parallelogram origin + s u + t v, s, t in
// [0, 1], with the unit normal of u x v.
SurfaceQuadratureRule parallelogram(const vec3& origin, const vec3& u, const vec3& v, unsigned n) {
  std::vector<double> x, w;
  GaussLegendreQuadrature(0.0, 1.0, n, x, w);
  const vec3 cross = u.cross(v);
  SurfaceQuadratureRule rule;
  // The 1D weights sum to 1 over [0, 1], so multiplying each product by |u x v| makes the n * n
  // weights add up to the parallelogram's area. That sum is what the tests compare getVolume()
  // with.
  for (unsigned i = 0; i < n; ++i)
    for (unsigned j = 0; j < n; ++j)
      rule.addPoint({origin + x[i] * u + x[j] * v, w[i] * w[j] * cross.norm()}, cross.normalized());
  return rule;
}

// The six faces of the box, outward normals.
SurfaceQuadratureRule boxSurface(const Box& box, unsigned n) {
  const vec3 lo = box.min();
  const vec3 d = box.diagonal();
  SurfaceQuadratureRule rule;
  for (int axis = 0; axis < 3; ++axis) {
    // The cyclic choice makes e_a x e_b point along +axis: axis = 1 gives a = 2, b = 0, and z x x
    // = +y. Any other pairing would turn some faces inside out.
    const int a = (axis + 1) % 3, b = (axis + 2) % 3;
    vec3 u = vec3::Zero(), v = vec3::Zero(), shift = vec3::Zero();
    u[a] = d[a];
    v[b] = d[b];
    shift[axis] = d[axis];
    // Swapping u and v reverses the cross product, which gives the face through lo its outward
    // normal. The opposite face keeps the order u, v and is moved by the box's extent along the
    // axis.
    rule.append(parallelogram(lo, v, u, n));         // normal along -axis
    rule.append(parallelogram(lo + shift, u, v, n)); // normal along +axis
  }
  return rule;
}

// Tensors holding the x coordinate of their point.
void tagTensors(SurfaceQuadratureRule& rule) {
  // The value is derived from the position, so a tensor that ends up beside a point with another x
  // no longer matches it.
  rule.projectField([](const vec3& p) { return Eigen::MatrixXd::Constant(1, 1, p.x()); });
}

// Every point still has its own normal and tensor: the normal of point i is
// `normalOf(position i)`, its tensor the x coordinate.
void expectAligned(const SurfaceQuadratureRule& rule,
                   const std::function<vec3(const vec3&)>& normalOf) {
  // The sizes are asserted first because the loop reads normals and tensors by point index. A
  // failed ASSERT returns from this helper, not from the test that called it.
  ASSERT_EQ(rule.normals().size(), rule.size());
  ASSERT_EQ(rule.tensors().size(), rule.size());
  for (size_t i = 0; i < rule.size(); ++i) {
    const vec3& p = rule.point(i).position;
    EXPECT_EQ(rule.normal(i), normalOf(p)) << "point " << i;
    EXPECT_EQ(rule.tensors().getTensor(i)(0, 0), p.x()) << "point " << i;
  }
}

} // namespace

// The expected result comes from the scaled edges. For the tilted case su = (0.5, 2, 0) and sv =
// (0, 2, 3), so su x sv = (6, -1.5, 1). The old normal direction (1, -1, 1) multiplied by the
// factors would be (0.5, -2, 3), so normals can't be scaled the way positions are.
TEST(SurfaceQuadratureRuleTest, ScaleTurnsNormalsAndWeighsByTheAreaRatio) {
  struct Case {
    vec3 u, v, s;
  };
  const Case cases[] = {
      {vec3(1, 0, 0), vec3(0, 1, 0), vec3(2, 3, 4)},   // in z = 0: area ratio 6
      {vec3(1, 0, 0), vec3(0, 1, 0), vec3(1, 1, 5)},   // stretched along its normal only
      {vec3(1, 1, 0), vec3(0, 1, 1), vec3(0.5, 2, 3)}, // tilted
      {vec3(2, -1, 0.5), vec3(0.3, 0.7, -1), vec3(4, 0.25, 1.5)},
  };
  for (const Case& c : cases) {
    const SurfaceQuadratureRule original = parallelogram(vec3(0.5, -1, 2), c.u, c.v, 2);
    SurfaceQuadratureRule rule = original;
    const Box before = rule.bounds();
    rule.scale(c.s);
    const vec3 su = c.s.cwiseProduct(c.u), sv = c.s.cwiseProduct(c.v);
    const vec3 cross = su.cross(sv);
    EXPECT_NEAR(rule.getVolume(), cross.norm(), 1e-13 * cross.norm()) << c.s.transpose();
    for (size_t i = 0; i < rule.size(); ++i) {
      EXPECT_LT((rule.normal(i) - cross.normalized()).norm(), 1e-14) << c.s.transpose();
      EXPECT_EQ(rule.point(i).position, original.point(i).position.cwiseProduct(c.s));
    }
    // Scaling moves the points but is expected to leave the stored bounds at their earlier value,
    // so callers can't take bounds() as the extent of the scaled points.
    EXPECT_EQ(rule.bounds().bounds(), before.bounds());
  }

  // The plane cases exactly: weights times 6, then unchanged.
  SurfaceQuadratureRule plane({{vec3(1, 1, 0), 0.5}, {vec3(-1, 2, 0), 1.5}},
                              {vec3(0, 0, 1), vec3(0, 0, 1)});
  // Area across a z normal grows by the x and y factors, 2 * 3 = 6, so 0.5 and 1.5 become 3 and 9;
  // the 4 along the normal has no effect. The second scale gives 1 * 1 = 1. These values are exact
  // in binary, hence the comparison without a tolerance.
  plane.scale(vec3(2, 3, 4));
  EXPECT_EQ(plane.quadratureWeights(), (std::vector<double>{3.0, 9.0}));
  EXPECT_EQ(plane.normal(1), vec3(0, 0, 1));
  plane.scale(vec3(1, 1, 5));
  EXPECT_EQ(plane.quadratureWeights(), (std::vector<double>{3.0, 9.0}));
}

TEST(SurfaceQuadratureRuleTest, MappedBoxSurfaceHasTheAreaAndFluxOfTheTargetBox) {
  const Box reference(vec3::Constant(-1.0), vec3::Constant(1.0));
  for (const Box& target :
       {Box(vec3(0, 0, 0), vec3(2, 1, 3)), Box(vec3(-5, 1, 0.5), vec3(-4.5, 4, 0.75))}) {
    SurfaceQuadratureRule rule = boxSurface(reference, 2);
    rule.map(reference, target);
    const vec3 d = target.diagonal();
    // For the first target the extents are 2, 1 and 3, so the area is 2 * (2 + 3 + 6) = 22 and the
    // flux below must be 3 * 6 = 18.
    const double area = 2 * (d.x() * d.y() + d.y() * d.z() + d.z() * d.x());
    EXPECT_NEAR(rule.getVolume(), area, 1e-13 * area);
    // Divergence theorem: the flux of x through the closed surface is 3 V.
    double flux = 0.0;
    // Position dot normal is constant on an axis-aligned face, so the quadrature adds no error of
    // its own. A normal pointing inwards would change the sum even though the area stayed right.
    for (size_t i = 0; i < rule.size(); ++i)
      flux += rule.point(i).position.dot(rule.normal(i)) * rule.point(i).weight;
    EXPECT_NEAR(flux, 3 * target.measure(), 1e-12 * target.measure());
    for (const vec3& n : rule.normals()) EXPECT_NEAR(n.norm(), 1.0, 1e-15);
  }
}

TEST(SurfaceQuadratureRuleTest, ScaleByAFactorThatIsNotPositiveIsFatal) {
  // NaN is included because it compares false with everything: a check written as s <= 0 would let
  // it through, while one that demands s > 0 refuses it.
  for (const vec3& s : {vec3(0, 1, 1), vec3(1, 1, -1), vec3(std::nan(""), 1, 1)}) {
    SurfaceQuadratureRule rule = parallelogram(vec3::Zero(), vec3(1, 0, 0), vec3(0, 1, 0), 1);
    EXPECT_NE(fatalText([&] { rule.scale(s); }).find("Scale factor must be positive"),
              std::string::npos);
  }
}

TEST(SurfaceQuadratureRuleTest, ZeroNormalKeepsItsWeightInsteadOfDividingByZero) {
  SurfaceQuadratureRule rule({{vec3(1, 1, 1), 0.0}, {vec3(0, 0, 0), 2.0}},
                             {vec3::Zero(), vec3(1, 0, 0)});
  // Normalizing the zero normal would be 0 / 0 and leave NaN in both the normal and the weight.
  // The ordinary second point shows that scaling still takes place: 2.0 * (2 * 2) = 8.
  rule.scale(vec3(2, 2, 2));
  EXPECT_EQ(rule.normal(0), vec3::Zero());
  EXPECT_EQ(rule.point(0).weight, 0.0);
  EXPECT_EQ(rule.point(1).weight, 8.0);
}

TEST(SurfaceQuadratureRuleTest, RuleShortOfNormalsThrowsOutOfRangeWhereANormalIsNeeded) {
  // Two points with one normal can be constructed; the mismatch is reported only when an operation
  // needs the second normal.
  SurfaceQuadratureRule rule({{vec3(1, 2, 3), 1.0}, {vec3(4, 5, 6), 1.0}}, {vec3(0, 0, 1)});
  EXPECT_THROW(rule.scale(vec3(2, 2, 2)), std::out_of_range);
  // Point 0 does have a normal, so a scale that updated point after point would have changed it
  // before failing at point 1.
  EXPECT_EQ(rule.point(0).position, vec3(1, 2, 3)) << "a failed scale moves nothing";
  EXPECT_EQ(rule.point(0).weight, 1.0);
  EXPECT_THROW(rule.toVTK(), std::out_of_range);
  EXPECT_THROW(rule.toPLY(), std::out_of_range);
  const Box unit(vec3::Zero(), vec3::Ones());
  // Even a map of a box onto itself needs a normal for every point.
  EXPECT_THROW(rule.map(unit, unit), std::out_of_range);
}

TEST(SurfaceQuadratureRuleTest, AppendKeepsTheNormalsOfBothRules) {
  // Normals along +x on the plane x = 1, along -z on the plane z = -2.
  const auto normalOf = [](const vec3& p) {
    // The exact comparison works because the second rule's edges have no z component, so its
    // points stay at -2.0, while the first rule's z lies between 0 and 1.
    return p.z() == -2.0 ? vec3(0, 0, -1) : vec3(1, 0, 0);
  };
  SurfaceQuadratureRule rule = parallelogram(vec3(1, 0, 0), vec3(0, 1, 0), vec3(0, 0, 1), 2);
  // Starting at x = 3 keeps this rule's tensor values apart from those of the first rule, whose
  // points have x = 1.
  SurfaceQuadratureRule other = parallelogram(vec3(3, 0, -2), vec3(0, 1, 0), vec3(1, 0, 0), 3);
  tagTensors(rule);
  tagTensors(other);
  rule.append(other);
  // 2 * 2 points from the first rule and 3 * 3 from the second.
  EXPECT_EQ(rule.size(), 13u);
  EXPECT_NEAR(rule.getVolume(), 2.0, 1e-14);
  EXPECT_EQ(rule.bounds().min().z(), -2.0);
  expectAligned(rule, normalOf);

  // Appending a rule to itself reads from the containers that are growing; the points must double
  // once, from 13 to 26, with normals and tensors in step.
  rule.append(rule);
  EXPECT_EQ(rule.size(), 26u);
  expectAligned(rule, normalOf);
}

TEST(SurfaceQuadratureRuleTest, AppendOfAVolumeRuleWithPointsIsFatal) {
  SurfaceQuadratureRule rule = parallelogram(vec3::Zero(), vec3(1, 0, 0), vec3(0, 1, 0), 1);
  // A volume rule brings points without normals, which would break the one-to-one pairing. The
  // refusal must leave both sizes at 1, whereas an empty volume rule adds no points and is
  // accepted.
  EXPECT_NE(fatalText([&] { rule.append(QuadratureRule(0.0, 1.0, 1)); }), "no FatalError");
  EXPECT_EQ(rule.size(), 1u);
  EXPECT_EQ(rule.normals().size(), 1u);
  rule.append(QuadratureRule());
  EXPECT_EQ(rule.size(), 1u);
}

TEST(SurfaceQuadratureRuleTest, ClearTakesNormalsAndTensorsWithThePoints) {
  SurfaceQuadratureRule rule = parallelogram(vec3(1, 0, 0), vec3(0, 1, 0), vec3(0, 0, 1), 2);
  tagTensors(rule);
  rule.clear();
  EXPECT_EQ(rule.size(), 0u);
  EXPECT_TRUE(rule.normals().empty());
  EXPECT_EQ(rule.tensors().size(), 0u);
  // An empty box starts with its minimum at the largest double, so the first bounds merged into it
  // replace it. A leftover or zero minimum would distort the bounds after the append below.
  EXPECT_EQ(rule.bounds().min(), vec3::Constant(std::numeric_limits<double>::max()));

  SurfaceQuadratureRule other = parallelogram(vec3(0, 0, -2), vec3(0, 1, 0), vec3(1, 0, 0), 2);
  tagTensors(other);
  // Reusing the cleared rule reveals leftovers: a stale normal or tensor would shift the new ones
  // against their points.
  rule.append(other);
  EXPECT_EQ(rule.positions(), other.positions());
  EXPECT_EQ(rule.bounds().bounds(), other.bounds().bounds());
  expectAligned(rule, [](const vec3&) { return vec3(0, 0, -1); });
}

TEST(SurfaceQuadratureRuleTest, VTKGridCarriesWeightsNormalsThenTensors) {
  SurfaceQuadratureRule rule({{vec3(1, 2, 3), 0.5}, {vec3(4, 5, 6), 0.25}},
                             {vec3(0, 0, 1), vec3(0, 1, 0)});
  tagTensors(rule);
  const vtkSmartPointer<vtkUnstructuredGrid> grid = rule.toVTK();
  ASSERT_EQ(grid->GetNumberOfPoints(), 2);
  vtkPointData* data = grid->GetPointData();
  ASSERT_EQ(data->GetNumberOfArrays(), 3);
  EXPECT_STREQ(data->GetArrayName(0), "weight");
  EXPECT_EQ(data->GetArray(0)->GetTuple1(1), 0.25);
  EXPECT_STREQ(data->GetArrayName(1), "normal");
  ASSERT_EQ(data->GetArray(1)->GetNumberOfComponents(), 3);
  // GetTuple3 returns a pointer into storage owned by the array, so the components are copied into
  // a vec3 right away.
  const double* n = data->GetArray(1)->GetTuple3(1);
  EXPECT_EQ(vec3(n[0], n[1], n[2]), vec3(0, 1, 0));
  EXPECT_STREQ(data->GetArrayName(2), "tensors-(1x1)");
}

TEST(SurfaceQuadratureRuleTest, PLYFileHoldsNormalsAfterWeights) {
  const SurfaceQuadratureRule rule =
      parallelogram(vec3(0.1, 0, 0), vec3(1, 2, 0), vec3(0, 1, 3), 2);
  std::ostringstream out;
  rule.writeOut(out);
  std::istringstream in(out.str());
  const ply::PlyDocument doc = ply::PlyDocument::fromStream(in);
  const ply::Element& vertex = doc.element("vertex");
  EXPECT_EQ(vertex.propertyNames(), (std::vector<std::string>{"x", "y", "z", "weight", "normal"}));
  // Exact equality requires that the weights be written with enough digits to restore the same
  // doubles.
  EXPECT_EQ(vertex.getProperty<double>("weight"), rule.quadratureWeights());
  const auto normals = vertex.getListProperty<double>("normal");
  ASSERT_EQ(normals.size(), rule.size());
  for (size_t i = 0; i < rule.size(); ++i)
    EXPECT_EQ(vec3(normals[i][0], normals[i][1], normals[i][2]), rule.normal(i));
  // A face element is present although the rule has no faces; it just has a count of zero.
  EXPECT_EQ(doc.element("face").count(), 0u);
}
