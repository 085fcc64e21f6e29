// Coupled scenario files. Thermo-elastic: a stress document naming a steady
// thermal document runs the thermal analysis first and loads the free bar
// with its thermal strains (elongation alpha dT L); a finer thermal grid is
// warned about; a partner that is not a steady thermal scenario is refused.
// Conjugate heat transfer: the flow document, named relative to the folder of
// the heat document, drives the advection-diffusion profile; a flow document
// of another scenario class is refused rather than dropped.
#include "queries/ScenarioFactory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "FatalText.h"
#include "QuietLog.h"
#include "ScratchDirTest.h"
#include "interface/Logging.h"
#include "interface/Models.h"
#include "interface/Query.h"
#include "interface/QueryResult.h"
#include "materials/MaterialDomain.h"
#include "queries/QueryFixtures.h"
#include "queries/QueryInterface.h"
#include "solvers/zantic/MPCLinearElasticScenario.h"

namespace {

namespace fs = std::filesystem;

// Written into the thermal document's material and used again in the expected elongation, so both
// sides of the comparison change together.
constexpr double alpha = 1e-5;

// The bar [0, 1] x [0, 0.1]^2 as a PLY file.
const char* barPly = "ply\nformat ascii 1.0\nelement vertex 8\nproperty double x\nproperty double "
                     "y\nproperty double z\nelement face 12\nproperty list uchar int "
                     "vertex_indices\nend_header\n"
                     "0 0 0\n1 0 0\n1 0.1 0\n0 0.1 0\n0 0 0.1\n1 0 0.1\n1 0.1 0.1\n0 0.1 0.1\n"
                     "3 0 2 1\n3 0 3 2\n3 4 5 6\n3 4 6 7\n3 0 1 5\n3 0 5 4\n"
                     "3 1 2 6\n3 1 6 5\n3 2 3 7\n3 2 7 6\n3 3 0 4\n3 3 4 7\n";

// A square [lo, hi]^2 in the plane of `axis` at `at`, as boundary JSON.
std::string plane(int axis, double at, double lo, double hi) {
  // Puts the two in-plane coordinates on the axes that follow the given one cyclically: for axis
  // 0, a is y and b is z. With the corner order below, both triangles therefore face the positive
  // axis direction. std::to_string keeps six decimals, enough for the coordinates used here.
  auto p = [&](double a, double b) {
    double v[3];
    v[axis] = at;
    v[(axis + 1) % 3] = a;
    v[(axis + 2) % 3] = b;
    return "[" + std::to_string(v[0]) + ", " + std::to_string(v[1]) + ", " + std::to_string(v[2]) +
           "]";
  };
  return R"({"positions": [)" + p(lo, lo) + ", " + p(hi, lo) + ", " + p(hi, hi) + ", " + p(lo, hi) +
         R"(], "cells": [[0, 1, 2], [0, 2, 3]]})";
}

// Writes the scenario documents into a scratch folder. The helpers use fixed file names that refer
// to each other: stress() names heat.json, which thermal() writes, so the partner has to be on
// disk before the stress document is loaded. Calling a helper again overwrites its earlier
// document.
struct CoupledFiles : ScratchDirTest {
  CoupledFiles() : ScratchDirTest("zantic_thermo_files_") {}
  fs::path dir;
  void SetUp() override {
    // The base set-up has to run first, because m_dir is copied right after it.
    ScratchDirTest::SetUp();
    dir = m_dir;
    // The temporary stream closes at the end of the statement, so the file is complete before a
    // scenario reads it. The other documents are written the same way.
    std::ofstream(dir / "bar.ply") << barPly;
  }

