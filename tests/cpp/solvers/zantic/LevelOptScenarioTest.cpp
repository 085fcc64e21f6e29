// The level-set optimisation scenario as built: conditions grouped by load
// case (ids, single ids, none, mixed), the problem's refusals with their logged
// texts, the per-load-case descriptor check, the initial design, and the
// scenario's logging.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <vtkUnstructuredGrid.h>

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
#include "StressSimulator.h"
#include "generative/FunctionalRepresentation.h"
#include "geometry/PolyMesh.h"
#include "interface/BoundaryConditionDescriptors.h"
#include "interface/IndexScheme.h"
#include "interface/Interface.h"
#include "interface/InternalConditionDescriptors.h"
#include "interface/Logging.h"
#include "interface/MaterialDescriptors.h"
#include "interface/Models.h"
#include "interface/Query.h"
#include "interface/QueryResult.h"
#include "interface/ScenarioDescriptors.h"
#include "materials/MaterialDomain.h"
#include "queries/QueryInterface.h"
#include "solvers/zantic/LevelOptRunOutputs.h"
#include "solvers/zantic/LevelOptScenario.h"
#include "utils/VectorArray.h"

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

template <class S = LevelOptScenario>
std::unique_ptr<S> build(Problem p, const std::shared_ptr<Zantic::Model>& initial = nullptr) {
  Zantic::MaterialDomain domain = p.assembly.back();
  auto qi = std::make_shared<QueryInterface>(std::move(p.descriptor), p.assembly, false, true);
  return std::make_unique<S>(qi, domain, initial);
}

/// Sets the state a run leaves behind, so that the result side can be
/// checked on its own.
class RunState : public LevelOptScenario {
public:
  using LevelOptScenario::LevelOptScenario;
  FRep& design() {
    if (!m_design) m_design = std::make_unique<FRep>(Zantic::MeshModel(), 1.0, 6.0f);
    return *m_design;
  }
  void setLengthScale(double h) { m_h = h; }
  void setStressGradient(std::vector<double> g) { m_stress_sensitivity = std::move(g); }
  void setModalGradient(std::vector<double> g) { m_modal_sensitivity = std::move(g); }
  void addDesign(std::unique_ptr<Zantic::Model> model) { m_designs.push_back(std::move(model)); }
  void addResultGrid(vtkSmartPointer<vtkUnstructuredGrid> grid) { m_grids.push_back(grid); }
};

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

TEST_F(LevelOptScenarioTest, ConstraintGradientsPerBoundaryPoint) {
  using C = OptimizationConstraintType;
  auto scenario = build<RunState>(problem());
  EXPECT_THAT(fatalText([&] {
                scenario->getConstraintFunctionGradient({C::MaximumVolumeFraction, 0.5}, nullptr);
              }),
              HasSubstr("CHECK FAILED"));
  FRep& design = scenario->design();
  design.m_points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}, {2, 1, 0}};
  design.m_quads = {{0, 1, 2, 3}, {1, 4, 5, 2}};
  design.calculatePointAreas(); // 0.25 at the corners, 0.5 on the shared edge
  scenario->setLengthScale(0.5);
  const auto volume =
      scenario->getConstraintFunctionGradient({C::MaximumVolumeFraction, 0.9}, nullptr);
  EXPECT_EQ(volume, (std::vector<double>{1.0, 2.0, 2.0, 1.0, 1.0, 1.0})); // 4 a_i

  const std::vector<double> stress = {1, -2, 3, -4, 5, -6};
  scenario->setStressGradient(stress);
  EXPECT_EQ(scenario->getConstraintFunctionGradient({C::MaximumStress, 1e6}, nullptr), stress);
  scenario->setStressGradient({1, 2});
  EXPECT_THAT(fatalText([&] {
                scenario->getConstraintFunctionGradient({C::MaximumStress, 1e6}, nullptr);
              }),
              HasSubstr("constraint_function_gradient.size() == m_stress_sensitivity.size()"));

  scenario->setModalGradient(stress);
  EXPECT_EQ(thrownText<std::invalid_argument>([&] {
              scenario->getConstraintFunctionGradient({C::MinimumFrequency, 10.0}, nullptr);
            }),
            "Modal simulation not performed, so modal sensitivities cannot be calculated.");
}

