// Surface loads assembled cell by cell: totals and moments of the element
// load vectors over a grid of cells against closed forms, and the shape of
// the merged per-cell rule.
#include "boundary_conditions/term/SurfaceForceTerm.h"
#include "boundary_conditions/term/BoundaryTerm.h"

#include <cmath>
#include <memory>
#include <vector>

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include "FatalText.h"
#include "bases/BasisValuesCoef.h"
#include "boundary_conditions/BoundaryTermFixtures.h"
#include "geometry/PolyMesh.h"
#include "integrators/SurfaceForce.h"
#include "interface/BoundaryConditionDescriptors.h"
#include "interface/Models.h"

using Eigen::Vector3d;
using Zantic::AbstractBoundaryConditionDescriptor;
using ForceTerm = Zantic::term::BoundaryTerm<Zantic::term::SurfaceForceTerm, Vector3d>;
using Conditions = std::vector<std::shared_ptr<AbstractBoundaryConditionDescriptor>>;

namespace {

using boundary_fixtures::corner;
using boundary_fixtures::rectangleZ;
using boundary_fixtures::trilinear;
using boundary_fixtures::withBoundary;

constexpr double kG = 9.80665;

std::shared_ptr<AbstractBoundaryConditionDescriptor> vectorForce(PolyMesh mesh, Vector3d dir,
                                                                 double magnitude) {
  auto d = withBoundary<Zantic::VectorForceDescriptor>(std::move(mesh));
  d->direction = {dir.x(), dir.y(), dir.z()};
  d->magnitude = magnitude;
  return d;
}

struct Resultant {
  Vector3d force = Vector3d::Zero();
  Vector3d moment = Vector3d::Zero(); // about the origin, from the nodal loads
  int cells_with_load = 0;
};

// Cells of edge h covering [lo, lo + n h) on every axis.
Resultant assemble(const ForceTerm& term, const Vector3d& lo, double h, int n, int order = 1) {
  Resultant r;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      for (int k = 0; k < n; ++k) {
        const Vector3d a = lo + h * Vector3d(i, j, k);
        const interval::Interval<3> box(a, (a + Vector3d::Constant(h)).eval());
        auto s = term.surfaceRule(box, order);
        if (!s) continue;
        ++r.cells_with_load;
        const auto basis = trilinear(box, s->rule);
        const Zantic::integrators::LinearForm<3, Zantic::integrators::SurfaceForce> form(
            s->rule, *basis, 8, *s->coefficient);
        Eigen::VectorXd const f = form.assembleElement();
        for (int b = 0; b < 8; ++b) {
          const Vector3d fb = f.segment<3>(3 * b);
          r.force += fb;
          r.moment += corner(box, b).cross(fb);
        }
      }
  return r;
}

void expectNear(const Vector3d& actual, const Vector3d& expected, double tol) {
  EXPECT_NEAR((actual - expected).norm(), 0.0, tol)
      << "actual " << actual.transpose() << " expected " << expected.transpose();
}

} // namespace

// A uniform force F on a rectangle sums to F over the nodes, and its moment
// about the origin is centroid x F, wherever the rectangle sits against the
// cell faces (z = 0.5 and x = 0.5 lie in shared faces of the grid below).
TEST(SurfaceForceTerm, UniformForceSumsToTotalAndMoment) {
  struct Case {
    double x0, x1, y0, y1, z;
    int order;
  };
  const Case cases[] = {
      {0.2, 1.8, 0.3, 1.7, 0.7, 1}, // crosses cells, off every cell face
      {0.2, 1.8, 0.3, 1.7, 0.5, 1}, // in a plane of cell faces
      {0.5, 1.5, 0.0, 1.0, 1.0, 2}, // edges on cell faces too
      {0.3, 0.4, 0.3, 0.4, 0.2, 2}, // inside one cell
  };
  const Vector3d dir(1.0, 2.0, 2.0);
  const double magnitude = 6.0;
  const Vector3d F = magnitude * dir / 3.0;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "z = " << c.z << ", order " << c.order);
    const Conditions conditions{
        vectorForce(rectangleZ(c.x0, c.x1, c.y0, c.y1, c.z), dir, magnitude)};
    const ForceTerm term(conditions);
    const Resultant r = assemble(term, Vector3d::Zero(), 0.5, 4, c.order);
    const Vector3d centroid(0.5 * (c.x0 + c.x1), 0.5 * (c.y0 + c.y1), c.z);
    expectNear(r.force, F, 1e-12);
    expectNear(r.moment, centroid.cross(F), 1e-12);
  }
}

