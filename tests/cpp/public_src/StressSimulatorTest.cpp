// The stress simulator in C++: a result built over a material in other units
// samples the scenario's stresses, a cached rebuild from the written result
// grid samples the same values without solving, a load update equals a
// fresh build with the new loads, and the refusals (thermo-elastic
// descriptor, queries before solve, unknown material).
#include "StressSimulator.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "FatalText.h"
#include "interface/BoundaryConditionDescriptors.h"
#include "interface/Models.h"
#include "interface/StringConversion.h"
#include "queries/QueryFixtures.h"
#include "solvers/Scenario.h"
#include "utils/FatalError.h"
#include "utils/Interruption.h"

namespace {

using Eigen::Vector3d;

// Exercises the stress simulator on a cantilever with a load at its tip, mostly by reaching the
// same state in two ways and comparing the sampled numbers. Two helpers build the end faces and
// the load, and the fixture joins them into a descriptor and an assembly that the tests alter
// before building simulators. The paths compared are another unit system, a rebuild from the
// written grid, a load update and a solve repeated after an interruption, each against a plain
// solve. For the interruption, global counters tell a polling function when to ask for a stop.
std::shared_ptr<Zantic::MeshModel> face(double x, const char* id) {
  PolyMesh mesh({{x, 0, 0}, {x, 0.1, 0}, {x, 0.1, 0.1}, {x, 0, 0.1}});
  mesh.addFacet(0, 1, 2);
  mesh.addFacet(0, 2, 3);
  auto model = std::make_shared<Zantic::MeshModel>(mesh);
  model->instance_id = id;
  return model;
}

// Each call makes a new descriptor with its own face, so a load of 2500 can be made without
// changing the one of 1000 that the fixture's descriptor holds.
std::shared_ptr<Zantic::VectorForceDescriptor> tipLoad(double magnitude) {
  auto load = std::make_shared<Zantic::VectorForceDescriptor>();
  load->boundary = face(1.0, "tip");
  load->direction = {0, 0, -1};
  load->magnitude = magnitude;
  return load;
}

struct Beam : ::testing::Test {
  Zantic::LinearElasticScenarioDescriptor d;
  std::vector<Zantic::MaterialDomain> assembly;
  Beam() {
    d.materials["steel"] = queryfixtures::steel();
    auto fixed = std::make_shared<Zantic::FixedBoundaryDescriptor>();
    fixed->boundary = face(0.0, "root");
    // The restraint stays first because the tests that build a second descriptor take it from
    // front() and add only a new load.
    d.boundary_conditions = {fixed, tipLoad(1000.0)};
    d.metadata.cell_size = 0.05;
    d.metadata.basis_order = 1;
    assembly = {queryfixtures::domain(PolyMesh(Vector3d(0, 0, 0), Vector3d(1, 0.1, 0.1)), "beam")};
  }
  // Returns a copy, so the numbers stay valid after the temporary array passed in is gone.
  static std::vector<double> values(const Zantic::VectorArray& a) { return a.raw_data(); }
};

TEST_F(Beam, StressIsSampledInTheScenarioUnitsWhateverTheResultsMaterialUnits) {
  Zantic::StressSimulator sim(assembly, d);
  sim.solve();
  Zantic::QueryResult mks(assembly);
  // The same steel in millimetre-megagram-second units (stiffness in MPa).
  auto mm = std::dynamic_pointer_cast<Zantic::IsotropicMaterialDescriptor>(
      queryfixtures::steel()->copy());
  // Converts the numbers as well as the label: 2e11 Pa becomes 2e5 MPa.
  mm->setUnits(Zantic::UnitSystemType::MillimeterMegagramSecond);
  // Without a real conversion the two results would share one unit system and the comparison below
  // would prove nothing.
  ASSERT_NEAR(mm->youngs_modulus, 2e5, 1e-6);
  Zantic::QueryResult mmgs(
      queryfixtures::domain(PolyMesh(Vector3d(0, 0, 0), Vector3d(1, 0.1, 0.1)), "beam", mm));
  const auto a = values(sim.stress(mks)), b = values(sim.stress(mmgs));
  ASSERT_EQ(a.size(), b.size());
  // Allows a difference of 0.003, while a mix-up of Pa and MPa would change the values by a factor
  // of a million.
  for (std::size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], b[i], 1e-9 * 3e6);
}

