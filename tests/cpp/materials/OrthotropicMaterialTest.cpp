// Orthotropic stiffness: agreement with the isotropic case, the compliance's
// engineering constants, rotation of the axes checked against rotating the
// strain and stress tensors directly, and refusal of unusable constants.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>

#include <Eigen/LU>

#include "FatalText.h"
#include "interface/MaterialDescriptors.h"
#include "materials/IsotropicMaterial.h"
#include "materials/OrthotropicMaterial.h"
#include "utils/FatalError.h"

namespace {

using Stiffness = OrthotropicMaterial::StiffnessMatrix;
using Voigt = OrthotropicMaterial::VoigtVector;

double maxDiff(const Stiffness& a, const Stiffness& b) { return (a - b).cwiseAbs().maxCoeff(); }

// Distinct constants that pass the positive-definiteness test:
// nu21 = 0.15, nu32 = 0.08, nu31 = 0.05, sum = 0.0795.
Zantic::OrthotropicMaterialDescriptor distinct() {
  Zantic::OrthotropicMaterialDescriptor d;
  d.density = 1600;
  d.Ex = 100, d.Ey = 50, d.Ez = 20;
  d.vxy = 0.3, d.vyz = 0.2, d.vxz = 0.25;
  d.Gxy = 10, d.Gyz = 5, d.Gxz = 7;
  return d;
}

Zantic::OrthotropicMaterialDescriptor equalConstants(double E, double nu) {
  Zantic::OrthotropicMaterialDescriptor d;
  d.Ex = d.Ey = d.Ez = E;
  d.vxy = d.vyz = d.vxz = nu;
  d.Gxy = d.Gyz = d.Gxz = E / (2 * (1 + nu));
  return d;
}

// Voigt (engineering shear) of a symmetric strain tensor, and back for stress.
Voigt strainVoigt(const Eigen::Matrix3d& e) {
  return (Voigt() << e(0, 0), e(1, 1), e(2, 2), 2 * e(1, 2), 2 * e(0, 2), 2 * e(0, 1)).finished();
}
Eigen::Matrix3d stressTensor(const Voigt& s) {
  Eigen::Matrix3d t;
  t << s(0), s(5), s(4), s(5), s(1), s(3), s(4), s(3), s(2);
  return t;
}

TEST(OrthotropicMaterial, EqualConstantsGiveTheIsotropicStiffness) {
  const OrthotropicMaterial ortho(equalConstants(210e9, 0.3));
  const IsotropicMaterial iso(1.0, 210e9, 0.3);
  EXPECT_LT(maxDiff(ortho.stiffness(), iso.stiffness()), 1e-9 * 210e9);
}

TEST(OrthotropicMaterial, ComplianceHoldsTheEngineeringConstants) {
  const OrthotropicMaterial m(distinct());
  const Stiffness s = m.stiffness().inverse();
  Stiffness expected = Stiffness::Zero();
  expected.topLeftCorner<3, 3>() << 1.0 / 100, -0.3 / 100, -0.25 / 100, //
      -0.3 / 100, 1.0 / 50, -0.2 / 50,                                  //
      -0.25 / 100, -0.2 / 50, 1.0 / 20;
  expected.diagonal().tail<3>() << 1.0 / 5, 1.0 / 7, 1.0 / 10; // yz, xz, xy
  EXPECT_LT(maxDiff(s, expected), 1e-14);
  EXPECT_EQ(m.density(), 1600);
}

TEST(OrthotropicMaterial, QuarterTurnAboutZSwapsTheAxes) {
  // Global x is material axis 2 and global y material axis 1, so xx <-> yy
  // and yz <-> xz; shear signs cancel in the orthotropic pattern.
  const int perm[6] = {1, 0, 2, 4, 3, 5};
  const OrthotropicMaterial plain(distinct());
  Stiffness swapped;
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j) swapped(i, j) = plain.stiffness()(perm[i], perm[j]);
  EXPECT_GT(maxDiff(swapped, plain.stiffness()), 1.0); // the swap is visible

  OrthotropicMaterial rotated(distinct());
  rotated.updateOrientation(Eigen::AngleAxisd(M_PI / 2, Eigen::Vector3d::UnitZ()));
  EXPECT_LT(maxDiff(rotated.stiffness(), swapped), 1e-12);
  // The orientation is replaced, not composed.
  rotated.updateOrientation(Eigen::AngleAxisd(M_PI / 2, Eigen::Vector3d::UnitZ()));
  EXPECT_LT(maxDiff(rotated.stiffness(), swapped), 1e-12);
  EXPECT_LT(maxDiff(rotated.materialStiffness(), plain.stiffness()), 1e-12);

  // The same through the descriptor: its rows are the material axes.
  auto d = distinct();
  d.transform = std::array<double, 9>{0, 1, 0, 1, 0, 0, 0, 0, 1};
  EXPECT_LT(maxDiff(OrthotropicMaterial(d).stiffness(), swapped), 1e-12);
  d.transform = std::array<double, 9>{1, 0, 0, 0, 1, 0, 0, 0, 1};
  EXPECT_LT(maxDiff(OrthotropicMaterial(d).stiffness(), plain.stiffness()), 1e-14);
}

