// The upwind-weighted advection matrix of one trilinear cell under a uniform
// velocity along x, against the products of one-dimensional integrals; the
// upwind part grows linearly with the cell length of the stabilisation; a
// resting fluid adds nothing.
#include "integrators/Advection.h"

#include <gtest/gtest.h>

#include "ElementFixtures.h"
#include "bases/CreateBasisValuesCoef.h"

namespace {

using namespace element_fixtures;
using Advection = Zantic::integrators::BilinearForm<1, Zantic::integrators::Advection>;
using Zantic::integrators::ConstantCoef;

struct Cell {
  double h = 0.5;
  Block block{1, 1, 1, 1, h, Vector3d(1, -2, 0.5)};
  QuadratureRule rule = gauss(block.cells.cellBounds(0), 2);
  std::unique_ptr<Zantic::BasisValuesCoef> values =
      Zantic::createBasisValuesCoef(*block.basis, 0, rule);
  ConstantCoef<double> heat{3.0}, density{2.0};

  Eigen::MatrixXd matrix(const Vector3d& v, double stabilisation) const {
    const ConstantCoef<Vector3d> velocity(v);
    return Advection(rule, *values, 8, velocity, heat, density, stabilisation).assembleElement();
  }
  // Local index per axis: 0 at the cell's lower face, 1 at the upper.
  std::array<int, 3> corner(std::size_t b) const {
    const Vector3d d = block.basis->cell(0).bases()[b].m_position - block.cells.cellBounds(0).min();
    return {int(std::lround(d[0] / h)), int(std::lround(d[1] / h)), int(std::lround(d[2] / h))};
  }
};

double mass(int a, int b, double h) { return a == b ? h / 3 : h / 6; }

} // namespace

TEST(Advection, UniformFlowAlongXMatchesTheTensorProductIntegrals) {
  const Cell cell;
  const double V = 4.0, h = cell.h, rc = 3.0 * 2.0;
  const Eigen::MatrixXd K = cell.matrix(Vector3d(V, 0, 0), h);
  for (std::size_t i = 0; i < 8; ++i)
    for (std::size_t j = 0; j < 8; ++j) {
      const auto a = cell.corner(i), b = cell.corner(j);
      const double across = mass(a[1], b[1], h) * mass(a[2], b[2], h);
      // int N_a dN_b/dx = +-1/2; tau V^2 int dN_a/dx dN_b/dx = (h V / 2) (+-1/h).
      const double galerkin = V * (b[0] == 1 ? 0.5 : -0.5);
      const double upwind = 0.5 * h * V * (a[0] == b[0] ? 1.0 : -1.0) / h;
      EXPECT_NEAR(K(Eigen::Index(i), Eigen::Index(j)), rc * across * (galerkin + upwind), 1e-12)
          << i << ", " << j;
    }
  EXPECT_GT((K - K.transpose()).norm(), 1e-3 * K.norm());
  // Constant temperatures are not advected.
  EXPECT_LT((K * Eigen::VectorXd::Ones(8)).norm(), 1e-12);
}

TEST(Advection, UpwindPartIsLinearInTheCellLength) {
  const Cell cell;
  const Vector3d v(1.0, -2.0, 0.5);
  const Eigen::MatrixXd plain = cell.matrix(v, 0.0), once = cell.matrix(v, 0.3),
                        twice = cell.matrix(v, 0.6);
  EXPECT_GT((once - plain).norm(), 1e-6);
  EXPECT_LT(((twice - plain) - 2.0 * (once - plain)).norm(), 1e-12);
}

TEST(Advection, RestingFluidAddsNothing) {
  const Cell cell;
  for (const Vector3d& v : {Vector3d(0, 0, 0), Vector3d(1e-13, -1e-12, 0.0)})
    EXPECT_EQ(cell.matrix(v, cell.h).norm(), 0.0);
  EXPECT_GT(cell.matrix(Vector3d(0, 0, 1e-11), cell.h).norm(), 0.0);
}