TEST_F(Beam, CachedRebuildSamplesTheSameValuesWithoutSolving) {
  Zantic::StressSimulator sim(assembly, d);
  sim.solve();
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("zantic_cached_rebuild_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  sim.writeSolution(dir.string());
  Zantic::QueryResult fresh(assembly);
  const auto solved = values(sim.stress(fresh));

  // Opens the base constructors to a local type, among them the one that takes result files in
  // place of a solve.
  struct Rebuilt : Zantic::Simulator {
    using Simulator::Simulator;
  };
  Rebuilt cached(assembly, d, {(dir / "solution.vtu").string()});
  // Zero iterations show that the solution came from the file and that no solver ran.
  EXPECT_EQ(cached.scenario()->solutionStats().iters, 0u);
  Zantic::QueryResult again(assembly);
  const auto stored =
      values(cached.sample(Zantic::FieldQuery(Zantic::FieldType::Stress, false), again));
  ASSERT_EQ(solved.size(), stored.size());
  for (std::size_t i = 0; i < solved.size(); ++i) EXPECT_NEAR(solved[i], stored[i], 1e-9 * 3e6);
  std::filesystem::remove_all(dir);
}

TEST_F(Beam, LoadUpdateEqualsAFreshBuild) {
  Zantic::StressSimulator sim(assembly, d);
  sim.solve();
  // Only the load is passed; the restraint at the root must stay in force, as the comparison with
  // the full set of conditions below requires.
  sim.updateLoadConditions({tipLoad(2500.0)});
  // A new result is used so that nothing sampled under the old load can enter the comparison.
  Zantic::QueryResult updated(assembly);
  const auto a = values(sim.displacement(updated));

  Zantic::LinearElasticScenarioDescriptor other = d;
  other.boundary_conditions = {d.boundary_conditions.front(), tipLoad(2500.0)};
  Zantic::StressSimulator freshSim(assembly, other);
  freshSim.solve();
  Zantic::QueryResult fresh(assembly);
  const auto b = values(freshSim.displacement(fresh));
  ASSERT_EQ(a.size(), b.size());
  double scale = 0.0;
  // The tolerance is tied to the largest component, since components that are nearly zero could
  // not meet one relative to themselves.
  for (double v : b) scale = std::max(scale, std::abs(v));
  for (std::size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], b[i], 1e-8 * scale);
  // Resultants of the new loads, on the new result grid.
  for (auto type :
       {Zantic::GlobalQueryType::TotalAppliedForce, Zantic::GlobalQueryType::TotalReactionForce}) {
    const auto mine = values(sim.sample(Zantic::GlobalQuery(type), updated));
    const auto theirs = values(freshSim.sample(Zantic::GlobalQuery(type), fresh));
    ASSERT_EQ(mine.size(), 3u);
    for (std::size_t c = 0; c < 3; ++c) EXPECT_NEAR(mine[c], theirs[c], 1e-6 * 2500.0);
  }
  // The load points down, so the support answers with +2500 along z, index 2; one percent, or 25,
  // is allowed.
  EXPECT_NEAR(values(sim.sample(Zantic::GlobalQuery(Zantic::GlobalQueryType::TotalReactionForce),
                                updated))[2],
              2500.0, 25.0);
}

