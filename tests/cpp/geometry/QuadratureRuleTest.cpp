// Tests of QuadratureRule: Gauss-Legendre cubes against closed-form integrals
// of monomials, moving rules between boxes, joining and clearing with their
// tensors, and the VTK and PLY forms.
#include "geometry/QuadratureRule.h"
#include "geometry/SurfaceQuadratureRule.h"
#include "geometry/TensorBundle.h"
#include "ply/PlyDocument.h"
#include "utils/FatalError.h"

#include <gtest/gtest.h>

#include <vtkDataArray.h>
#include <vtkPointData.h>
#include <vtkUnstructuredGrid.h>

#include "FatalText.h"
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

using Box = interval::Interval<3>;

namespace {

constexpr double kMax = std::numeric_limits<double>::max();

// The integral of t^p over [a, b].
double monomialIntegral(double a, double b, int p) {
  return (std::pow(b, p + 1) - std::pow(a, p + 1)) / (p + 1);
}

double monomialIntegral(const Box& box, int a, int b, int c) {
  return monomialIntegral(box.min().x(), box.max().x(), a) *
         monomialIntegral(box.min().y(), box.max().y(), b) *
         monomialIntegral(box.min().z(), box.max().z(), c);
}

auto monomial(int a, int b, int c) {
  return [a, b, c](const vec3& p) {
    return std::pow(p.x(), a) * std::pow(p.y(), b) * std::pow(p.z(), c);
  };
}

// A small rule whose 1x1 tensors are the x coordinate of their point, so the
// pairing of points and tensors can be checked after any change.
QuadratureRule taggedRule(const std::vector<vec3>& positions, double weight) {
  QuadratureRule rule(positions, std::vector<double>(positions.size(), weight));
  rule.projectField([](const vec3& p) { return Eigen::MatrixXd::Constant(1, 1, p.x()); });
  return rule;
}

void expectTensorsFollowPoints(const QuadratureRule& rule) {
  ASSERT_EQ(rule.tensors().size(), rule.size());
  for (size_t i = 0; i < rule.size(); ++i)
    EXPECT_EQ(rule.tensors().getTensor(i)(0, 0), rule.point(i).position.x()) << "point " << i;
}

} // namespace

TEST(QuadratureRuleTest, TwoPointCubeHasTheGaussPointsInXThenYThenZOrder) {
  const QuadratureRule rule(-1.0, 1.0, 2);
  const double g = 1.0 / std::sqrt(3.0);
  ASSERT_EQ(rule.size(), 8u);
  for (size_t i = 0; i < 8; ++i) {
    const vec3 expected((i & 1) ? g : -g, (i & 2) ? g : -g, (i & 4) ? g : -g);
    EXPECT_LT((rule.point(i).position - expected).norm(), 1e-15) << "point " << i;
    EXPECT_NEAR(rule.point(i).weight, 1.0, 1e-15);
  }
  EXPECT_NEAR(rule.getVolume(), 8.0, 1e-14);
  EXPECT_LT((rule.bounds().min() - vec3::Constant(-g)).norm(), 1e-15);
  EXPECT_LT((rule.bounds().max() - vec3::Constant(g)).norm(), 1e-15);
  EXPECT_EQ(rule.tensorCapacity(), 8u);
  EXPECT_FALSE(rule.hasTensors());
}

TEST(QuadratureRuleTest, CubeRuleIntegratesMonomialsUpToDegreeTwoNMinusOneExactly) {
  struct Case {
    double a, b;
    unsigned n;
  };
  for (const Case& c :
       {Case{-1.0, 1.0, 1}, Case{0.0, 1.0, 2}, Case{0.5, 2.0, 3}, Case{-1.0, 3.0, 4}}) {
    const QuadratureRule rule(c.a, c.b, c.n);
    ASSERT_EQ(rule.size(), static_cast<size_t>(c.n * c.n * c.n));
    const Box box(vec3::Constant(c.a), vec3::Constant(c.b));
    const int top = 2 * static_cast<int>(c.n) - 1;
    for (int a = 0; a <= top; ++a)
      for (int b = 0; b <= top; ++b)
        for (int d = 0; d <= top; ++d) {
          const double exact = monomialIntegral(box, a, b, d);
          EXPECT_NEAR(rule.integrate(monomial(a, b, d)), exact,
                      1e-12 * std::max(1.0, std::abs(exact)))
              << "n = " << c.n << " on [" << c.a << ", " << c.b << "], x^" << a << " y^" << b
              << " z^" << d;
        }
    // One degree more is beyond the rule: a wrong point count would pass the loop above.
    const double exact = monomialIntegral(box, top + 1, 0, 0);
    EXPECT_GT(std::abs(rule.integrate(monomial(top + 1, 0, 0)) - exact), 1e-6 * std::abs(exact))
        << "n = " << c.n;
  }
}