  // A fragment without enclosing braces or a trailing comma; callers place it as the last member
  // of their document and close the object themselves.
  std::string geometry() const {
    return R"("geometry": {"assembly": [{"type": "Component", "component": 0,
      "instance_id": "bar"}], "components": [{"file": ")" +
           (dir / "bar.ply").string() +
           R"(", "id": 0, "material": "m", "geometry_type": "Mesh"}]})";
  }
  // Both ends held at T: a uniform rise of T - 20.
  void thermal(double T, double cell, const std::string& type = "StaticThermal") {
    // The held patches reach from -0.01 to 0.11, past the bar's 0.1 section on each side, so they
    // cover the end faces completely. The environment temperature of 20 is the strain-free
    // reference: T = 120 gives a rise of 100, T = 20 gives none.
    std::ofstream(dir / "heat.json") << R"({"type": ")" << type << R"(", "scenario_name": "heat",
      "boundary_conditions": [
        {"type": "fixed", "value": )" << T
                                     << R"(, "boundary": )" << plane(0, 0.0, -0.01, 0.11) << R"(},
        {"type": "fixed", "value": )" << T
                                     << R"(, "boundary": )" << plane(0, 1.0, -0.01, 0.11) << R"(}],
      "internal_conditions": [],
      "materials": {"m": {"type": "Thermal", "density": 2700, "thermal_conductivity": 50,
        "specific_heat": 900, "expansion_coefficient": )"
                                     << alpha << R"(}},
      "metadata": {"units": "m", "cell_size": )"
                                     << cell << R"(, "environment_temperature": 20,
        "integrator_override": "SS_StaticThermal"},
      )" << geometry() << "}";
  }
  // Sliding supports on x = 0, y = 0 and z = 0 stop rigid motion yet leave the bar free to expand
  // away from each plane, so uniform heating causes elongation without restraint stress. The
  // material here has no expansion coefficient; that comes from the thermal document.
  fs::path stress(double cell) {
    const fs::path file = dir / "stress.json";
    std::ofstream(file) << R"({"type": "ThermoLinearElasticity", "scenario_name": "stress",
      "thermal_scenario": "heat.json",
      "boundary_conditions": [
        {"type": "sliding", "boundary": )"
                        << plane(0, 0.0, 0.0, 0.1) << R"(},
        {"type": "sliding", "boundary": {"positions": [[0, 0, 0], [1, 0, 0], [1, 0, 0.1],
          [0, 0, 0.1]], "cells": [[0, 1, 2], [0, 2, 3]]}},
        {"type": "sliding", "boundary": {"positions": [[0, 0, 0], [1, 0, 0], [1, 0.1, 0],
          [0, 0.1, 0]], "cells": [[0, 1, 2], [0, 2, 3]]}}],
      "internal_conditions": [],
      "materials": {"m": {"type": "Isotropic", "density": 7850, "failure_criterion": "VonMises",
        "youngs_modulus": 2e11, "poisson_ratio": 0.3, "yield_strength": 2.5e8,
        "tensile_strength": 4e8, "compressive_strength": 4.5e8}},
      "metadata": {"units": "m", "cell_size": )"
                        << cell << "}, " << geometry() << "}";
    return file;
  }
};

// Unit density, specific heat and conductivity; T(0) = T0, T(1) = T1; the
// conjugate kind names its flow document.
std::string unitBar(const std::string& type, double T0, double T1, const std::string& geometry,
                    const std::string& extra) {
  // The extra text lands between two members, so it must be empty or end with a comma. With unit
  // properties the diffusivity is 1, and the profile depends only on the end values and the flow.
  return R"({"type": ")" + type + R"(", "scenario_name": "bar", )" + extra + R"(
      "boundary_conditions": [
        {"type": "fixed", "value": )" +
         std::to_string(T0) + R"(, "boundary": )" + plane(0, 0.0, -0.01, 0.11) + R"(},
        {"type": "fixed", "value": )" +
         std::to_string(T1) + R"(, "boundary": )" + plane(0, 1.0, -0.01, 0.11) + R"(}],
      "internal_conditions": [],
      "materials": {"m": {"type": "Thermal", "density": 1, "thermal_conductivity": 1,
        "specific_heat": 1}},
      "metadata": {"units": "m", "cell_size": 0.025, "tolerance": 1e-12,
        "environment_temperature": 0}, )" +
         geometry + "}";
}

double endDisplacement(const Scenario& s) {
  Zantic::MeshModel model;
  // Sampled a hair inside the end x = 1, at the centre of the section, so the point does not sit
  // on the boundary. Component 0 is the displacement along the bar.
  model.addVertex({1.0 - 1e-6, 0.05, 0.05});
  Zantic::QueryResult result(Zantic::MaterialDomain(model, queryfixtures::steel()));
  return s.sample(Zantic::FieldQuery(Zantic::FieldType::Displacement, false), result).get(0, 0);
}

} // namespace

TEST_F(CoupledFiles, ThermoElasticDocumentLoadsTheBarWithItsThermalStrains) {
  QuietLog quiet;
  thermal(120.0, 0.05);
  const auto s = scenarioFromFile(stress(0.05));
  const auto* elastic = dynamic_cast<const Zantic::MPCLinearElasticScenario*>(s.get());
  // Asserted rather than expected, since the pointer is dereferenced next.
  ASSERT_NE(elastic, nullptr);
  EXPECT_TRUE(elastic->hasThermalExpansion());
  // alpha dT L = 1e-5 * 100 * 1 = 1e-3, accepted within one percent.
  EXPECT_NEAR(endDisplacement(*s), alpha * 100.0 * 1.0, 0.01 * alpha * 100.0);
}