// The solution-structure integrator through the simulator: a load update
// equals a fresh solve, and a rebuild from the written grid samples the same
// stresses.
TEST_F(Beam, SolutionStructureIntegratorUpdatesAndRebuilds) {
  // Set before the simulator is built and before the descriptor is copied below, so the updated
  // and the fresh simulator use the same integrator.
  d.metadata.integrator_override = Zantic::IntegratorType::ZanticLinearElasticity;
  Zantic::StressSimulator sim(assembly, d);
  sim.solve();
  sim.updateLoadConditions({tipLoad(2500.0)});
  Zantic::QueryResult updated(assembly);
  const auto a = values(sim.displacement(updated));

  Zantic::LinearElasticScenarioDescriptor other = d;
  other.boundary_conditions = {d.boundary_conditions.front(), tipLoad(2500.0)};
  Zantic::StressSimulator freshSim(assembly, other);
  freshSim.solve();
  Zantic::QueryResult fresh(assembly);
  const auto b = values(freshSim.displacement(fresh));
  ASSERT_EQ(a.size(), b.size());
  double scale = 0.0;
  for (double v : b) scale = std::max(scale, std::abs(v));
  // If both displacement fields were zero, the tolerance would be zero too and the loop below
  // would pass without testing anything.
  EXPECT_GT(scale, 0.0);
  for (std::size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], b[i], 1e-8 * scale);

  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / "zantic_cached_rebuild_solution_structure";
  std::filesystem::create_directories(dir);
  // The fresh simulator writes the grid, so the rebuild below must get its descriptor with the
  // load of 2500, not the fixture's with 1000.
  freshSim.writeSolution(dir.string());
  struct Rebuilt : Zantic::Simulator {
    using Simulator::Simulator;
  };
  Rebuilt cached(assembly, other, {(dir / "solution.vtu").string()});
  EXPECT_EQ(cached.scenario()->solutionStats().iters, 0u);
  Zantic::QueryResult solvedStress(assembly), storedStress(assembly);
  const auto s1 = values(freshSim.stress(solvedStress));
  const auto s2 =
      values(cached.sample(Zantic::FieldQuery(Zantic::FieldType::Stress, false), storedStress));
  ASSERT_EQ(s1.size(), s2.size());
  // The scale is the 3e6 of the other stress comparisons times 2.5, the ratio of the loads 2500
  // and 1000.
  for (std::size_t i = 0; i < s1.size(); ++i) EXPECT_NEAR(s1[i], s2[i], 1e-9 * 7.5e6);
  std::filesystem::remove_all(dir);
}

TEST_F(Beam, ReactionPerBoundaryAndLoadResultants) {
  Zantic::StressSimulator sim(assembly, d);
  sim.solve();
  Zantic::QueryResult result(assembly);
  const Zantic::GlobalQuery perBoundary(Zantic::GlobalQueryType::ReactionForce);
  const auto once = values(sim.sample(perBoundary, result));
  // Sampling again into the same result must replace the sums and not add to them; otherwise the
  // second answer would be near 2000.
  const auto twice = values(sim.sample(perBoundary, result));
  ASSERT_EQ(once.size(), 3u); // the root face only
  EXPECT_NEAR(once[2], 1000.0, 10.0);
  EXPECT_EQ(once, twice);
  EXPECT_EQ(
      values(sim.sample(Zantic::GlobalQuery(Zantic::GlobalQueryType::TotalAppliedMoment), result))
          .size(),
      9u);
}

TEST_F(Beam, Refusals) {
  Zantic::StressSimulator sim(assembly, d);
  EXPECT_THAT([&] { sim.vonMisesStress(*std::make_unique<Zantic::QueryResult>(assembly)); },
              testing::ThrowsMessage<Zantic::FatalError>(
                  testing::HasSubstr("CHECK FAILED:  m_scenario != nullptr  solve() must be called "
                                     "before sampling von Mises stress")));
  EXPECT_THAT(
      [&] { sim.cellCount(); },
      testing::ThrowsMessage<Zantic::FatalError>(testing::HasSubstr(
          "CHECK FAILED:  m_scenario != nullptr  solve() must be called before cellCount")));
  sim.solve();
  // Runs after solve(), so the exception comes from the unknown material name and not from a
  // missing scenario.
  EXPECT_THROW(sim.sample({{0.5, 0.05, 0.05}}, "unobtainium",
                          {Zantic::FieldQuery(Zantic::FieldType::Displacement, false)}),
               std::out_of_range);

  Zantic::ThermoLinearElasticScenarioDescriptor thermo;
  thermo.materials["steel"] = queryfixtures::steel();
  thermo.metadata.cell_size = 0.05;
  // Construction accepts the wrong kind of descriptor; the refusal comes only from solve(), which
  // is why this line stands outside the checked call.
  Zantic::StressSimulator wrong(assembly, thermo);
  EXPECT_THAT(
      [&] { wrong.solve(); },
      testing::ThrowsMessage<Zantic::FatalError>(testing::HasSubstr(
          "Integrator type not applicable (MPCThermoLinearElasticity). Did you cast correctly?")));
}

