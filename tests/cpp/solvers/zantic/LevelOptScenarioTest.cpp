// The level-set optimisation scenario as built: conditions grouped by load
// case (ids, single ids, none, mixed), the problem's refusals with their logged
// texts, the per-load-case descriptor check, the initial design, and the
// scenario's logging.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

#include "FatalText.h"
#include "QuietLog.h"
#include "geometry/PolyMesh.h"
#include "interface/BoundaryConditionDescriptors.h"
#include "interface/Interface.h"
#include "interface/InternalConditionDescriptors.h"
#include "interface/Logging.h"
#include "interface/MaterialDescriptors.h"
#include "interface/Models.h"
#include "interface/ScenarioDescriptors.h"
#include "materials/MaterialDomain.h"
#include "queries/QueryInterface.h"
#include "solvers/zantic/LevelOptScenario.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using Zantic::LevelOptScenario;
using Zantic::OptimizationConstraint;
using Zantic::OptimizationConstraintType;

std::shared_ptr<Zantic::MeshModel> face(double x) {
  auto mesh = std::make_shared<Zantic::MeshModel>();
  mesh->addVertex({x, 0.0, 0.0});
  mesh->addVertex({x, 2.0, 0.0});
  mesh->addVertex({x, 2.0, 2.0});
  mesh->addVertex({x, 0.0, 2.0});
  mesh->addFacet(0, 1, 2);
  mesh->addFacet(0, 2, 3);
  return mesh;
}

std::shared_ptr<Zantic::FixedBoundaryDescriptor> support() {
  auto c = std::make_shared<Zantic::FixedBoundaryDescriptor>();
  c->boundary = face(0.0);
  return c;
}

std::shared_ptr<Zantic::VectorForceDescriptor> pull() {
  auto c = std::make_shared<Zantic::VectorForceDescriptor>();
  c->boundary = face(10.0);
  c->direction = {0.0, 0.0, -1.0};
  c->magnitude = 1.0;
  return c;
}

std::shared_ptr<Zantic::BodyLoadDescriptor> gravity() {
  auto c = std::make_shared<Zantic::BodyLoadDescriptor>();
  c->direction = {0.0, 0.0, -1.0};
  c->magnitude = 9.81;
  return c;
}

std::shared_ptr<Zantic::IsotropicMaterialDescriptor> steel() {
  auto m = std::make_shared<Zantic::IsotropicMaterialDescriptor>();
  m->density = 7850.0;
  m->youngs_modulus = 2e11;
  m->poisson_ratio = 0.3;
  return m;
}

/// A cantilever box 10 x 2 x 2 with a support, a pull and gravity, in one
/// load case; `edit` changes the descriptor before the scenario is built.
struct Problem {
  std::unique_ptr<Zantic::LevelOptScenarioDescriptor> descriptor;
  std::vector<Zantic::MaterialDomain> assembly;
};

Problem problem(const std::function<void(Zantic::LevelOptScenarioDescriptor&)>& edit = {},
                const std::string& instance_id = "beam") {
  Problem p;
  p.descriptor = std::make_unique<Zantic::LevelOptScenarioDescriptor>();
  auto& d = *p.descriptor;
  d.materials["steel"] = steel();
  d.metadata.cell_size = 1.0;
  d.boundary_conditions = {support(), pull()};
  d.internal_conditions = {gravity()};
  d.optimization_metadata.voxelSize = 0.5;
  d.optimization_metadata.move_limit = 0.5;
  d.optimization_metadata.opt_max_iter = 2;
  d.optimization_metadata.constraints = {
      OptimizationConstraint(OptimizationConstraintType::MaximumVolumeFraction, 0.5)};
  if (edit) edit(d);
  Zantic::MeshModel beam(PolyMesh(vec3(0, 0, 0), vec3(10, 2, 2)));
  beam.instance_id = instance_id;
  p.assembly.emplace_back(beam, steel());
  return p;
}

std::unique_ptr<LevelOptScenario> build(Problem p,
                                        const std::shared_ptr<Zantic::Model>& initial = nullptr) {
  Zantic::MaterialDomain domain = p.assembly.back();
  auto qi = std::make_shared<QueryInterface>(std::move(p.descriptor), p.assembly, false, true);
  return std::make_unique<LevelOptScenario>(qi, domain, initial);
}

class LevelOptScenarioTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    s_log = fs::temp_directory_path() / ("zantic_levelopt_log_" + std::to_string(::getpid()));
    Zantic::addLogFile(s_log.string(), 0);
  }
  static void TearDownTestSuite() {
    std::error_code ignored;
    if (!std::getenv("ZANTIC_KEEP_LOG")) fs::remove(s_log, ignored);
  }
  void SetUp() override { m_offset = logText().size(); }
  /// What the log file received since the test began.
  std::string newLog() const { return logText().substr(m_offset); }
  static std::string logText() {
    std::ifstream in(s_log);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  QuietLog m_quiet;
  std::size_t m_offset = 0;
  static fs::path s_log;
};
fs::path LevelOptScenarioTest::s_log;

TEST_F(LevelOptScenarioTest, GroupsConditionsByLoadCase) {
  using Ids = std::vector<int>;
  struct Case {
    std::string label;
    std::function<void(Zantic::LevelOptScenarioDescriptor&)> edit;
    // Per load-case id: number of boundary and of internal conditions.
    std::map<int, std::pair<std::size_t, std::size_t>> groups;
  };
  const std::vector<Case> cases = {
      {"no ids: one group 0", [](auto&) {}, {{0, {2, 1}}}},
      {"single ids 5 and 2",
       [](auto& d) {
         d.boundary_conditions[0]->load_case_id = 5;
         d.boundary_conditions[1]->load_case_id = 2;
         d.internal_conditions[0]->load_case_id = 5;
         d.optimization_metadata.num_load_cases = 2;
       },
       {{2, {1, 0}}, {5, {1, 1}}}},
      {"a repeated id counts twice",
       [](auto& d) {
         d.boundary_conditions[0]->load_case_ids = Ids{1, 1};
         d.boundary_conditions[1]->load_case_ids = Ids{1};
         d.internal_conditions[0]->load_case_ids = Ids{1};
       },
       {{1, {3, 1}}}},
      {"an empty list joins no group",
       [](auto& d) {
         d.boundary_conditions[0]->load_case_ids = Ids{0, 3};
         d.boundary_conditions[1]->load_case_ids = Ids{3};
         d.internal_conditions[0]->load_case_ids = Ids{};
         d.optimization_metadata.num_load_cases = 2;
       },
       {{0, {1, 0}}, {3, {2, 0}}}},
  };
  for (const auto& c : cases) {
    const auto scenario = build(problem(c.edit));
    std::map<int, std::pair<std::size_t, std::size_t>> groups;
    for (const auto& [id, conditions] : scenario->loadCases())
      groups[id] = {conditions.first.size(), conditions.second.size()};
    EXPECT_EQ(groups, c.groups) << c.label;
  }
  // Within a group the conditions keep the descriptor's order.
  const auto scenario = build(problem());
  const auto& first = scenario->loadCases().at(0).first;
  EXPECT_EQ(first[0]->type(), Zantic::BoundaryConditionType::Fixed);
  EXPECT_EQ(first[1]->type(), Zantic::BoundaryConditionType::VectorForce);
}

TEST_F(LevelOptScenarioTest, ProblemsThatAreRefused) {
  struct Case {
    std::string label;
    std::function<void(Zantic::LevelOptScenarioDescriptor&)> edit;
    std::string instance_id;
    std::string thrown;
    std::vector<std::string> logged;
  };
  const std::string kCount = "Number of load cases does not match boundary conditions";
  const std::string kCountLog = "Number of load cases defined in metadata is not equal to the "
                                "number of load cases from the groups of boundary conditions";
  const std::vector<Case> cases = {
      {"unnamed model first",
       [](auto& d) { d.optimization_metadata.num_load_cases = 7; },
       "",
       "Model instance_id not defined",
       {"All models used to define material domains must have an instance_id defined"}},
      {"count differs",
       [](auto& d) { d.optimization_metadata.num_load_cases = 2; },
       "beam",
       kCount,
       {kCountLog}},
      {"ids mixed with none",
       [](auto& d) { d.boundary_conditions[0]->load_case_ids = std::vector<int>{0}; },
       "beam",
       kCount,
       {"Error in boundary conditions or internal conditions: cannot specify both "
        "load_case_ids and load_case_id.",
        kCountLog}},
      {"no conditions, one load case expected",
       [](auto& d) {
         d.boundary_conditions.clear();
         d.internal_conditions.clear();
       },
       "beam",
       kCount,
       {kCountLog}},
      {"settings",
       [](auto& d) {
         d.optimization_metadata.move_limit = 0.0;
         d.optimization_metadata.smooth_iter = 0;
       },
       "beam",
       "Errors found in LevelOpt metadata",
       {"Errors found in LevelOpt metadata", "Move limit must be positive. at (name: Root)",
        "Smoothing period smooth_iter must be positive. at (name: Root)"}},
  };
  for (const auto& c : cases) {
    SetUp();
    EXPECT_EQ(thrownText<std::invalid_argument>([&] { build(problem(c.edit, c.instance_id)); }),
              c.thrown)
        << c.label;
    const std::string log = newLog();
    for (const auto& line : c.logged) EXPECT_THAT(log, HasSubstr(line)) << c.label;
  }
}