TEST(QuadratureRuleTest, MapOntoABoxScalesTheWeightsToItsVolumeAndIntegratesThere) {
  const Box reference(vec3::Constant(-1.0), vec3::Constant(1.0));
  for (const Box& target :
       {Box(vec3(0, 0, 0), vec3(2, 1, 1)), Box(vec3(-3, 0.5, 1), vec3(-1, 0.75, 5)),
        Box(vec3(10, 10, 10), vec3(10.1, 10.2, 10.3))}) {
    QuadratureRule rule(-1.0, 1.0, 3);
    const Box before = rule.bounds();
    rule.map(reference, target);
    EXPECT_NEAR(rule.getVolume(), target.measure(), 1e-13 * target.measure());
    for (const QuadraturePoint& p : rule)
      EXPECT_TRUE(target.contains(p.position)) << p.position.transpose();
    EXPECT_EQ(rule.bounds().bounds(), before.bounds()) << "map leaves the stored box";
    for (const auto& [a, b, c] : {std::array<int, 3>{1, 0, 0}, {2, 3, 1}, {5, 5, 5}}) {
      const double exact = monomialIntegral(target, a, b, c);
      EXPECT_NEAR(rule.integrate(monomial(a, b, c)), exact, 1e-11 * std::abs(exact));
    }
  }

  // The two-point cube onto [0,2] x [0,1] x [0,1]: every weight is a quarter.
  QuadratureRule rule(-1.0, 1.0, 2);
  rule.map(reference, Box(vec3(0, 0, 0), vec3(2, 1, 1)));
  for (double w : rule.quadratureWeights()) EXPECT_NEAR(w, 0.25, 1e-15);
}

TEST(QuadratureRuleTest, ScaleAndTranslateMoveThePointsButNotTheBox) {
  QuadratureRule rule({{vec3(1, 2, 3), 0.5}, {vec3(-1, 0, 1), 2.0}});
  const Box before = rule.bounds();
  rule.scale(vec3(2, 3, 0.5));
  rule.translate(vec3(1, 1, 1));
  EXPECT_EQ(rule.point(0).position, vec3(3, 7, 2.5));
  EXPECT_EQ(rule.point(1).position, vec3(-1, 1, 1.5));
  EXPECT_DOUBLE_EQ(rule.point(0).weight, 1.5);
  EXPECT_DOUBLE_EQ(rule.point(1).weight, 6.0);
  EXPECT_EQ(rule.bounds().bounds(), before.bounds());
  rule.scaleWeights(-2.0);
  EXPECT_DOUBLE_EQ(rule.getVolume(), -15.0);
}

TEST(QuadratureRuleTest, ScaleByAFactorThatIsNotPositiveIsFatal) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const vec3& s : {vec3(0, 1, 1), vec3(1, -2, 1), vec3(1, 1, nan)}) {
    QuadratureRule rule(0.0, 1.0, 2);
    const std::string text = fatalText([&] { rule.scale(s); });
    EXPECT_NE(text.find("Scale factor must be positive, received s = ["), std::string::npos)
        << s.transpose() << ": " << text;
  }
  // A flat box mapped onto a flat box gives 0/0 on that axis.
  QuadratureRule rule(0.0, 1.0, 2);
  const Box flat(vec3(0, 0, 0), vec3(1, 1, 0));
  EXPECT_NE(fatalText([&] { rule.map(flat, flat); }).find("Scale factor must be positive"),
            std::string::npos);
}

TEST(QuadratureRuleTest, EmptyRuleHasNothingToSumOrWrite) {
  for (const QuadratureRule& rule : {QuadratureRule(), QuadratureRule(0.0, 1.0, 0),
                                     QuadratureRule(std::vector<QuadraturePoint>())}) {
    EXPECT_EQ(rule.size(), 0u);
    EXPECT_EQ(rule.getVolume(), 0.0);
    EXPECT_EQ(rule.integrate([](const vec3&) { return 1.0; }), 0.0);
    EXPECT_EQ(rule.bounds().min(), vec3::Constant(kMax));
    EXPECT_EQ(rule.bounds().max(), vec3::Constant(-kMax));
    const ply::PlyDocument doc = rule.toPLY();
    EXPECT_EQ(doc.element("vertex").count(), 0u);
    EXPECT_EQ(doc.element("face").count(), 0u);
    EXPECT_EQ(rule.toVTK()->GetNumberOfPoints(), 0);
    EXPECT_THROW(rule.projectionPoint(0), std::out_of_range);
  }
}

