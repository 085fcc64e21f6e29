// Lagrange basis functions of orders 1 and 2: the one-dimensional factors,
// interpolation at the nodes, partition of unity, gradients against finite
// differences and automatic differentiation, exact reproduction of
// polynomials, and agreement with VTK's own Lagrange hexahedron.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include <vtkCell.h>
#include <vtkCellType.h>
#include <vtkSmartPointer.h>
#include <vtkUnstructuredGrid.h>

#include "bases/BasisFunction.h"
#include "bases/BasisGrid.h"
#include "queries/CellComplex.h"

namespace {

using Eigen::Vector3d;
using Eigen::Vector4d;

// One cell of edge 0.5 at triplet (2, 1, 3) of a grid whose origin is not 0.
BasisGrid oneCell(int order) {
  CellComplex complex;
  complex.reset(0.5, interval::Interval<3>(Vector3d(-1.0, 0.25, 2.0), Vector3d(2.0, 3.0, 5.0)));
  // The only active cell, which is why the tests below read cell 0.
  complex.setActive({2, 1, 3});
  return BasisGrid(complex, order);
}

// The fixed seed makes each call start the same sequence, so a failure can be repeated, and a call
// with a larger count begins with the points of a smaller one. The factors lie in [0, 1), which
// keeps the points inside the cell bounds.
std::vector<Vector3d> samplePoints(const BasisCell& cell, int count) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<Vector3d> points;
  for (int i = 0; i < count; ++i) {
    const Vector3d r(u(rng), u(rng), u(rng));
    points.push_back(cell.bounds().min() + r.cwiseProduct(cell.bounds().diagonal()));
  }
  return points;
}

TEST(LagrangeFactor, ValuesAndDerivativesByHand) {
  struct Case {
    int order, l;
    double xi, value, derivative;
  };
  // The coordinate xi runs from -1 to 1, with node l at -1 + 2 l / order. For order 2 and l = 0
  // the factor is xi (xi - 1) / 2 with derivative xi - 1/2; at xi = 0.5 that gives -0.125 and 0.
  // For l = 1 it is 1 - xi^2, giving 0.75 and -1.
  const Case cases[] = {
      {1, 0, -1.0, 1.0, -0.5}, {1, 0, 1.0, 0.0, -0.5},    {1, 1, 0.5, 0.75, 0.5},
      {2, 0, -1.0, 1.0, -1.5}, {2, 0, 0.5, -0.125, 0.0},  {2, 1, 0.5, 0.75, -1.0},
      {2, 1, -1.0, 0.0, 2.0},  {2, 2, -0.5, -0.125, 0.0}, {2, 2, 1.0, 1.0, 1.5},
  };
  for (const Case& c : cases) {
    double d = 0.0;
    EXPECT_DOUBLE_EQ(lagrange::factor(c.order, c.l, c.xi, d), c.value)
        << c.order << " " << c.l << " " << c.xi;
    EXPECT_DOUBLE_EQ(d, c.derivative) << c.order << " " << c.l << " " << c.xi;
    // The first derivative slot is seeded with 1, so derivatives()[0] of the result is the
    // derivative with respect to xi and must equal the one returned through d.
    const ADScalar ad =
        lagrange::factor<ADScalar>(c.order, c.l, ADScalar(c.xi, Vector3d(1.0, 0.0, 0.0)));
    EXPECT_DOUBLE_EQ(ad.value(), c.value);
    EXPECT_DOUBLE_EQ(ad.derivatives()[0], c.derivative);
  }
}

// The parameter is the order of the basis.
class BasisFunctionOrder : public ::testing::TestWithParam<int> {};

TEST_P(BasisFunctionOrder, InterpolatesAtTheNodesAndSumsToOne) {
  const BasisGrid grid = oneCell(GetParam());
  const BasisCell& cell = grid.cell(0);
  // Entry b of the table is the local node of basis b; both lists have to run in the same order,
  // since each evaluation is given the pair.
  const auto& table = grid.localNodeTable();
  const auto& bases = cell.bases();
  ASSERT_EQ(bases.size(), table.size());
  // Being 1 at its own node and 0 at the others is what lets nodal values serve directly as
  // coefficients.
  for (std::size_t node = 0; node < bases.size(); ++node)
    for (std::size_t b = 0; b < bases.size(); ++b)
      EXPECT_NEAR(bases[b].value(bases[node].m_position, table[b]), node == b ? 1.0 : 0.0, 1e-14)
          << "basis " << b << " at node " << node;

  for (const Vector3d& x : samplePoints(cell, 20)) {
    Vector4d sum = Vector4d::Zero();
    for (std::size_t b = 0; b < bases.size(); ++b) sum += bases[b].valueAndGradient(x, table[b]);
    EXPECT_NEAR(sum[0], 1.0, 1e-13);
    // The functions sum to the constant 1, so their gradients must cancel. The bound is wider than
    // for the value because the chain rule multiplies derivatives by 2 / 0.5 = 4.
    EXPECT_NEAR(sum.tail<3>().norm(), 0.0, 1e-12);
  }
}

