// The modal simulator in C++: frequencies and mode shapes through the
// shortcuts, unsigned mode bounds (no index wraps onto a computed mode), the
// refusals before solve, and a solved simulator rebuilt from its written
// result file.
#include "ModalSimulator.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include <vtkDataArray.h>
#include <vtkFieldData.h>
#include <vtkUnstructuredGrid.h>

#include "FatalText.h"
#include "QuietLog.h"
#include "solvers/Scenario.h"
#include "solvers/zantic/ModalFixtures.h"
#include "utils/FatalError.h"

namespace {

using modalfixtures::Cantilever;

// Runs a small cantilever through the modal simulator and compares what its shortcuts return with
// the solved grid, with the error texts and with a second simulator loaded from file. The fixture
// sets the beam's parameters and derives one descriptor from them, which each test pairs with a
// newly made assembly. No value is compared with beam theory, so a coarse first-order model is
// enough. The shortcuts need a scenario, which solve() creates; the rebuilt simulator gets its own
// from the written grid instead.
struct Modal : ::testing::Test {
  Cantilever beam;
  std::unique_ptr<Zantic::ModalScenarioDescriptor> d;
  Modal() {
    beam.order = 1;
    beam.relativeCell = 0.1;
    beam.modes = 2;
    // Comes last in the constructor so that the order, cell size and mode count set above can
    // enter the descriptor.
    d = beam.descriptor();
  }
};

TEST_F(Modal, FrequencyAndDisplacementOfEachMode) {
  Zantic::ModalSimulator sim(beam.assembly(), *d);
  sim.solve();
  Zantic::QueryResult result(beam.assembly());
  // The pointer is borrowed from the scenario's grid, so the simulator must keep that scenario
  // while the loop reads it.
  vtkDataArray* omegas = sim.scenario()->grids().front()->GetFieldData()->GetArray("eigenvalues");
  for (std::uint64_t k = 0; k < 2; ++k) {
    const auto f = sim.frequency(result, k);
    ASSERT_EQ(f.raw_data().size(), 1u);
    // The stored values are angular frequencies in spite of the array's name; dividing by 2 pi
    // turns 628.3 rad/s into 100 Hz.
    EXPECT_DOUBLE_EQ(f.get(0, 0), omegas->GetComponent(vtkIdType(k), 0) / 6.283185307179586);
    const auto shape = sim.displacement(result, k);
    EXPECT_EQ(shape.dimension(), 3u);
    EXPECT_GT(shape.n_tuples(), 0u);
  }
  // The second mode's frequency is no lower than the first's.
  EXPECT_LE(sim.frequency(result, 0).get(0, 0), sim.frequency(result, 1).get(0, 0));
}

TEST_F(Modal, ModeIndicesAtOrBeyondTheComputedModesAreRefused) {
  Zantic::ModalSimulator sim(beam.assembly(), *d);
  sim.solve();
  Zantic::QueryResult result(beam.assembly());
  // 2^32 would wrap to mode 0 in a 32-bit index; 3e9 to a negative int.
  for (std::uint64_t mode : {2ull, 3000000000ull, 1ull << 32}) {
    // The text must carry the full 64-bit number: had the index been narrowed first, 2^32 would be
    // reported as mode 0 and not as 4294967296.
    const std::string text = "Mode " + std::to_string(mode) + " not computed!";
    EXPECT_EQ(thrownText<std::invalid_argument>([&] { sim.frequency(result, mode); }), text);
    EXPECT_EQ(thrownText<std::invalid_argument>([&] { sim.displacement(result, mode); }), text);
    EXPECT_EQ(thrownText<std::invalid_argument>([&] { sim.modalMass(mode); }), text);
  }
  // Index 1 is the last valid one with two modes, which pins the bound from below as the 2 above
  // does from its other side.
  EXPECT_NO_THROW(sim.frequency(result, 1));
  EXPECT_GT(sim.modalMass(1), 0.0);
}

TEST_F(Modal, QueriesBeforeSolveAreRefused) {
  QuietLog quiet;
  Zantic::ModalSimulator sim(beam.assembly(), *d);
  Zantic::QueryResult result(beam.assembly());
  EXPECT_EQ(fatalText([&] { sim.displacement(result, 0); }),
            "CHECK FAILED:  m_scenario != nullptr  solve() must be called before sampling "
            "displacement");
  EXPECT_EQ(fatalText([&] { sim.frequency(result, 0); }),
            "CHECK FAILED:  m_scenario != nullptr  solve() must be called before sampling "
            "frequency");
  EXPECT_EQ(fatalText([&] { sim.modalMass(0); }),
            "CHECK FAILED:  m_scenario != nullptr  solve() must be called before sampling the "
            "modal mass");
}

TEST_F(Modal, CachedRebuildGivesTheSameFrequencies) {
  Zantic::ModalSimulator sim(beam.assembly(), *d);
  sim.solve();
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "zantic_modal_sim";
  std::filesystem::create_directories(dir);
  sim.writeSolution(dir.string());
  // Inherits the base constructors, so a simulator can be made from a list of result files without
  // the modal class.
  struct Rebuilt : Zantic::Simulator {
    using Simulator::Simulator;
  };
  Rebuilt cached(beam.assembly(), *d, {(dir / "solution.vtu").string()});
  // Removing the file before any sampling shows that the constructor has already read all that the
  // queries need.
  std::filesystem::remove_all(dir);
  // Separate results keep the samples of the two simulators apart.
  Zantic::QueryResult a(beam.assembly()), b(beam.assembly());
  for (unsigned k = 0; k < 2; ++k) {
    const Zantic::GlobalQuery query(Zantic::GlobalQueryType::Frequency, Zantic::DiscreteIndex(k));
    EXPECT_DOUBLE_EQ(cached.sample(query, a).get(0, 0), sim.sample(query, b).get(0, 0));
  }
}

} // namespace
