// The fictitious-domain share of small cut cells, for the stiffness and the
// conductance: symmetric, positive semi-definite, free of every linear field
// (so uniform stress and uniform flux states meet no force from the empty
// part), holding the other fields of the box, and added to small cells only.
#include "integrators/FictitiousDomain.h"

#include <gtest/gtest.h>

#include <Eigen/Eigenvalues>

#include "integrators/ElementFixtures.h"

namespace {

using namespace element_fixtures;
using Zantic::integrators::FictitiousDomain;

struct Case {
  int order;
  bool elastic;
};

class FictitiousDomainTest : public testing::TestWithParam<Case> {};

TEST_P(FictitiousDomainTest, AddsAPositiveShareFreeOfLinearFieldsToSmallCellsOnly) {
  const Case c = GetParam();
  const double h = 0.5;
  Block block(1, 1, 1, c.order, h, Vector3d(1.0, -2.0, 0.5));
  const BasisGrid& grid = *block.basis;
  const Box box = block.cells.grid().tripletToBounds({0, 0, 0});
  const std::size_t n = grid.cell(0).size();
  const int per = c.elastic ? 3 : 1;
  const Eigen::Index m = per * Eigen::Index(n);
  // A sliver: 2 % of the box along x.
  const Box sliver(box.min(), Vector3d(box.min().x() + 0.02 * h, box.max().y(), box.max().z()));
  const QuadratureRule small = gauss(sliver, 3), whole = gauss(box, 3);
  FictitiousDomain fictitious(h, c.order);
  FictitiousDomain::Scratch scratch;
  auto added = [&](const QuadratureRule& rule) {
    Eigen::MatrixXd K = Eigen::MatrixXd::Zero(m, m);
    if (c.elastic)
      fictitious.addTo(K, grid, 0, box, rule, isotropic(2e11, 0.3), scratch);
    else
      fictitious.addConductanceTo(K, grid, 0, box, rule, 45.0, scratch);
    return K;
  };
  EXPECT_EQ(added(whole).norm(), 0.0);
  const Eigen::MatrixXd K = added(small);
  ASSERT_GT(K.norm(), 0.0);
  EXPECT_LT((K - K.transpose()).norm(), 1e-12 * K.norm());
  const Eigen::VectorXd eigen = Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd>(K).eigenvalues();
  EXPECT_GT(eigen.minCoeff(), -1e-10 * eigen.maxCoeff());

  // Nodal values of a field: linear ones cost nothing, x y z does not.
  const auto& nodes = grid.nodes();
  auto field = [&](auto f) {
    Eigen::VectorXd v(m);
    for (std::size_t b = 0; b < n; ++b) {
      const Vector3d x = nodes[grid.cell(0).connectivity()[b]].m_position;
      for (int d = 0; d < per; ++d) v[per * Eigen::Index(b) + d] = f(x, d);
    }
    return v;
  };
  const Eigen::VectorXd linear = field(
      [](const Vector3d& x, int d) { return 0.3 + 1.7 * x.x() - 0.4 * x.y() + (d + 1) * x.z(); });
  const Eigen::VectorXd cubic = field([](const Vector3d& x, int) { return x.x() * x.y() * x.z(); });
  EXPECT_LT(linear.dot(K * linear), 1e-10 * eigen.maxCoeff() * linear.squaredNorm());
  EXPECT_GT(cubic.dot(K * cubic), 1e-3 * eigen.maxCoeff() * cubic.squaredNorm() / double(m));
}

INSTANTIATE_TEST_SUITE_P(OrdersAndFields, FictitiousDomainTest,
                         testing::Values(Case{1, true}, Case{2, true}, Case{1, false},
                                         Case{2, false}),
                         [](const testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.elastic ? "Stiffness" : "Conductance") +
                                  "Order" + std::to_string(info.param.order);
                         });

} // namespace
