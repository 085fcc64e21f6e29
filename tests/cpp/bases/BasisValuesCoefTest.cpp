// Plain basis-value tables of a cell at a rule's points: partition of unity,
// reproduction of linear (and, for order 2, quadratic) fields and their
// gradients, interpolation at the nodes, the hand values at a trilinear
// cell's centre, component indexing of vector fields, and the errors.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <Eigen/Core>

#include "FatalText.h"
#include "QuietLog.h"
#include "bases/BasisGrid.h"
#include "bases/BasisValuesCoef.h"
#include "bases/CreateBasisValuesCoef.h"
#include "geometry/QuadratureRule.h"
#include "interface/Logging.h"
#include "queries/CellComplex.h"

namespace {

using Eigen::Matrix3d;
using Eigen::Vector3d;

constexpr double kH = 0.5;

// Two cells of edge 0.5 on a grid whose origin is not 0; cell 1 is the one
// read, so that the table must come from the requested cell.
BasisGrid twoCells(int order) {
  CellComplex complex;
  complex.reset(kH, interval::Interval<3>(Vector3d(-1.0, 0.25, 2.0), Vector3d(2.0, 3.0, 5.0)));
  complex.setActive({1, 1, 3});
  complex.setActive({2, 1, 3});
  return BasisGrid(complex, order);
}

Vector3d centreOf(const BasisCell& cell) {
  return 0.5 * (cell.bounds().min() + cell.bounds().max());
}

QuadratureRule ruleAt(const std::vector<Vector3d>& positions) {
  return QuadratureRule(positions, std::vector<double>(positions.size(), 1.0));
}

// The 3^3 Gauss points of the cell and one point outside it.
QuadratureRule gaussAndOutside(const BasisCell& cell) {
  QuadratureRule rule(-1.0, 1.0, 3);
  rule.map(interval::Interval<3>(Vector3d::Constant(-1.0), Vector3d::Constant(1.0)), cell.bounds());
  std::vector<Vector3d> positions = rule.positions();
  positions.push_back(cell.bounds().max() + Vector3d(0.1, 0.3, -0.7));
  return ruleAt(positions);
}

class BasisValuesCoefTest : public ::testing::TestWithParam<int> {
protected:
  QuietLog quiet_; // failed checks are expected
};

TEST_P(BasisValuesCoefTest, ValuesSumToOneAndGradientsToZero) {
  const BasisGrid grid = twoCells(GetParam());
  const BasisCell& cell = grid.cell(1);
  const QuadratureRule rule = gaussAndOutside(cell);
  const auto table = Zantic::createBasisValuesCoef(grid, 1, rule);
  for (std::size_t q = 0; q < rule.size(); ++q) {
    double sum = 0.0;
    Vector3d gradient = Vector3d::Zero();
    for (std::size_t b = 0; b < cell.size(); ++b) {
      sum += table->value(q, b, 0).value();
      gradient += table->value(q, b, 0).derivatives();
    }
    EXPECT_NEAR(sum, 1.0, 1e-13) << "point " << q;
    EXPECT_LT(gradient.norm(), 1e-12) << "point " << q;
  }
}

// Nodal interpolation of a polynomial the space contains is exact, value and
// gradient, inside the cell and beyond it.
TEST_P(BasisValuesCoefTest, ReproducesFieldsOfTheSpaceWithTheirGradients) {
  const int order = GetParam();
  struct Field {
    std::string name;
    int minOrder;
    std::function<double(const Vector3d&)> f;
    std::function<Vector3d(const Vector3d&)> grad;
  };
  const std::vector<Field> fields = {
      {"linear", 1, [](const Vector3d& x) { return 0.3 * x.x() - 2.0 * x.y() + 1.5 * x.z() + 4.0; },
       [](const Vector3d&) { return Vector3d(0.3, -2.0, 1.5); }},
      {"trilinear", 1, [](const Vector3d& x) { return x.x() * x.y() * x.z(); },
       [](const Vector3d& x) { return Vector3d(x.y() * x.z(), x.x() * x.z(), x.x() * x.y()); }},
      {"quadratic", 2,
       [](const Vector3d& x) { return x.x() * x.x() - x.y() * x.z() + 3.0 * x.z() * x.z(); },
       [](const Vector3d& x) { return Vector3d(2.0 * x.x(), -x.z(), -x.y() + 6.0 * x.z()); }},
  };
  const BasisGrid grid = twoCells(order);
  const BasisCell& cell = grid.cell(1);
  const QuadratureRule rule = gaussAndOutside(cell);
  const auto table = Zantic::createBasisValuesCoef(grid, 1, rule);
  for (const auto& field : fields) {
    if (order < field.minOrder) continue;
    for (std::size_t q = 0; q < rule.size(); ++q) {
      const Vector3d x = rule.point(q).position;
      double value = 0.0;
      Vector3d gradient = Vector3d::Zero();
      for (std::size_t b = 0; b < cell.size(); ++b) {
        const double nodal = field.f(cell.bases()[b].m_position);
        value += nodal * table->value(q, b, 0).value();
        gradient += nodal * table->value(q, b, 0).derivatives();
      }
      EXPECT_NEAR(value, field.f(x), 1e-11) << field.name << " at point " << q;
      EXPECT_LT((gradient - field.grad(x)).norm(), 1e-10) << field.name << " at point " << q;
    }
  }
}

TEST_P(BasisValuesCoefTest, EachBasisIsOneAtItsNodeAndZeroAtTheOthers) {
  const BasisGrid grid = twoCells(GetParam());
  const BasisCell& cell = grid.cell(1);
  std::vector<Vector3d> nodes;
  for (const auto& basis : cell.bases()) nodes.push_back(basis.m_position);
  const auto table = Zantic::createBasisValuesCoef(grid, 1, ruleAt(nodes));
  for (std::size_t q = 0; q < nodes.size(); ++q)
    for (std::size_t b = 0; b < cell.size(); ++b)
      EXPECT_NEAR(table->value(q, b, 0).value(), q == b ? 1.0 : 0.0, 1e-14)
          << "node " << q << ", basis " << b;
}

TEST_P(BasisValuesCoefTest, TableMatchesTheCellsNumberOfBasesAndRulesPoints) {
  const int order = GetParam();
  const BasisGrid grid = twoCells(order);
  const QuadratureRule rule = gaussAndOutside(grid.cell(0));
  const auto table = Zantic::createBasisValuesCoef(grid, 0, rule);
  const auto empty = Zantic::createBasisValuesCoef(grid, 0, QuadratureRule());
  if (order == 1) {
    const auto* plain = dynamic_cast<const Zantic::UnmodifiedBasisValuesCoef<8>*>(table.get());
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->size(), rule.size());
    EXPECT_EQ(dynamic_cast<const Zantic::UnmodifiedBasisValuesCoef<8>&>(*empty).size(), 0u);
  } else {
    const auto* plain = dynamic_cast<const Zantic::UnmodifiedBasisValuesCoef<27>*>(table.get());
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->size(), rule.size());
    EXPECT_EQ(dynamic_cast<const Zantic::UnmodifiedBasisValuesCoef<27>&>(*empty).size(), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Orders, BasisValuesCoefTest, ::testing::Values(1, 2));

// At the centre of a trilinear cell every basis is 1/8 with gradient
// components +-1/(4h), positive along an axis where the node is on the upper
// face.
TEST_F(BasisValuesCoefTest, TrilinearValuesAtTheCentreByHand) {
  const BasisGrid grid = twoCells(1);
  const BasisCell& cell = grid.cell(1);
  const Vector3d c = centreOf(cell);
  const auto table = Zantic::createBasisValuesCoef(grid, 1, ruleAt({c}));
  for (std::size_t b = 0; b < 8; ++b) {
    const auto& record = table->value(0, b, 0);
    EXPECT_DOUBLE_EQ(record.value(), 0.125);
    for (int a = 0; a < 3; ++a) {
      const double sign = cell.bases()[b].m_position[a] > c[a] ? 1.0 : -1.0;
      EXPECT_DOUBLE_EQ(record.derivatives()[a], sign / (4.0 * kH))
          << "basis " << b << ", axis " << a;
    }
  }
}

// A vector field with three components per node: local dof b * 3 + c. The
// component-expanded interpolation matrix at the centre of a trilinear cell
// is, by hand, 1/8 at (c, 3 b + c) and 0 elsewhere; and interpolating nodal
// values of u(x) = A x + t reproduces u and its gradient A.
TEST_F(BasisValuesCoefTest, VectorFieldsReadTheSameRecordForEveryComponent) {
  const BasisGrid grid = twoCells(1);
  const BasisCell& cell = grid.cell(1);
  const Vector3d c = centreOf(cell);
  const Vector3d off = c + Vector3d(0.1, -0.05, 0.2);
  const auto table = Zantic::createBasisValuesCoef(grid, 1, ruleAt({c, off}));

  Eigen::Matrix<double, 3, 24> N;
  for (std::size_t b = 0; b < 8; ++b)
    for (std::size_t k = 0; k < 3; ++k) {
      EXPECT_EQ(&table->value(1, b, k), &table->value(1, b, 0));
      for (std::size_t r = 0; r < 3; ++r)
        N(r, 3 * b + k) = r == k ? table->value(0, b, k).value() : 0.0;
    }
  Eigen::Matrix<double, 3, 24> hand = Eigen::Matrix<double, 3, 24>::Zero();
  for (int b = 0; b < 8; ++b)
    for (int k = 0; k < 3; ++k) hand(k, 3 * b + k) = 0.125;
  EXPECT_TRUE(N.isApprox(hand, 1e-15));

  Matrix3d A;
  A << 1.0, 2.0, -1.0, 0.5, -3.0, 0.0, 0.25, 1.0, 4.0;
  const Vector3d t(0.1, -0.2, 0.3);
  Eigen::Matrix<double, 24, 1> U;
  for (std::size_t b = 0; b < 8; ++b) U.segment<3>(3 * b) = A * cell.bases()[b].m_position + t;
  Vector3d u = Vector3d::Zero();
  Matrix3d gradient = Matrix3d::Zero(); // gradient(k, j) = du_k / dx_j
  for (std::size_t b = 0; b < 8; ++b)
    for (std::size_t k = 0; k < 3; ++k) {
      const auto& record = table->value(1, b, k);
      u[k] += record.value() * U[3 * b + k];
      gradient.row(k) += U[3 * b + k] * record.derivatives().transpose();
    }
  EXPECT_LT((u - (A * off + t)).norm(), 1e-12);
  EXPECT_LT((gradient - A).norm(), 1e-11);
}

TEST_F(BasisValuesCoefTest, RefusesCellsOutsideTheGridAndOfAnotherSize) {
  const BasisGrid grid = twoCells(1);
  const QuadratureRule rule = ruleAt({Vector3d(0.0, 1.0, 4.0)});
  EXPECT_THROW(Zantic::createBasisValuesCoef(grid, 2, rule), std::out_of_range);
  const std::string what =
      fatalText([&] { Zantic::createBasisValuesCoefficientImpl<27>(grid, 0, rule); });
  EXPECT_NE(what.find("CHECK FAILED:  cell.bases().size() == NShapeFunctions"), std::string::npos)
      << what;
}

} // namespace