TEST_F(LevelOptScenarioTest, WarningsAloneAndZeroLoadCasesAreAccepted) {
  const auto warned = build(problem([](auto& d) { d.optimization_metadata.vol_frac_cons = 0.5; }));
  const std::string log = newLog();
  EXPECT_THAT(log, HasSubstr("Warnings found in LevelOpt metadata"));
  EXPECT_THAT(log, HasSubstr("The vol_frac_cons field of LevelOptMetadata is deprecated."));

  const auto empty = build(problem([](auto& d) {
    d.boundary_conditions.clear();
    d.internal_conditions.clear();
    d.optimization_metadata.num_load_cases = 0;
  }));
  EXPECT_TRUE(empty->loadCases().empty());
}

TEST_F(LevelOptScenarioTest, FrequencyConstraintsAndLengthScale) {
  const auto plain = build(problem());
  EXPECT_FALSE(plain->hasFrequencyConstraint());
  EXPECT_DOUBLE_EQ(plain->lengthScale(), 1.0);
  EXPECT_FLOAT_EQ(plain->halfWidth(), 6.0f);
  const auto modal = build(problem([](auto& d) {
    d.optimization_metadata.constraints.emplace_back(OptimizationConstraintType::MinimumFrequency,
                                                     100.0);
  }));
  EXPECT_TRUE(modal->hasFrequencyConstraint());
}

TEST_F(LevelOptScenarioTest, InitialDesignIsTheDomainOrTheCallersModel) {
  const auto from_domain = build(problem());
  EXPECT_NEAR(from_domain->initialDesign().volume(), 40.0, 1e-9);
  EXPECT_NE(&from_domain->initialDesign(), &from_domain->designDomain().model());

  auto initial = std::make_shared<Zantic::MeshModel>(PolyMesh(vec3(0, 0, 0), vec3(5, 2, 2)));
  const Zantic::Model* address = initial.get();
  auto scenario = build(problem(), initial);
  initial.reset(); // the scenario keeps it alive
  EXPECT_EQ(&scenario->initialDesign(), address);
  EXPECT_NEAR(scenario->initialDesign().volume(), 20.0, 1e-9);
}

TEST_F(LevelOptScenarioTest, PerLoadCaseDescriptorCheck) {
  const auto scenario = build(problem());
  auto sound = std::make_unique<Zantic::LinearElasticScenarioDescriptor>();
  sound->materials["steel"] = steel();
  sound->metadata.cell_size = 1.0;
  sound->boundary_conditions = {support(), pull()};
  std::unique_ptr<Zantic::AbstractScenarioDescriptor> descriptor = std::move(sound);
  EXPECT_NO_THROW(scenario->validateScenarioDescriptor(descriptor));

  auto unrestrained = std::make_unique<Zantic::LinearElasticScenarioDescriptor>();
  unrestrained->materials["steel"] = steel();
  unrestrained->metadata.cell_size = 1.0;
  unrestrained->boundary_conditions = {pull()};
  descriptor = std::move(unrestrained);
  SetUp();
  EXPECT_EQ(
      thrownText<std::invalid_argument>([&] { scenario->validateScenarioDescriptor(descriptor); }),
      "Errors found in linear elastic scenario");
  const std::string log = newLog();
  EXPECT_THAT(log, HasSubstr("Errors found in linear elastic scenario"));
  EXPECT_THAT(log, HasSubstr("User must specify restraints for stress scenarios. at "));
}

TEST_F(LevelOptScenarioTest, OwnMessagesUseTheScenariosVerbosityAndRestoreStandardError) {
  const auto scenario = build(problem());
  Zantic::logging::setStderrVerbosity(Zantic::logging::Warning);
  scenario->setLoggingVerbosity(-2);
  scenario->levelOptLog(Zantic::logging::Info, "shown in the file only");
  EXPECT_EQ(Zantic::logging::stderrVerbosity(), Zantic::logging::Warning);
  EXPECT_THAT(newLog(), HasSubstr("shown in the file only"));
}

TEST_F(LevelOptScenarioTest, NothingToQueryBeforeARun) {
  const auto scenario = build(problem());
  EXPECT_TRUE(scenario->grids().empty());
  EXPECT_TRUE(scenario->queryableFields().empty());
}

} // namespace
