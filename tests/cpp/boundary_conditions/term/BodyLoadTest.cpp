// Body loads: the acceleration coefficient of linear accelerations and
// rotations (against closed forms at chosen points), its errors, and the
// element load vector whose total is rho a V.
#include "boundary_conditions/term/BodyLoad.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "bases/BasisGrid.h"
#include "bases/CreateBasisValuesCoef.h"
#include "geometry/QuadratureRule.h"
#include "integrators/BodyLoad.h"
#include "interface/InternalConditionDescriptors.h"
#include "queries/CellComplex.h"

namespace {

using Eigen::Vector3d;
using Zantic::term::bodyLoadCoef;
using Zantic::term::InternalConditions;

// The direction is stored exactly as given, without normalising, so the tests can hand a length of
// 2 or a zero vector straight to the code they check.
std::shared_ptr<Zantic::BodyLoadDescriptor> linear(const Vector3d& d, double magnitude) {
  auto b = std::make_shared<Zantic::BodyLoadDescriptor>();
  b->direction = {d[0], d[1], d[2]};
  b->magnitude = magnitude;
  return b;
}

// The axis is also passed on unscaled. The expected values in the tests take w as giving w^2 r,
// pointing away from the axis, and alpha as giving alpha times axis cross r, where r is the offset
// from the axis.
std::shared_ptr<Zantic::RotationalLoadDescriptor>
rotation(const Vector3d& axis, const Vector3d& origin, double w, double alpha) {
  auto r = std::make_shared<Zantic::RotationalLoadDescriptor>();
  r->axis = {axis[0], axis[1], axis[2]};
  r->origin = {origin[0], origin[1], origin[2]};
  r->angular_velocity = w;
  r->angular_acceleration = alpha;
  return r;
}

// The third point lies on the z axis, where a rotation about z through the origin must give zero.
// The weights play no part, since only the coefficient's values are compared.
const QuadratureRule
    kPoints({{1.0, 2.0, 3.0}, {-0.5, 0.25, 0.0}, {0.0, 0.0, 7.0}, {2.0, -1.0, -4.0}},
            std::vector<double>{1, 1, 1, 1});

TEST(BodyLoad, AccelerationAtEveryPoint) {
  // Expected value at point p for each list of conditions.
  struct Case {
    const char* name;
    InternalConditions conditions;
    // Takes the point's position, so one entry can state a load that varies in space.
    std::function<Vector3d(const Vector3d&)> expected;
  } const cases[] = {
      {"none", {}, [](const Vector3d&) { return Vector3d::Zero(); }},
      {"two linear",
       {linear({0, 0, -1}, 9.81), linear({1, 0, 0}, 2.0)},
       [](const Vector3d&) { return Vector3d(2, 0, -9.81); }},
      // The direction's length does not scale the load.
      {"unnormalised direction",
       {linear({0, 0, -2}, 1.0)},
       [](const Vector3d&) { return Vector3d(0, 0, -1); }},
      {"spin about z",
       {rotation({0, 0, 1}, Vector3d::Zero(), 2.0, 0.0)},
       [](const Vector3d& p) { return Vector3d(4 * p.x(), 4 * p.y(), 0); }},
      {"angular acceleration about z",
       {rotation({0, 0, 1}, Vector3d::Zero(), 0.0, 3.0)},
       [](const Vector3d& p) { return Vector3d(-3 * p.y(), 3 * p.x(), 0); }},
      {"unnormalised axis",
       {rotation({0, 0, 5}, Vector3d::Zero(), 2.0, 0.0)},
       [](const Vector3d& p) { return Vector3d(4 * p.x(), 4 * p.y(), 0); }},
      // About the x axis through (0, 1, 0): r = (0, y - 1, z).
      {"offset axis with gravity",
       {rotation({1, 0, 0}, Vector3d(0, 1, 0), 3.0, 0.0), linear({0, 0, -1}, 9.81)},
       [](const Vector3d& p) { return Vector3d(0, 9 * (p.y() - 1), 9 * p.z() - 9.81); }},
  };
  for (const auto& c : cases) {
    // Conditions in one list add up. For the offset axis at (1, 2, 3), r = (0, 1, 3) and w^2 = 9,
    // which with gravity gives (0, 9, 27 - 9.81). The empty list must still yield a coefficient,
    // because it is dereferenced below.
    const auto coef = bodyLoadCoef(kPoints, c.conditions);
    // The coefficient is asked by index into the rule, so the expected value has to come from the
    // same index.
    for (std::size_t i = 0; i < kPoints.size(); ++i)
      EXPECT_LT((coef->value(i) - c.expected(kPoints.point(i).position)).norm(), 1e-12)
          << c.name << " at point " << i;
  }
}

TEST(BodyLoad, UniformLoadsAreConstantAndAxisPointsGetNothing) {
  const auto constant = bodyLoadCoef(kPoints, {linear({0, 1, 0}, 3.0)});
  // The cast gives null for any other coefficient type, so this checks the kind of coefficient
  // returned, not its values.
  EXPECT_NE(dynamic_cast<const Zantic::integrators::ConstantCoef<Vector3d>*>(constant.get()),
            nullptr);
  // The single point (0, 0, 4) is on the axis, so r = 0 and both the spin and the angular
  // acceleration parts vanish. The result is therefore compared exactly, without a tolerance.
  const auto spin = bodyLoadCoef(QuadratureRule({{0, 0, 4}}, std::vector<double>{1}),
                                 {rotation({0, 0, 1}, Vector3d::Zero(), 5.0, 2.0)});
  EXPECT_EQ(spin->value(0), Vector3d::Zero());
}

// The acceleration-field code has no descriptor class of its own.
class AccelerationField : public Zantic::AbstractInternalConditionDescriptor {
public:
  // The descriptor carries no data, so this code is what a caller holding the base class can tell
  // it by.
  Zantic::InternalConditionType type() const override {
    return Zantic::InternalConditionType::AccelerationField;
  }
  void setUnitSystem(const Zantic::UnitSystemType&) override {}
};

TEST(BodyLoad, RefusedConditionsAreNamed) {
  using testing::HasSubstr;
  const auto heat = std::make_shared<Zantic::ConstantHeatDescriptor>();
  const auto field = std::make_shared<AccelerationField>();
  struct Case {
    InternalConditions conditions;
    // Matched as a substring. The number in the zero direction and zero axis messages is the
    // condition's position in the list, counted from 0.
    const char* text;
  } const cases[] = {
      {{linear({0, 0, 1}, 1.0), heat}, "Constant Heat not support by Structural Scenarios"},
      {{rotation({0, 0, 1}, Vector3d::Zero(), 1.0, 0.0), field, heat},
       "Acceleration field is supported in rOro-based scenarios only."},
      {{linear({0, 0, 0}, 9.81)}, "Internal condition 0 (body_load) has a zero direction."},
      {{linear({0, 0, 1}, 1.0), rotation({0, 0, 0}, Vector3d::Zero(), 1.0, 0.0)},
       "Internal condition 1 (rotational_load) has a zero axis."},
      // The unsupported kinds are reported before any zero direction.
      {{linear({0, 0, 0}, 1.0), heat}, "Constant Heat not support by Structural Scenarios"},
  };
  for (const auto& c : cases) {
    // The call sits in a lambda so that the matcher runs it and catches the exception itself.
    EXPECT_THAT([&] { bodyLoadCoef(kPoints, c.conditions); },
                testing::ThrowsMessage<std::invalid_argument>(HasSubstr(c.text)));
    // The check must refuse the same lists with the same text when called on its own, without a
    // quadrature rule.
    EXPECT_THAT([&] { Zantic::term::checkBodyLoads(c.conditions); },
                testing::ThrowsMessage<std::invalid_argument>(HasSubstr(c.text)));
  }
}

// Density 7800 under gravity over one cell, fully and partly filled: the z
// entries sum to rho g V of the material, x and y stay zero.
TEST(BodyLoad, ElementVectorTotalsRhoAV) {
  for (int order : {1, 2}) {
    CellComplex cells;
    cells.mutGrid() = Grid(IndexTriplet{2, 2, 2}, Vector3d(0.0, 0.0, 0.0), 0.5);
    cells.setActive({0, 0, 0});
    const BasisGrid basis(cells, order);
    // The cell is 0.5 high, so 0.5 fills it and 0.2 leaves its upper part without material.
    for (double top : {0.5, 0.2}) {
      // Made anew for each height because map changes the rule in place. The points per axis grow
      // with the basis order.
      QuadratureRule rule(-1.0, 1.0, unsigned(order) + 1);
      const interval::Interval<3> material(Vector3d(0, 0, 0), Vector3d(0.5, 0.5, top));
      // Moves the points from the reference cube into the material alone, so the empty part of the
      // cell adds nothing to the integral.
      rule.map(interval::Interval<3>(Vector3d(-1, -1, -1), Vector3d(1, 1, 1)), material);
      const auto values = Zantic::createBasisValuesCoef(basis, 0, rule);
      const auto g = bodyLoadCoef(rule, {linear({0, 0, -1}, 9.81)});
      const Zantic::integrators::ConstantCoef<double> rho(7800.0);
      std::size_t const n = basis.cell(0).size();
      Eigen::VectorXd const f = Zantic::integrators::LinearForm<3, Zantic::integrators::BodyLoad>(
                                    rule, *values, n, *g, rho)
                                    .assembleElement();
      // Three components per basis function. A wrong size stops the test here, before the segments
      // below read past the end.
      ASSERT_EQ(f.size(), Eigen::Index(3 * n));
      Vector3d total = Vector3d::Zero();
      // The basis functions sum to one at every point, so adding up their loads leaves the plain
      // integral of rho a.
      for (std::size_t j = 0; j < n; ++j) total += f.segment<3>(3 * Eigen::Index(j));
      // 0.5 * 0.5 * 0.5 = 0.125 for the full cell, a z total of -9564.75, and 0.05 for the partly
      // filled one, -3825.9.
      const double V = material.measure();
      EXPECT_LT((total - Vector3d(0, 0, -7800.0 * 9.81 * V)).norm(), 1e-10 * 7800 * 9.81 * V)
          << "order " << order << " top " << top;
    }
  }
}

// Rotation about z: per unit mass the load on the cell is the integral of
// (w^2 x, w^2 y, 0), that is w^2 V times the centroid's x and y.
TEST(BodyLoad, RotationElementVectorTotalsCentripetalLoad) {
  CellComplex cells;
  // The origin keeps the cell off the rotation axis and makes its centroid's x and y differ, so
  // swapped components would show.
  cells.mutGrid() = Grid(IndexTriplet{2, 2, 2}, Vector3d(1.0, 2.0, 0.0), 1.0);
  cells.setActive({0, 0, 0});
  const BasisGrid basis(cells, 1);
  QuadratureRule rule(-1.0, 1.0, 2);
  rule.map(interval::Interval<3>(Vector3d(-1, -1, -1), Vector3d(1, 1, 1)), cells.cellBounds(0));
  const auto values = Zantic::createBasisValuesCoef(basis, 0, rule);
  // This load depends on position, so the rule must already hold the mapped points. Points still
  // centred on the origin would cancel out in the total.
  const auto a = bodyLoadCoef(rule, {rotation({0, 0, 1}, Vector3d::Zero(), 3.0, 0.0)});
  const Zantic::integrators::ConstantCoef<double> unit(1.0);
  Eigen::VectorXd const f =
      Zantic::integrators::LinearForm<3, Zantic::integrators::BodyLoad>(rule, *values, 8, *a, unit)
          .assembleElement();
  Vector3d total = Vector3d::Zero();
  for (int j = 0; j < 8; ++j) total += f.segment<3>(3 * j);
  // With w^2 = 9, V = 1 and the centroid at (1.5, 2.5), the total is (13.5, 22.5, 0).
  EXPECT_LT((total - Vector3d(9 * 1.5, 9 * 2.5, 0)).norm(), 1e-12);
}

} // namespace