TEST(OrthotropicMaterial, RotatedStiffnessMatchesRotatedTensors) {
  // For sigma_g = Q sigma_m Q^T and eps_m = Q^T eps_g Q, the global stiffness
  // must map any global strain to the rotated material stress.
  const Eigen::AngleAxisd aa(0.7, Eigen::Vector3d(1, -2, 0.5).normalized());
  const Eigen::Matrix3d q = aa.toRotationMatrix();
  OrthotropicMaterial m(distinct());
  m.updateOrientation(aa);

  Eigen::Matrix3d eg;
  eg << 1e-3, 2e-4, -3e-4, 2e-4, -5e-4, 4e-4, -3e-4, 4e-4, 7e-4;
  const Eigen::Matrix3d em = q.transpose() * eg * q;
  const Eigen::Matrix3d sigma_m = stressTensor(m.materialStiffness() * strainVoigt(em));
  const Eigen::Matrix3d expected = q * sigma_m * q.transpose();
  const Eigen::Matrix3d actual = stressTensor(m.stiffness() * strainVoigt(eg));
  EXPECT_LT((actual - expected).cwiseAbs().maxCoeff(), 1e-12);

  // An isotropic-equivalent material does not care about the rotation.
  OrthotropicMaterial iso_like(equalConstants(1.0, 0.25));
  iso_like.updateOrientation(aa);
  EXPECT_LT(maxDiff(iso_like.stiffness(), IsotropicMaterial(1.0, 1.0, 0.25).stiffness()), 1e-12);
}

TEST(OrthotropicMaterial, UnusableConstantsAreRefused) {
  struct Case {
    const char* name;
    void (*edit)(Zantic::OrthotropicMaterialDescriptor&);
    const char* message;
  };
  const Case cases[] = {
      {"vxy = 1", [](Zantic::OrthotropicMaterialDescriptor& d) { d.vxy = 1.0; },
       "Material is NOT positive definite (it must resist deformation) . Check to make sure the "
       "following conditions are met: \n1. v23*v32 < 1 \n2. v12*v21 < 1 \n3. v13 * v31 < 1 \n"
       "4. v23*v32 + v12*v21 + v13 * v31 +  v12*v23*v31 + v21*v32*v13 < 1"},
      // Each product 0.36, sum 3 * 0.36 + 2 * 0.216 = 1.512: only the last test fails.
      {"sum reaches 1",
       [](Zantic::OrthotropicMaterialDescriptor& d) { d.vxy = d.vyz = d.vxz = 0.6; }, "sum = "},
      {"NaN ratio", [](Zantic::OrthotropicMaterialDescriptor& d) { d.vyz = std::nan(""); },
       "NOT positive definite"},
      {"Ez zero", [](Zantic::OrthotropicMaterialDescriptor& d) { d.Ez = 0; },
       "Ez must be positive"},
      {"Gxz negative", [](Zantic::OrthotropicMaterialDescriptor& d) { d.Gxz = -1; },
       "Gxz must be positive and finite, got -1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto d = equalConstants(10.0, 0.3);
    c.edit(d);
    EXPECT_THAT(thrownText<std::invalid_argument>([&] { OrthotropicMaterial m(d); }),
                testing::HasSubstr(c.message));
  }
  // Equal moduli with all ratios 0.3 pass (sum 0.324).
  EXPECT_NO_THROW(OrthotropicMaterial(equalConstants(10.0, 0.3)));
}

TEST(OrthotropicMaterial, UpdateParametersBuildsAnUnrotatedMaterial) {
  auto d = equalConstants(10.0, 0.3);
  d.density = 3;
  d.transform = std::array<double, 9>{0, 1, 0, -1, 0, 0, 0, 0, 1};
  const OrthotropicMaterial base(d);
  const auto k = distinct();
  Eigen::MatrixXd p(9, 1);
  p << k.Ex, k.Ey, k.Ez, k.vxy, k.vyz, k.vxz, k.Gxy, k.Gyz, k.Gxz;
  const auto derived = base.updateParameters(p);
  const auto& o = dynamic_cast<const OrthotropicMaterial&>(*derived);
  EXPECT_LT(maxDiff(o.stiffness(), OrthotropicMaterial(k).stiffness()), 1e-12);
  EXPECT_TRUE(o.orientation().isIdentity());
  EXPECT_EQ(o.density(), 3);

  // Ey = Ex and vxy = 1 give vxy * nu21 = 1.
  p(1) = p(0);
  p(3) = 1.0;
  EXPECT_THROW(base.updateParameters(p), std::invalid_argument);
  EXPECT_THROW(base.updateParameters(Eigen::MatrixXd::Zero(3, 3)), Zantic::FatalError);
}

} // namespace
