// Scenario descriptors: kinds, copies and finalisation (remote loads into
// facet loads, unit normalisation of a whole problem against hand factors,
// idempotence, round trips and empty entries).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "FatalText.h"
#include "interface/Models.h"
#include "interface/ScenarioDescriptors.h"
#include "utils/FatalError.h"

namespace {

using namespace Zantic;
using S = UnitSystemType;

// A linear elastic problem in SI with one of everything that converts.
struct ElasticProblem {
  // The members below are shared with this descriptor's containers, so a test can read the
  // converted values through them after finalize.
  LinearElasticScenarioDescriptor descriptor;
  std::shared_ptr<IsotropicMaterialDescriptor> steel =
      std::make_shared<IsotropicMaterialDescriptor>();
  std::shared_ptr<FixedVectorDescriptor> support = std::make_shared<FixedVectorDescriptor>();
  std::shared_ptr<HydrostaticForceDescriptor> water =
      std::make_shared<HydrostaticForceDescriptor>();
  std::shared_ptr<TorqueForceDescriptor> torque = std::make_shared<TorqueForceDescriptor>();
  std::shared_ptr<VectorForceDescriptor> push = std::make_shared<VectorForceDescriptor>();
  std::shared_ptr<BodyLoadDescriptor> gravity = std::make_shared<BodyLoadDescriptor>();

  ElasticProblem() {
    steel->density = 7850;
    steel->youngs_modulus = 2.1e11;
    steel->poisson_ratio = 0.3;
    // The value is optional and must be set here, because values() dereferences it.
    support->z_value = 0.001;
    water->density = 1000;
    water->height = 2.5;
    torque->origin = {0.1, 0.2, 0.3};
    torque->axis = {0, 0, 1};
    torque->magnitude = 40;
    push->direction = {0, 0.6, -0.8};
    push->magnitude = 250;
    gravity->direction = {0, 0, -1};
    gravity->magnitude = 9.81;
    descriptor.materials["steel"] = steel;
    // The order matters to the failure tests, which insert entries at fixed positions and expect
    // those positions in the message.
    descriptor.boundary_conditions = {support, water, torque, push};
    descriptor.internal_conditions = {gravity};
    descriptor.thermal_scenario = "thermal.json";
  }

