// The stress simulator with a thermal simulator: an unsolved thermal
// simulator is solved first with its three warnings, once; its scenario
// loads the stress analysis; a thermal grid finer than the stress grid is
// warned about; a thermal simulator that names no domain of the stress
// assembly is refused.
#include "StressSimulator.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "FatalText.h"
#include "QuietLog.h"
#include "StaticThermalSimulator.h"
#include "boundary_conditions/BoundaryRectangles.h"
#include "interface/BoundaryConditionDescriptors.h"
#include "interface/Logging.h"
#include "queries/QueryFixtures.h"
#include "solvers/zantic/MPCLinearElasticScenario.h"
#include "solvers/zantic/ThermalFixtures.h"

namespace {

using Eigen::Vector3d;
using testing::HasSubstr;
using testing::Not;
using thermalfixtures::Bar;

// Couples a thermal simulator to a stress simulator and checks the solve order, the warnings and
// the resulting expansion of a uniformly heated bar. The fixture prepares one descriptor for each
// analysis on the same geometry, and the tests pass the thermal simulator to the stress
// simulator's constructor. Solving the stress simulator then solves the thermal one if it has no
// scenario yet and takes its temperatures as a load. Domains of the two assemblies are paired by
// instance id, so these have to agree.
constexpr double alpha = 1e-5;

// Returns what f writes to stderr at warning level. Both the verbosity and the capture are undone
// by plain statements after the call, so f has to return normally, and calls must not be nested
// because GoogleTest allows one capture of stderr at a time.
std::string warnings(const std::function<void()>& f) {
  const int before = Zantic::logging::stderrVerbosity();
  Zantic::logging::setStderrVerbosity(Zantic::logging::Warning);
  testing::internal::CaptureStderr();
  f();
  const std::string log = testing::internal::GetCapturedStderr();
  Zantic::logging::setStderrVerbosity(before);
  return log;
}

struct HotBar : ::testing::Test {
  Bar bar;
  std::unique_ptr<Zantic::StaticThermalScenarioDescriptor> heat = bar.descriptor(0.05);
  std::unique_ptr<Zantic::LinearElasticScenarioDescriptor> stress =
      queryfixtures::elastic(0.05, std::nullopt, Zantic::IntegratorType::MPCLinearElasticity);
  std::vector<Zantic::MaterialDomain> structure = {
      queryfixtures::domain(PolyMesh(Vector3d(0, 0, 0), Vector3d(bar.L, bar.W, bar.W)), "bar")};

  void SetUp() override {
    auto material = thermalfixtures::conductor(bar.k);
    material->expansion_coefficient = alpha;
    heat->materials["aluminium"] = material;
    heat->thermal_metadata.environment_temperature = 20.0;
    // Equal end temperatures heat the whole bar evenly to 120, which is 100 above the environment.
    heat->boundary_conditions = {bar.fixed(0.0, 120.0), bar.fixed(bar.L, 120.0)};
    using bcfixtures::on;
    using bcfixtures::rectangle;
    // Fixes a single displacement component on a plane and sets no value for the other two.
    auto held = [](std::shared_ptr<Zantic::MeshModel> plane, int component) {
      auto f = on<Zantic::FixedVectorDescriptor>(std::move(plane));
      (component == 0 ? f->x_value : component == 1 ? f->y_value : f->z_value) = 0.0;
      return f;
    };
    const double L = bar.L, W = bar.W;
    // Each plane through the origin blocks only the motion along its own normal. Together they
    // stop every rigid motion yet let the bar expand freely, so its far end moves by the full
    // thermal elongation.
    stress->boundary_conditions = {held(rectangle({0, 0, 0}, {0, W, 0}, {0, 0, W}, "x0"), 0),
                                   held(rectangle({0, 0, 0}, {0, 0, W}, {L, 0, 0}, "y0"), 1),
                                   held(rectangle({0, 0, 0}, {L, 0, 0}, {0, W, 0}, "z0"), 2)};
  }
  // Takes the material from the thermal descriptor, so it can be called only after SetUp() has put
  // it there. The default id matches the domain of the stress assembly.
  std::vector<Zantic::MaterialDomain> thermalAssembly(const std::string& id = "bar") const {
    auto material = heat->materials.at("aluminium");
    Zantic::MeshModel model(PolyMesh(Vector3d(0, 0, 0), Vector3d(bar.L, bar.W, bar.W)));
    model.instance_id = id;
    return {Zantic::MaterialDomain(model, material)};
  }
};

} // namespace

