// Isotropic stiffness against the Lame form, refusal of constants without a
// stiffness, failure indices of the strength criteria and the topological
// derivative, each checked against values worked out by hand.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "FatalText.h"

#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "interface/MaterialDescriptors.h"
#include "materials/IsotropicMaterial.h"
#include "utils/FatalError.h"

namespace {

using Zantic::FailureCriterionType;
using Voigt = IsotropicMaterial::VoigtVector;

Voigt voigt(double xx, double yy, double zz, double yz, double xz, double xy) {
  return (Voigt() << xx, yy, zz, yz, xz, xy).finished();
}

Zantic::IsotropicMaterialDescriptor steel(FailureCriterionType criterion) {
  Zantic::IsotropicMaterialDescriptor d;
  d.density = 7850;
  d.youngs_modulus = 210e9;
  d.poisson_ratio = 0.3;
  d.failure_criterion = criterion;
  d.yield_strength = 250;
  d.tensile_strength = 300;
  d.compressive_strength = 600;
  return d;
}

TEST(IsotropicMaterial, StiffnessIsTheLameForm) {
  // lambda = E nu / ((1 + nu)(1 - 2 nu)) = 63e9 / 0.52 = 121.1538...e9,
  // mu = E / (2 (1 + nu)) = 210e9 / 2.6 = 80.769...e9; with engineering shear
  // strains the shear diagonal is mu itself.
  const IsotropicMaterial m(steel(FailureCriterionType::Unspecified));
  const double lambda = 210e9 * 0.3 / (1.3 * 0.4);
  const double mu = 210e9 / 2.6;
  EXPECT_NEAR(lambda, 121.154e9, 1e6);
  EXPECT_NEAR(mu, 80.769e9, 1e6);

  IsotropicMaterial::StiffnessMatrix expected = IsotropicMaterial::StiffnessMatrix::Zero();
  expected.topLeftCorner<3, 3>().setConstant(lambda);
  expected.diagonal().head<3>().setConstant(lambda + 2 * mu);
  expected.diagonal().tail<3>().setConstant(mu);
  EXPECT_LT((m.stiffness() - expected).cwiseAbs().maxCoeff(), 1e-9 * 210e9);
  EXPECT_EQ(m.density(), 7850);
}

TEST(IsotropicMaterial, UnitModulusWithoutContraction) {
  // E = 1, nu = 0: identity normal block, 1 / (2 (1 + 0)) on the shear diagonal.
  const IsotropicMaterial m(1.0, 1.0, 0.0);
  IsotropicMaterial::StiffnessMatrix expected = IsotropicMaterial::StiffnessMatrix::Zero();
  expected.diagonal() << 1, 1, 1, 0.5, 0.5, 0.5;
  EXPECT_LT((m.stiffness() - expected).cwiseAbs().maxCoeff(), 1e-14);
}

TEST(IsotropicMaterial, ConstantsWithoutAStiffnessAreRefused) {
  struct Case {
    double E, nu;
    const char* shown; // the offending value as the message prints it
  };
  const Case cases[] = {
      {210e9, 0.5, "0.5"}, {210e9, 0.7, "0.7"}, {210e9, -1.0, "-1"},          {210e9, -1.5, "-1.5"},
      {0.0, 0.3, "0"},     {-5.0, 0.3, "-5"},   {210e9, std::nan(""), "nan"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("E=") + std::to_string(c.E) + " nu=" + std::to_string(c.nu));
    const std::string what =
        thrownText<std::invalid_argument>([&] { IsotropicMaterial(1.0, c.E, c.nu); });
    EXPECT_THAT(what, testing::HasSubstr("Isotropic material"));
    EXPECT_THAT(what, testing::HasSubstr(c.shown));
  }
  // Just inside the admissible range still builds.
  EXPECT_NO_THROW(IsotropicMaterial(1.0, 1.0, 0.499));
  EXPECT_NO_THROW(IsotropicMaterial(1.0, 1.0, -0.999));
}

TEST(IsotropicMaterial, UpdateParametersKeepsEverythingButTheElasticConstants) {
  const IsotropicMaterial base(steel(FailureCriterionType::VonMises));
  const auto derived = base.updateParameters((Eigen::MatrixXd(2, 1) << 1.0, 0.0).finished());
  const auto& iso = dynamic_cast<const IsotropicMaterial&>(*derived);
  EXPECT_EQ(iso.youngsModulus(), 1.0);
  EXPECT_EQ(iso.poissonRatio(), 0.0);
  EXPECT_NEAR(iso.stiffness()(3, 3), 0.5, 1e-14);
  EXPECT_EQ(iso.density(), 7850);
  EXPECT_EQ(iso.yieldStrength(), 250);
  EXPECT_EQ(iso.failureCriterion(), FailureCriterionType::VonMises);
  // The receiver is unchanged.
  EXPECT_EQ(base.youngsModulus(), 210e9);

  EXPECT_THROW(base.updateParameters((Eigen::MatrixXd(2, 1) << 1.0, 0.5).finished()),
               std::invalid_argument);
  EXPECT_THAT(fatalText([&] { base.updateParameters(Eigen::MatrixXd::Zero(1, 1)); }),
              testing::HasSubstr("parameters.rows() == parameterDimensions().first "
                                 "&& parameters.cols() == "
                                 "parameterDimensions().second"));
}

// Sy = 250, St = 300, Sc = 600 throughout.
struct DangerCase {
  const char* name;
  FailureCriterionType criterion;
  Voigt stress;
  double expected;
};

TEST(IsotropicMaterial, DangerLevel) {
  using FC = FailureCriterionType;
  const double tau = 100;
  const DangerCase cases[] = {
      // von Mises, from the components.
      {"vm uniaxial at yield", FC::VonMises, voigt(250, 0, 0, 0, 0, 0), 1.0},
      {"vm pure shear", FC::VonMises, voigt(0, 0, 0, 0, 0, tau), std::sqrt(3.0) * tau / 250},
      {"vm shear yz", FC::VonMises, voigt(0, 0, 0, tau, 0, 0), std::sqrt(3.0) * tau / 250},
      {"vm hydrostatic", FC::VonMises, voigt(100, 100, 100, 0, 0, 0), 0.0},
      {"vm zero", FC::VonMises, voigt(0, 0, 0, 0, 0, 0), 0.0},
      // 0.5 (50^2 + 80^2 + 130^2 + 6 (20^2 + 10^2 + 40^2)) = 19200.
      {"vm general", FC::VonMises, voigt(100, 50, -30, 20, 10, 40), std::sqrt(19200.0) / 250},
      // Tresca: (s1 - s3) / Sy.
      {"tresca uniaxial", FC::MaximumShearStress, voigt(250, 0, 0, 0, 0, 0), 1.0},
      {"tresca pure shear", FC::MaximumShearStress, voigt(0, 0, 0, 0, 0, tau), 2 * tau / 250},
      {"tresca biaxial", FC::MaximumShearStress, voigt(100, -50, 0, 0, 0, 0), 150.0 / 250},
      {"tresca hydrostatic", FC::MaximumShearStress, voigt(100, 100, 100, 0, 0, 0), 0.0},
      // (50, 50, 0 | xy 100) has principal stresses 150, 0, -50.
      {"tresca rotated", FC::MaximumShearStress, voigt(50, 50, 0, 0, 0, 100), 200.0 / 250},
      // Rankine: worst of s / St (tension) and -s / Sc (compression).
      {"rankine hydro tension", FC::Rankine, voigt(150, 150, 150, 0, 0, 0), 150.0 / 300},
      {"rankine hydro compression", FC::Rankine, voigt(-150, -150, -150, 0, 0, 0), 150.0 / 600},
      {"rankine compression wins", FC::Rankine, voigt(100, -450, 0, 0, 0, 0), 450.0 / 600},
      {"rankine rotated", FC::Rankine, voigt(50, 50, 0, 0, 0, 100), 150.0 / 300},
      {"rankine zero", FC::Rankine, voigt(0, 0, 0, 0, 0, 0), 0.0},
      // Coulomb-Mohr.
      {"cm St and -Sc", FC::CoulombMohr, voigt(300, -600, 0, 0, 0, 0), 2.0},
      {"cm all tension", FC::CoulombMohr, voigt(150, 75, 30, 0, 0, 0), 150.0 / 300},
      {"cm all compression", FC::CoulombMohr, voigt(-100, -200, -300, 0, 0, 0), 300.0 / 600},
      {"cm zero", FC::CoulombMohr, voigt(0, 0, 0, 0, 0, 0), 0.0},
      // Modified Mohr.
      {"mm tension dominates", FC::ModifiedMohr, voigt(300, -150, 0, 0, 0, 0), 1.0},
      // 100/300 - (100 - 400)/600 = 1/3 + 1/2.
      {"mm compression dominates", FC::ModifiedMohr, voigt(100, -400, 0, 0, 0, 0), 5.0 / 6},
      {"mm all compression", FC::ModifiedMohr, voigt(-100, -200, -300, 0, 0, 0), 0.5},
      {"mm zero", FC::ModifiedMohr, voigt(0, 0, 0, 0, 0, 0), 0.0},
      // No criterion: never safe.
      {"unspecified", FC::Unspecified, voigt(0, 0, 0, 0, 0, 0), 3.4028234663852886e+38},
  };
  for (const DangerCase& c : cases) {
    SCOPED_TRACE(c.name);
    const IsotropicMaterial m(steel(c.criterion));
    EXPECT_NEAR(m.dangerLevel(c.stress), c.expected, 1e-12 * std::max(1.0, c.expected));
    // The index is linear in the stress.
    if (c.criterion != FC::Unspecified)
      EXPECT_NEAR(m.dangerLevel(3 * c.stress), 3 * c.expected, 1e-11);
  }
}

TEST(IsotropicMaterial, DangerLevelRefusesMissingStrengths) {
  using FC = FailureCriterionType;
  struct Case {
    FC criterion;
    double sy, st, sc;
    const char* message;
  };
  const Case cases[] = {
      {FC::VonMises, 1e-6, 300, 600,
       "CHECK FAILED:  m_yield_strength > 1e-6  Yield Strength too small"},
      {FC::MaximumShearStress, 0, 300, 600,
       "CHECK FAILED:  m_yield_strength > 1e-6  Yield Strength too small"},
      {FC::Rankine, 250, 0, 600,
       "CHECK FAILED:  m_tensile_strength > 1e-6  Strength too low to compute danger level"},
      {FC::CoulombMohr, 250, 300, 1e-7,
       "CHECK FAILED:  m_compressive_strength > 1e-6  Strength too low to compute danger level"},
      // tensile is tested first
      {FC::ModifiedMohr, 250, -1, -1,
       "CHECK FAILED:  m_tensile_strength > 1e-6  Strength too low to compute danger level"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    auto d = steel(c.criterion);
    d.yield_strength = c.sy;
    d.tensile_strength = c.st;
    d.compressive_strength = c.sc;
    const IsotropicMaterial m(d);
    EXPECT_EQ(fatalText([&] { m.dangerLevel(voigt(1, 0, 0, 0, 0, 0)); }), c.message);
    EXPECT_EQ(fatalText([&] { m.checkStrengths(); }), c.message);
  }
  // A criterion that does not use a strength does not need it.
  auto d = steel(FC::VonMises);
  d.tensile_strength = d.compressive_strength = 0;
  EXPECT_NO_THROW(IsotropicMaterial(d).checkStrengths());
  d.failure_criterion = static_cast<FC>(9);
  EXPECT_THROW(IsotropicMaterial(d).dangerLevel(voigt(1, 0, 0, 0, 0, 0)), Zantic::FatalError);
}

TEST(IsotropicMaterial, TopologicalSensitivity) {
  // 0.75 (1 - nu) / (7 - 5 nu) (10 d - tb (1 - 5 nu) ta / (1 - 2 nu)),
  // d = a.b, ta and tb the traces of the normal parts.
  struct Case {
    const char* name;
    double nu;
    Voigt a, b;
    double expected;
  };
  const Voigt exx = voigt(1, 0, 0, 0, 0, 0);
  const Case cases[] = {
      // d = ta = tb = 1: (0.75 / 7)(10 - 1) = 6.75 / 7.
      {"nu 0 uniaxial", 0.0, exx, exx, 6.75 / 7},
      // Trace term vanishes, 0.75 * 0.8 / 6 * 10 = 1: result d = 6+10+12+12+10+6 = 56.
      {"nu 0.2 trace-free", 0.2, voigt(1, 2, 3, 4, 5, 6), voigt(6, 5, 4, 3, 2, 1), 56.0},
      // 0.5625 / 5.75 * (10 - (-0.25) / 0.5) = 0.5625 * 10.5 / 5.75.
      {"nu 0.25 uniaxial", 0.25, exx, exx, 0.5625 * 10.5 / 5.75},
      // Shear only: d = 6, traces 0: 0.525 / 5.5 * 60.
      {"nu 0.3 shear", 0.3, voigt(0, 0, 0, 0, 0, 2), voigt(0, 0, 0, 0, 0, 3), 0.525 / 5.5 * 60},
      // d = 6, ta = 3, tb = 6: 60 - 6 * (-0.5) * 3 / 0.4 = 82.5; * 0.525 / 5.5 = 7.875.
      {"nu 0.3 hydrostatic", 0.3, voigt(1, 1, 1, 0, 0, 0), voigt(2, 2, 2, 0, 0, 0), 7.875},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const IsotropicMaterial m(1.0, 1.0, c.nu);
    EXPECT_NEAR(m.topologicalSensitivity(c.a, c.b), c.expected, 1e-12 * std::abs(c.expected));
    EXPECT_NEAR(m.topologicalSensitivity(c.b, c.a), c.expected, 1e-12 * std::abs(c.expected));
  }
  // At nu = 0.5 the formula divides by zero; such a material is refused when
  // built, so the sensitivity can never be asked of it.
  EXPECT_THROW(IsotropicMaterial(1.0, 1.0, 0.5), std::invalid_argument);
}

} // namespace