// A face in the shared plane z = 0.5 between two layers of cells is loaded
// by the upper layer alone: only the four cells above it have a rule.
TEST(SurfaceForceTerm, FaceInCellFaceCountedOnce) {
  const Conditions conditions{vectorForce(rectangleZ(0.1, 0.9, 0.1, 0.9, 0.5), {0, 0, 1}, 4.0)};
  const ForceTerm term(conditions);
  const Resultant r = assemble(term, Vector3d::Zero(), 0.5, 2);
  EXPECT_EQ(r.cells_with_load, 4);
  expectNear(r.force, Vector3d(0, 0, 4.0), 1e-12);
}

// Uniform pressure on a closed surface has no resultant and no moment.
TEST(SurfaceForceTerm, PressureOnClosedBoxBalances) {
  auto d = withBoundary<Zantic::PressureForceDescriptor>(
      PolyMesh(Vector3d(0.1, 0.2, 0.3), Vector3d(0.9, 0.7, 0.8)));
  d->magnitude = 5.0;
  const ForceTerm term(Conditions{d});
  const Resultant r = assemble(term, Vector3d::Zero(), 0.25, 4);
  expectNear(r.force, Vector3d::Zero(), 1e-12);
  expectNear(r.moment, Vector3d::Zero(), 1e-12);
  EXPECT_GT(r.cells_with_load, 1);
}

// Bottom face at depth h: rho g h A upward. Whole closed box: Archimedes,
// rho g V upward. A face above the liquid carries nothing.
TEST(SurfaceForceTerm, HydrostaticResultants) {
  const double rho = 1000.0, H = 1.0;
  struct Case {
    PolyMesh mesh;
    Vector3d expected;
  };
  std::vector<Case> cases;
  cases.push_back({rectangleZ(0.2, 0.8, 0.1, 0.6, 0.3, true),
                   Vector3d(0, 0, rho * kG * (H - 0.3) * 0.6 * 0.5)});
  cases.push_back({PolyMesh(Vector3d(0.1, 0.2, 0.1), Vector3d(0.9, 0.7, 0.6)),
                   Vector3d(0, 0, rho * kG * 0.8 * 0.5 * 0.5)});
  cases.push_back({rectangleZ(0.2, 0.8, 0.1, 0.6, 1.2, true), Vector3d::Zero()});
  for (auto& c : cases) {
    auto d = withBoundary<Zantic::HydrostaticForceDescriptor>(std::move(c.mesh));
    d->density = rho;
    d->height = H;
    const ForceTerm term(Conditions{d});
    const Resultant r = assemble(term, Vector3d::Zero(), 0.5, 3);
    expectNear(r.force, c.expected, 1e-9 * rho * kG);
  }
}

// The torque's moment about its axis is its magnitude and it has no
// resultant on a boundary symmetric about the axis; the axis's length does
// not matter.
TEST(SurfaceForceTerm, TorqueMomentEqualsMagnitude) {
  for (double axis_length : {1.0, 3.0}) {
    auto d = withBoundary<Zantic::TorqueForceDescriptor>(rectangleZ(0.1, 0.9, 0.2, 0.8, 0.6));
    d->origin = {0.5, 0.5, 0.0};
    d->axis = {0.0, 0.0, axis_length};
    d->magnitude = 7.0;
    const ForceTerm term(Conditions{d});
    const Resultant r = assemble(term, Vector3d::Zero(), 0.25, 4, 2);
    expectNear(r.force, Vector3d::Zero(), 1e-12);
    // Without resultant the moment is the same about every point.
    expectNear(r.moment, Vector3d(0, 0, 7.0), 1e-12);
  }
}