TEST(QuadratureRuleTest, PositionsAndWeightsPairUpInOrder) {
  const std::vector<vec3> positions{vec3(0, 0, 0), vec3(1, -1, 2), vec3(-3, 4, 0.5)};
  Eigen::VectorXd eigenWeights(3);
  eigenWeights << 0.1, 0.2, 0.3;
  for (const QuadratureRule& rule :
       {QuadratureRule(positions, std::vector<double>{0.1, 0.2, 0.3}),
        QuadratureRule(positions, eigenWeights),
        QuadratureRule(positions, std::vector<double>{0.1, 0.2, 0.3, 9.0})}) {
    ASSERT_EQ(rule.size(), 3u);
    EXPECT_EQ(rule.positions(), positions);
    EXPECT_EQ(rule.projectionPoints(), positions);
    EXPECT_EQ(rule.quadratureWeights(), (std::vector<double>{0.1, 0.2, 0.3}));
    EXPECT_EQ(rule.projectionPoint(2), positions[2]);
    EXPECT_THROW(rule.projectionPoint(3), std::out_of_range);
    EXPECT_EQ(rule.bounds().min(), vec3(-3, -1, 0));
    EXPECT_EQ(rule.bounds().max(), vec3(1, 4, 2));
  }
  EXPECT_THROW(QuadratureRule(positions, std::vector<double>{1.0, 2.0}), std::invalid_argument);
  EXPECT_THROW(QuadratureRule(positions, Eigen::VectorXd::Ones(2)), std::invalid_argument);
}

TEST(QuadratureRuleTest, AppendKeepsPointsBoxAndTensorsTogether) {
  QuadratureRule rule = taggedRule({vec3(0, 0, 0), vec3(1, 1, 1)}, 1.0);
  const QuadratureRule other = taggedRule({vec3(5, -2, 0.5), vec3(-4, 3, 2), vec3(7, 0, 0)}, 2.0);
  rule.append(other);
  ASSERT_EQ(rule.size(), 5u);
  EXPECT_EQ(rule.point(2).position, vec3(5, -2, 0.5));
  EXPECT_EQ(rule.point(4).position, vec3(7, 0, 0));
  EXPECT_DOUBLE_EQ(rule.getVolume(), 8.0);
  EXPECT_EQ(rule.bounds().min(), vec3(-4, -2, 0));
  EXPECT_EQ(rule.bounds().max(), vec3(7, 3, 2));
  expectTensorsFollowPoints(rule);

  rule.append(rule);
  ASSERT_EQ(rule.size(), 10u);
  EXPECT_EQ(rule.point(9).position, vec3(7, 0, 0));
  expectTensorsFollowPoints(rule);

  // Two rules without tensors join freely.
  QuadratureRule plain(0.0, 1.0, 1);
  plain.append(QuadratureRule(1.0, 2.0, 2));
  EXPECT_EQ(plain.size(), 9u);
  EXPECT_DOUBLE_EQ(plain.getVolume(), 2.0);
}

TEST(QuadratureRuleTest, AppendOfTensorsOfAnotherShapeIsFatalAndChangesNothing) {
  QuadratureRule plain(0.0, 1.0, 1);
  const QuadratureRule tagged = taggedRule({vec3(3, 3, 3)}, 1.0);
  EXPECT_NE(fatalText([&] { plain.append(tagged); }), "no FatalError");
  EXPECT_EQ(plain.size(), 1u);
  EXPECT_EQ(plain.bounds().max(), vec3::Constant(0.5));
  EXPECT_FALSE(plain.hasTensors());
}

TEST(QuadratureRuleTest, ClearEmptiesPointsBoxAndTensorsAndTheRuleRefills) {
  QuadratureRule rule = taggedRule({vec3(0, 0, 0), vec3(9, 9, 9)}, 1.0);
  rule.clear();
  EXPECT_EQ(rule.size(), 0u);
  EXPECT_EQ(rule.bounds().min(), vec3::Constant(kMax));
  EXPECT_EQ(rule.bounds().max(), vec3::Constant(-kMax));
  EXPECT_EQ(rule.tensors().size(), 0u);
  EXPECT_EQ(rule.tensors().rows(), 1);
  EXPECT_EQ(rule.tensors().cols(), 1);

  const QuadratureRule other = taggedRule({vec3(1, 2, 3), vec3(-1, 0, 4)}, 0.5);
  rule.append(other);
  EXPECT_EQ(rule.positions(), other.positions());
  EXPECT_EQ(rule.quadratureWeights(), other.quadratureWeights());
  EXPECT_EQ(rule.bounds().bounds(), other.bounds().bounds());
  expectTensorsFollowPoints(rule);
}