TEST_F(CoupledFiles, FinerThermalGridIsWarnedAbout) {
  // The thermal cell is half the stress cell, which triggers the warning. Holding the ends at the
  // environment temperature removes the load, so the displacement must vanish despite the
  // differing grids.
  thermal(20.0, 0.025);
  // The message is read from stderr, so the verbosity must admit warnings before the scenario is
  // built. The earlier level is put back afterwards for the tests that follow.
  const int before = Zantic::logging::stderrVerbosity();
  Zantic::logging::setStderrVerbosity(Zantic::logging::Warning);
  testing::internal::CaptureStderr();
  const auto s = scenarioFromFile(stress(0.05));
  const std::string log = testing::internal::GetCapturedStderr();
  Zantic::logging::setStderrVerbosity(before);
  EXPECT_THAT(log, testing::HasSubstr("Thermal scenario resolution is larger than stress scenario "
                                      "resolution. For best results, the thermal scenario "
                                      "resolution should be the same as the stress scenario "
                                      "resolution."));
  EXPECT_NEAR(endDisplacement(*s), 0.0, 1e-9);
}

TEST_F(CoupledFiles, PartnerThatIsNotASteadyThermalScenarioIsRefused) {
  QuietLog quiet;
  // The thermal document names a stress analysis instead.
  const fs::path other = stress(0.1);
  {
    std::ifstream in(other);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string from = R"("type": "ThermoLinearElasticity")";
    // Only the type changes. If the literal in stress() no longer matched, find would return npos
    // and replace would throw, so the test cannot quietly go on with an unedited document.
    text.replace(text.find(from), from.size(), R"("type": "LinearElasticity")");
    std::ofstream(dir / "heat.json") << text;
  }
  // stress() rewrites stress.json here, but the edited copy lives in heat.json and survives.
  EXPECT_THAT(fatalText([&] { scenarioFromFile(stress(0.1)); }),
              testing::HasSubstr("does not describe a steady thermal scenario"));
}

TEST_F(CoupledFiles, ConjugateDocumentAdvectsWithTheFlowOfItsRelativeFlowDocument) {
  QuietLog quiet;
  // An output stream does not create folders, so this one must exist first. The subfolder makes
  // the reference depend on the folder of the heat document.
  fs::create_directories(dir / "flow");
  std::ofstream(dir / "flow" / "potential.json")
      << unitBar("StaticThermal", 0.0, 2.0, geometry(), "");
  const fs::path file = dir / "conjugate.json";
  std::ofstream(file) << unitBar("ConjugateHeatTransfer", 0.0, 1.0, geometry(),
                                 R"("flow_scenario": "flow/potential.json",)");
  const auto s = scenarioFromFile(file);
  Zantic::MeshModel model;
  model.addVertex({0.5, 0.05, 0.05});
  // The material comes from the loaded scenario, so the sample uses the document's unit
  // properties.
  Zantic::QueryResult result(
      Zantic::MaterialDomain(model, s->queryInterface().assembly()[0].materialDescriptor()));
  const double T =
      s->sample(Zantic::FieldQuery(Zantic::FieldType::Temperature, false), result).get(0, 0);
  // The potential rises by 2 over unit length, giving speed 2 along x. The profile is then (e^(2x)
  // - 1) / (e^2 - 1), about 0.269 at x = 0.5. Without flow it would be 0.5 and with reversed flow
  // about 0.731, both far outside the tolerance.
  EXPECT_NEAR(T, std::expm1(1.0) / std::expm1(2.0), 0.02);

  // A stress document in the flow's place is refused.
  thermal(20.0, 0.1);
  std::ofstream(file) << unitBar("ConjugateHeatTransfer", 0.0, 1.0, geometry(),
                                 R"("flow_scenario": "stress.json",)");
  {
    // The text is read completely before the same file is reopened for writing, which truncates
    // it.
    std::ifstream in(stress(0.1));
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string from = R"("type": "ThermoLinearElasticity")";
    text.replace(text.find(from), from.size(), R"("type": "LinearElasticity")");
    std::ofstream(dir / "stress.json") << text;
  }
  // The lambda loads the conjugate document without calling stress(), which would overwrite the
  // edited stress.json.
  EXPECT_THAT(
      fatalText([&] { scenarioFromFile(file); }),
      testing::HasSubstr("does not describe an element-modification static thermal scenario"));
}
