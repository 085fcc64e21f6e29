// The static thermal simulator in C++: the default integrator's scenario
// solved through the public class, temperatures and -k grad T at result
// points, a second solve replacing the scenario, and the refusals before
// solve.
#include "StaticThermalSimulator.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "FatalText.h"
#include "QuietLog.h"
#include "solvers/zantic/MPCStaticThermalScenario.h"
#include "solvers/zantic/ThermalFixtures.h"

namespace {

using thermalfixtures::Bar;

// Checks the thermal simulator on a bar whose ends are held at 100 and 0, where the exact answer
// is a straight temperature line and a constant flux. The fixture prepares the bar, its descriptor
// and its assembly, and SetUp() adds the end temperatures before a test builds its simulator. One
// test solves and samples at points on the axis, then solves again; the other shows that each way
// of sampling needs solve() first.
struct HeatedBar : ::testing::Test {
  // Has to stay the first member: the initializers of the descriptor and the assembly below call
  // it, and members are initialized in the order of declaration.
  Bar bar;
  std::unique_ptr<Zantic::StaticThermalScenarioDescriptor> d = bar.descriptor(0.1);
  std::vector<Zantic::MaterialDomain> assembly = {bar.domain()};
  void SetUp() override { d->boundary_conditions = {bar.fixed(0.0, 100.0), bar.fixed(bar.L, 0.0)}; }
};

TEST_F(HeatedBar, SolvesTheDefaultScenarioAndSamplesTemperatureAndHeatFlux) {
  Zantic::StaticThermalSimulator sim(assembly, *d);
  sim.solve();
  ASSERT_NE(std::dynamic_pointer_cast<Zantic::MPCStaticThermalScenario>(sim.scenario()), nullptr);
  const auto at = bar.axis({0.1, 0.45, 0.9});
  Zantic::QueryResult result = bar.points(at);
  const Zantic::VectorArray T = sim.temperature(result);
  const Zantic::VectorArray q = sim.heatFlux(result);
  ASSERT_EQ(T.dimension(), 1u);
  ASSERT_EQ(q.dimension(), 3u);
  ASSERT_EQ(T.n_tuples(), at.size());
  ASSERT_EQ(q.n_tuples(), at.size());
  for (std::size_t i = 0; i < at.size(); ++i) {
    // The line falls from 100 at x = 0 to 0 at x = 1, so 55 is expected at x = 0.45.
    EXPECT_NEAR(T.get(i, 0), 100.0 * (1.0 - at[i].x()), 0.5);
    // The gradient is -100 along x, so -k grad T is +100 k, towards the cold end.
    EXPECT_NEAR(q.get(i, 0), bar.k * 100.0, 0.01 * bar.k * 100.0);
  }
  // A second solve builds a new scenario.
  const auto first = sim.scenario();
  sim.solve();
  // The shared pointer kept above holds the old scenario alive, so its address cannot be reused
  // and differing pointers do mean a new object.
  EXPECT_NE(sim.scenario(), first);
}

TEST_F(HeatedBar, SamplingBeforeSolveIsRefused) {
  QuietLog quiet;
  Zantic::StaticThermalSimulator sim(assembly, *d);
  Zantic::QueryResult result = bar.points(bar.axis({0.5}));
  EXPECT_EQ(fatalText([&] { sim.temperature(result); }),
            "CHECK FAILED:  m_scenario != nullptr  solve() must be called before sampling "
            "temperature");
  EXPECT_EQ(fatalText([&] { sim.heatFlux(result); }),
            "CHECK FAILED:  m_scenario != nullptr  solve() must be called before sampling heat "
            "flux");
  EXPECT_THAT(fatalText([&] {
                sim.sample(Zantic::FieldQuery(Zantic::FieldType::Temperature, false), result);
              }),
              testing::HasSubstr("solve() must be called before sample()"));
}

} // namespace
