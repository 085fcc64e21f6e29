// The level-set optimisation scenario as built: conditions grouped by load
// case (ids, single ids, none, mixed), the problem's refusals with their logged
// texts, the per-load-case descriptor check, the initial design, and the
// scenario's logging; and short runs with a minimum-frequency constraint (the
// constraint values against the sampled frequencies, the frequencies against
// fresh modal analyses of the designs, the gradient as a derivative of the
// relative frequency and its prediction of a step's frequency change, a
// target above the start raising the designs' frequency, and the refused
// reference frequencies).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <vtkUnstructuredGrid.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

#include "FatalText.h"
#include "ModalSimulator.h"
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

std::shared_ptr<Zantic::MeshModel> face(double x, double height = 2.0) {
  auto mesh = std::make_shared<Zantic::MeshModel>();
  mesh->addVertex({x, 0.0, 0.0});
  mesh->addVertex({x, 2.0, 0.0});
  mesh->addVertex({x, 2.0, height});
  mesh->addVertex({x, 0.0, height});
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

/// Records the first frequency of every modal analysis of a run, optionally
/// replacing it, and shows the constraint values and the frequency gradient
/// the run handed to its subproblems.
class FrequencyProbe : public LevelOptScenario {
public:
  using LevelOptScenario::LevelOptScenario;
  /// Called with the number of frequencies sampled before and the sampled
  /// value; returns the value the run goes on with.
  std::function<double(std::size_t, double)> replace;
  mutable std::vector<double> sampled;
  const std::vector<std::vector<double>>& constraintValues() const { return m_constraint_values; }
  const std::vector<double>& modalGradient() const { return m_modal_sensitivity; }
  /// Of the last subproblem: its boundary points' areas and the velocities
  /// it chose (in length units).
  const std::vector<double>& pointAreas() const { return m_design->m_point_areas; }
  const std::vector<double>& velocities() const { return m_design->m_velocities; }

protected:
  double firstFrequency(const Zantic::ModalSimulator& modal, Zantic::QueryResult& result,
                        const std::string& where) const override {
    double f = LevelOptScenario::firstFrequency(modal, result, where);
    if (replace) f = replace(sampled.size(), f);
    sampled.push_back(f);
    return f;
  }
};

/// The first frequency of `design` held by `restraints` and the modal
/// sensitivity of its mode at the design's points, from a modal analysis of
/// its own.
struct FirstMode {
  double frequency;
  std::vector<double> sensitivity;
  double modal_mass;
};

FirstMode freshFirstMode(const Zantic::Model& design,
                         const LevelOptScenario::BoundaryConditions& restraints,
                         double cell_size = 1.0) {
  Zantic::ModalScenarioDescriptor descriptor;
  descriptor.materials["steel"] = steel();
  descriptor.metadata.cell_size = cell_size;
  descriptor.metadata.tolerance = 1e-5;
  descriptor.modal_metadata.desired_eigenvalues = 2;
  descriptor.boundary_conditions = restraints;
  std::unique_ptr<Zantic::Model> model = design.copy_unique();
  model->instance_id = "beam";
  const std::vector<Zantic::MaterialDomain> assembly = {Zantic::MaterialDomain(*model, steel())};
  Zantic::ModalSimulator simulator(assembly, descriptor);
  simulator.solve();
  Zantic::QueryResult result(assembly.back());
  const double f = simulator.frequency(result, 0).raw_data().at(0);
  const Zantic::VectorArray s = simulator.sample(
      Zantic::Sensitivity(Zantic::SensitivityType::ModalSensitivity, Zantic::DiscreteIndex(0)),
      result);
  return {f, s.raw_data(), simulator.modalMass(0)};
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
       "Model instance_id not defined: the model of assembly[0] has none, and every material "
       "domain of an optimisation needs one",
       {"All models used to define material domains must have an instance_id defined"}},
      {"count differs",
       [](auto& d) { d.optimization_metadata.num_load_cases = 2; },
       "beam",
       kCount +
           ": optimization_metadata.num_load_cases is 2, the boundary conditions form 1 load case",
       {kCountLog}},
      {"ids mixed with none",
       [](auto& d) { d.boundary_conditions[0]->load_case_ids = std::vector<int>{0}; },
       "beam",
       kCount + ": optimization_metadata.num_load_cases is 1 (unset), the boundary conditions form "
                "0 load cases",
       {"Error in boundary conditions or internal conditions: cannot specify both "
        "load_case_ids and load_case_id.",
        kCountLog}},
      {"no conditions, one load case expected",
       [](auto& d) {
         d.boundary_conditions.clear();
         d.internal_conditions.clear();
       },
       "beam",
       kCount + ": optimization_metadata.num_load_cases is 1 (unset), the boundary conditions form "
                "0 load cases (no boundary condition is given: the part is held by nothing)",
       {kCountLog}},
      {"settings",
       [](auto& d) {
         d.optimization_metadata.move_limit = 0.0;
         d.optimization_metadata.smooth_iter = 0;
       },
       "beam",
       "Errors found in LevelOpt metadata\n"
       "Move limit must be positive. at (name: Root) -> (name: optimization_metadata)\n"
       "Smoothing period smooth_iter must be positive. at (name: Root) -> (name: "
       "optimization_metadata)",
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
  // The heading, then the reasons with their key paths.
  const std::string thrown =
      thrownText<std::invalid_argument>([&] { scenario->validateScenarioDescriptor(descriptor); });
  EXPECT_EQ(thrown.rfind("Errors found in linear elastic scenario\n", 0), 0u) << thrown;
  EXPECT_THAT(thrown, HasSubstr("User must specify restraints for stress scenarios. at "));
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

  // Gravity 9.81 along -z: s_i = -w_i - 9.81 rho u_z. The analysis loads
  // with the unit direction, so a direction of length 3 gives the gradient of
  // the unit one.
  const double rho = 7850.0;
  std::vector<double> unit;
  for (const double length : {1.0, 3.0}) {
    auto body = gravity();
    body->direction = {0.0, 0.0, -length};
    const auto s =
        scenario->getSensitivities(simulator, {body}, Zantic::ObjectiveFunctionType::Compliance);
    for (std::size_t i = 0; i < n; ++i)
      EXPECT_NEAR(s[i], -w.get(i, 0) - 9.81 * rho * u.get(i, 2), 1e-9 * (std::abs(s[i]) + 1.0));
    if (unit.empty())
      unit = s;
    else
      for (std::size_t i = 0; i < n; ++i) EXPECT_NEAR(s[i], unit[i], 1e-12 * std::abs(unit[i]));
  }
  // A slanted direction of length 3: g = 9.81 (1, 2, -2) / 3.
  auto slanted = gravity();
  slanted->direction = {1.0, 2.0, -2.0};
  const auto skew =
      scenario->getSensitivities(simulator, {slanted}, Zantic::ObjectiveFunctionType::Compliance);
  for (std::size_t i = 0; i < n; ++i) {
    const double g_dot_u = 9.81 * (u.get(i, 0) + 2.0 * u.get(i, 1) - 2.0 * u.get(i, 2)) / 3.0;
    EXPECT_NEAR(skew[i], -w.get(i, 0) + rho * g_dot_u, 1e-9 * (std::abs(skew[i]) + 1.0));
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

/// Two load cases of the beam: id 3 a cantilever pulled at its free end,
/// id 7 held at both ends and pushed down in the middle (the stiffer of the
/// two modally), weighed 1 and 2, with a loose volume constraint and a
/// minimum frequency `target`. No gravity: with it a first step on these
/// coarse cells cuts the beam too thin to analyse.
Problem twoRestraintProblem(double target, int last_iteration) {
  using Ids = std::vector<int>;
  return problem([&](auto& d) {
    auto far_support = support();
    far_support->boundary = face(10.0);
    far_support->load_case_ids = Ids{7};
    auto push = pull();
    auto patch = std::make_shared<Zantic::MeshModel>();
    for (const auto& v :
         {std::array<double, 3>{4.0, 0.0, 2.0}, {6.0, 0.0, 2.0}, {6.0, 2.0, 2.0}, {4.0, 2.0, 2.0}})
      patch->addVertex(v);
    patch->addFacet(0, 1, 2);
    patch->addFacet(0, 2, 3);
    push->boundary = patch;
    push->load_case_ids = Ids{7};
    d.boundary_conditions[0]->load_case_ids = Ids{3, 7};
    d.boundary_conditions[1]->load_case_ids = Ids{3};
    d.boundary_conditions.push_back(far_support);
    d.boundary_conditions.push_back(push);
    d.internal_conditions.clear();
    d.optimization_metadata.num_load_cases = 2;
    d.optimization_metadata.weights = std::map<int, double>{{3, 1.0}, {7, 2.0}};
    d.optimization_metadata.opt_max_iter = last_iteration;
    d.optimization_metadata.constraints = {
        OptimizationConstraint(OptimizationConstraintType::MaximumVolumeFraction, 0.9),
        OptimizationConstraint(OptimizationConstraintType::MinimumFrequency, target)};
  });
}

TEST_F(LevelOptScenarioTest, FrequencyConstraintFromTheModalAnalysesOfEveryLoadCase) {
  const double target = 60.0;
  auto scenario = build<FrequencyProbe>(twoRestraintProblem(target, 1));
  scenario->optimize();

  // Two iterations, each with a modal analysis per load case in id order.
  const std::vector<double>& f = scenario->sampled;
  ASSERT_EQ(f.size(), 4u);
  EXPECT_GT(f[1], 2.0 * f[0]); // both ends held: far stiffer than the cantilever
  const auto& values = scenario->constraintValues();
  ASSERT_EQ(values.size(), 2u);
  for (std::size_t iteration = 0; iteration < 2; ++iteration) {
    // The larger frequency of the iteration, scaled by load case 3's (the
    // first position) in iteration 0.
    const double current = std::max(f[2 * iteration], f[2 * iteration + 1]);
    ASSERT_EQ(values[iteration].size(), 2u);
    EXPECT_DOUBLE_EQ(values[iteration][1], (current - target) / f[0]) << iteration;
  }

  // The same frequencies from modal analyses of the analysed designs alone.
  const auto designs = scenario->getDesigns();
  ASSERT_EQ(designs.size(), 2u);
  const auto& cases = scenario->loadCases();
  std::vector<FirstMode> last;
  for (std::size_t iteration = 0; iteration < 2; ++iteration) {
    last = {freshFirstMode(*designs[iteration], {cases.at(3).first[0]}),
            freshFirstMode(*designs[iteration], cases.at(7).first)};
    for (std::size_t p = 0; p < 2; ++p)
      EXPECT_NEAR(last[p].frequency, f[2 * iteration + p], 1e-6 * f[2 * iteration + p]);
  }

  // The gradient handed to the last subproblem: minus the derivative of
  // each load case's frequency f with respect to the velocity of a point in
  // units of the length scale, weighed 1 and 2, over that load case's
  // iteration-0 frequency: the modal sensitivity over the modal mass is
  // dlambda / d(fill), df / dlambda = 1 / (8 pi^2 f), and the point fills
  // area * m_h / h^3 of its cell (h = 1 here).
  const std::vector<double>& gradient = scenario->modalGradient();
  const std::vector<double>& areas = scenario->pointAreas();
  ASSERT_EQ(last[0].sensitivity.size(), gradient.size());
  ASSERT_EQ(last[1].sensitivity.size(), gradient.size());
  ASSERT_EQ(areas.size(), gradient.size());
  const double length_scale = scenario->lengthScale();
  const double eight_pi_squared = 8.0 * std::pow(std::acos(-1.0), 2);
  double largest = 0.0;
  for (const double g : gradient) largest = std::max(largest, std::abs(g));
  ASSERT_GT(largest, 0.0);
  const double weight[2] = {1.0, 2.0};
  for (std::size_t i = 0; i < gradient.size(); ++i) {
    double expected = 0.0;
    for (std::size_t p = 0; p < 2; ++p)
      expected -= weight[p] * last[p].sensitivity[i] / last[p].modal_mass /
                  (eight_pi_squared * f[2 + p]) * areas[i] * length_scale / f[p];
    ASSERT_NEAR(gradient[i], expected, 1e-6 * largest) << i;
  }
  Zantic::ModalScenarioDescriptor unsolved_descriptor;
  // Only the presence of a modal analysis is asked for.
  const Zantic::ModalSimulator unsolved(std::vector<Zantic::MaterialDomain>{}, unsolved_descriptor);
  EXPECT_EQ(scenario->getConstraintFunctionGradient(
                {OptimizationConstraintType::MinimumFrequency, target}, &unsolved),
            gradient);
}

// The frequency gradient is a derivative: with the velocities the first
// subproblem chose, sum_i g_i x_i times the reference frequency predicts the
// change of the first frequency on the next design, measured by a modal
// analysis of that design alone. No smoothing in the step: it would move the
// boundary beyond the velocities.
TEST_F(LevelOptScenarioTest, FrequencyGradientPredictsTheFrequencyOfTheNextDesign) {
  // A beam 3 high and 2 wide: its first mode, sideways, is a single one (the
  // pair of a square section has no derivative of the lowest frequency).
  const double height = 3.0;
  const double kCell = 0.5;
  Problem tall = problem([=](auto& d) {
    d.boundary_conditions[0]->boundary = face(0.0, height);
    d.boundary_conditions[1]->boundary = face(10.0, height);
    d.internal_conditions.clear();
    d.metadata.cell_size = kCell;
    d.optimization_metadata.opt_max_iter = 1;
    d.optimization_metadata.smooth_iter = 100;
    d.optimization_metadata.constraints = {
        OptimizationConstraint(OptimizationConstraintType::MaximumVolumeFraction, 0.5),
        OptimizationConstraint(OptimizationConstraintType::MinimumFrequency, 1.0)};
  });
  Zantic::MeshModel beam(PolyMesh(vec3(0, 0, 0), vec3(10, 2, height)));
  beam.instance_id = "beam";
  tall.assembly = {Zantic::MaterialDomain(beam, steel())};
  auto scenario = build<FrequencyProbe>(std::move(tall));
  std::vector<double> gradient, velocities;
  scenario->optimize([&](const auto&, const auto&) {
    if (!gradient.empty()) return;
    gradient = scenario->modalGradient();
    velocities = scenario->velocities();
  });
  const std::vector<double>& f = scenario->sampled;
  ASSERT_EQ(f.size(), 2u);
  ASSERT_EQ(gradient.size(), velocities.size());
  ASSERT_FALSE(gradient.empty());
  double predicted = 0.0;
  for (std::size_t i = 0; i < gradient.size(); ++i)
    predicted -= gradient[i] * velocities[i] / scenario->lengthScale() * f[0];

  const auto designs = scenario->getDesigns();
  ASSERT_EQ(designs.size(), 2u);
  const double next =
      freshFirstMode(*designs[1], scenario->loadCases().begin()->second.first, kCell).frequency;
  EXPECT_NEAR(next, f[1], 1e-6 * f[1]);
  const double measured = next - f[0];
  ASSERT_GT(std::abs(measured), 1e-3 * f[0]) << "the step hardly changes the frequency";
  // Same sign, and the same size to within a factor of 2 (1.7 here): on 4
  // cells across the width the cell-wise sensitivity, which scales a cell's
  // stiffness with its fill, misses part of the stiffness the outer fibres
  // carry, and the update also rounds the box's edges. Before the gradient
  // was a derivative of the relative frequency it was 1e5 times too large.
  const double ratio = predicted / measured;
  EXPECT_GT(ratio, 0.5) << "f0 " << f[0] << ", f1 " << next << ", predicted " << predicted;
  EXPECT_LT(ratio, 2.0) << "f0 " << f[0] << ", f1 " << next << ", predicted " << predicted;
}

// The minimum frequency keeps its meaning once the optimiser normalises the
// constraint: with a target above the initial frequency, three steps that
// take the beam to 80 % of its volume end at a higher frequency than the same
// steps without the constraint, with no more material (on these cells 17.0 Hz
// against 14.9 Hz, from 16.2 Hz). When the gradient was 1e5 times too large
// the constraint only asked that the frequency not fall.
TEST_F(LevelOptScenarioTest, FrequencyTargetAboveTheStartRaisesTheFrequencyOfTheDesigns) {
  const double height = 3.0;
  const double cell = 0.5;
  const auto problemWith = [&](std::optional<double> target) {
    Problem tall = problem([=](auto& d) {
      d.boundary_conditions[0]->boundary = face(0.0, height);
      d.boundary_conditions[1]->boundary = face(10.0, height);
      d.internal_conditions.clear();
      d.metadata.cell_size = cell;
      d.optimization_metadata.opt_max_iter = 2;
      d.optimization_metadata.move_limit = 1.5;
      d.optimization_metadata.constraints = {
          OptimizationConstraint(OptimizationConstraintType::MaximumVolumeFraction, 0.8)};
      if (target)
        d.optimization_metadata.constraints.emplace_back(
            OptimizationConstraintType::MinimumFrequency, *target);
    });
    Zantic::MeshModel beam(PolyMesh(vec3(0, 0, 0), vec3(10, 2, height)));
    beam.instance_id = "beam";
    tall.assembly = {Zantic::MaterialDomain(beam, steel())};
    return tall;
  };
  auto free = build(problemWith(std::nullopt));
  free->optimize();
  const auto free_designs = free->getDesigns();
  ASSERT_EQ(free_designs.size(), 3u);
  const double free_last =
      freshFirstMode(*free_designs.back(), free->loadCases().begin()->second.first, cell).frequency;

  // 1.2 times the initial design's 16.2 Hz.
  const double target = 19.5;
  auto bounded = build<FrequencyProbe>(problemWith(target));
  bounded->optimize();
  const std::vector<double>& f = bounded->sampled; // of each analysed design
  ASSERT_EQ(f.size(), 3u);
  const double f0 = f.front();
  EXPECT_NEAR(f0, 16.2, 0.1);
  const auto bounded_designs = bounded->getDesigns();
  EXPECT_LT(bounded_designs.back()->volume(), 1.01 * free_designs.back()->volume());
  EXPECT_LT(bounded_designs.back()->volume(), 0.85 * free_designs.front()->volume());
  // Closer to the target by at least 5 % of the initial frequency.
  EXPECT_GT(f.back() - free_last, 0.05 * f0)
      << "with the constraint " << f.back() << " Hz, without " << free_last << " Hz, target "
      << target << " Hz";
  EXPECT_LT(f.back(), target);
}

TEST_F(LevelOptScenarioTest, FrequencyConstraintsThatCannotBeScaled) {
  const auto with_frequency = [](int last_iteration) {
    return problem([=](auto& d) {
      d.internal_conditions.clear();
      d.optimization_metadata.opt_max_iter = last_iteration;
      d.optimization_metadata.constraints = {
          OptimizationConstraint(OptimizationConstraintType::MaximumVolumeFraction, 0.9)};
      d.optimization_metadata.constraints.emplace_back(OptimizationConstraintType::MinimumFrequency,
                                                       100.0);
    });
  };
  // No load case: no first frequency of position 0 to scale the constraint.
  Problem none = with_frequency(0);
  none.descriptor->boundary_conditions.clear();
  none.descriptor->internal_conditions.clear();
  none.descriptor->optimization_metadata.num_load_cases = 0;
  auto empty = build(std::move(none));
  const std::string refusal = "The MinimumFrequency constraint needs a load case: with "
                              "num_load_cases 0 there is no first frequency to scale it by";
  EXPECT_EQ(thrownText<std::invalid_argument>([&] { empty->optimize(); }), refusal);
  EXPECT_THAT(newLog(), HasSubstr(refusal));
  EXPECT_TRUE(empty->getDesigns().empty());

  // A reference frequency (iteration 0) that no gradient may be divided by,
  // and a later frequency that is not finite.
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    int last_iteration;
    std::size_t replaced; // index of the sampled frequency that is replaced
    double value;
    std::string text;
  };
  for (const auto& c :
       {Case{0, 0, 0.0, "Iteration 0, load case 0: the first frequency is zero"},
        Case{0, 0, std::nan(""), "Iteration 0, load case 0: the first frequency is NaN"},
        Case{0, 0, -inf, "Iteration 0, load case 0: the first frequency is infinite"},
        Case{1, 1, inf, "Iteration 1, load case 0: the first frequency is not finite"}}) {
    auto scenario = build<FrequencyProbe>(with_frequency(c.last_iteration));
    scenario->replace = [&](std::size_t k, double f) { return k == c.replaced ? c.value : f; };
    EXPECT_EQ(thrownText<std::runtime_error>([&] { scenario->optimize(); }), c.text);
    EXPECT_EQ(scenario->sampled.size(), c.replaced + 1) << c.text;
  }
}

} // namespace
