// Unit conversion, defaults and copies of the boundary-condition
// descriptors, against conversion factors worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "interface/BoundaryConditionDescriptors.h"
#include "interface/Models.h"

namespace {

using namespace Zantic;
using S = UnitSystemType;

// Newtons in one pound-force. A force in newtons is divided by this to get pounds-force, so 10 N
// becomes about 2.248.
constexpr double kLbf = 4.4482216152605; // N
// Metres in one foot. It multiplies or divides an expected value depending on whether length ends
// up below or above the fraction line in the converted unit.
constexpr double kFt = 0.3048;           // m

// One row of the conversion table. Descriptors of unrelated types fit in the same row type because
// make returns the base pointer and read flattens the fields of interest into plain doubles.
struct ConversionCase {
  std::string name;
  // Builds a fresh descriptor with its values given in metre-kilogram-second units, the system the
  // test expects a new descriptor to report.
  std::function<std::shared_ptr<AbstractBoundaryConditionDescriptor>()> make;
  S target;
  std::function<std::vector<double>(const AbstractBoundaryConditionDescriptor&)> read;
  // Must list the values in exactly the order read returns them, since the two are compared by
  // index. An expected 0 has to be matched exactly, because the tolerance is relative to the
  // expected value.
  std::vector<double> expected;
};

// Reaches the concrete descriptor behind the base reference. A reference cast throws std::bad_cast
// on a mismatch, so a row whose make and read disagree on the type fails instead of reading wrong
// fields.
template <class T>
const T& as(const AbstractBoundaryConditionDescriptor& c) {
  return dynamic_cast<const T&>(c);
}

// The scalars come first in the result although they are the second argument, followed by the
// arrays in the order given. For example, direction {0, 0.6, 0.8} with magnitude 10 yields {10, 0,
// 0.6, 0.8}, and the expected lists follow that layout.
std::vector<double> concat(std::initializer_list<std::array<double, 3>> arrays,
                           std::initializer_list<double> values) {
  std::vector<double> out(values);
  for (const auto& a : arrays) out.insert(out.end(), a.begin(), a.end());
  return out;
}

std::vector<ConversionCase> conversionCases() {
  std::vector<ConversionCase> cases;
  // 300 K times 1.8 is 540 on the Rankine scale. The conversion is a pure scaling; a Fahrenheit
  // reading would also subtract 459.67.
  cases.push_back(
      {"fixed temperature to FPS, no offset",
       [] {
         auto c = std::make_shared<FixedBoundaryDescriptor>();
         c->value = 300;
         return c;
       },
       S::FootPoundSecond,
       [](const auto& c) { return std::vector<double>{*as<FixedBoundaryDescriptor>(c).value}; },
       {540}});
  // The has_value flags are read as 0 or 1, so the zeros in the expected list mean that x and z
  // are still unset, not that they hold zero. The one given component goes from 0.5 m to 500 mm.
  cases.push_back({"fixed vector, only the given component",
                   [] {
                     auto c = std::make_shared<FixedVectorDescriptor>();
                     c->y_value = 0.5;
                     return c;
                   },
                   S::MillimeterMegagramSecond,
                   [](const auto& c) {
                     const auto& v = as<FixedVectorDescriptor>(c);
                     return std::vector<double>{double(v.x_value.has_value()), *v.y_value,
                                                double(v.z_value.has_value())};
                   },
                   {0, 500, 0}});
  // The direction is a pure ratio, so only the magnitude is divided by the pound-force.
  cases.push_back({"vector force to FPS, direction kept",
                   [] {
                     auto c = std::make_shared<VectorForceDescriptor>();
                     c->direction = {0, 0.6, 0.8};
                     c->magnitude = 10;
                     return c;
                   },
                   S::FootPoundSecond,
                   [](const auto& c) {
                     const auto& v = as<VectorForceDescriptor>(c);
                     return concat({v.direction}, {v.magnitude});
                   },
                   {10 / kLbf, 0, 0.6, 0.8}});
  // One newton per square millimetre is 1e6 Pa, hence 1e6 becomes 1.
  cases.push_back(
      {"pressure to MPa",
       [] {
         auto c = std::make_shared<PressureForceDescriptor>();
         c->magnitude = 1e6;
         return c;
       },
       S::MillimeterMegagramSecond,
       [](const auto& c) { return std::vector<double>{as<PressureForceDescriptor>(c).magnitude}; },
       {1}});
  // Two fields with different dimensions convert in one call: 1000 kg/m^3 is 1 Mg per 1e9 mm^3, or
  // 1e-9, while 2 m becomes 2000 mm.
  cases.push_back({"hydrostatic density and height",
                   [] {
                     auto c = std::make_shared<HydrostaticForceDescriptor>();
                     c->density = 1000;
                     c->height = 2;
                     return c;
                   },
                   S::MillimeterMegagramSecond,
                   [](const auto& c) {
                     const auto& h = as<HydrostaticForceDescriptor>(c);
                     return std::vector<double>{h.density, h.height};
                   },
                   {1e-9, 2000}});
  // 5 N m is 5000 N mm. The origin is expected to stay {1, 2, 3} even though the length unit
  // changes, so only the magnitude carries a factor.
  cases.push_back({"torque, origin and axis kept",
                   [] {
                     auto c = std::make_shared<TorqueForceDescriptor>();
                     c->origin = {1, 2, 3};
                     c->axis = {0, 0, 1};
                     c->magnitude = 5;
                     return c;
                   },
                   S::MillimeterMegagramSecond,
                   [](const auto& c) {
                     const auto& t = as<TorqueForceDescriptor>(c);
                     return concat({t.origin, t.axis}, {t.magnitude});
                   },
                   {5000, 1, 2, 3, 0, 0, 1}});
  cases.push_back({"bearing to FPS",
                   [] {
                     auto c = std::make_shared<BearingForceDescriptor>();
                     c->direction = {1, 0, 0};
                     c->magnitude = 10;
                     return c;
                   },
                   S::FootPoundSecond,
                   [](const auto& c) {
                     const auto& b = as<BearingForceDescriptor>(c);
                     return concat({b.direction}, {b.magnitude});
                   },
                   {10 / kLbf, 1, 0, 0}});
  // Force and moment scale differently here: 1 Mg mm/s^2 equals 1 N, so the force stays 100, while
  // the moment gains the factor 1000 for its length. The remote point keeps its coordinates, like
  // the torque's origin.
  cases.push_back({"remote load, points and directions kept",
                   [] {
                     auto c = std::make_shared<FlexibleRemoteLoadDescriptor>();
                     c->direction = {0, 0, 1};
                     c->force = 100;
                     c->axis = {1, 0, 0};
                     c->moment = 3;
                     c->remote_point = {0.5, 0.25, 2};
                     return c;
                   },
                   S::MillimeterMegagramSecond,
                   [](const auto& c) {
                     const auto& r = as<FlexibleRemoteLoadDescriptor>(c);
                     return concat({r.direction, r.axis, r.remote_point}, {r.force, r.moment});
                   },
                   {100, 3000, 0, 0, 1, 1, 0, 0, 0.5, 0.25, 2}});
  // W/m^2 -> (N mm/s)/mm^2: 1000 / 1e6.
  cases.push_back(
      {"constant flux per area",
       [] {
         auto c = std::make_shared<ConstantFluxDescriptor>();
         c->magnitude = 1;
         return c;
       },
       S::MillimeterMegagramSecond,
       [](const auto& c) { return std::vector<double>{as<ConstantFluxDescriptor>(c).magnitude}; },
       {1e-3}});
  // W/(m^2 K) -> (lbf ft/s)/(ft^2 R) = ft / (lbf 1.8).
  cases.push_back({"convection to FPS",
                   [] {
                     auto c = std::make_shared<ConvectionDescriptor>();
                     c->coefficient = 1;
                     c->environment_temperature = 300;
                     return c;
                   },
                   S::FootPoundSecond,
                   [](const auto& c) {
                     const auto& v = as<ConvectionDescriptor>(c);
                     return std::vector<double>{v.coefficient, v.environment_temperature};
                   },
                   {kFt / (kLbf * 1.8), 540}});
  // The factor is that of plain power, with no area in it, unlike the constant flux above: 1 W is
  // 1 / (4.448 * 0.3048), about 0.7376 ft lbf/s.
  cases.push_back(
      {"electric flux to FPS",
       [] {
         auto c = std::make_shared<ElectricFluxDescriptor>();
         c->magnitude = 1;
         return c;
       },
       S::FootPoundSecond,
       [](const auto& c) { return std::vector<double>{as<ElectricFluxDescriptor>(c).magnitude}; },
       {1 / (kLbf * kFt)}});
  // The velocity goes from 2 m/s to 2000 mm/s, while the permeability must come back with the
  // number it was given.
  cases.push_back({"flow velocity, permeability kept",
                   [] {
                     auto c = std::make_shared<FlowVelocityDescriptor>();
                     c->magnitude = 2;
                     c->permeability = 1e-12;
                     return c;
                   },
                   S::MillimeterMegagramSecond,
                   [](const auto& c) {
                     const auto& f = as<FlowVelocityDescriptor>(c);
                     return std::vector<double>{f.magnitude, f.permeability};
                   },
                   {2000, 1e-12}});
  // Unlike the fixed temperature and the fixed vector, this value has no factor applied when the
  // system changes.
  cases.push_back({"fixed flow potential unchanged",
                   [] {
                     auto c = std::make_shared<FixedFlowPotentialDescriptor>();
                     c->value = 7;
                     return c;
                   },
                   S::MillimeterMegagramSecond,
                   [](const auto& c) {
                     return std::vector<double>{*as<FixedFlowPotentialDescriptor>(c).value};
                   },
                   {7}});
  // Nothing is set in make, so the row also pins the default tolerance of 0.001.
  cases.push_back({"implicit surface pressure unchanged",
                   [] { return std::make_shared<ImplicitSurfacePressureDescriptor>(); },
                   S::MillimeterMegagramSecond,
                   [](const auto& c) {
                     return std::vector<double>{as<ImplicitSurfacePressureDescriptor>(c).tolerance};
                   },
                   {0.001}});
  return cases;
}

// Runs the whole table through the base interface, checking the starting system, the converted
// values and the effect of a repeated call.
TEST(BoundaryConditionDescriptors, SetUnitsConvertsTheKindsValuesOnce) {
  for (const ConversionCase& c : conversionCases()) {
    SCOPED_TRACE(c.name);
    auto condition = c.make();
    EXPECT_EQ(condition->getUnits(), S::MeterKilogramSecond);
    condition->setUnits(c.target);
    EXPECT_EQ(condition->units, c.target);
    const std::vector<double> got = c.read(*condition);
    // Guards the indexing below; a length mismatch ends the test here, and later rows are not run.
    ASSERT_EQ(got.size(), c.expected.size());
    for (std::size_t i = 0; i < got.size(); ++i)
      EXPECT_NEAR(got[i], c.expected[i], 1e-9 * std::abs(c.expected[i])) << "value " << i;
    // Asking for the system already in force must change nothing. Scaling again would turn the
    // fixed temperature from 540 into 972, and the comparison is exact because no arithmetic
    // should take place.
    condition->setUnits(c.target);
    EXPECT_EQ(c.read(*condition), got);
  }
}

// An absent value must not become a converted zero, yet the new system is still recorded.
TEST(BoundaryConditionDescriptors, FixedWithoutValueStaysWithout) {
  FixedBoundaryDescriptor fixed;
  fixed.setUnits(S::FootPoundSecond);
  EXPECT_FALSE(fixed.value);
  EXPECT_EQ(fixed.units, S::FootPoundSecond);
}

// The second call has to convert from inch-pound, the system left by the first. Were
// metre-kilogram-second assumed as the source, the magnitude would stay at about 110.6 instead of
// returning to 12.5.
TEST(BoundaryConditionDescriptors, ConversionStartsFromTheRecordedSystemAndRoundTrips) {
  TorqueForceDescriptor torque;
  torque.magnitude = 12.5;
  torque.setUnits(S::InchPoundSecond);
  // 1 N m = 1 / (lbf * in) lbf in, with 1 in = 0.0254 m.
  EXPECT_NEAR(torque.magnitude, 12.5 / (kLbf * 0.0254), 1e-9 * 12.5 / (kLbf * 0.0254));
  torque.setUnits(S::MeterKilogramSecond);
  EXPECT_NEAR(torque.magnitude, 12.5, 1e-12 * 12.5);
}

// Checks ownership of the surface: copy construction and assignment must duplicate the mesh, not
// share the pointer.
TEST(BoundaryConditionDescriptors, NewConditionHasAnEmptySurfaceAndCopiesOwnTheirs) {
  PressureForceDescriptor source;
  ASSERT_TRUE(source.boundary);
  EXPECT_EQ(source.boundary->vertexCount(), 0u);
  // Added before the copies are made, so the vertex counts below can tell a duplicated surface
  // from a new empty one.
  source.boundary->addVertex({0, 0, 0});
  source.load_case_ids = std::vector<int>{1, 2};

  PressureForceDescriptor copy(source);
  ASSERT_TRUE(copy.boundary);
  EXPECT_NE(copy.boundary, source.boundary);
  // Changing the copy shows the separation: the source stays at 1 vertex, and the copy has 2, the
  // duplicated one and this one.
  copy.boundary->addVertex({1, 0, 0});
  EXPECT_EQ(source.boundary->vertexCount(), 1u);
  EXPECT_EQ(copy.boundary->vertexCount(), 2u);
  EXPECT_EQ(copy.load_case_ids, source.load_case_ids);

  // The target already has its own empty surface, so assignment must replace those contents with
  // the source's single vertex while the two pointers remain different.
  PressureForceDescriptor assigned;
  assigned = source;
  EXPECT_NE(assigned.boundary, source.boundary);
  EXPECT_EQ(assigned.boundary->vertexCount(), 1u);
}

} // namespace