TEST_F(LevelOptScenarioTest, ComplianceSensitivitiesWithBodyAndRotationalLoads) {
  auto scenario = build(problem());
  const auto p = problem();
  auto descriptor = std::make_unique<Zantic::LinearElasticScenarioDescriptor>();
  descriptor->materials["steel"] = steel();
  descriptor->metadata.cell_size = 1.0;
  descriptor->boundary_conditions = {support(), pull()};
  auto simulator = std::make_unique<Zantic::StressSimulator>(p.assembly, *descriptor);
  simulator->solve();

  // The values the analysis gives at the design domain's points.
  Zantic::QueryResult result(scenario->designDomain());
  const Zantic::VectorArray w =
      simulator->sample(Zantic::FieldQuery(Zantic::FieldType::StrainEnergyDensity, false), result);
  const Zantic::VectorArray u =
      simulator->sample(Zantic::FieldQuery(Zantic::FieldType::Displacement, false), result);
  const std::size_t n = w.n_tuples();
  ASSERT_GT(n, 0u);
  ASSERT_EQ(u.n_tuples(), n);

  const auto plain =
      scenario->getSensitivities(simulator, {}, Zantic::ObjectiveFunctionType::Compliance);
  ASSERT_EQ(plain.size(), n);
  for (std::size_t i = 0; i < n; ++i) EXPECT_DOUBLE_EQ(plain[i], -w.get(i, 0));

  // Gravity 9.81 along -z: s_i = -w_i - 9.81 rho u_z; a direction of length
  // two doubles the term.
  const double rho = 7850.0;
  for (const double length : {1.0, 2.0}) {
    auto body = gravity();
    body->direction = {0.0, 0.0, -length};
    const auto s =
        scenario->getSensitivities(simulator, {body}, Zantic::ObjectiveFunctionType::Compliance);
    for (std::size_t i = 0; i < n; ++i)
      EXPECT_NEAR(s[i], -w.get(i, 0) - length * 9.81 * rho * u.get(i, 2),
                  1e-9 * (std::abs(s[i]) + 1.0));
  }

  // Spin about the z axis through the origin (axis given with length 2): the
  // centrifugal acceleration omega^2 (x, y, 0) works on the displacement.
  auto spin = std::make_shared<Zantic::RotationalLoadDescriptor>();
  spin->axis = {0.0, 0.0, 2.0};
  spin->angular_velocity = 3.0;
  const auto s =
      scenario->getSensitivities(simulator, {spin}, Zantic::ObjectiveFunctionType::Compliance);
  const auto points = scenario->designDomain().model().model().toVTK();
  for (std::size_t i = 0; i < n; ++i) {
    double x[3];
    points->GetPoint(static_cast<vtkIdType>(i), x);
    const double work = 9.0 * (x[0] * u.get(i, 0) + x[1] * u.get(i, 1));
    EXPECT_NEAR(s[i], -w.get(i, 0) + rho * work, 1e-9 * (std::abs(s[i]) + 1.0));
  }

  EXPECT_EQ(thrownText<std::invalid_argument>([&] {
              scenario->getSensitivities(simulator, {},
                                         static_cast<Zantic::ObjectiveFunctionType>(2));
            }),
            "ObjectiveFunctionType not supported.");
}