// The host's poll answers "stop" from its k-th call on.
std::atomic<int> g_polls{0};
// The polling function takes no arguments, so its limit and its count have to live outside it.
std::atomic<int> g_stop_at{0};
// Counts before it compares: with a limit of 2 the first call gives 1 and goes on, the second
// gives 2 and stops, and later calls keep stopping until the count is reset.
bool stopAtPoll() { return ++g_polls >= g_stop_at.load(); }

// Samples nine points of the end face x = 1, which gives 27 components in a fixed order, so two
// returned vectors can be compared directly.
std::vector<double> tipDisplacement(const Zantic::StressSimulator& sim) {
  std::vector<std::array<double, 3>> points;
  for (double y : {0.0, 0.05, 0.1})
    for (double z : {0.0, 0.05, 0.1}) points.push_back({1.0, y, z});
  return sim.sample(points, "steel", {Zantic::FieldQuery(Zantic::FieldType::Displacement, false)})
      .front()
      .raw_data();
}

// A solve stopped at its first, second, ... poll (the polls come every 20 ms,
// so the stops land in every phase from the grid to the iterative solve),
// on a simulator solved before or not: the next solve of that simulator
// gives the same displacements as a fresh simulator, to the last bit.
TEST_F(Beam, ASolveStoppedAtAnyPollThenSolvedAgainEqualsAFreshSolve) {
  // An iterative solver gives the later stops a chance to fall between its iterations.
  d.metadata.solver_override = Zantic::SolverType::AMGCL_amg_rigid_body;
  d.metadata.cell_size = 0.04; // a solve of a few polls
  for (auto integrator : {Zantic::IntegratorType::MPCLinearElasticity,
                          Zantic::IntegratorType::ZanticLinearElasticity}) {
    d.metadata.integrator_override = integrator;
    Zantic::StressSimulator fresh(assembly, d);
    fresh.solve();
    // The reference comes from a solve with no polling function installed.
    const std::vector<double> expected = tipDisplacement(fresh);
    bool ranThrough = false;
    int stops = 0;
    // Ends early once a solve outruns its limit, since a higher one would not stop it either: if a
    // solve polls twice, k = 1 and 2 stop it, k = 3 runs through and k = 4 is skipped.
    for (int k = 1; k <= 4 && !ranThrough; ++k) {
      Zantic::StressSimulator sim(assembly, d);
      // Even k interrupts a simulator that already holds a solution, odd k one that has never been
      // solved.
      if (k % 2 == 0) sim.solve();
      std::this_thread::sleep_for(std::chrono::milliseconds(25)); // past the poll interval
      g_polls = 0;
      g_stop_at = k;
      // Taken as true until the handler below takes it back, so it stays true only if solve()
      // returns normally.
      ranThrough = true;
      try {
        // Lives inside the try block, so it is gone before the handler runs and the repeated solve
        // below cannot be stopped.
        const Zantic::InterruptionScope scope(&stopAtPoll);
        sim.solve();
      } catch (const Zantic::Interrupted&) {
        ranThrough = false;
        ++stops;
      }
      sim.solve();
      // Compared without a tolerance: anything left over from the stopped solve that changes even
      // the last bit fails the test.
      EXPECT_EQ(tipDisplacement(sim), expected)
          << "integrator " << Zantic::toString(integrator) << ", stopped at poll " << k;
    }
    // Guards against a machine so fast that no solve was ever interrupted, in which case the
    // equalities would say nothing about stopping.
    EXPECT_GE(stops, 1);
  }
}

} // namespace