  // The order must match the list of expected numbers in the millimetre test. Poisson's ratio is
  // included as a value that has no unit and so must not change.
  std::vector<double> values() const {
    return {steel->density,    steel->youngs_modulus, steel->poisson_ratio,
            *support->z_value, water->density,        water->height,
            torque->magnitude, push->magnitude,       gravity->magnitude};
  }
};

TEST(ScenarioDescriptors, FinalizeBringsAWholeProblemToMillimetres) {
  ElasticProblem p;
  // Setting the target units converts nothing by itself. The work is done by finalize.
  p.descriptor.metadata.units = S::MillimeterMegagramSecond;
  p.descriptor.finalize();

  // From kilogram and metre to megagram and millimetre, density scales by 1e-3 / 1e9 = 1e-12, so
  // 7850 becomes 7.85e-9. Stress scales by 1e-6, lengths and accelerations by 1000, and a torque
  // of 40 becomes 40000. Force keeps its number, since 1e-3 times 1e3 is 1.
  const std::vector<double> expected = {7.85e-9, 2.1e5, 0.3, 1.0, 1e-9, 2500, 40000, 250, 9810};
  const std::vector<double> got = p.values();
  for (std::size_t i = 0; i < expected.size(); ++i)
    EXPECT_NEAR(got[i], expected[i], 1e-12 * expected[i]) << "value " << i;
  // The origin is a position but stays as given, like the unit vectors below. Someone reading it
  // after finalize must not assume that it is in millimetres.
  EXPECT_EQ(p.torque->origin, (std::array<double, 3>{0.1, 0.2, 0.3}));
  EXPECT_EQ(p.torque->axis, (std::array<double, 3>{0, 0, 1}));
  EXPECT_EQ(p.push->direction, (std::array<double, 3>{0, 0.6, -0.8}));
  EXPECT_EQ(p.gravity->direction, (std::array<double, 3>{0, 0, -1}));
  // Each object records the units its numbers are in. Once these equal the target, a further
  // finalize has nothing left to convert.
  for (const auto& c : p.descriptor.boundary_conditions)
    EXPECT_EQ(c->units, S::MillimeterMegagramSecond);
  EXPECT_EQ(p.gravity->units, S::MillimeterMegagramSecond);
  EXPECT_EQ(p.steel->units, S::MillimeterMegagramSecond);
  EXPECT_EQ(p.descriptor.thermal_scenario, "thermal.json");

  // Finalising again changes nothing, bit for bit.
  p.descriptor.finalize();
  // Exact equality is intended here: even a multiplication by a factor close to 1 could change the
  // last bits.
  EXPECT_EQ(p.values(), got);
  EXPECT_EQ(p.descriptor.boundary_conditions.size(), 4u);
}

TEST(ScenarioDescriptors, ThermalProblemsConvertHeatAndTemperatures) {
  StaticThermalScenarioDescriptor mms;
  auto heat = std::make_shared<ConstantHeatDescriptor>();
  heat->magnitude = 1;
  auto conductor = std::make_shared<ThermalMaterialDescriptor>();
  conductor->specific_heat = 1;
  mms.internal_conditions = {heat};
  mms.materials["copper"] = conductor;
  mms.thermal_metadata.environment_temperature = 300;
  mms.metadata.units = S::MillimeterMegagramSecond;
  mms.finalize();
  // The factor is that of a power per volume: power grows by 1e3 and the volume unit by 1e9, which
  // leaves 1e-6.
  EXPECT_NEAR(heat->magnitude, 1e-6, 1e-18);
  EXPECT_NEAR(conductor->specific_heat, 1000, 1e-9);
  // Metadata records are never converted.
  EXPECT_EQ(mms.thermal_metadata.environment_temperature, 300);

  StaticThermalScenarioDescriptor fps;
  auto hot = std::make_shared<FixedBoundaryDescriptor>();
  hot->value = 300;
  fps.boundary_conditions = {hot};
  fps.metadata.units = S::FootPoundSecond;
  fps.finalize();
  // Temperature is scaled without an offset: 300 times 9/5 is 540, an absolute temperature in the
  // imperial system.
  EXPECT_NEAR(*hot->value, 540, 1e-9);
}

// The second conversion has to start from the units recorded on the objects, because by then the
// numbers are no longer in SI.
TEST(ScenarioDescriptors, ImperialRoundTripRestoresEveryValue) {
  ElasticProblem p;
  const std::vector<double> before = p.values();
  p.descriptor.metadata.units = S::InchPoundSecond;
  p.descriptor.finalize();
  // Without this check the test would also pass if finalize did nothing at all.
  EXPECT_NE(p.values(), before);
  p.descriptor.metadata.units = S::MeterKilogramSecond;
  p.descriptor.finalize();
  const std::vector<double> after = p.values();
  for (std::size_t i = 0; i < before.size(); ++i)
    EXPECT_NEAR(after[i], before[i], 1e-12 * std::abs(before[i])) << "value " << i;
}

TEST(ScenarioDescriptors, EachKindNamesItsPhysicsAndCopiesToItsOwnClass) {
  struct Kind {
    // A factory is stored instead of an object, so the table stays copyable and each run gets a
    // new descriptor.
    std::function<std::unique_ptr<AbstractScenarioDescriptor>()> make;
    PhysicsType physics;
  };
  const std::vector<Kind> kinds = {
      {[] { return std::make_unique<LinearElasticScenarioDescriptor>(); },
       PhysicsType::LinearElasticity},
      {[] { return std::make_unique<ThermoLinearElasticScenarioDescriptor>(); },
       PhysicsType::ThermoLinearElasticity},
      {[] { return std::make_unique<HyperElasticScenarioDescriptor>(); },
       PhysicsType::HyperElasticity},
      {[] { return std::make_unique<ElastoPlasticScenarioDescriptor>(); },
       PhysicsType::ElastoPlasticity},
      {[] { return std::make_unique<ModalScenarioDescriptor>(); }, PhysicsType::Modal},
      {[] { return std::make_unique<StaticThermalScenarioDescriptor>(); },
       PhysicsType::StaticThermal},
      {[] { return std::make_unique<TransientThermalScenarioDescriptor>(); },
       PhysicsType::TransientThermal},
      {[] { return std::make_unique<ElectrostaticScenarioDescriptor>(); },
       PhysicsType::Electrostatic},
      {[] { return std::make_unique<DarcyFlowScenarioDescriptor>(); }, PhysicsType::DarcyFlow},
      {[] { return std::make_unique<LinearBucklingScenarioDescriptor>(); },
       PhysicsType::LinearBuckling},
      {[] { return std::make_unique<ConjugateHeatTransferScenarioDescriptor>(); },
       PhysicsType::ConjugateHeatTransfer},
      {[] { return std::make_unique<LevelOptScenarioDescriptor>(); },
       PhysicsType::LinearElasticity},
      {[] { return std::make_unique<ModalLevelOptScenarioDescriptor>(); }, PhysicsType::Modal},
  };
  // The physics type does not identify the class: the two LevelOpt kinds report linear elasticity
  // and modal, the same as the plain kinds. The copies are therefore compared by typeid.
  for (const Kind& k : kinds) {
    auto descriptor = k.make();
    SCOPED_TRACE(typeid(*descriptor).name());
    EXPECT_EQ(descriptor->type(), k.physics);
    descriptor->metadata.units = S::FootPoundSecond;
    auto copy = descriptor->copy_unique();
    // typeid on a dereferenced polymorphic pointer gives the class of the object. A kind that
    // inherited copy_unique from a parent class would show up here as a copy of the parent.
    EXPECT_EQ(typeid(*copy), typeid(*descriptor));
    EXPECT_EQ(copy->getUnitSystem(), S::FootPoundSecond);
    // An empty descriptor finalises to itself.
    copy->finalize();
    EXPECT_TRUE(copy->boundary_conditions.empty());
  }
}

TEST(ScenarioDescriptors, CopySharesConditionsAndMaterialsButOwnsItsContainers) {
  ElasticProblem p;
  auto& source = p.descriptor;
  // The counts are taken before the copy, when the fixture member and the source descriptor
  // already hold references. The copy must add exactly one to each.
  const long torque_refs = p.torque.use_count();
  const long steel_refs = p.steel.use_count();

  std::unique_ptr<AbstractScenarioDescriptor> base_copy = source.copy_unique();
  // The cast to a reference throws if the copy is of another class, and it gives access to
  // thermal_scenario.
  auto& copy = dynamic_cast<LinearElasticScenarioDescriptor&>(*base_copy);
  EXPECT_EQ(copy.boundary_conditions, source.boundary_conditions);
  EXPECT_EQ(copy.internal_conditions, source.internal_conditions);
  EXPECT_EQ(copy.materials.at("steel"), p.steel);
  EXPECT_EQ(p.torque.use_count(), torque_refs + 1);
  EXPECT_EQ(p.steel.use_count(), steel_refs + 1);
  EXPECT_EQ(copy.thermal_scenario, source.thermal_scenario);

  // Emptying the copy's containers and changing its text must leave the source alone. Only the
  // objects the containers point to are shared.
  copy.boundary_conditions.clear();
  copy.materials.clear();
  *copy.thermal_scenario = "other.json";
  EXPECT_EQ(source.boundary_conditions.size(), 4u);
  EXPECT_EQ(source.materials.size(), 1u);
  EXPECT_EQ(source.thermal_scenario, "thermal.json");

  // Converting through the copy converts the shared objects for both.
  copy.internal_conditions = source.internal_conditions;
  // The copy's boundary conditions and materials were cleared above, so gravity is what remains to
  // convert. The source sees 9.81 become 9810 without being finalised itself.
  copy.metadata.units = S::MillimeterMegagramSecond;
  copy.finalize();
  EXPECT_NEAR(p.gravity->magnitude, 9810, 1e-9);
}

TEST(ScenarioDescriptors, KindsWithoutRemoteLoadReplacementKeepTheLoadAndConvertIt) {
  // finalize converts a load in place, so each descriptor needs a new one. A reused load would
  // already be in millimetres.
  auto make_load = [] {
    auto load = std::make_shared<FlexibleRemoteLoadDescriptor>();
    load->direction = {0, 0, 1};
    load->force = 100;
    load->axis = {1, 0, 0};
    load->moment = 2;
    load->remote_point = {0.5, 0.5, 3};
    return load;
  };
  std::vector<std::unique_ptr<AbstractScenarioDescriptor>> descriptors;
  descriptors.push_back(std::make_unique<ModalScenarioDescriptor>());
  descriptors.push_back(std::make_unique<HyperElasticScenarioDescriptor>());
  descriptors.push_back(std::make_unique<ModalLevelOptScenarioDescriptor>());
  for (auto& d : descriptors) {
    SCOPED_TRACE(typeid(*d).name());
    auto load = make_load();
    d->boundary_conditions = {load};
    d->metadata.units = S::MillimeterMegagramSecond;
    d->finalize();
    ASSERT_EQ(d->boundary_conditions.size(), 1u);
    // The same object must still be in the list, not a replacement with equal values.
    EXPECT_EQ(d->boundary_conditions[0], load);
    EXPECT_NEAR(load->force, 100, 1e-12);
    // A moment of 2 scales by 1000 with the length unit, while the force above keeps its number
    // and the remote point below stays in its original coordinates.
    EXPECT_NEAR(load->moment, 2000, 1e-9);
    EXPECT_EQ(load->remote_point, (std::array<double, 3>{0.5, 0.5, 3}));
    EXPECT_EQ(load->direction, (std::array<double, 3>{0, 0, 1}));
  }
}

TEST(ScenarioDescriptors, EmptyEntriesAreErrorsNamingTheirPositionAndConvertNothing) {
  struct Case {
    std::string name;
    // Damages an otherwise valid problem in one place, so that the message can be tied to that
    // entry.
    std::function<void(ElasticProblem&)> spoil;
    std::string position;
  };
  const std::vector<Case> cases = {
      {"boundary condition",
       [](ElasticProblem& p) {
         // The null goes between water and torque, behind two valid entries. That their values
         // stay unchanged shows that the entries are checked before conversion starts, not one by
         // one along the way.
         p.descriptor.boundary_conditions.insert(p.descriptor.boundary_conditions.begin() + 2,
                                                 nullptr);
       },
       "boundary_conditions[2]"},
      {"internal condition",
       [](ElasticProblem& p) { p.descriptor.internal_conditions.push_back(nullptr); },
       "internal_conditions[1]"},
      {"material", [](ElasticProblem& p) { p.descriptor.materials["aluminium"] = nullptr; },
       "materials[aluminium]"},
      {"boundary condition before a remote load",
       [](ElasticProblem& p) {
         // The remote load added at the end has no surface and would fail too. The message must
         // still name position 0, so the null is reported first.
         p.descriptor.boundary_conditions.insert(p.descriptor.boundary_conditions.begin(), nullptr);
         p.descriptor.boundary_conditions.push_back(
             std::make_shared<FlexibleRemoteLoadDescriptor>());
       },
       "boundary_conditions[0]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ElasticProblem p;
    c.spoil(p);
    const std::vector<double> before = p.values();
    // The count is compared afterwards to show that a failed finalize neither drops the null entry
    // nor replaces the remote load.
    const std::size_t conditions = p.descriptor.boundary_conditions.size();
    p.descriptor.metadata.units = S::MillimeterMegagramSecond;
    const std::string message = fatalText([&] { p.descriptor.finalize(); });
    EXPECT_NE(message.find(c.position), std::string::npos) << message;
    EXPECT_EQ(p.values(), before);
    EXPECT_EQ(p.descriptor.boundary_conditions.size(), conditions);
  }
}

TEST(ScenarioDescriptors, FailedRemoteLoadConversionLeavesTheConditionsAsTheyWere) {
  ElasticProblem p;
  auto remote = std::make_shared<FlexibleRemoteLoadDescriptor>(); // no surface facets
  remote->force = 10;
  // The load goes between support and water, so the message must give its position in the list as
  // the caller filled it.
  p.descriptor.boundary_conditions.insert(p.descriptor.boundary_conditions.begin() + 1, remote);
  // This is a copy of the list of pointers. Comparing it later checks that the same objects are
  // there in the same order.
  const auto conditions = p.descriptor.boundary_conditions;
  const std::string message = fatalText([&] { p.descriptor.finalize(); });
  EXPECT_NE(message.find("boundary_conditions[1]"), std::string::npos) << message;
  EXPECT_EQ(p.descriptor.boundary_conditions, conditions);
}

// A unit square in the plane z = 0, two triangles.
std::shared_ptr<MeshModel> unitSquare(double z = 0.0) {
  auto mesh = std::make_shared<MeshModel>();
  mesh->addVertex({0, 0, z});
  mesh->addVertex({1, 0, z});
  mesh->addVertex({1, 1, z});
  mesh->addVertex({0, 1, z});
  // Both triangles run counter-clockwise seen from positive z and share the diagonal from vertex 0
  // to vertex 2, so their normals agree.
  mesh->addFacet(0, 1, 2);
  mesh->addFacet(0, 2, 3);
  return mesh;
}

// The force acts along z through the centre of its own square, so it has no lever arm about that
// centre. The load case number is set to see whether it reaches the loads that replace this one.
std::shared_ptr<FlexibleRemoteLoadDescriptor> remoteLoad(double force, double z) {
  auto load = std::make_shared<FlexibleRemoteLoadDescriptor>();
  load->boundary = unitSquare(z);
  load->direction = {0, 0, 1};
  load->force = force;
  load->remote_point = {0.5, 0.5, z};
  load->load_case_id = 3;
  return load;
}

TEST(ScenarioDescriptors, StructuralKindsReplaceRemoteLoadsAfterTheOtherConditions) {
  std::vector<std::unique_ptr<AbstractScenarioDescriptor>> descriptors;
  descriptors.push_back(std::make_unique<LinearElasticScenarioDescriptor>());
  descriptors.push_back(std::make_unique<ThermoLinearElasticScenarioDescriptor>());
  descriptors.push_back(std::make_unique<LinearBucklingScenarioDescriptor>());
  descriptors.push_back(std::make_unique<LevelOptScenarioDescriptor>());
  for (auto& d : descriptors) {
    SCOPED_TRACE(typeid(*d).name());
    auto fixed = std::make_shared<FixedBoundaryDescriptor>();
    auto first = remoteLoad(100, 0);
    auto pressure = std::make_shared<PressureForceDescriptor>();
    pressure->magnitude = 1e6;
    auto second = remoteLoad(-50, 1);
    // The two remote loads are mixed with ordinary conditions so that the reordering shows: fixed
    // and pressure move to the front in their old order, and the replacements follow.
    d->boundary_conditions = {fixed, first, pressure, second};
    d->metadata.units = S::MillimeterMegagramSecond;
    d->finalize();

    const auto& bcs = d->boundary_conditions;
    // Two conditions are kept, so more than four entries means at least three facet loads for the
    // two surfaces.
    ASSERT_GT(bcs.size(), 4u);
    EXPECT_EQ(bcs[0], fixed);
    EXPECT_EQ(bcs[1], pressure);
    EXPECT_NEAR(pressure->magnitude, 1.0, 1e-12);
    // The loads of the first remote load (z = 0) come before those of the
    // second (z = 1), and together carry each one's force.
    double sum_first = 0.0, sum_second = 0.0;
    bool seen_second = false;
    for (std::size_t i = 2; i < bcs.size(); ++i) {
      ASSERT_EQ(bcs[i]->type(), BoundaryConditionType::VectorForce);
      const auto& load = dynamic_cast<const VectorForceDescriptor&>(*bcs[i]);
      // The surfaces keep their original coordinates, so z is exactly 0 or 1 and tells which
      // remote load a facet load came from.
      const bool on_second = load.boundary->vertex(0)[2] == 1.0;
      EXPECT_FALSE(seen_second && !on_second) << "loads of the two remote loads interleave";
      // Stays true once a load of the second surface has been seen, so a later load of the first
      // surface breaks the order and fails the check above.
      seen_second = seen_second || on_second;
      (on_second ? sum_second : sum_first) += load.magnitude * load.direction[2];
      // A facet load must already carry the target units. Otherwise the next finalize would
      // convert it again.
      EXPECT_EQ(load.units, S::MillimeterMegagramSecond);
      EXPECT_EQ(load.load_case_id, 3);
    }
    EXPECT_NEAR(sum_first, 100, 1e-9);
    // Magnitude times the z direction is summed, so the total is -50 whether the sign sits in the
    // magnitude or in the direction.
    EXPECT_NEAR(sum_second, -50, 1e-9);

    // The source objects keep their surfaces; finalising again changes nothing.
    EXPECT_EQ(first->boundary->facetCount(), 2u);
    // bcs is a reference to the live list, so a real copy is needed. Without it the list would be
    // compared with itself after the second finalize.
    const auto finalized = bcs;
    d->finalize();
    EXPECT_EQ(d->boundary_conditions, finalized);
  }
}

TEST(ScenarioDescriptors, FinalizeLeavesSurfacesAndPointsUnconverted) {
  // The modal kind keeps its remote loads, so the surface and the remote point can still be
  // inspected after finalize.
  ModalScenarioDescriptor modal;
  auto load = remoteLoad(100, 2);
  auto fixed = std::make_shared<FixedBoundaryDescriptor>();
  fixed->boundary = unitSquare(2);
  modal.boundary_conditions = {load, fixed};
  modal.metadata.units = S::MillimeterMegagramSecond;
  modal.finalize();
  for (const auto& c : modal.boundary_conditions) {
    ASSERT_EQ(c->boundary->vertexCount(), 4u);
    // The units are millimetres now, yet the vertex reads 1, 1, 2 and not 1000, 1000, 2000.
    // Geometry and magnitudes are therefore treated differently.
    EXPECT_EQ(c->boundary->vertex(2), (std::array<double, 3>{1, 1, 2}));
  }
  EXPECT_EQ(load->remote_point, (std::array<double, 3>{0.5, 0.5, 2}));
}

} // namespace
