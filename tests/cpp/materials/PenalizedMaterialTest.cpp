// Penalised structural and thermal materials: the design density scales the
// stiffness or conductivity by x^p and the density by x.
#include <gtest/gtest.h>

#include <cmath>

#include "interface/MaterialDescriptors.h"
#include "materials/IsotropicMaterial.h"
#include "materials/PenalizedMaterial.h"
#include "materials/ThermalPenalizedMaterial.h"
#include "utils/FatalError.h"

namespace {

Eigen::MatrixXd scalar(double x) { return Eigen::MatrixXd::Constant(1, 1, x); }

TEST(PenalizedMaterial, DesignDensityScalesStiffnessByPowerP) {
  Zantic::PenalizedMaterialDescriptor d;
  d.density = 8;
  d.youngs_modulus = 210e9;
  d.poisson_ratio = 0.3;
  d.penalty = 3;
  const PenalizedMaterial base(d);
  const IsotropicMaterial iso(1.0, 210e9, 0.3);
  // At design density 1 it is the isotropic material.
  EXPECT_LT((base.stiffness() - iso.stiffness()).cwiseAbs().maxCoeff(), 1e-9 * 210e9);

  struct Case {
    double x, factor; // factor = x^3
  };
  for (const Case& c : {Case{0.5, 0.125}, Case{1.0, 1.0}, Case{0.1, 1e-3}, Case{0.0, 0.0}}) {
    SCOPED_TRACE(c.x);
    const auto derived = base.updateParameters(scalar(c.x));
    const auto& p = dynamic_cast<const PenalizedMaterial&>(*derived);
    EXPECT_LT((p.stiffness() - c.factor * iso.stiffness()).cwiseAbs().maxCoeff(), 1e-9 * 210e9);
    EXPECT_DOUBLE_EQ(p.density(), 8 * c.x);
    EXPECT_EQ(p.type(), Zantic::AbstractMaterialType::Penalized);
    // The flattened stiffness is the penalised one.
    EXPECT_NEAR(p.toVector()[0], c.factor * iso.stiffness()(0, 0), 1e-6 * 210e9);
  }
  // The receiver is untouched.
  EXPECT_EQ(base.density(), 8);
  EXPECT_THROW(base.updateParameters(Eigen::MatrixXd::Zero(2, 1)), Zantic::FatalError);
}

TEST(ThermalPenalizedMaterial, DesignDensityScalesConductivityByPowerP) {
  Zantic::ThermalPenalizedMaterialDescriptor d;
  d.density = 2;
  d.conductivity = 40;
  d.specific_heat = 900;
  d.penalty = 2;
  const ThermalPenalizedMaterial base(d);
  EXPECT_EQ(base.conductivity(), 40);

  const auto derived = base.updateParameters(scalar(0.5));
  const auto& t = dynamic_cast<const ThermalPenalizedMaterial&>(*derived);
  EXPECT_DOUBLE_EQ(t.conductivity(), 10); // 0.5^2 * 40
  EXPECT_DOUBLE_EQ(t.density(), 1);
  EXPECT_EQ(t.conductivityGradient(300), 0.0);
  // Flattening keeps the nominal conductivity.
  EXPECT_EQ(t.toVector(), (std::vector<double>{900, 40}));
  EXPECT_THROW(base.updateParameters(Eigen::MatrixXd::Zero(2, 1)), Zantic::FatalError);
}

} // namespace