TEST_P(BasisFunctionOrder, GradientsMatchFiniteDifferencesAndAutoDiff) {
  const BasisGrid grid = oneCell(GetParam());
  const BasisCell& cell = grid.cell(0);
  const auto& table = grid.localNodeTable();
  // Along one axis the functions are at most quadratic, so a central difference has no truncation
  // error. What remains is rounding, about 1e-16 / 2e-6, or 1e-10, well below the tolerance of
  // 1e-7. A much smaller step would amplify it.
  const double step = 1e-6;
  for (const Vector3d& x : samplePoints(cell, 5)) {
    ADVec3 xad;
    // Each coordinate is seeded with its own unit vector, so the derivatives of the result are the
    // gradient in x, y and z.
    for (int a = 0; a < 3; ++a) xad[a] = ADScalar(x[a], Vector3d::Unit(a));
    for (std::size_t b = 0; b < cell.size(); ++b) {
      const BasisFunction& f = cell.bases()[b];
      const Vector4d vg = f.valueAndGradient(x, table[b]);
      // The value alone and the value with gradient are separate calls, and they have to agree
      // almost to the last digit.
      EXPECT_DOUBLE_EQ(vg[0], f.value(x, table[b]));
      for (int a = 0; a < 3; ++a) {
        const Vector3d e = step * Vector3d::Unit(a);
        const double fd = (f.value(x + e, table[b]) - f.value(x - e, table[b])) / (2.0 * step);
        // Entry 0 of vg is the value, so the derivative along axis a is entry 1 + a.
        EXPECT_NEAR(vg[1 + a], fd, 1e-7) << "basis " << b << " axis " << a;
      }
      const ADScalar ad = f.evaluate(xad, table[b]);
      EXPECT_NEAR(ad.value(), vg[0], 1e-15);
      EXPECT_NEAR((ad.derivatives() - vg.tail<3>()).norm(), 0.0, 1e-12);
    }
  }
}

TEST_P(BasisFunctionOrder, CellEvaluationAgreesWithEachFunction) {
  const BasisGrid grid = oneCell(GetParam());
  const BasisCell& cell = grid.cell(0);
  // The caller provides the storage: one column per basis, with the value in row 0 and the
  // gradient in rows 1 to 3.
  Eigen::Matrix<double, 4, Eigen::Dynamic> out(4, static_cast<Eigen::Index>(cell.size()));
  for (const Vector3d& x : samplePoints(cell, 5)) {
    cell.evaluate(x, grid.localNodeTable(), out);
    for (std::size_t b = 0; b < cell.size(); ++b)
      EXPECT_NEAR(
          (out.col(b) - cell.bases()[b].valueAndGradient(x, grid.localNodeTable()[b])).norm(), 0.0,
          1e-13);
  }
}

TEST(BasisFunction, ValuesAtTheCellCentre) {
  const BasisGrid linear = oneCell(1);
  const Vector3d c1 = linear.cell(0).bounds().centroid();
  // At the centre each linear factor is 1/2, and (1/2)^3 = 0.125 for all eight functions.
  for (std::size_t b = 0; b < 8; ++b)
    EXPECT_DOUBLE_EQ(linear.cell(0).bases()[b].value(c1, linear.localNodeTable()[b]), 0.125);

  const BasisGrid quadratic = oneCell(2);
  const Vector3d c2 = quadratic.cell(0).bounds().centroid();
  // At the centre the quadratic factors of the two end nodes vanish and that of the middle node is
  // 1. Only local node (1, 1, 1), the last of the table, has the middle factor on all three axes.
  for (std::size_t b = 0; b < 27; ++b)
    EXPECT_NEAR(quadratic.cell(0).bases()[b].value(c2, quadratic.localNodeTable()[b]),
                b == 26 ? 1.0 : 0.0, 1e-15);
}