// On a closed box pushed down, only the top face bears, and the bearing
// tractions sum to magnitude times the unit direction: a direction of
// length 2 does not double the load.
TEST(SurfaceForceTerm, BearingSumsToMagnitudeTimesDirection) {
  for (double len : {1.0, 2.0}) {
    auto d = withBoundary<Zantic::BearingForceDescriptor>(
        PolyMesh(Vector3d(0.1, 0.1, 0.1), Vector3d(0.9, 0.6, 0.7)));
    d->direction = {0.0, 0.0, -len};
    d->magnitude = 3.0;
    const ForceTerm term(Conditions{d});
    const Resultant r = assemble(term, Vector3d::Zero(), 0.5, 2);
    expectNear(r.force, Vector3d(0, 0, -3.0), 1e-12);
    // The top face is loaded uniformly: moment of a force through its centre.
    expectNear(r.moment, Vector3d(0.5, 0.35, 0.7).cross(r.force), 1e-12);
  }
}

TEST(SurfaceForceTerm, BearingWithoutFacingFacetIsFatal) {
  auto d = withBoundary<Zantic::BearingForceDescriptor>(rectangleZ(0, 1, 0, 1, 0));
  d->direction = {0.0, 0.0, 1.0};
  d->magnitude = 1.0;
  std::string const text = fatalText([&] { ForceTerm const term(Conditions{d}); });
  EXPECT_NE(text.find("CHECK FAILED:  scaled_area != 0.0  "), std::string::npos) << text;
  EXPECT_NE(text.find("Zero Scaled Area"), std::string::npos) << text;
}

// One mesh: its own coefficient and (order + 1)^2 points per triangle; two
// meshes: one rule, the first condition's points first, a compound
// coefficient; no normals carried. Conditions that are not forces and cells
// no mesh reaches give nothing.
TEST(SurfaceForceTerm, MergedRuleLayout) {
  const interval::Interval<3> cell(Vector3d(0, 0, 0), Vector3d(1, 1, 1));
  auto a = vectorForce(rectangleZ(0.1, 0.9, 0.1, 0.9, 0.2), {1, 0, 0}, 0.64);
  auto b = vectorForce(rectangleZ(0.2, 0.6, 0.2, 0.6, 0.7), {0, 1, 0}, 0.16);
  Conditions conditions{std::make_shared<Zantic::FixedBoundaryDescriptor>(), a, b};
  conditions.front()->boundary = std::make_shared<Zantic::MeshModel>(rectangleZ(0, 1, 0, 1, 0.5));

  for (int order : {1, 2}) {
    const ForceTerm single(Conditions{a});
    auto s = single.surfaceRule(cell, order);
    ASSERT_TRUE(s.has_value());
    // Two triangles, each with the rule exact to total degree 3 p + 1.
    const std::size_t side = PolyMesh::exactQuadratureOrder(3u * unsigned(order) + 1u);
    EXPECT_EQ(side, order == 1 ? 3u : 5u);
    EXPECT_EQ(s->rule.size(), 2u * side * side);
    EXPECT_NE(
        dynamic_cast<const Zantic::integrators::ConstantCoef<Vector3d>*>(s->coefficient.get()),
        nullptr);
  }

  const ForceTerm term(conditions);
  EXPECT_EQ(term.size(), 2u);
  auto s = term.surfaceRule(cell, 1);
  ASSERT_TRUE(s.has_value());
  ASSERT_EQ(s->rule.size(), 36u); // two pieces of two triangles, 3 x 3 points each
  EXPECT_TRUE(s->rule.normals().empty());
  const auto* compound =
      dynamic_cast<const Zantic::integrators::CompoundCoef<Vector3d>*>(s->coefficient.get());
  ASSERT_NE(compound, nullptr);
  for (std::size_t q = 0; q < 36; ++q) {
    const Vector3d expected = q < 18 ? Vector3d(1, 0, 0) : Vector3d(0, 1, 0);
    expectNear(s->coefficient->value(q), expected, 1e-12);
    EXPECT_DOUBLE_EQ(s->rule.points()[q].position.z(), q < 18 ? 0.2 : 0.7);
  }

  EXPECT_FALSE(
      term.surfaceRule(interval::Interval<3>(Vector3d(2, 2, 2), Vector3d(3, 3, 3)), 1).has_value());
  const ForceTerm none(Conditions{conditions.front()});
  EXPECT_EQ(none.size(), 0u);
  EXPECT_FALSE(none.surfaceRule(cell, 1).has_value());
  // The hierarchy stays in the descriptor's mesh for later terms.
  EXPECT_TRUE(a->boundary->model().hasBVH());
}
