// Scenario files: partner paths resolved against the folder of the file that
// names them, a missing partner refused, unreadable files and empty
// solution lists refused with their texts, rOro files refused.
#include "queries/ScenarioFactory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "utils/FatalError.h"

namespace {

namespace fs = std::filesystem;
using testing::AllOf;
using testing::HasSubstr;
using testing::ThrowsMessage;

// The fixture gives a test its own folder tree, and write() fills it with a scenario that names a
// thermal partner. The tests vary little more than that partner string, then hand the returned
// path to the factory functions.
struct Folder : ::testing::Test {
  // One folder per test and process: ctest runs this fixture's tests at once.
  fs::path dir = fs::temp_directory_path() /
                 ("zantic_factory_" +
                  std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
                  std::to_string(::getpid()));
  // Creates both dir and its cases subfolder in one call. write() depends on this, since an
  // ofstream does not create missing folders.
  void SetUp() override { fs::create_directories(dir / "cases"); }
  void TearDown() override { fs::remove_all(dir); }
  // Writes the mesh and the scenario, never the partner file. The partner string goes into the
  // JSON unescaped, so it must hold no quotes or backslashes. A second call in the same test
  // overwrites both files.
  fs::path write(const std::string& thermal) {
    {
      // The inner block closes the stream, so the mesh is complete on disk before anything reads
      // it. The counts in the header must match the rows: 8 vertices and 12 triangles, two per
      // cube face.
      std::ofstream ply(dir / "cube.ply");
      ply << "ply\nformat ascii 1.0\nelement vertex 8\nproperty double x\nproperty double "
             "y\nproperty double z\n"
             "element face 12\nproperty list uchar int vertex_indices\nend_header\n"
             "0 0 0\n1 0 0\n1 1 0\n0 1 0\n0 0 1\n1 0 1\n1 1 1\n0 1 1\n"
             "3 0 2 1\n3 0 3 2\n3 4 5 6\n3 4 6 7\n3 0 1 5\n3 0 5 4\n"
             "3 1 2 6\n3 1 6 5\n3 2 3 7\n3 2 7 6\n3 3 0 4\n3 3 4 7\n";
    }
    const fs::path file = dir / "cases" / "thermo.json";
    // The unnamed stream closes at the end of this statement, so the file is flushed before its
    // path is returned. The fixed triangle lies on the cube's x = 0 face. The mesh is named by the
    // path it was written to, which leaves the partner as the path under test.
    std::ofstream(file) << R"({"type": "ThermoLinearElasticity", "scenario_name": "t",
      "thermal_scenario": ")"
                        << thermal << R"(", "boundary_conditions": [{"type": "fixed",
        "boundary": {"positions": [[0, 0, 0], [0, 1, 0], [0, 1, 1]], "cells": [[0, 1, 2]]}}],
      "internal_conditions": [],
      "materials": {"steel": {"type": "Isotropic", "density": 7850, "failure_criterion": "VonMises",
        "youngs_modulus": 2e11, "poisson_ratio": 0.3, "yield_strength": 2.5e8,
        "tensile_strength": 4e8, "compressive_strength": 4.5e8}},
      "metadata": {"units": "m", "cell_size": 0.5},
      "geometry": {"assembly": [{"type": "Component", "component": 0, "instance_id": "a"}],
        "components": [{"file": ")"
                        << (dir / "cube.ply").string()
                        << R"(", "id": 0, "material": "steel", "geometry_type": "Mesh"}]}})";
    return file;
  }
};

TEST_F(Folder, RelativePartnerPathsResolveAgainstTheNamingFilesFolder) {
  // No heat.json exists here, yet the read must succeed: descriptorsFromFile resolves the
  // partner's name without needing the file.
  const auto read = descriptorsFromFile(write("thermal/heat.json"));
  const auto& thermo =
      dynamic_cast<const Zantic::ThermoLinearElasticScenarioDescriptor&>(*read.first);
  // Stops the test here if the partner is absent, because the next check dereferences the
  // optional.
  ASSERT_TRUE(thermo.thermal_scenario.has_value());
  EXPECT_EQ(fs::path(*thermo.thermal_scenario),
            (dir / "cases" / "thermal" / "heat.json").lexically_normal());
  // Absolute paths stay as they are.
  const auto absolute = descriptorsFromFile(write("/srv/heat.json"));
  EXPECT_EQ(*dynamic_cast<const Zantic::ThermoLinearElasticScenarioDescriptor&>(*absolute.first)
                 .thermal_scenario,
            "/srv/heat.json");
}

TEST_F(Folder, MissingPartnerIsAnErrorNamingTheResolvedPath) {
  // Unlike descriptorsFromFile above, scenarioFromFile needs the partner itself. The message must
  // hold the path under cases, not the bare name from the JSON.
  EXPECT_THAT([&] { scenarioFromFile(write("heat.json")); },
              ThrowsMessage<Zantic::FatalError>(AllOf(
                  HasSubstr((dir / "cases" / "heat.json").string()), HasSubstr("does not exist"))));
}

TEST_F(Folder, UnreadableFilesAndEmptySolutionListsAreRefused) {
  // The quotes in the name show that the message escapes them: each one is expected back with a
  // backslash before it.
  const fs::path missing = dir / "no \"such\" file.json";
  EXPECT_THAT(
      [&] { descriptorsFromFile(missing); },
      ThrowsMessage<Zantic::FatalError>(HasSubstr(
          "CHECK FAILED:  file_stream.is_open()  Scenario file stream is not open for file \"" +
          (dir / "no \\\"such\\\" file.json").string() + "\"")));
  // Neither heat.json nor a.qstate exists, and the expected complaint is the one about solution
  // files.
  EXPECT_THAT([&] { scenarioFromFileWithCachedSolution(write("heat.json"), {dir / "a.qstate"}); },
              ThrowsMessage<Zantic::FatalError>(
                  HasSubstr("There should be one or more solution files available")));
  // StrEq compares the whole message. x.roro is never created, so the refusal does not depend on
  // the file being there.
  EXPECT_THAT(
      [&] { scenarioFromROroFile(dir / "x.roro"); },
      ThrowsMessage<std::runtime_error>(testing::StrEq("rOro is not supported in this build.")));
}

} // namespace
