// The surface-traction element vector: basis-major layout and one basis
// value per component, checked on a two-point rule by hand.
#include "integrators/SurfaceForce.h"

#include <gtest/gtest.h>

#include "bases/BasisValuesCoef.h"
#include "geometry/QuadratureRule.h"

namespace {

// Value of basis b for component c at point q: (q + 1) * (b + 1) * (c + 1).
class ScaledValues : public Zantic::BasisValuesCoef {
public:
  ScaledValues() {
    for (int q = 0; q < 2; ++q)
      for (int b = 0; b < 2; ++b)
        for (int c = 0; c < 3; ++c)
          m_v[q][b][c] = Record((q + 1.0) * (b + 1.0) * (c + 1.0), Eigen::Vector3d(9, 9, 9));
  }
  const Record& value(std::size_t q, std::size_t b, std::size_t c) const override {
    return m_v[q][b][c];
  }

private:
  Record m_v[2][2][3];
};

} // namespace

TEST(SurfaceForceForm, AssemblesBasisMajor) {
  const QuadratureRule rule({{0, 0, 0}, {1, 0, 0}}, std::vector<double>{0.5, 2.0});
  const ScaledValues values;
  const Zantic::integrators::LookupCoef<Eigen::Vector3d> traction({{1, 2, 3}, {-1, 0, 4}});
  const Zantic::integrators::LinearForm<3, Zantic::integrators::SurfaceForce> form(rule, values, 2,
                                                                                   traction);
  Eigen::VectorXd const f = form.assembleElement();
  ASSERT_EQ(f.size(), 6);
  // f[3b + c] = sum_q w_q (q+1)(b+1)(c+1) t_q[c]
  for (int b = 0; b < 2; ++b)
    for (int c = 0; c < 3; ++c) {
      const double t0 = traction.value(0)[c], t1 = traction.value(1)[c];
      const double expected = (b + 1.0) * (c + 1.0) * (0.5 * 1.0 * t0 + 2.0 * 2.0 * t1);
      EXPECT_DOUBLE_EQ(f[3 * b + c], expected) << "basis " << b << " component " << c;
    }
}