TEST_F(HotBar, SolvesTheThermalSimulatorFirstAndOnlyOnce) {
  Zantic::StaticThermalSimulator thermal(thermalAssembly(), *heat);
  // The stress simulator works on this very thermal simulator and not on a copy, as the scenario
  // found in it after the solve shows; it has to outlive the stress simulator's solves.
  Zantic::StressSimulator sim(structure, *stress, thermal);
  const std::string first = warnings([&] { sim.solve(); });
  EXPECT_THAT(first, HasSubstr("Thermal simulation has not been performed."));
  EXPECT_THAT(first, HasSubstr("A thermal simulation is required to perform a thermo linear "
                               "elastic simulation."));
  EXPECT_THAT(first, HasSubstr("Thermal simulation will be solved now."));
  EXPECT_THAT(first, Not(HasSubstr("Thermal scenario resolution is larger")));
  ASSERT_NE(thermal.scenario(), nullptr);
  const auto solvedThermal = thermal.scenario();
  const auto* elastic = dynamic_cast<const Zantic::MPCLinearElasticScenario*>(sim.scenario().get());
  ASSERT_NE(elastic, nullptr);
  EXPECT_TRUE(elastic->hasThermalExpansion());

  const std::string second = warnings([&] { sim.solve(); });
  EXPECT_THAT(second, Not(HasSubstr("Thermal simulation has not been performed.")));
  // The same pointer after a second stress solve shows that the thermal solution was reused.
  EXPECT_EQ(thermal.scenario(), solvedThermal);

  Zantic::MeshModel end;
  // Lies a hair inside the end face, so that rounding cannot put the point outside the bar.
  end.addVertex({bar.L - 1e-6, 0.05, 0.05});
  Zantic::QueryResult at(Zantic::MaterialDomain(end, queryfixtures::steel()));
  // The strain is 1e-5 times 100, or 0.001, so the end moves by a thousandth of the length; the
  // tolerance is 1e-5.
  EXPECT_NEAR(sim.displacement(at).get(0, 0), alpha * 100.0 * bar.L, 0.01 * alpha * 100.0);
}

TEST_F(HotBar, FinerThermalGridIsWarnedAbout) {
  // Half the stress grid's cell size of 0.05; it is set before the thermal simulator is built and
  // solved.
  heat->metadata.cell_size = 0.025;
  Zantic::StaticThermalSimulator thermal(thermalAssembly(), *heat);
  thermal.solve();
  Zantic::StressSimulator sim(structure, *stress, thermal);
  EXPECT_THAT(warnings([&] { sim.solve(); }),
              HasSubstr("Thermal scenario resolution is larger than stress scenario resolution. "
                        "For best results, the thermal scenario resolution should be the same as "
                        "the stress scenario resolution."));
}

TEST_F(HotBar, ThermalDomainOfAnotherInstanceIsRefused) {
  QuietLog quiet;
  // No domain of the stress assembly has this id. Building both simulators still succeeds, and the
  // mismatch shows only when solve() pairs the domains.
  Zantic::StaticThermalSimulator thermal(thermalAssembly("elsewhere"), *heat);
  Zantic::StressSimulator sim(structure, *stress, thermal);
  EXPECT_EQ(fatalText([&] { sim.solve(); }), "ABORT: No instance id found?");
}
