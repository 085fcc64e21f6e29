// Consistent mass, conduction and stress-stiffness matrices of single cells
// against closed forms: the one-dimensional factors h/3 and h/6 of the
// trilinear element, partition of unity, and definiteness.
#include "integrators/ConsistentMass.h"

#include <gtest/gtest.h>

#include <Eigen/Eigenvalues>

#include "ElementFixtures.h"
#include "bases/CreateBasisValuesCoef.h"
#include "integrators/BucklingStress.h"
#include "integrators/ThermalConductivity.h"

namespace {

using namespace element_fixtures;
using namespace Zantic::integrators;

// Holds one cell of the given order together with its Gauss rule and the basis values tabulated at
// that rule's points. The pieces depend on each other in that order: the rule needs the block's
// cell bounds, and the values need both the basis and the finished rule.
struct Cell {
  Block block;
  QuadratureRule rule;
  std::unique_ptr<Zantic::BasisValuesCoef> values;

  Cell(int order, double h) : block(1, 1, 1, order, h, Vector3d(1, -2, 0.5)) {
    // An n-point Gauss rule is exact up to degree 2n - 1 per axis. The mass integrand has degree 2
    // * order, so order + 1 points suffice for the closed forms to hold to rounding.
    rule = gauss(block.cells.cellBounds(0), unsigned(order) + 1);
    values = Zantic::createBasisValuesCoef(*block.basis, 0, rule);
  }
  std::size_t n() const { return block.basis->cell(0).size(); }
  // Local index per axis: 0 at the cell's lower face, 1 at the upper.
  std::array<int, 3> corner(std::size_t b) const {
    const Vector3d d = block.basis->cell(0).bases()[b].m_position - block.cells.cellBounds(0).min();
    const double h = block.cells.grid().cellSize();
    // Meaningful for order 1 only: a mid-edge node of the quadratic cell has d / h = 0.5, which
    // lround takes to 1, the same index as the upper face.
    return {int(std::lround(d[0] / h)), int(std::lround(d[1] / h)), int(std::lround(d[2] / h))};
  }
};

// int_0^h N_a N_b of the linear factors: h/3 on the diagonal, h/6 off it.
double massFactor(int a, int b, double h) { return a == b ? h / 3 : h / 6; }
// int_0^h N_a' N_b': 1/h on the diagonal, -1/h off it.
double stiffFactor(int a, int b, double h) { return a == b ? 1 / h : -1 / h; }

TEST(ConsistentMass, TrilinearMatchesClosedFormAndSumsToMass) {
  const double h = 0.5, rho = 7800.0;
  const Cell c(1, h);
  const ConstantCoef<double> density(rho);
  Eigen::MatrixXd const M =
      BilinearForm<3, ConsistentMass>(c.rule, *c.values, c.n(), density).assembleElement();
  ASSERT_EQ(M.rows(), 24);
  for (std::size_t i = 0; i < 8; ++i)
    for (std::size_t j = 0; j < 8; ++j) {
      const auto a = c.corner(i), b = c.corner(j);
      // With h = 0.5 a diagonal entry is 7800 / 6^3 = 36.11, and one between opposite corners 7800
      // / 12^3 = 4.51.
      const double expected =
          rho * massFactor(a[0], b[0], h) * massFactor(a[1], b[1], h) * massFactor(a[2], b[2], h);
      // Unknowns are interleaved by node, so row 3 * i + r is component r of node i. A scalar
      // density couples equal components only.
      for (int r = 0; r < 3; ++r)
        for (int s = 0; s < 3; ++s)
          EXPECT_NEAR(M(3 * i + r, 3 * j + s), r == s ? expected : 0.0, 1e-10 * expected);
    }
  const double V = h * h * h;
  for (int comp = 0; comp < 3; ++comp) {
    // The shape functions sum to one, so adding all node pairs of one component leaves the
    // integral of the density, here 7800 * 0.125 = 975.
    double sum = 0.0;
    for (int i = 0; i < 8; ++i)
      for (int j = 0; j < 8; ++j) sum += M(3 * i + comp, 3 * j + comp);
    EXPECT_NEAR(sum, rho * V, 1e-12 * rho * V);
  }
  EXPECT_GT(Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd>(M).eigenvalues().minCoeff(), 0.0);
}

TEST(ConsistentMass, QuadraticSumsToMassAndIsDefinite) {
  const Cell c(2, 2.0);
  const ConstantCoef<double> density(3.0);
  Eigen::MatrixXd const M =
      BilinearForm<3, ConsistentMass>(c.rule, *c.values, c.n(), density).assembleElement();
  ASSERT_EQ(M.rows(), 81);
  // Symmetry needs its own check because SelfAdjointEigenSolver reads only the lower triangle and
  // would not notice a mismatch above it.
  EXPECT_LT((M - M.transpose()).cwiseAbs().maxCoeff(), 1e-14);
  for (int comp = 0; comp < 3; ++comp) {
    double sum = 0.0;
    for (int i = 0; i < 27; ++i)
      for (int j = 0; j < 27; ++j) sum += M(3 * i + comp, 3 * j + comp);
    EXPECT_NEAR(sum, 3.0 * 8.0, 1e-12 * 24.0);
  }
  EXPECT_GT(Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd>(M).eigenvalues().minCoeff(), 0.0);
}

TEST(ConsistentMass, ZeroDensityAndEmptyRule) {
  const Cell c(1, 1.0);
  const ConstantCoef<double> none(0.0), some(1.0);
  using Mass = BilinearForm<3, ConsistentMass>;
  EXPECT_EQ(Mass(c.rule, *c.values, 8, none).assembleElement(), Eigen::MatrixXd::Zero(24, 24));
  const QuadratureRule empty;
  // Without quadrature points the matrix must still have its full size, 3 * 8 = 24 rows, filled
  // with zeros.
  EXPECT_EQ(Mass(empty, *c.values, 8, some).assembleElement(), Eigen::MatrixXd::Zero(24, 24));
}

TEST(ThermalConductivity, TrilinearClosedFormRowsSumToZero) {
  const double h = 0.5, kappa = 45.0;
  const Cell c(1, h);
  const ConstantCoef<double> k(kappa);
  Eigen::MatrixXd const K =
      BilinearForm<1, ThermalConductivity>(c.rule, *c.values, 8, k).assembleElement();
  for (std::size_t i = 0; i < 8; ++i)
    for (std::size_t j = 0; j < 8; ++j) {
      const auto a = c.corner(i), b = c.corner(j);
      double expected = 0.0;
      // The gradient product splits into one term per axis d, with the stiffness factor along d
      // and mass factors along the other two. The diagonal gives 3 * 45 * 2 / 36 = 7.5.
      for (int d = 0; d < 3; ++d) {
        double term = kappa;
        for (int e = 0; e < 3; ++e)
          term *= e == d ? stiffFactor(a[e], b[e], h) : massFactor(a[e], b[e], h);
        expected += term;
      }
      // The tolerance scales with kappa, not with the entry, since nodes sharing an edge have
      // expected value zero: -2.5 + 1.25 + 1.25.
      EXPECT_NEAR(K(i, j), expected, 1e-12 * kappa);
    }
  EXPECT_LT(K.rowwise().sum().cwiseAbs().maxCoeff(), 1e-12 * kappa);
  // Null space: the constants only.
  Eigen::VectorXd const ev = Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd>(K).eigenvalues();
  EXPECT_NEAR(ev[0], 0.0, 1e-12 * kappa);
  // Eigenvalues come in ascending order, so a clearly positive second one proves that the null
  // space has dimension one. The bound scales as kappa * h, like the matrix itself.
  EXPECT_GT(ev[1], 1e-3 * kappa * h);
}

TEST(ThermalConductivity, QuadraticRowsSumToZeroAndEmptyRuleIsZero) {
  const Cell c(2, 1.0);
  const ConstantCoef<double> k(2.0);
  Eigen::MatrixXd const K =
      BilinearForm<1, ThermalConductivity>(c.rule, *c.values, 27, k).assembleElement();
  EXPECT_LT((K - K.transpose()).cwiseAbs().maxCoeff(), 1e-14);
  EXPECT_LT(K.rowwise().sum().cwiseAbs().maxCoeff(), 1e-12);
  const QuadratureRule empty;
  using Conduction = BilinearForm<1, ThermalConductivity>;
  EXPECT_EQ(Conduction(empty, *c.values, 27, k).assembleElement(), Eigen::MatrixXd::Zero(27, 27));
}

// Uniaxial stress s along x: block (i, j) is s int dN_i/dx dN_j/dx I_3, in
// closed form the product of one stiffness and two mass factors. A general
// stress is checked against g_i^T S g_j summed by hand.
TEST(BucklingStress, UniaxialClosedFormAndGeneralStress) {
  const double h = 0.5, s = -120.0;
  const Cell c(1, h);
  StressVector uniaxial = StressVector::Zero();
  uniaxial[0] = s;
  const RefConstantCoef<const StressVector&> stress(uniaxial);
  const BucklingStress form{c.rule, *c.values, 8, stress};
  for (std::size_t i = 0; i < 8; ++i)
    for (std::size_t j = 0; j < 8; ++j) {
      const auto a = c.corner(i), b = c.corner(j);
      // The sign of s carries through: the diagonal blocks are -120 * 2 / 36 = -6.67 times the
      // identity, so compression gives negative entries.
      const double expected =
          s * stiffFactor(a[0], b[0], h) * massFactor(a[1], b[1], h) * massFactor(a[2], b[2], h);
      EXPECT_LT((form.integrate(i, j) - expected * Eigen::Matrix3d::Identity()).norm(),
                1e-12 * std::abs(s));
    }

  StressVector general;
  general << 1, 2, 3, 4, 5, 6;
  const RefConstantCoef<const StressVector&> gs(general);
  Eigen::Matrix3d S;
  // Fixes the component order of StressVector as xx, yy, zz, yz, xz, xy. Six distinct values make
  // any swapped pair of shear components show up.
  S << 1, 6, 5, 6, 2, 4, 5, 4, 3;
  const BucklingStress gform{c.rule, *c.values, 8, gs};
  // The sum uses the same points and weights as the form, so the comparison tests the contraction
  // with S and not the accuracy of the quadrature.
  double expected = 0.0;
  for (std::size_t q = 0; q < c.rule.size(); ++q)
    expected += c.rule.points()[q].weight * c.values->value(q, 2, 0).derivatives().dot(
                                                S * c.values->value(q, 7, 0).derivatives());
  EXPECT_LT((gform.integrate(2, 7) - expected * Eigen::Matrix3d::Identity()).norm(), 1e-12);

  const StressVector zero = StressVector::Zero();
  const RefConstantCoef<const StressVector&> zs(zero);
  // The extra parentheses keep the macro from splitting its argument at the commas inside the
  // braces.
  EXPECT_EQ((BucklingStress{c.rule, *c.values, 8, zs}.integrate(1, 3)), Eigen::Matrix3d::Zero());
}

} // namespace