// Interpolating a function of the space through its nodal values gives the
// function itself, value and gradient, anywhere in the cell.
TEST(BasisFunction, ReproducesPolynomialsOfItsSpace) {
  // `q` is sampled at the nodes and `grad` is its gradient worked out by hand, so a slip in either
  // shows up as a failure.
  struct Case {
    const char* what;
    int order;
    std::function<double(const Vector3d&)> q;
    std::function<Vector3d(const Vector3d&)> grad;
  };
  // The space of order p holds products with powers up to p in each variable separately. That is
  // why xyz belongs to order 1 and x^2 y^2 z^2 to order 2, although their total degrees are 3 and
  // 6.
  const Case cases[] = {
      {"linear, order 1", 1,
       [](const Vector3d& x) { return 1.0 + 2.0 * x.x() - 3.0 * x.y() + 0.5 * x.z(); },
       [](const Vector3d&) { return Vector3d(2.0, -3.0, 0.5); }},
      {"trilinear, order 1", 1,
       [](const Vector3d& x) { return x.x() * x.y() - 2.0 * x.x() * x.y() * x.z() + x.z(); },
       [](const Vector3d& x) {
         return Vector3d(x.y() - 2.0 * x.y() * x.z(), x.x() - 2.0 * x.x() * x.z(),
                         1.0 - 2.0 * x.x() * x.y());
       }},
      {"quadratic, order 2", 2,
       [](const Vector3d& x) {
         return 1.0 - x.x() + 2.0 * x.y() + x.x() * x.x() - 3.0 * x.y() * x.z() +
                0.5 * x.z() * x.z() + x.x() * x.y();
       },
       [](const Vector3d& x) {
         return Vector3d(-1.0 + 2.0 * x.x() + x.y(), 2.0 - 3.0 * x.z() + x.x(),
                         -3.0 * x.y() + x.z());
       }},
      {"triquadratic, order 2", 2,
       [](const Vector3d& x) { return x.x() * x.x() * x.y() * x.y() * x.z() * x.z(); },
       [](const Vector3d& x) {
         double const X = x.x(), Y = x.y(), Z = x.z();
         return Vector3d(2 * X * Y * Y * Z * Z, 2 * X * X * Y * Z * Z, 2 * X * X * Y * Y * Z);
       }},
  };
  for (const Case& c : cases) {
    const BasisGrid grid = oneCell(c.order);
    const BasisCell& cell = grid.cell(0);
    for (const Vector3d& x : samplePoints(cell, 10)) {
      // Value and gradient accumulate together: each nodal value of q weights the four numbers of
      // its basis.
      Vector4d u = Vector4d::Zero();
      for (std::size_t b = 0; b < cell.size(); ++b)
        u += c.q(cell.bases()[b].m_position) *
             cell.bases()[b].valueAndGradient(x, grid.localNodeTable()[b]);
      // The bounds grow with the size of q, while the added 1 keeps them from shrinking to nothing
      // where q is close to zero.
      const double scale = 1.0 + std::abs(c.q(x));
      EXPECT_NEAR(u[0], c.q(x), 1e-12 * scale) << c.what;
      EXPECT_NEAR((u.tail<3>() - c.grad(x)).norm(), 0.0, 1e-10 * scale) << c.what;
    }
  }
}

// VTK's Lagrange hexahedron on the same points, with the same point order,
// has the same shape functions: so the local order is VTK's point order.
TEST_P(BasisFunctionOrder, EqualsVtkLagrangeHexahedron) {
  const int p = GetParam();
  const BasisGrid grid = oneCell(p);
  const BasisCell& cell = grid.cell(0);
  const vtkSmartPointer<vtkUnstructuredGrid> ug = grid.toVTK();
  vtkCell* vcell = ug->GetCell(0);
  ASSERT_EQ(vcell->GetCellType(), VTK_LAGRANGE_HEXAHEDRON);
  const int n = static_cast<int>(cell.size());
  ASSERT_EQ(vcell->GetNumberOfPoints(), n);

  const double* pc = vcell->GetParametricCoords();
  // VTK's parametric coordinates run from 0 to 1 while the table counts steps of 1 / p, so a
  // mid-edge entry 1 at p = 2 is 0.5. This has to hold before the shape functions can be compared
  // index by index.
  for (int b = 0; b < n; ++b)
    for (int a = 0; a < 3; ++a)
      EXPECT_DOUBLE_EQ(pc[3 * b + a], double(grid.localNodeTable()[b][a]) / p) << b;

  // The cell is a cube, so its x edge serves for all three axes.
  const double h = cell.bounds().diagonal().x();
  // The Lagrange cells give derivatives point by point: (d/dr, d/ds, d/dt) of point 0, then of
  // point 1, ...
  std::vector<double> weights(n), derivs(3 * n);
  for (const Vector3d& x : samplePoints(cell, 6)) {
    // Maps the cell to the unit cube of VTK. By the chain rule d/dx is d/dr divided by h, which is
    // why the derivatives are divided by it below.
    const Vector3d r = (x - cell.bounds().min()) / h;
    vcell->InterpolateFunctions(r.data(), weights.data());
    vcell->InterpolateDerivs(r.data(), derivs.data());
    for (int b = 0; b < n; ++b) {
      const Vector4d vg = cell.bases()[b].valueAndGradient(x, grid.localNodeTable()[b]);
      EXPECT_NEAR(vg[0], weights[b], 1e-13) << "basis " << b;
      for (int a = 0; a < 3; ++a)
        EXPECT_NEAR(vg[1 + a], derivs[3 * b + a] / h, 1e-11) << "basis " << b;
    }
  }
}

// Without this line the TEST_P bodies above would have no parameters to run with.
INSTANTIATE_TEST_SUITE_P(Orders, BasisFunctionOrder, ::testing::Values(1, 2));

} // namespace
