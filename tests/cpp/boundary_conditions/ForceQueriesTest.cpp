// Per-point tractions of the structural surface-load queries, against
// values worked out by hand.
#include "boundary_conditions/query/ForceQueries.h"

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FatalText.h"
#include "geometry/PolyMesh.h"
#include "geometry/SurfaceQuadratureRule.h"
#include "interface/BoundaryConditionDescriptors.h"

using Eigen::Vector3d;
using namespace Zantic::bcquery;

namespace {

// Rectangle [0, a] x [0, b] in z = 0, normal +z.
PolyMesh rectangle(double a, double b) {
  PolyMesh m({{0, 0, 0}, {a, 0, 0}, {a, b, 0}, {0, b, 0}});
  m.addFacet(0, 1, 2);
  m.addFacet(0, 2, 3);
  return m;
}

SurfaceQuadratureRule ruleOf(const std::vector<Vector3d>& positions,
                             const std::vector<Vector3d>& normals) {
  SurfaceQuadratureRule r;
  for (std::size_t i = 0; i < positions.size(); ++i) r.addPoint({positions[i], 1.0}, normals[i]);
  return r;
}

void expectValues(const ForceCoef& coef, const std::vector<Vector3d>& expected) {
  for (std::size_t i = 0; i < expected.size(); ++i)
    EXPECT_LT((coef.value(i) - expected[i]).norm(), 1e-9)
        << "point " << i << ": " << coef.value(i).transpose() << " vs " << expected[i].transpose();
}

} // namespace

// magnitude * unit direction / area; a zero direction gives zero.
TEST(ForceQueries, VectorForceTraction) {
  struct Case {
    std::array<double, 3> direction;
    Vector3d traction;
  };
  for (const auto& c :
       {Case{{0, 0, 2}, {0, 0, 2}}, Case{{0, 0, 0}, {0, 0, 0}}, Case{{3, 0, 4}, {1.2, 0, 1.6}}}) {
    Zantic::VectorForceDescriptor d;
    d.direction = c.direction;
    d.magnitude = 10.0;
    const VectorForce q(d, rectangle(1.0, 5.0));
    const auto coef = q.surfaceCoef(ruleOf({{0, 0, 0}, {1, 1, 0}}, {{0, 0, 1}, {0, 0, 1}}));
    expectValues(*coef, {c.traction, c.traction});
  }
}

TEST(ForceQueries, PressureAndHydrostatic) {
  Zantic::PressureForceDescriptor p;
  p.magnitude = 3.0;
  const auto pc =
      PressureForce(p).surfaceCoef(ruleOf({{0, 0, 0}, {0, 0, 0}}, {{1, 0, 0}, {0, -1, 0}}));
  expectValues(*pc, {{-3, 0, 0}, {0, 3, 0}});

  Zantic::HydrostaticForceDescriptor h;
  h.density = 1000.0;
  h.height = 1.0;
  const double g = 9806.65;
  const auto hc =
      HydrostaticForce(h).surfaceCoef(ruleOf({{0, 0, 0.25}, {5, 5, -1.0}, {0, 0, 1.0}, {0, 0, 1.5}},
                                             {{1, 0, 0}, {0, 0, -1}, {1, 0, 0}, {1, 0, 0}}));
  expectValues(*hc, {{-0.75 * g, 0, 0}, {0, 0, 2.0 * g}, {0, 0, 0}, {0, 0, 0}});
}

// Tangential, of size scale * |r|, with scale = magnitude / polar moment. A
// unit square about the z axis through its corner has J = 2/3.
TEST(ForceQueries, TorqueTraction) {
  for (double len : {1.0, 4.0}) {
    Zantic::TorqueForceDescriptor d;
    d.origin = {0, 0, 0};
    d.axis = {0, 0, len};
    d.magnitude = 7.0;
    const TorqueForce q(d, rectangle(1.0, 1.0));
    const double scale = 7.0 / (2.0 / 3.0);
    const auto coef = q.surfaceCoef(ruleOf({{1, 0, 3}, {0.5, 0.5, -2}}, {{0, 0, 1}, {0, 0, 1}}));
    expectValues(*coef, {{0, scale, 0}, {-0.5 * scale, 0.5 * scale, 0}});
  }
}

// Box [0,2] x [0,1] x [0,1] pushed down: the top face (area 2) bears with
// F = magnitude * d / -2 for the unit direction d, so the traction is
// magnitude * d / 2 whatever the length of the given direction.
TEST(ForceQueries, BearingTraction) {
  Zantic::BearingForceDescriptor d;
  d.direction = {0, 0, -2};
  d.magnitude = 3.0;
  const BearingForce q(d, PolyMesh(Vector3d(0, 0, 0), Vector3d(2, 1, 1)));
  const double s = std::sqrt(0.5);
  const auto coef = q.surfaceCoef(ruleOf({{0, 0, 1}, {0, 0, 1}, {0, 0, 0}, {0, 0, 0}},
                                         {{0, 0, 1}, {0, s, s}, {0, 0, -1}, {1, 0, 0}}));
  expectValues(*coef, {{0, 0, -1.5}, {0, 0, -1.5 * s}, {0, 0, 0}, {0, 0, 0}});

  d.direction = {1, 0, 0};
  std::string const text = fatalText([&] { BearingForce(d, rectangle(1, 1)); });
  EXPECT_NE(text.find("Zero Scaled Area"), std::string::npos) << text;
}

// Totals that would be divided by zero, and a bearing without direction,
// are refused with the load named.
TEST(ForceQueries, DegenerateLoadsAreFatal) {
  Zantic::BearingForceDescriptor bearing;
  bearing.magnitude = 3.0;
  std::string text =
      fatalText([&] { BearingForce(bearing, PolyMesh(Vector3d(0, 0, 0), Vector3d(1, 1, 1))); });
  EXPECT_NE(text.find("ABORT: bearing_force direction is zero"), std::string::npos) << text;

  Zantic::VectorForceDescriptor force;
  force.direction = {0, 0, 1};
  force.magnitude = 1.0;
  PolyMesh flat({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}});
  flat.addFacet(0, 1, 2);
  text = fatalText([&] { VectorForce(force, flat); });
  EXPECT_NE(text.find("ABORT: vector_force boundary has zero area"), std::string::npos) << text;

  // A segment along the axis: every point lies on it.
  Zantic::TorqueForceDescriptor torque;
  torque.axis = {1, 0, 0};
  torque.magnitude = 1.0;
  text = fatalText([&] { TorqueForce(torque, flat); });
  EXPECT_NE(text.find("ABORT: torque_force boundary has zero polar moment about its axis"),
            std::string::npos)
      << text;
}

// The hydrostatic weight density uses gravity in the descriptor's units as
// they stand after conversion: 1000 kg/m^3 at 1 m become 1e-9 Mg/mm^3 at
// 1000 mm, under 9806.65 mm/s^2.
TEST(ForceQueries, HydrostaticGravityAfterUnitConversion) {
  Zantic::HydrostaticForceDescriptor h;
  h.density = 1000.0;
  h.height = 1.0;
  h.setUnits(Zantic::UnitSystemType::MillimeterMegagramSecond);
  const auto coef = HydrostaticForce(h).surfaceCoef(ruleOf({{0, 0, 0}}, {{0, 0, -1}}));
  // p = rho g h = 1e-9 * 9806.65 * 1000 N/mm^2 = 9806.65e-6 MPa.
  expectValues(*coef, {{0, 0, 9806.65e-6}});
  EXPECT_NEAR(coef->value(0).z(), 9806.65e-6, 1e-15);
}