TEST_F(LevelOptScenarioTest, SamplingTheRunsResults) {
  using Zantic::DiscreteIndex;
  using Zantic::FieldType;
  auto scenario = build<RunState>(problem()); // opt_max_iter 2
  Zantic::QueryResult result(scenario->designDomain());
  const auto velocity = [](unsigned i) {
    return Zantic::FieldQuery(FieldType::BoundaryVelocity, DiscreteIndex(i), false);
  };
  EXPECT_EQ(thrownText<std::runtime_error>([&] { scenario->sample(velocity(0), result); }),
            "optimize() must be called before sample()");
  struct Refusal {
    unsigned index;
    std::string text;
  };
  for (const auto& r :
       {Refusal{3, "Iteration 3 not computed!"}, Refusal{0xFFFFFFFFu, "Iteration -1 not computed!"},
        Refusal{2147483648u, "Iteration -2147483648 not computed!"}})
    EXPECT_EQ(
        thrownText<std::invalid_argument>([&] { scenario->sample(velocity(r.index), result); }),
        r.text);
  EXPECT_EQ(thrownText<std::invalid_argument>([&] {
              scenario->sample(Zantic::FieldQuery(FieldType::BoundaryVelocity, false), result);
            }),
            "Iteration number not specified in query");

  FRep& design = scenario->design();
  design.m_velocities = {0.5, -1.0, 2.0};
  design.m_sensitivities = {-3.0, -1.0, -2.0};
  EXPECT_EQ(scenario->sample(velocity(2), result).raw_data(), design.m_velocities);
  EXPECT_EQ(
      scenario
          ->sample(Zantic::FieldQuery(FieldType::BoundarySensitivity, DiscreteIndex(0), false),
                   result)
          .raw_data(),
      design.m_sensitivities);
  struct Statistic {
    Zantic::StatisticalQueryType type;
    double value;
  };
  for (const auto& st : {Statistic{Zantic::StatisticalQueryType::Maximum, 2.0},
                         Statistic{Zantic::StatisticalQueryType::Minimum, -1.0},
                         Statistic{Zantic::StatisticalQueryType::Mean, 0.5}}) {
    const auto answer = scenario->sample(
        Zantic::StatisticalQuery(FieldType::BoundaryVelocity, st.type, DiscreteIndex(1), false),
        result);
    EXPECT_EQ(answer.raw_data(), std::vector<double>{st.value});
  }
  EXPECT_EQ(thrownText<std::runtime_error>([&] {
              scenario->sample(Zantic::FieldQuery(FieldType::Displacement, DiscreteIndex(0), false),
                               result);
            }),
            "This field cannot be queried is not supported for this scenario: displacement");

  // Globals from the run's result grid: one compliance per iteration here.
  Zantic::LevelOptRunOutputs outputs(
      std::nullopt, [](int, const std::string&) {}, false);
  for (const double c : {30.0, 20.0, 10.0}) outputs.addCompliance(c);
  for (const double vf : {1.0, 0.8}) outputs.addVolumeFraction(vf);
  scenario->addResultGrid(outputs.resultGrid());
  const Zantic::GlobalQuery compliance(Zantic::GlobalQueryType::Compliance, DiscreteIndex(2));
  EXPECT_EQ(scenario->sample(compliance, result).raw_data(), std::vector<double>{10.0});
  EXPECT_TRUE(result.hasData(compliance));
  EXPECT_EQ(
      scenario
          ->sample(Zantic::GlobalQuery(Zantic::GlobalQueryType::VolumeFraction, DiscreteIndex(1)),
                   result)
          .raw_data(),
      std::vector<double>{0.8});
  EXPECT_THROW(
      scenario->sample(
          Zantic::GlobalQuery(Zantic::GlobalQueryType::VolumeFraction, DiscreteIndex(2)), result),
      std::out_of_range);
  EXPECT_EQ(thrownText<std::invalid_argument>([&] {
              scenario->sample(
                  Zantic::GlobalQuery(Zantic::GlobalQueryType::Frequency, DiscreteIndex(0)),
                  result);
            }),
            "This query is not supported for this scenario: global");
  EXPECT_EQ(thrownText<std::invalid_argument>([&] {
              scenario->sample(Zantic::Sensitivity(Zantic::SensitivityType::ComplianceSensitivity,
                                                   DiscreteIndex(0)),
                               result);
            }),
            "This query is not supported for this scenario: sensitivity");

  design.m_sensitivities.pop_back();
  EXPECT_THAT(fatalText([&] { scenario->sample(velocity(0), result); }),
              HasSubstr("Number of boundary points for sampling velocity: 3 not equal to number "
                        "of boundary points for sampling sensitivity: 2"));
}

TEST_F(LevelOptScenarioTest, DesignsAreIndependentCopies) {
  auto scenario = build<RunState>(problem());
  EXPECT_TRUE(scenario->getDesigns().empty());
  scenario->addDesign(std::make_unique<Zantic::MeshModel>(PolyMesh(vec3(0, 0, 0), vec3(1, 1, 1))));
  scenario->addDesign(std::make_unique<Zantic::MeshModel>(PolyMesh(vec3(0, 0, 0), vec3(2, 1, 1))));
  const auto designs = scenario->getDesigns();
  ASSERT_EQ(designs.size(), 2u);
  EXPECT_NEAR(designs[1]->volume(), 2.0, 1e-12);
  designs[0]->instance_id = "changed";
  EXPECT_TRUE(scenario->getDesigns()[0]->instance_id.empty());
  EXPECT_EQ(scenario->queryableFields(),
            (std::vector<Zantic::FieldType>{Zantic::FieldType::BoundaryVelocity,
                                            Zantic::FieldType::BoundarySensitivity}));
  EXPECT_EQ(scenario->cellsToVTK(), nullptr);
}

} // namespace
