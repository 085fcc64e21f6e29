// Convection and heat-flux element forms on a two-point rule, against
// entries worked out by hand; only component 0 of the basis values counts.
#include "integrators/Convection.h"
#include "integrators/ThermalFlux.h"

#include <vector>

#include <gtest/gtest.h>

#include "bases/BasisValuesCoef.h"
#include "geometry/QuadratureRule.h"

using Zantic::integrators::ConvectionValues;

namespace {

// Two bases at two points; components 1 and 2 carry decoys.
class TwoPointValues : public Zantic::BasisValuesCoef {
public:
  TwoPointValues() {
    const double n0[2][2] = {{1.0, 2.0}, {3.0, 0.5}};
    for (int q = 0; q < 2; ++q)
      for (int b = 0; b < 2; ++b) {
        m_v[q][b][0] = Record(n0[q][b], Eigen::Vector3d(7, 7, 7));
        m_v[q][b][1] = m_v[q][b][2] = Record(100.0, Eigen::Vector3d::Zero());
      }
  }
  const Record& value(std::size_t q, std::size_t b, std::size_t c) const override {
    return m_v[q][b][c];
  }

private:
  Record m_v[2][2][3];
};

struct Fixture : testing::Test {
  const QuadratureRule rule{{{0, 0, 0}, {1, 0, 0}}, std::vector<double>{0.5, 2.0}};
  const TwoPointValues values;
  // (h, T_env) = (2, 10) at point 0 and (1, 4) at point 1.
  const Zantic::integrators::LookupCoef<ConvectionValues> convection{{{2.0, 10.0}, {1.0, 4.0}}};
};

} // namespace

using ConvectionForms = Fixture;

// K_ij = sum_q h_q w_q N_i N_j: point 0 gives [1 2; 2 4], point 1 gives
// [18 3; 3 0.5].
TEST_F(ConvectionForms, MatrixByHand) {
  const Zantic::integrators::BilinearForm<1, Zantic::integrators::Convection> form(rule, values, 2,
                                                                                   convection);
  Eigen::MatrixXd const K = form.assembleElement();
  ASSERT_EQ(K.rows(), 2);
  ASSERT_EQ(K.cols(), 2);
  Eigen::Matrix2d expected;
  expected << 19.0, 5.0, 5.0, 4.5;
  EXPECT_NEAR((K - expected).norm(), 0.0, 1e-14) << K;
}

// Plain bases: h T_env w N_i, point 0 gives [10 20], point 1 gives [24 4].
// With the boundary interpolant (1 at point 0, 2 at point 1):
// h (T_env - Phi) w N_i, [9 18] and [12 2].
TEST_F(ConvectionForms, LoadByHand) {
  using Form = Zantic::integrators::LinearForm<1, Zantic::integrators::Convection>;
  const Zantic::integrators::LookupCoef<double> phi({1.0, 2.0});
  const Zantic::integrators::ConstantCoef<double> zero(0.0);
  struct Case {
    const char* name;
    Eigen::VectorXd f;
    Eigen::Vector2d expected;
  };
  const Case cases[] = {
      {"plain", Form(rule, values, 2, convection).assembleElement(), {34.0, 24.0}},
      {"zero interpolant", Form(rule, values, 2, convection, zero).assembleElement(), {34.0, 24.0}},
      {"interpolant", Form(rule, values, 2, convection, phi).assembleElement(), {21.0, 20.0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.f.size(), 2);
    EXPECT_NEAR((c.f - c.expected).norm(), 0.0, 1e-14) << c.f.transpose();
  }
}

// q'' w N_i with q'' = 3 at point 0 and -1 at point 1: [1.5 3] and [-6 -1].
TEST_F(ConvectionForms, FluxLoadByHand) {
  const Zantic::integrators::LookupCoef<double> flux({3.0, -1.0});
  const Zantic::integrators::LinearForm<1, Zantic::integrators::ThermalFlux> form(rule, values, 2,
                                                                                  flux);
  Eigen::VectorXd const f = form.assembleElement();
  ASSERT_EQ(f.size(), 2);
  EXPECT_NEAR((f - Eigen::Vector2d(-4.5, 2.0)).norm(), 0.0, 1e-14) << f.transpose();
}