TEST(QuadratureRuleTest, CopiesOwnTheirTensors) {
  const QuadratureRule source = taggedRule({vec3(1, 0, 0), vec3(2, 0, 0)}, 1.0);
  QuadratureRule copy(source);
  copy.projectField([](const vec3&) { return Eigen::MatrixXd::Constant(1, 1, -7.0); });
  EXPECT_EQ(source.tensors().getTensor(1)(0, 0), 2.0);
  EXPECT_EQ(copy.tensors().getTensor(1)(0, 0), -7.0);
  QuadratureRule assigned;
  assigned = source;
  expectTensorsFollowPoints(assigned);
}

TEST(QuadratureRuleTest, VolumeRuleFromASurfaceRuleDropsOnlyTheNormals) {
  SurfaceQuadratureRule surface({{vec3(1, 0, 0), 0.25}, {vec3(2, 1, 0), 0.75}},
                                {vec3(0, 0, 1), vec3(0, 0, 1)});
  surface.projectField([](const vec3& p) { return Eigen::MatrixXd::Constant(1, 1, p.x()); });
  const QuadratureRule fromCopy(surface);
  QuadratureRule assigned;
  assigned = surface;
  for (const QuadratureRule* rule : {&fromCopy, static_cast<const QuadratureRule*>(&assigned)}) {
    EXPECT_EQ(rule->positions(), surface.positions());
    EXPECT_EQ(rule->quadratureWeights(), surface.quadratureWeights());
    EXPECT_EQ(rule->bounds().bounds(), surface.bounds().bounds());
    expectTensorsFollowPoints(*rule);
    EXPECT_EQ(dynamic_cast<const SurfaceQuadratureRule*>(rule), nullptr);
    EXPECT_EQ(rule->toVTK()->GetPointData()->GetArray("normal"), nullptr);
  }
}

TEST(QuadratureRuleTest, VTKGridCarriesWeightsThenTensors) {
  const QuadratureRule rule = taggedRule({vec3(1, 2, 3), vec3(4, 5, 6)}, 0.5);
  const vtkSmartPointer<vtkUnstructuredGrid> grid = rule.toVTK();
  ASSERT_EQ(grid->GetNumberOfPoints(), 2);
  EXPECT_EQ(grid->GetNumberOfCells(), 0);
  double p[3];
  grid->GetPoint(1, p);
  EXPECT_EQ(vec3(p[0], p[1], p[2]), vec3(4, 5, 6));
  vtkPointData* data = grid->GetPointData();
  ASSERT_EQ(data->GetNumberOfArrays(), 2);
  EXPECT_STREQ(data->GetArrayName(0), "weight");
  EXPECT_EQ(data->GetArray(0)->GetNumberOfComponents(), 1);
  EXPECT_EQ(data->GetArray(0)->GetTuple1(1), 0.5);
  EXPECT_STREQ(data->GetArrayName(1), "tensors-(1x1)");
  EXPECT_EQ(data->GetArray(1)->GetTuple1(1), 4.0);

  const vtkSmartPointer<vtkUnstructuredGrid> bare = rule.pointsToVTK();
  EXPECT_EQ(bare->GetNumberOfPoints(), 2);
  EXPECT_EQ(bare->GetPointData()->GetNumberOfArrays(), 0);
}

TEST(QuadratureRuleTest, PLYFileHoldsPositionsAndWeightsButNoTensors) {
  const QuadratureRule rule =
      taggedRule({vec3(0.1, 0.2, 0.3), vec3(1.0 / 3.0, -2.0, 1e-9)}, 1.0 / 7.0);
  const std::string path = ::testing::TempDir() + "quadrature_rule_test.ply";
  rule.writePLY(path);
  const ply::PlyDocument doc = ply::PlyDocument::read(path);
  std::remove(path.c_str());

  const ply::Element& vertex = doc.element("vertex");
  EXPECT_EQ(vertex.propertyNames(), (std::vector<std::string>{"x", "y", "z", "weight"}));
  const auto xyz = doc.getVertexPositions();
  ASSERT_EQ(xyz.size(), 2u);
  EXPECT_EQ(vec3(xyz[1][0], xyz[1][1], xyz[1][2]), rule.point(1).position);
  EXPECT_EQ(vertex.getProperty<double>("weight"), rule.quadratureWeights());
  EXPECT_EQ(doc.element("face").count(), 0u);
  EXPECT_TRUE(doc.element("face").hasProperty("vertex_indices"));
}
