// The distance-function solution structure on square plates: distances
// against their closed form, the cutoff profile, gradients against central
// differences, cell tests near and far from a boundary, the boundary-value
// interpolant (linear between two parallel plates), field modification, the
// structures made from boundary-condition descriptors, and the sampled and
// VTK forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <Eigen/Core>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkUnstructuredGrid.h>

#include "FatalText.h"
#include "boundary_conditions/SolutionStructure.h"
#include "geometry/QuadratureRule.h"
#include "interface/BoundaryConditionDescriptors.h"
#include "interface/Models.h"
#include "utils/FatalError.h"

namespace {

using Eigen::Vector3d;

// The unit square [0, 1]^2 at height z, two facets, with its hierarchy.
PolyMesh plate(double z) {
  // Both facets share the diagonal from corner 0 to corner 2 and run counter-clockwise seen from
  // above, so their normals point along +z. The hierarchy is built last, once both facets are in.
  PolyMesh mesh({Vector3d(0, 0, z), Vector3d(1, 0, z), Vector3d(1, 1, z), Vector3d(0, 1, z)});
  mesh.addFacet(0, 1, 2);
  mesh.addFacet(0, 2, 3);
  mesh.generateBVH();
  return mesh;
}

// The same square in the form that descriptors hold, with the coordinates given as separate x, y
// and z lists.
std::shared_ptr<Zantic::MeshModel> plateModel(double z) {
  return std::make_shared<Zantic::MeshModel>(
      std::vector<double>{0, 1, 1, 0}, std::vector<double>{0, 0, 1, 1},
      std::vector<double>{z, z, z, z}, std::vector<std::array<size_t, 3>>{{0, 1, 2}, {0, 2, 3}});
}

// Closest point of the square at height z0 and the distance to it.
Vector3d closestOnPlate(const Vector3d& x, double z0) {
  // The square is aligned with the axes, so each coordinate can be clamped by itself. For (1.7,
  // 0.4, 0.5) and z0 = 0 this gives (1, 0.4, 0), at a distance of sqrt(0.49 + 0.25), about 0.860.
  return Vector3d(std::clamp(x.x(), 0.0, 1.0), std::clamp(x.y(), 0.0, 1.0), z0);
}

// Record i belongs to the boundary added as number i, since Phi pairs the samples with the
// boundary values by position. A test that reorders the records changes their meaning.
OmegaSamples samplesOf(const std::vector<ADScalar>& records) {
  OmegaSamples s(static_cast<int>(records.size()));
  for (int i = 0; i < static_cast<int>(records.size()); ++i) s[i] = records[i];
  return s;
}

ADScalar rec(double value, const Vector3d& gradient = Vector3d::Zero()) {
  return ADScalar(value, gradient);
}

// Facet 0 is the first guess for each boundary and the facets found are dropped, so a result does
// not depend on the points evaluated before it.
OmegaSamples omegaAt(const SolutionStructure& s, const Vector3d& x) {
  std::vector<size_t> closest(s.boundaries().size(), 0);
  return s.Omega(x, closest);
}

void expectVectorNear(const Vector3d& actual, const Vector3d& expected, double tol) {
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(actual[k], expected[k], tol) << "component " << k;
}

TEST(SolutionStructure, DistanceToSquareMatchesClosedForm) {
  // Without a cutoff the sample is the plain distance, so it can be compared with the closed form
  // directly.
  SolutionStructure s;
  s.addBoundary(plate(0.0), 0.0);
  const std::vector<Vector3d> points = {
      {0.3, 0.6, 0.8},    // over the interior
      {0.5, 0.5, -1.5},   // under it
      {1.7, 0.4, 0.5},    // beyond an edge
      {-0.5, -0.25, 0.3}, // beyond a corner
      {0.25, 2.0, 0.0},   // in the plate's plane
  };
  for (const Vector3d& x : points) {
    SCOPED_TRACE(x.transpose());
    // A stale entry (another mesh's facet) is only a first guess.
    std::vector<size_t> closest = {99};
    const OmegaSamples w = s.Omega(x, closest);
    ASSERT_EQ(w.nOmegaFunctions(), 1);
    // An empty list of guesses is allowed: Omega brings it to one entry per boundary, and the
    // distance must be exactly the one found from the stale guess.
    std::vector<size_t> none;
    EXPECT_EQ(s.Omega(x, none)[0].value(), w[0].value());
    EXPECT_EQ(none.size(), 1u);
    const Vector3d c = closestOnPlate(x, 0.0);
    EXPECT_NEAR(w[0].value(), (x - c).norm(), 1e-13);
    // The distance is unsigned, so the gradient points away from the plate on both sides: straight
    // up over it and straight down under it. None of the points lies on the plate, where this
    // direction would be undefined.
    expectVectorNear(w[0].derivatives(), (x - c).normalized(), 1e-12);
    // The stale 99 must have been replaced by the index of one of the two facets.
    EXPECT_LT(closest[0], 2u);
  }
}

// With cutoff c, omega = t + t^2 - t^3 for t = d / c below the cutoff, 1
// from it on; its slope is (1 + 2t - 3t^2) / c along the distance gradient.
TEST(SolutionStructure, CutoffProfile) {
  SolutionStructure s(2.0);
  s.addBoundary(plate(0.0), 0.0);
  struct Case {
    double height, value, slope;
  };
  // With c = 2, height 1 gives t = 0.5, so omega = 0.5 + 0.25 - 0.125 = 0.625 and the slope is (1
  // + 1 - 0.75) / 2 = 0.625. At t = 1 the value is 1 and the slope (1 + 2 - 3) / 2 = 0, so the
  // profile meets the constant part without a kink; the heights around 2 test this joint.
  const std::vector<Case> cases = {
      {1.0, 0.625, 0.625},    {0.5, 0.296875, 0.65625}, {1e-4, 5.00024999999875e-05, 0.50004999625},
      {2.0 - 1e-7, 1.0, 0.0}, {2.0, 1.0, 0.0},          {3.0, 1.0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.height);
    // The point is above the interior of the square, so its distance is its height and the
    // distance gradient is e_z.
    const OmegaSamples w = omegaAt(s, Vector3d(0.4, 0.4, c.height));
    EXPECT_NEAR(w[0].value(), c.value, 1e-12);
    expectVectorNear(w[0].derivatives(), c.slope * Vector3d::UnitZ(), 1e-6);
  }
  // At the cutoff itself the gradient must be exactly zero, where the loop above asks for it only
  // within 1e-6.
  EXPECT_EQ(omegaAt(s, Vector3d(0.4, 0.4, 2.0))[0].derivatives(), Vector3d::Zero());

  // A bad cutoff is accepted by the constructor and by addBoundary; the check fires when omega is
  // evaluated. The condition is written so that NaN fails it too.
  for (double bad : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
    SolutionStructure broken(bad);
    broken.addBoundary(plate(0.0), 0.0);
    const std::string text = fatalText([&] { omegaAt(broken, Vector3d(0.5, 0.5, 1.0)); });
    EXPECT_NE(text.find("CHECK FAILED:  cutoff > 0  "), std::string::npos) << text;
  }
}

TEST(SolutionStructure, MeshWithoutFacetsGivesOne) {
  SolutionStructure s;
  // The empty mesh is added first to show that it keeps its place: its sample is a constant 1, and
  // the plate is still found at index 1.
  s.addBoundary(PolyMesh(), 2.0);
  s.addBoundary(plate(0.0), 1.0);
  const OmegaSamples w = omegaAt(s, Vector3d(0.5, 0.5, 0.25));
  EXPECT_EQ(w[0].value(), 1.0);
  EXPECT_EQ(w[0].derivatives(), Vector3d::Zero());
  EXPECT_NEAR(w[1].value(), 0.25, 1e-14);
}

// Two parallel plates at z = 0 (value 1) and z = 1 (value 3): the combined
// omega vanishes on both and is positive between, and between them Phi is
// the linear interpolant 1 + 2z.
class TwoPlates : public ::testing::Test {
protected:
  void SetUp() override {
    // Both structures get the same plates in the same order, so sample 0 is the plate at z = 0 and
    // sample 1 the plate at z = 1 in either of them.
    for (SolutionStructure* s : {&raw, &cut}) {
      s->addBoundary(plate(0.0), 1.0);
      s->addBoundary(plate(1.0), 3.0);
    }
  }
  SolutionStructure raw;
  // The cutoff is shorter than the gap of 1. Close to one plate the other one's sample is
  // therefore already 1, while halfway between them both samples are still on the curved part.
  SolutionStructure cut{0.8};
};

TEST_F(TwoPlates, CombinedOmegaVanishesOnBothAndIsPositiveBetween) {
  for (const SolutionStructure* s : {&raw, &cut}) {
    for (const Vector3d& xy : {Vector3d(0.2, 0.3, 0), Vector3d(0.9, 0.5, 0)}) {
      // The xy points have z = 0 and so lie on the first plate; adding e_z puts them on the
      // second. One sample is zero in each case, which makes the fold zero.
      EXPECT_NEAR(omegaAt(*s, xy).combine().value(), 0.0, 1e-12);
      EXPECT_NEAR(omegaAt(*s, xy + Vector3d::UnitZ()).combine().value(), 0.0, 1e-12);
      for (double z : {0.05, 0.3, 0.5, 0.8, 0.97}) {
        const OmegaSamples w = omegaAt(*s, xy + z * Vector3d::UnitZ());
        EXPECT_GT(w.combine().value(), 0.0);
        // Halfway between the plates without a cutoff, the fold is R(0.5, 0.5), about 0.293, below
        // the smaller sample of 0.5.
        EXPECT_LT(w.combine().value(), w.min().value());
      }
    }
  }
}

TEST_F(TwoPlates, PhiReproducesBoundaryValuesAndInterpolatesLinearly) {
  for (const Vector3d& xy : {Vector3d(0.2, 0.3, 0), Vector3d(0.6, 0.9, 0)}) {
    EXPECT_NEAR(raw.Phi(omegaAt(raw, xy)).value(), 1.0, 1e-12);
    EXPECT_NEAR(raw.Phi(omegaAt(raw, xy + Vector3d::UnitZ())).value(), 3.0, 1e-12);
    EXPECT_NEAR(cut.Phi(omegaAt(cut, xy)).value(), 1.0, 1e-12);
    EXPECT_NEAR(cut.Phi(omegaAt(cut, xy + Vector3d::UnitZ())).value(), 3.0, 1e-12);
    for (double z : {0.1, 0.5, 0.75}) {
      // Between the plates the raw samples are z and 1 - z, so Phi = (1 (1 - z) + 3 z) / 1 = 1 +
      // 2z. Only the raw structure is linear: with the cutoff of 0.8, the samples at z = 0.1 are
      // about 0.139 and 1, and Phi is about 1.244 instead of 1.2.
      const ADScalar phi = raw.Phi(omegaAt(raw, xy + z * Vector3d::UnitZ()));
      EXPECT_NEAR(phi.value(), 1.0 + 2.0 * z, 1e-13);
      expectVectorNear(phi.derivatives(), Vector3d(0, 0, 2), 1e-12);
    }
  }
}

TEST_F(TwoPlates, GradientsMatchCentralDifferences) {
  const double h = 1e-6;
  // The points lie between the plates, beyond an edge, beyond a corner and above both. The last is
  // 1.4 from the lower plate, past the cutoff of 0.8, so that sample is constant there. No point
  // is on a plate, where the distance has a kink and a central difference would not match.
  const std::vector<Vector3d> points = {
      {0.3, 0.4, 0.3}, {1.2, 0.5, 0.6}, {-0.2, 1.3, 0.45}, {0.5, 0.5, 1.4}};
  for (const SolutionStructure* s : {&raw, &cut}) {
    for (const Vector3d& x : points) {
      SCOPED_TRACE(x.transpose());
      const OmegaSamples w = omegaAt(*s, x);
      const Vector3d omega_gradient = w.combine().derivatives();
      const Vector3d phi_gradient = s->Phi(w).derivatives();
      for (int k = 0; k < 3; ++k) {
        const Vector3d e = h * Vector3d::Unit(k);
        // The two shifted sample sets are computed once per axis and serve the differences of
        // omega, of Phi and of each single sample.
        const OmegaSamples up = omegaAt(*s, x + e), down = omegaAt(*s, x - e);
        EXPECT_NEAR(omega_gradient[k], (up.combine().value() - down.combine().value()) / (2 * h),
                    1e-6);
        EXPECT_NEAR(phi_gradient[k], (s->Phi(up).value() - s->Phi(down).value()) / (2 * h), 1e-6);
        for (int i = 0; i < 2; ++i)
          EXPECT_NEAR(w[i].derivatives()[k], (up[i].value() - down[i].value()) / (2 * h), 1e-6);
      }
    }
  }
}

// Values 1 and 3 weighted by the other boundary's sample.
TEST_F(TwoPlates, PhiOfGivenSamples) {
  struct Case {
    const char* name;
    std::vector<ADScalar> samples;
    double value;
  };
  // "both off" is (1 * 3 + 3 * 1) / (1 + 3) = 1.5. When one sample is zero, the other boundary's
  // value loses its weight and the value of the touched boundary remains. With both at zero the
  // quotient would be 0 / 0, and the result is defined as 0.
  const std::vector<Case> cases = {
      {"both off", {rec(1.0), rec(3.0)}, 1.5},
      {"on the first", {rec(0.0), rec(3.0)}, 1.0},
      {"on the second", {rec(2.0), rec(0.0)}, 3.0},
      {"on both", {rec(0.0, Vector3d::UnitX()), rec(0.0, Vector3d::UnitY())}, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(raw.Phi(samplesOf(c.samples)).value(), c.value, 1e-15);
  }
  // With both samples at zero the gradient is that of the last one, the same choice that combine()
  // makes for two zeros.
  EXPECT_EQ(
      raw.Phi(samplesOf({rec(0.0, Vector3d::UnitX()), rec(0.0, Vector3d::UnitY())})).derivatives(),
      Vector3d::UnitY());

  SolutionStructure single;
  single.addBoundary(plate(0.0), 5.0);
  // A single boundary has nothing to be weighted against, so Phi is its value everywhere, with a
  // zero gradient whatever the sample's gradient is.
  const ADScalar five = single.Phi(samplesOf({rec(0.4, Vector3d(1, 2, 3))}));
  EXPECT_EQ(five.value(), 5.0);
  EXPECT_EQ(five.derivatives(), Vector3d::Zero());
  // Without boundaries Phi is zero, so a free field gets nothing added to it.
  const ADScalar none = SolutionStructure().Phi(OmegaSamples(0));
  EXPECT_EQ(none.value(), 0.0);
  EXPECT_EQ(none.derivatives(), Vector3d::Zero());
}

// Samples (1, e_x) and (3, 0) with values 1 and 3: omega = R(1, 3) = 4 - sqrt 10
// with gradient (1 - 1/sqrt 10) e_x; Phi = 6/4 with gradient
// (4 * 3 e_x - 6 e_x) / 16.
TEST_F(TwoPlates, ModifyFieldComponentByHand) {
  const OmegaSamples w = samplesOf({rec(1.0, Vector3d::UnitX()), rec(3.0)});
  const double omega = 4.0 - std::sqrt(10.0);
  const double omega_x = 1.0 - 1.0 / std::sqrt(10.0);
  // Component 1 is the one modified. The 7 and the nines belong to component 0 and must come back
  // unchanged.
  double values[2] = {7.0, 2.0};
  // Gradients are stored three per component, so component 1 occupies entries 3 to 5.
  double gradients[6] = {9, 9, 9, 1, 0, 0};
  raw.modifyFieldComponent(w, values, gradients, 1);
  // The field u becomes omega u + Phi. Here omega is about 0.838, so the value 2 becomes about
  // 3.175.
  EXPECT_NEAR(values[1], omega * 2.0 + 1.5, 1e-14);
  // By the product rule the gradient is omega grad u + u grad omega + grad Phi, about 0.838 +
  // 1.368 + 0.375 = 2.580.
  EXPECT_NEAR(gradients[3], omega * 1.0 + 2.0 * omega_x + 0.375, 1e-14);
  EXPECT_EQ(gradients[4], 0.0);
  EXPECT_EQ(gradients[5], 0.0);
  EXPECT_EQ(values[0], 7.0);
  EXPECT_EQ(gradients[0], 9.0);
}

TEST(SolutionStructure, HomogeneousModifyField) {
  SolutionStructure s;
  s.addBoundary(plate(0.0), 0.0);
  const OmegaSamples w = samplesOf({rec(0.5, Vector3d::UnitY())});
  double value = 2.0;
  double gradient[3] = {1.0, 0.0, 0.0};
  // With a boundary value of 0 only the scaling by omega remains. The gradient needs the field
  // value from before the scaling: 0.5 (1, 0, 0) + 2 e_y = (0.5, 2, 0), whereas the scaled value 1
  // would give 1 in the second entry.
  s.modifyFieldComponent(w, &value, gradient, 0);
  EXPECT_EQ(value, 1.0);
  EXPECT_EQ(Vector3d(gradient[0], gradient[1], gradient[2]), Vector3d(0.5, 2.0, 0.0));
  double only = 2.0;
  // A null gradient is accepted when only the value is wanted.
  s.modifyFieldComponent(w, &only, nullptr, 0);
  EXPECT_EQ(only, 1.0);
}

// A cell is affected when its half-diagonal plus the cutoff exceeds the
// distance from its centre to the nearest boundary with facets.
TEST(SolutionStructure, IsCellAffected) {
  SolutionStructure s(0.1);
  // The mesh without facets has no distance to offer and must not take part in the search for the
  // nearest boundary.
  s.addBoundary(PolyMesh(), 0.0);
  s.addBoundary(plate(0.0), 0.0);
  struct Case {
    Vector3d centre;
    double diagonal;
    bool affected;
  };
  // A diagonal of 0.2 gives a reach of 0.1 + 0.1 = 0.2. A centre exactly 0.2 away is not affected,
  // as the comparison is strict, and one at 0.19 is. A diagonal of 10 reaches 5.1 and so covers
  // the distance of 5. The last two cases measure sideways from the edge x = 1, at 0.25 and 0.15.
  const std::vector<Case> cases = {
      {{0.5, 0.5, 0.2}, 0.2, false}, {{0.5, 0.5, 0.19}, 0.2, true}, {{0.5, 0.5, 0.0}, 0.2, true},
      {{0.5, 0.5, 5.0}, 0.2, false}, {{0.5, 0.5, 5.0}, 10.0, true}, {{1.25, 0.5, 0.0}, 0.2, false},
      {{1.15, 0.5, 0.0}, 0.2, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(s.isCellAffected(c.centre, c.diagonal), c.affected) << c.centre.transpose();

  SolutionStructure unbounded;
  unbounded.addBoundary(plate(0.0), 0.0);
  // Without a cutoff a boundary acts at any distance, so even a small cell 100 away is affected.
  EXPECT_TRUE(unbounded.isCellAffected(Vector3d(0, 0, 100), 0.1));
  // With no boundary, or with only empty meshes as below, there is nothing that could affect a
  // cell.
  EXPECT_FALSE(SolutionStructure(0.1).isCellAffected(Vector3d::Zero(), 1.0));
  SolutionStructure empty_only(0.1);
  empty_only.addBoundary(PolyMesh(), 0.0);
  EXPECT_FALSE(empty_only.isCellAffected(Vector3d::Zero(), 1.0));

  VectorSolutionStructure vector(3, 0.1);
  // Only component 2 has a boundary; that is enough for the cell to count as affected for the
  // whole vector structure.
  vector.addBoundary(2, plate(0.0), 0.0);
  EXPECT_TRUE(vector.isCellAffected(Vector3d(0.5, 0.5, 0.05), 0.1));
  EXPECT_FALSE(vector.isCellAffected(Vector3d(0.5, 0.5, 3.0), 0.1));
}

TEST(SolutionStructure, DescriptorsAndHomogeneity) {
  struct Case {
    const char* name;
    std::optional<double> value;
    bool homogeneous;
  };
  // An unset value is stored as 0 and so counts as homogeneous. A negative value must not, which a
  // test for values above zero would miss.
  const std::vector<Case> cases = {{"unset", std::nullopt, true},
                                   {"zero", 0.0, true},
                                   {"negative", -0.1, false},
                                   {"positive", 4.0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Zantic::FixedBoundaryDescriptor fixed;
    fixed.boundary = plateModel(0.0);
    fixed.value = c.value;
    SolutionStructure s;
    s.addBoundary(fixed);
    EXPECT_EQ(s.isHomogeneous(), c.homogeneous);
    ASSERT_EQ(s.boundaries().size(), 1u);
    EXPECT_EQ(s.boundaries()[0].value, c.value.value_or(0.0));
    // The hierarchy must be there once a descriptor has been added, without a separate call by the
    // user.
    EXPECT_TRUE(s.boundaries()[0].mesh.hasBVH());
    EXPECT_NEAR(omegaAt(s, Vector3d(0.5, 0.5, 0.3))[0].value(), 0.3, 1e-14);
  }
  // In a scalar structure a sliding boundary acts as a fixed value of 0. The vector structure
  // instead assigns it by its normals.
  Zantic::SlidingBoundaryDescriptor sliding;
  sliding.boundary = plateModel(1.0);
  SolutionStructure s;
  s.addBoundary(sliding);
  EXPECT_TRUE(s.isHomogeneous());
  EXPECT_EQ(s.boundaries()[0].value, 0.0);
}

TEST(VectorSolutionStructure, FixedVectorFixesOnlyTheGivenComponents) {
  Zantic::FixedVectorDescriptor fv;
  fv.boundary = plateModel(0.0);
  // Only z is set. For this descriptor an unset component stays free and gets no boundary at all,
  // unlike the unset value of a fixed boundary, which becomes 0.
  fv.z_value = 0.25;
  VectorSolutionStructure v(3);
  v.addBoundary(fv);
  EXPECT_EQ(v.structure(0).boundaries().size(), 0u);
  EXPECT_EQ(v.structure(1).boundaries().size(), 0u);
  ASSERT_EQ(v.structure(2).boundaries().size(), 1u);
  EXPECT_EQ(v.structure(2).boundaries()[0].value, 0.25);
  EXPECT_FALSE(v.isHomogeneous());

  VectorSolutionStructure one(1);
  const std::string text = fatalText([&] { one.addBoundary(fv); });
  EXPECT_NE(text.find("CHECK FAILED:  m_solution_structures.size() == 3  "), std::string::npos)
      << text;
  // A structure without components has no nonzero boundary value, so it is homogeneous.
  EXPECT_TRUE(VectorSolutionStructure().isHomogeneous());
}

// A sliding surface restrains only its normal displacement: each facet goes
// to the component of its normal's axis (a box's faces split over all three);
// an oblique facet is refused, and so is a structure without three components.
TEST(VectorSolutionStructure, SlidingRestrainsOnlyTheNormalComponent) {
  Zantic::SlidingBoundaryDescriptor plane;
  plane.boundary = plateModel(1.0); // normal along z
  VectorSolutionStructure v(3);
  v.addBoundary(plane);
  EXPECT_EQ(v.structure(0).boundaries().size(), 0u);
  EXPECT_EQ(v.structure(1).boundaries().size(), 0u);
  ASSERT_EQ(v.structure(2).boundaries().size(), 1u);
  EXPECT_EQ(v.structure(2).boundaries()[0].value, 0.0);
  EXPECT_TRUE(v.structure(2).boundaries()[0].mesh.hasBVH());
  // The point is 0.7 below the plate at z = 1, which shows that the facets sent to component 2
  // kept their position.
  EXPECT_NEAR(omegaAt(v.structure(2), Vector3d(0.5, 0.5, 0.3))[0].value(), 0.7, 1e-14);
  EXPECT_TRUE(v.isHomogeneous());

  // The closed unit box: two faces per axis, each to its own component.
  const PolyMesh cube(Vector3d(0, 0, 0), Vector3d(1, 1, 1));
  // The result holds three lists of facet indices, one per axis, or nothing when some facet fits
  // no axis.
  const auto split = VectorSolutionStructure::slidingComponents(cube);
  ASSERT_TRUE(split);
  for (std::size_t k = 0; k < 3; ++k) {
    // Two opposite faces of two triangles each give four facets per axis.
    ASSERT_EQ((*split)[k].size(), 4u) << k;
    // Opposite faces have normals of opposite sign, so the absolute value is compared; it must be
    // exactly 1.
    for (std::size_t f : (*split)[k])
      EXPECT_EQ(std::abs(cube.facet(f).normal[Eigen::Index(k)]), 1.0);
  }

  // A plane tilted by 1e-3 rad cannot be held by one Cartesian component.
  Zantic::SlidingBoundaryDescriptor tilted;
  tilted.boundary = std::make_shared<Zantic::MeshModel>(
      std::vector<double>{0, 1, 1, 0}, std::vector<double>{0, 0, 1, 1},
      std::vector<double>{0, 1e-3, 1e-3, 0},
      std::vector<std::array<size_t, 3>>{{0, 1, 2}, {0, 2, 3}});
  // The split reports the oblique facet by an empty result, and addBoundary turns the same case
  // into a fatal error.
  EXPECT_FALSE(VectorSolutionStructure::slidingComponents(tilted.boundary->model()));
  VectorSolutionStructure w(3);
  EXPECT_NE(fatalText([&] { w.addBoundary(tilted); }).find("planes normal to the coordinate axes"),
            std::string::npos);
  VectorSolutionStructure one(1);
  EXPECT_NE(fatalText([&] {
              one.addBoundary(plane);
            }).find("CHECK FAILED:  m_solution_structures.size() == 3  "),
            std::string::npos);
}

// The query interface's set-up: three structures once a fixed_vector
// condition is present, one otherwise (sliding and vector conditions then
// stay out); loads are never part of the structure; a sliding plate normal
// to z restrains the z component only.
TEST(VectorSolutionStructure, FromBoundaryConditions) {
  auto fixed = std::make_shared<Zantic::FixedBoundaryDescriptor>();
  fixed->boundary = plateModel(0.0);
  fixed->value = 2.0;
  auto sliding = std::make_shared<Zantic::SlidingBoundaryDescriptor>();
  sliding->boundary = plateModel(1.0);
  auto fv = std::make_shared<Zantic::FixedVectorDescriptor>();
  fv->boundary = plateModel(2.0);
  fv->x_value = 0.5;
  auto potential = std::make_shared<Zantic::FixedFlowPotentialDescriptor>();
  potential->boundary = plateModel(3.0);
  potential->value = 4.0;
  auto force = std::make_shared<Zantic::VectorForceDescriptor>();
  force->boundary = plateModel(4.0);

  using List = std::vector<std::shared_ptr<Zantic::AbstractBoundaryConditionDescriptor>>;
  // The force stands between the geometric conditions in the list, so the order of the values
  // below also shows that it was skipped without shifting the others.
  const VectorSolutionStructure three(List{fixed, sliding, force, fv, potential}, 1.5);
  ASSERT_EQ(three.dimension(), 3u);
  // Component 0 takes the x value 0.5 of the vector condition and component 2 the 0 of the sliding
  // plate. The scalar conditions 2 and 4 go to all three components, and list order is kept.
  const std::vector<std::vector<double>> expected = {{2, 0.5, 4}, {2, 4}, {2, 0, 4}};
  for (std::size_t c = 0; c < 3; ++c) {
    std::vector<double> values;
    for (const auto& b : three.structure(c).boundaries()) values.push_back(b.value);
    EXPECT_EQ(values, expected[c]) << "component " << c;
    EXPECT_EQ(three.structure(c).cutoff(), std::optional<double>(1.5));
  }
  // Nearest boundary of component 0 at (0.5, 0.5, 2.2) is the vector one.
  EXPECT_NEAR(omegaAt(three.structure(0), Vector3d(0.5, 0.5, 2.2))[1].value(),
              0.2 / 1.5 + std::pow(0.2 / 1.5, 2) - std::pow(0.2 / 1.5, 3), 1e-13);

  // Without a vector condition there is one structure. The sliding plate would show up as a third
  // boundary with value 0, so the count of two proves that it stayed out.
  const VectorSolutionStructure one(List{fixed, sliding, force, potential}, std::nullopt);
  ASSERT_EQ(one.dimension(), 1u);
  ASSERT_EQ(one.structure(0).boundaries().size(), 2u);
  EXPECT_EQ(one.structure(0).boundaries()[0].value, 2.0);
  EXPECT_EQ(one.structure(0).boundaries()[1].value, 4.0);
  EXPECT_FALSE(one.structure(0).cutoff().has_value());
}

class ThreeComponents : public ::testing::Test {
protected:
  void SetUp() override {
    // The components have one, two and no boundaries, so a mix-up of components shows in the
    // sample counts alone.
    v.addBoundary(0, plate(0.0), 1.0);
    v.addBoundary(1, plate(0.0), 0.0);
    v.addBoundary(1, plate(1.0), 2.0);
    // Component 2 stays free.
  }
  VectorSolutionStructure v{3};
  // The third point lies beyond the edge x = 1, so its distances are not simply differences in
  // height.
  const std::vector<Vector3d> points = {{0.5, 0.5, 0.25}, {0.2, 0.7, 0.6}, {1.5, 0.5, 0.5}};
};

TEST_F(ThreeComponents, SampledOmegaGroupsComponentsPerPoint) {
  const auto samples = v.sampleOmega(points);
  // The weights are placeholders; the sampled omegas are compared by point only.
  QuadratureRule rule(points, std::vector<double>(points.size(), 1.0));
  const auto coef = v.createOmegaSamplesCoef(rule);
  ASSERT_EQ(samples.size(), points.size());
  ASSERT_EQ(coef->size(), points.size());
  for (std::size_t p = 0; p < points.size(); ++p) {
    // The coefficient's value is kept in a local so that the pointer to it in the loop below stays
    // valid.
    const VectorOmegaSamples from_coef = coef->value(p);
    // Both pointers get one type, which the braced list needs. The two ways of sampling then go
    // through the same comparison with a direct evaluation, exact to the last bit.
    for (const VectorOmegaSamples* s :
         {static_cast<const VectorOmegaSamples*>(samples[p].get()), &from_coef}) {
      ASSERT_EQ(s->dimension(), 3u);
      for (std::size_t c = 0; c < 3; ++c) {
        const OmegaSamples direct = omegaAt(v.structure(c), points[p]);
        ASSERT_EQ((*s)[c].nOmegaFunctions(), direct.nOmegaFunctions());
        for (int i = 0; i < direct.nOmegaFunctions(); ++i)
          EXPECT_EQ((*s)[c][i].value(), direct[i].value());
      }
    }
  }
  EXPECT_NEAR(samples[0]->toVector()[0], 0.25, 1e-14);
  // The free component has no samples, and an empty fold is 1.
  EXPECT_EQ(samples[0]->toVector()[2], 1.0);
}

TEST_F(ThreeComponents, ModifyFieldAndPhi) {
  const auto samples = v.sampleOmega(points);
  const VectorOmegaSamples& s = *samples[0]; // (0.5, 0.5, 0.25)
  double values[3] = {1.0, 1.0, 1.0};
  double gradients[9] = {};
  v.modifyField(s, values, gradients, 3);
  // Component 0 has a single boundary of value 1, so Phi is 1 and omega is the distance 0.25,
  // giving 1.25.
  EXPECT_NEAR(values[0], 0.25 * 1.0 + 1.0, 1e-13);
  // Between plates at z = 0 (0) and z = 1 (2): Phi = 2z = 0.5.
  EXPECT_NEAR(values[1], (0.25 + 0.75 - std::sqrt(0.25 * 0.25 + 0.75 * 0.75)) + 0.5, 1e-13);
  // The free component has omega 1 and Phi 0, so its value passes through unchanged, and so does
  // its zero gradient below.
  EXPECT_EQ(values[2], 1.0);
  EXPECT_NEAR(gradients[2], 1.0, 1e-12); // d(omega * 1)/dz for component 0
  EXPECT_NEAR(gradients[8], 0.0, 1e-15);

  const std::vector<ADScalar> phi = v.Phi(s);
  ASSERT_EQ(phi.size(), 3u);
  EXPECT_NEAR(phi[1].value(), 0.5, 1e-13);
  EXPECT_NEAR(phi[1].derivatives()[2], 2.0, 1e-12);

  // One component is too few for three structures. Phi meets this as an index out of range, while
  // modifyField compares the two dimensions and stops with a fatal check.
  const VectorOmegaSamples short_samples({OmegaSamples(1)});
  EXPECT_THROW(v.Phi(short_samples), std::out_of_range);
  const std::string text = fatalText([&] { v.modifyField(short_samples, values, nullptr, 1); });
  EXPECT_NE(text.find("CHECK FAILED:  omega_vec.dimension() == dimension()  "), std::string::npos)
      << text;
}

TEST(VectorSolutionStructure, OneStructureServesEveryComponent) {
  VectorSolutionStructure v(1);
  v.addBoundary(0, plate(0.0), 3.0);
  const auto samples = v.sampleOmega({Vector3d(0.5, 0.5, 0.4)});
  double values[3] = {1.0, 2.0, -1.0};
  // Only the middle component starts with a nonzero gradient, so its result shows both
  // product-rule terms and the other two show just the part from the gradient of omega.
  double gradients[9] = {0, 0, 0, 1, 1, 1, 0, 0, 0};
  v.modifyField(*samples[0], values, gradients, 3);
  // omega = z = 0.4 with gradient e_z; Phi = 3 with zero gradient.
  EXPECT_NEAR(values[0], 0.4 * 1.0 + 3.0, 1e-13);
  EXPECT_NEAR(values[1], 0.4 * 2.0 + 3.0, 1e-13);
  EXPECT_NEAR(values[2], 0.4 * -1.0 + 3.0, 1e-13);
  // Each component gets 0.4 times its gradient plus its old value times e_z. For the middle one
  // this is (0.4, 0.4, 0.4 + 2); for the last, with the value -1, it is (0, 0, -1).
  const double expected[9] = {0, 0, 1, 0.4, 0.4, 0.4 + 2.0, 0, 0, -1};
  for (int k = 0; k < 9; ++k) EXPECT_NEAR(gradients[k], expected[k], 1e-12) << k;
}

TEST_F(ThreeComponents, ToVTKAddsNamedArraysPerComponent) {
  auto vtk_points = vtkSmartPointer<vtkPoints>::New();
  // Points are stored in single precision by default. A height of 0.6 would then be off by about
  // 1e-8, far more than the tolerances below allow.
  vtk_points->SetDataTypeToDouble();
  for (const Vector3d& p : points) vtk_points->InsertNextPoint(p.x(), p.y(), p.z());
  auto grid = vtkSmartPointer<vtkUnstructuredGrid>::New();
  grid->SetPoints(vtk_points);
  v.toVTK(grid);

  vtkPointData* data = grid->GetPointData();
  // The names are read back in storage order, so the comparison also fixes the order: four arrays
  // for each component, components ascending.
  std::vector<std::string> names;
  for (int a = 0; a < data->GetNumberOfArrays(); ++a) names.push_back(data->GetArrayName(a));
  const std::vector<std::string> expected = {
      "omega_0", "omega_gradient_0", "phi_0",   "phi_gradient_0",   "omega_1", "omega_gradient_1",
      "phi_1",   "phi_gradient_1",   "omega_2", "omega_gradient_2", "phi_2",   "phi_gradient_2"};
  EXPECT_EQ(names, expected);
  EXPECT_EQ(data->GetArray("omega_gradient_1")->GetNumberOfComponents(), 3);
  EXPECT_NEAR(data->GetArray("omega_0")->GetComponent(0, 0), 0.25, 1e-13);
  // The first index is the point and the second the array component. Point 1 is at z = 0.6 between
  // plates of value 0 and 2, so phi is 2z = 1.2 with a z slope of 2.
  EXPECT_NEAR(data->GetArray("phi_1")->GetComponent(1, 0), 2.0 * 0.6, 1e-13);
  EXPECT_NEAR(data->GetArray("phi_gradient_1")->GetComponent(1, 2), 2.0, 1e-12);
  // The free component is written as well, with omega equal to 1 at the point beyond the edge.
  EXPECT_EQ(data->GetArray("omega_2")->GetComponent(2, 0), 1.0);
}

} // namespace
