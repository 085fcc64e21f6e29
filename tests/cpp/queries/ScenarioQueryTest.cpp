// Tests of ScenarioQuery: construction (ownership, domain copies,
// finalisation), every configuration answer with its metadata override
// present and absent across physics kinds and integrators, the solver and
// tolerance defaults per physics, the coupled-scenario files, and the
// refusals.
#include "queries/ScenarioQuery.h"
#include "FatalText.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "interface/MaterialDescriptors.h"
#include "interface/Models.h"
#include "utils/FatalError.h"

namespace {

using testing::HasSubstr;
using Zantic::AbstractScenarioDescriptor;
using Zantic::FatalError;
using Zantic::IntegratorType;
using Zantic::Metadata;
using Zantic::PhysicsType;
using Zantic::SolverType;

// Names the descriptor class to build, which is finer than PhysicsType: LevelOpt reports
// LinearElasticity and ModalLevelOpt reports Modal. Tables store a Kind instead of a descriptor
// because a query takes ownership of its descriptor, so each query needs a new one.
enum class Kind {
  LinearElastic,
  ThermoLinearElastic,
  Modal,
  StaticThermal,
  TransientThermal,
  LinearBuckling,
  ConjugateHeatTransfer,
  LevelOpt,
  ModalLevelOpt,
};

// Builds a default descriptor, with no metadata set by the tests yet. A new Kind needs a case
// here, otherwise the function falls through to nullptr and makeQuery would dereference that when
// an edit is given.
std::unique_ptr<AbstractScenarioDescriptor> makeDescriptor(Kind kind) {
  switch (kind) {
  case Kind::LinearElastic: return std::make_unique<Zantic::LinearElasticScenarioDescriptor>();
  case Kind::ThermoLinearElastic:
    return std::make_unique<Zantic::ThermoLinearElasticScenarioDescriptor>();
  case Kind::Modal: return std::make_unique<Zantic::ModalScenarioDescriptor>();
  case Kind::StaticThermal: return std::make_unique<Zantic::StaticThermalScenarioDescriptor>();
  case Kind::TransientThermal:
    return std::make_unique<Zantic::TransientThermalScenarioDescriptor>();
  case Kind::LinearBuckling: return std::make_unique<Zantic::LinearBucklingScenarioDescriptor>();
  case Kind::ConjugateHeatTransfer:
    return std::make_unique<Zantic::ConjugateHeatTransferScenarioDescriptor>();
  case Kind::LevelOpt: return std::make_unique<Zantic::LevelOptScenarioDescriptor>();
  case Kind::ModalLevelOpt: return std::make_unique<Zantic::ModalLevelOptScenarioDescriptor>();
  }
  return nullptr;
}

// Common route for the tests that need only metadata: build the descriptor, let the edit change
// its metadata, then construct a query with no domains. Leaving out the edit yields the defaults,
// and leaving out the config yields the values pinned in DefaultsAreTheLibraryDefaults.
ScenarioQuery makeQuery(Kind kind, const std::function<void(Metadata&)>& edit = {},
                        const ScenarioQueryConfig& config = {}) {
  auto descriptor = makeDescriptor(kind);
  // The edit must run before the move below, which leaves descriptor null. An empty std::function
  // tests false, and calling it would throw std::bad_function_call.
  if (edit) edit(descriptor->metadata);
  return ScenarioQuery(std::move(descriptor), {}, config);
}

// Returns a new object on each call, so a test can alter one steel without touching another. The
// values are in SI units, and the unit conversion test relies on the modulus being in pascals.
std::shared_ptr<Zantic::IsotropicMaterialDescriptor> steel() {
  auto m = std::make_shared<Zantic::IsotropicMaterialDescriptor>();
  m->density = 7850.0;
  m->youngs_modulus = 2e11;
  m->poisson_ratio = 0.3;
  return m;
}

TEST(ScenarioQueryConfigTest, DefaultsAreTheLibraryDefaults) {
  // Pins the defaults as literals. The tables below repeat several of them as expected answers,
  // such as orders 3, 2 and 4 and tolerances 1e-8 and 1e-5, so changing a default means changing
  // those rows too.
  const ScenarioQueryConfig c;
  EXPECT_EQ(c.default_quadrature_order, 3);
  EXPECT_EQ(c.mpc_linear_quadrature_order, 2);
  EXPECT_EQ(c.mpc_quadratic_quadrature_order, 4);
  EXPECT_EQ(c.default_basis_order, 1);
  EXPECT_EQ(c.default_iterations_multiplier, 1.0);
  EXPECT_EQ(c.default_tolerance, 1e-8);
  EXPECT_EQ(c.modal_tolerance, 1e-5);
  EXPECT_FALSE(c.default_verbose_solver);
  EXPECT_EQ(c.default_solver, SolverType::MKL_PardisoLDLT);
  EXPECT_EQ(c.static_thermal_solver, SolverType::MKL_PardisoLDLT);
  EXPECT_EQ(c.linear_buckling_solver, SolverType::MKL_PardisoLDLT);
}

// --- Integrator and quadrature order ---------------------------------------

struct OrderCase {
  // Becomes the suffix of the generated test name, so it must be unique within the table and use
  // only characters googletest accepts there.
  const char* name;
  Kind kind;
  // This and the next two fields are copied into the metadata as they are; an empty one leaves
  // that setting absent.
  std::optional<int> basis_order;
  std::optional<int> moment_order;
  std::optional<IntegratorType> integrator_override;
  std::optional<IntegratorType> integrator; // empty: integratorType() refuses
  std::optional<int> quadrature_order;      // empty: quadratureOrder() refuses
  // Part of the fatal text expected from whichever question has an empty answer above. Rows where
  // both questions are answered leave it blank, and it is not read for them.
  const char* refusal;
};

// The rows spell out the order of precedence. A moment order wins outright: basis 2 with moment
// order 5 gives 5. Without one, MPCLinearElasticity goes by the basis, 2 for linear and 4 for
// quadratic, and the other integrators take the default 3. So ElasticQuadratic gives 4, while the
// same basis under ZanticLinearElasticity gives 3, and StaticThermalQuadratic stays at 3.
const OrderCase kOrderCases[] = {
    {"ElasticDefaultLinear",
     Kind::LinearElastic,
     {},
     {},
     {},
     IntegratorType::MPCLinearElasticity,
     2,
     ""},
    {"ElasticExplicitLinear",
     Kind::LinearElastic,
     1,
     {},
     {},
     IntegratorType::MPCLinearElasticity,
     2,
     ""},
    {"ElasticQuadratic",
     Kind::LinearElastic,
     2,
     {},
     {},
     IntegratorType::MPCLinearElasticity,
     4,
     ""},
    {"ElasticMomentOrderWins",
     Kind::LinearElastic,
     2,
     5,
     {},
     IntegratorType::MPCLinearElasticity,
     5,
     ""},
    {"ElasticSolutionStructure",
     Kind::LinearElastic,
     2,
     {},
     IntegratorType::ZanticLinearElasticity,
     IntegratorType::ZanticLinearElasticity,
     3,
     ""},
    {"ElasticMPCOverride",
     Kind::LinearElastic,
     {},
     {},
     IntegratorType::MPCLinearElasticity,
     IntegratorType::MPCLinearElasticity,
     2,
     ""},
    {"LevelOptIsElastic", Kind::LevelOpt, 2, {}, {}, IntegratorType::MPCLinearElasticity, 4, ""},
    {"StaticThermal", Kind::StaticThermal, {}, {}, {}, IntegratorType::MPCStaticThermal, 3, ""},
    {"StaticThermalQuadratic",
     Kind::StaticThermal,
     2,
     {},
     {},
     IntegratorType::MPCStaticThermal,
     3,
     ""},
    {"StaticThermalSolutionStructure",
     Kind::StaticThermal,
     {},
     4,
     IntegratorType::SS_StaticThermal,
     IntegratorType::SS_StaticThermal,
     4,
     ""},
    {"ThermoElastic",
     Kind::ThermoLinearElastic,
     {},
     {},
     {},
     IntegratorType::MPCThermoLinearElasticity,
     3,
     ""},
    {"ThermoElasticQuadratic",
     Kind::ThermoLinearElastic,
     2,
     {},
     {},
     IntegratorType::MPCThermoLinearElasticity,
     3,
     ""},
    {"Modal", Kind::Modal, {}, {}, {}, IntegratorType::ZanticModal, 3, ""},
    {"ModalLevelOpt", Kind::ModalLevelOpt, {}, {}, {}, IntegratorType::ZanticModal, 3, ""},
    {"Buckling", Kind::LinearBuckling, {}, {}, {}, IntegratorType::LinearBuckling, 3, ""},
    {"ConjugateHeatTransfer",
     Kind::ConjugateHeatTransfer,
     {},
     {},
     {},
     IntegratorType::MPCConjugateHeatTransfer,
     3,
     ""},
    // Refusals surface only where the integrator is asked.
    {"MisfitOverride",
     Kind::LinearElastic,
     {},
     {},
     IntegratorType::ZanticModal,
     {},
     {},
     "LinearElasticity is not compatible with ZanticModal"},
    {"MisfitOverrideWithMomentOrder",
     Kind::LinearElastic,
     {},
     5,
     IntegratorType::ZanticModal,
     {},
     5,
     "LinearElasticity is not compatible with ZanticModal"},
    {"MfemOverride",
     Kind::StaticThermal,
     {},
     {},
     IntegratorType::MFEMStaticThermal,
     {},
     {},
     "MFEMStaticThermal is not available in this configuration"},
    {"UnsupportedPhysics",
     Kind::TransientThermal,
     {},
     {},
     {},
     {},
     {},
     "TransientThermal not supported in this compilation configuration"},
    {"UnsupportedPhysicsWithMomentOrder",
     Kind::TransientThermal,
     {},
     4,
     {},
     {},
     4,
     "TransientThermal not supported in this compilation configuration"},
};

class ScenarioQueryOrderTest : public testing::TestWithParam<OrderCase> {};

TEST_P(ScenarioQueryOrderTest, IntegratorAndQuadratureOrder) {
  const OrderCase& c = GetParam();
  // Construction must succeed even for the rows that refuse, since the errors are expected from
  // the questions below and not from the constructor.
  const ScenarioQuery q = makeQuery(c.kind, [&](Metadata& m) {
    m.basis_order = c.basis_order;
    m.moment_order = c.moment_order;
    m.integrator_override = c.integrator_override;
  });
  // The basis order is checked for the refusing rows as well, because it does not depend on the
  // integrator.
  EXPECT_EQ(q.basisOrder(), c.basis_order.value_or(1));
  if (c.integrator) {
    EXPECT_EQ(q.integratorType(), *c.integrator);
  } else {
    EXPECT_THAT(fatalText([&] { q.integratorType(); }), HasSubstr(c.refusal));
  }
  // Checked apart from the integrator because the two can differ. With a moment order of 5 and a
  // misfit override, integratorType() refuses but quadratureOrder() still answers 5. Without the
  // moment order it has to ask for the integrator and fails with the same text.
  if (c.quadrature_order) {
    EXPECT_EQ(q.quadratureOrder(), *c.quadrature_order);
  } else {
    EXPECT_THAT(fatalText([&] { q.quadratureOrder(); }), HasSubstr(c.refusal));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ScenarioQueryOrderTest, testing::ValuesIn(kOrderCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ScenarioQueryTest, QuadratureOrdersComeFromTheConfig) {
  // The three quadrature orders differ from one another and from the defaults, so each answer
  // shows which field was read.
  ScenarioQueryConfig config;
  config.default_quadrature_order = 6;
  config.mpc_linear_quadrature_order = 7;
  config.mpc_quadratic_quadrature_order = 8;
  config.default_basis_order = 2;
  // Static thermal takes the general order 6 although the configured basis is quadratic; only the
  // MPC elastic integrator looks at the basis.
  EXPECT_EQ(makeQuery(Kind::StaticThermal, {}, config).quadratureOrder(), 6);
  // The configured basis order is quadratic, so the quadratic order applies.
  EXPECT_EQ(makeQuery(Kind::LinearElastic, {}, config).quadratureOrder(), 8);
  // Basis order 1 in the metadata beats the configured 2, which moves the answer from the
  // quadratic order 8 to the linear order 7.
  EXPECT_EQ(makeQuery(
                Kind::LinearElastic, [](Metadata& m) { m.basis_order = 1; }, config)
                .quadratureOrder(),
            7);
}

// --- Solver and tolerance per physics --------------------------------------

struct PhysicsCase {
  // Used as the generated test's name suffix, under the same limits as in OrderCase.
  const char* name;
  Kind kind;
  // The physics the query should report, which then decides the solver and tolerance fields it
  // reads.
  PhysicsType physics;
  double default_tolerance;
  // The solver expected under the routing config in the test below, where it reveals the field
  // used: AMGCL_cg for the default, AMGCL_amg for static thermal, Eigen_SparseLU for linear
  // buckling.
  SolverType solver_with_routing_config;
};

// The routing config gives each solver field its own value, to show which
// one a physics reads.
const PhysicsCase kPhysicsCases[] = {
    {"LinearElastic", Kind::LinearElastic, PhysicsType::LinearElasticity, 1e-8,
     SolverType::AMGCL_cg},
    {"ThermoLinearElastic", Kind::ThermoLinearElastic, PhysicsType::ThermoLinearElasticity, 1e-8,
     SolverType::AMGCL_cg},
    {"Modal", Kind::Modal, PhysicsType::Modal, 1e-5, SolverType::AMGCL_cg},
    {"ModalLevelOpt", Kind::ModalLevelOpt, PhysicsType::Modal, 1e-5, SolverType::AMGCL_cg},
    {"LevelOpt", Kind::LevelOpt, PhysicsType::LinearElasticity, 1e-8, SolverType::AMGCL_cg},
    {"StaticThermal", Kind::StaticThermal, PhysicsType::StaticThermal, 1e-8, SolverType::AMGCL_amg},
    {"TransientThermal", Kind::TransientThermal, PhysicsType::TransientThermal, 1e-8,
     SolverType::AMGCL_cg},
    {"LinearBuckling", Kind::LinearBuckling, PhysicsType::LinearBuckling, 1e-8,
     SolverType::Eigen_SparseLU},
    {"ConjugateHeatTransfer", Kind::ConjugateHeatTransfer, PhysicsType::ConjugateHeatTransfer, 1e-8,
     SolverType::AMGCL_cg},
};

class ScenarioQueryPhysicsTest : public testing::TestWithParam<PhysicsCase> {};

// Asks the same questions of three queries: library defaults, a changed config, and metadata
// overrides on top of that config. Together they show that metadata beats the config, and that the
// physics picks the config field.
TEST_P(ScenarioQueryPhysicsTest, SolverAndToleranceDefaultsAndOverrides) {
  const PhysicsCase& c = GetParam();
  const ScenarioQuery plain = makeQuery(c.kind);
  EXPECT_EQ(plain.physicsType(), c.physics);
  // The three solver fields share this default, so the check cannot tell which one was read. The
  // routed query below does that.
  EXPECT_EQ(plain.solverType(), SolverType::MKL_PardisoLDLT);
  EXPECT_EQ(plain.solverTolerance(), c.default_tolerance);

  ScenarioQueryConfig routing;
  routing.default_solver = SolverType::AMGCL_cg;
  routing.static_thermal_solver = SolverType::AMGCL_amg;
  routing.linear_buckling_solver = SolverType::Eigen_SparseLU;
  routing.default_tolerance = 1e-9;
  routing.modal_tolerance = 1e-4;
  const ScenarioQuery routed = makeQuery(c.kind, {}, routing);
  EXPECT_EQ(routed.solverType(), c.solver_with_routing_config);
  // Tolerance has two fields where the solver has three. Modal physics, ModalLevelOpt included,
  // reads modal_tolerance and gets 1e-4; static thermal and buckling have no field of their own
  // and get 1e-9.
  EXPECT_EQ(routed.solverTolerance(), c.physics == PhysicsType::Modal ? 1e-4 : 1e-9);

  // Keeps the routing config, so the overrides have to win over configured values and not just
  // over library defaults. Both override values differ from those in the config, so a match can
  // come only from the metadata.
  const ScenarioQuery overridden = makeQuery(
      c.kind,
      [](Metadata& m) {
        m.solver_override = SolverType::AMGCL_amg_rigid_body;
        m.tolerance = 1e-3;
      },
      routing);
  EXPECT_EQ(overridden.solverType(), SolverType::AMGCL_amg_rigid_body);
  EXPECT_EQ(overridden.solverTolerance(), 1e-3);
}

INSTANTIATE_TEST_SUITE_P(Cases, ScenarioQueryPhysicsTest, testing::ValuesIn(kPhysicsCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Plain overrides with a fixed default -----------------------------------

struct SettingCase {
  const char* name;
  // Sets one metadata field. The same function serves several physics kinds, so it must touch only
  // the metadata common to them.
  std::function<void(Metadata&)> set;
  // Returns double so that integer, boolean and optional answers fit one table: false and true
  // become 0 and 1, and an absent optional becomes -1, a value no row uses as its present answer.
  std::function<double(const ScenarioQuery&)> get;
  double absent;
  double present;
};

const SettingCase kSettingCases[] = {
    {"BasisOrder", [](Metadata& m) { m.basis_order = 2; },
     [](const ScenarioQuery& q) { return q.basisOrder(); }, 1, 2},
    {"IterationsMultiplier", [](Metadata& m) { m.max_iterations_multiplier = 0.25; },
     [](const ScenarioQuery& q) { return q.solverIterationsMultiplier(); }, 1.0, 0.25},
    {"VerboseSolver", [](Metadata& m) { m.verbose_solver = true; },
     [](const ScenarioQuery& q) { return q.verboseSolver(); }, 0, 1},
    {"UsingMPI", [](Metadata& m) { m.using_mpi = true; },
     [](const ScenarioQuery& q) { return q.usingMPI(); }, 0, 1},
    {"DumpSolutionPieces", [](Metadata& m) { m.dump_solution_pieces = true; },
     [](const ScenarioQuery& q) { return q.dumpSolutionPieces(); }, 0, 1},
    {"AllProcessSample", [](Metadata& m) { m.all_process_sample = true; },
     [](const ScenarioQuery& q) { return q.allProcessSample(); }, 0, 1},
    {"OmegaCutoff", [](Metadata& m) { m.omega_cutoff = 0.75; },
     [](const ScenarioQuery& q) { return q.omegaCutoff().value_or(-1.0); }, -1.0, 0.75},
    {"StepOutput", [](Metadata& m) { m.step_output = Zantic::StepOutputMetadata{4}; },
     [](const ScenarioQuery& q) {
       // The presence check must come before the interval is read, as the absent case has no
       // metadata to look into. An unset step output therefore reads as -1 and the row's setting
       // as 4.
       return q.stepOutputMetadata() ? q.stepOutputMetadata()->interval : -1;
     },
     -1, 4},
};

class ScenarioQuerySettingTest : public testing::TestWithParam<SettingCase> {};

TEST_P(ScenarioQuerySettingTest, OverrideOrDefault) {
  const SettingCase& c = GetParam();
  // Runs each setting under three different physics to show that its default and override do not
  // depend on the physics.
  for (Kind kind : {Kind::LinearElastic, Kind::Modal, Kind::StaticThermal}) {
    EXPECT_EQ(c.get(makeQuery(kind)), c.absent);
    // The query is a temporary that lives until the end of this statement, long enough for the
    // getter, which takes it by reference and returns a plain number.
    EXPECT_EQ(c.get(makeQuery(kind, c.set)), c.present);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ScenarioQuerySettingTest, testing::ValuesIn(kSettingCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ScenarioQueryTest, ConfiguredVerbosityAndMultiplierAreTheDefaults) {
  ScenarioQueryConfig config;
  config.default_verbose_solver = true;
  config.default_iterations_multiplier = 3.0;
  const ScenarioQuery q = makeQuery(Kind::LinearElastic, {}, config);
  EXPECT_TRUE(q.verboseSolver());
  EXPECT_EQ(q.solverIterationsMultiplier(), 3.0);
  // An explicit false must beat a configured true. This holds only if the query looks at whether
  // the metadata value is present, not at whether it is true.
  EXPECT_FALSE(makeQuery(
                   Kind::LinearElastic, [](Metadata& m) { m.verbose_solver = false; }, config)
                   .verboseSolver());
}

TEST(ScenarioQueryTest, CachingFollowsMPIUnlessSet) {
  struct Case {
    // Both inputs are optional because unset and false mean different things for use_caching:
    // unset follows MPI, false turns caching off.
    std::optional<bool> use_caching, using_mpi;
    bool expected;
  };
  // The first row of cases leaves use_caching unset, so the answer is the opposite of using_mpi,
  // with an unset using_mpi counting as false. In the second row the explicit value wins: true
  // stays true under MPI, and false stays false without it.
  const Case cases[] = {
      {{}, {}, true},     {{}, true, false},     {{}, false, true},
      {true, true, true}, {false, false, false}, {false, true, false},
  };
  for (const Case& c : cases) {
    const ScenarioQuery q = makeQuery(Kind::LinearElastic, [&](Metadata& m) {
      m.use_caching = c.use_caching;
      m.using_mpi = c.using_mpi;
    });
    EXPECT_EQ(q.useCaching(), c.expected) << "use_caching " << c.use_caching.value_or(-1)
                                          << " using_mpi " << c.using_mpi.value_or(-1);
  }
}

TEST(ScenarioQueryTest, TargetResolution) {
  EXPECT_EQ(
      makeQuery(Kind::LinearElastic, [](Metadata& m) { m.resolution = 5000; }).targetResolution(),
      5000);
  // A cell size does not stand in for a resolution. With only cell_size set, the question ends in
  // the standard library's bad_optional_access, not in a FatalError as other refusals here do.
  const ScenarioQuery q = makeQuery(Kind::LinearElastic, [](Metadata& m) { m.cell_size = 0.1; });
  EXPECT_THROW(q.targetResolution(), std::bad_optional_access);
}

// One nonlinear thermal material is enough, wherever it stands among the others, and an empty set
// of materials counts as linear. The mixed cases put it last and first so that an answer based on
// a single entry would fail.
TEST(ScenarioQueryTest, NonlinearWhenAnyMaterialIsNonlinearThermal) {
  struct Case {
    const char* name;
    std::vector<std::shared_ptr<Zantic::AbstractMaterialDescriptor>> materials;
    bool expected;
  };
  auto thermal = [] {
    auto m = std::make_shared<Zantic::ThermalMaterialDescriptor>();
    m->conductivity = 1.0;
    return m;
  };
  auto nonlinear = [] { return std::make_shared<Zantic::NonlinearThermalMaterialDescriptor>(); };
  const Case cases[] = {
      {"empty", {}, false},
      {"linear only", {thermal(), thermal()}, false},
      {"nonlinear only", {nonlinear()}, true},
      {"mixed, nonlinear last", {thermal(), steel(), nonlinear()}, true},
      {"mixed, nonlinear first", {nonlinear(), thermal()}, true},
  };
  for (const Case& c : cases) {
    // The query takes the descriptor over, so each case needs a new one. The numbered keys m0, m1
    // and so on keep the materials apart in the container, where a repeated key would replace an
    // earlier entry.
    auto d = makeDescriptor(Kind::StaticThermal);
    for (size_t i = 0; i < c.materials.size(); ++i)
      d->materials["m" + std::to_string(i)] = c.materials[i];
    EXPECT_EQ(ScenarioQuery(std::move(d), {}, {}).nonlinear(), c.expected) << c.name;
  }
}

// --- Coupled scenario files ---------------------------------------------------

TEST(ScenarioQueryTest, CoupledScenarioFiles) {
  // The query hands back the stored name as it is, still relative. It neither resolves the path
  // nor needs the file to exist.
  auto thermo = std::make_unique<Zantic::ThermoLinearElasticScenarioDescriptor>();
  thermo->thermal_scenario = "heat/part.json";
  EXPECT_EQ(ScenarioQuery(std::move(thermo), {}, {}).thermalScenarioFile(),
            std::filesystem::path("heat/part.json"));

  // Conjugate heat transfer requires the flow partner only. Its thermal partner was not set, and
  // the answer is an empty path, not an error.
  auto cht = std::make_unique<Zantic::ConjugateHeatTransferScenarioDescriptor>();
  cht->flow_scenario = "flow.json";
  const ScenarioQuery coupled(std::move(cht), {}, {});
  EXPECT_EQ(coupled.flowScenarioFile(), std::filesystem::path("flow.json"));
  EXPECT_TRUE(coupled.thermalScenarioFile().empty());

  // Only the physics decides: a plain elastic scenario ignores its name.
  auto elastic = std::make_unique<Zantic::LinearElasticScenarioDescriptor>();
  // The name is set on purpose, so that an empty answer proves the physics was consulted and not
  // merely the field.
  elastic->thermal_scenario = "heat.json";
  const ScenarioQuery plain(std::move(elastic), {}, {});
  EXPECT_TRUE(plain.thermalScenarioFile().empty());
  EXPECT_TRUE(plain.flowScenarioFile().empty());

  // These kinds have no partner, and for them both questions answer with an empty path instead of
  // refusing.
  for (Kind kind : {Kind::Modal, Kind::StaticThermal, Kind::LinearBuckling}) {
    const ScenarioQuery q = makeQuery(kind);
    EXPECT_TRUE(q.thermalScenarioFile().empty());
    EXPECT_TRUE(q.flowScenarioFile().empty());
  }
}

TEST(ScenarioQueryTest, MissingCoupledScenarioIsFatal) {
  struct Case {
    Kind kind;
    // Wraps the accessor under test, so that the two kinds, each asked for a different partner,
    // share one loop.
    std::function<std::filesystem::path(const ScenarioQuery&)> ask;
    const char* text;
  };
  const Case cases[] = {
      {Kind::ThermoLinearElastic, [](const ScenarioQuery& q) { return q.thermalScenarioFile(); },
       "ABORT: ScenarioQuery::thermalScenarioFile(): no value for optional thermal scenario"},
      {Kind::ConjugateHeatTransfer, [](const ScenarioQuery& q) { return q.flowScenarioFile(); },
       "ABORT: flowScenarioFile: no value for optional flow scenario"},
  };
  for (const Case& c : cases) {
    // A missing partner does not stop construction; the error comes when the file is asked for.
    // The whole text is compared here, unlike the substring checks in the order tests.
    const ScenarioQuery q = makeQuery(c.kind);
    EXPECT_EQ(fatalText([&] { c.ask(q); }), c.text);
  }
}

// --- Construction --------------------------------------------------------------

TEST(ScenarioQueryTest, ConstructionFinalisesIntoTheMetadataUnits) {
  auto d = std::make_unique<Zantic::LinearElasticScenarioDescriptor>();
  // Asks for millimetres, megagrams and seconds, while steel() supplies SI numbers without setting
  // its units. Construction has to convert the material to the scenario's system.
  d->metadata.units = Zantic::UnitSystemType::MillimeterMegagramSecond;
  auto material = steel();
  d->materials["steel"] = material;
  // Taken before the move, after which d is null. Comparing addresses later shows that the query
  // adopted this very object and did not copy it.
  const AbstractScenarioDescriptor* raw = d.get();
  const ScenarioQuery q(std::move(d), {}, {});
  EXPECT_EQ(&q.abstractScenarioDescriptor(), raw);
  // 2e11 Pa is 2e5 N/mm^2.
  const auto& held = static_cast<const Zantic::IsotropicMaterialDescriptor&>(
      *q.abstractScenarioDescriptor().materials.at("steel"));
  // One N/mm^2 is 1e6 Pa, so 2e11 / 1e6 = 2e5. The small tolerance leaves room for rounding in the
  // conversion.
  EXPECT_NEAR(held.youngs_modulus, 2e5, 1e-6);
  EXPECT_EQ(held.units, Zantic::UnitSystemType::MillimeterMegagramSecond);
}

TEST(ScenarioQueryTest, ConstructionRefusesAnEmptyCondition) {
  auto d = std::make_unique<Zantic::LinearElasticScenarioDescriptor>();
  // A null entry among the boundary conditions must be caught while the query is being
  // constructed, before any question is asked.
  d->boundary_conditions.push_back(nullptr);
  EXPECT_THROW(ScenarioQuery(std::move(d), {}, {}), FatalError);
}

TEST(ScenarioQueryTest, DomainsAreCopiedInOrder) {
  // Coordinates are given as separate x, y and z lists, so the vertices are the origin and the
  // three unit points. The four triangles close the surface, each wound so that its normal points
  // outwards.
  const Zantic::MeshModel tetrahedron({0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1},
                                      {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}});
  // The two domains share their geometry, so the modulus, 2e11 or 1e9, is what tells them apart
  // when the order is checked.
  auto soft = steel();
  soft->youngs_modulus = 1e9;
  std::vector<Zantic::MaterialDomain> domains;
  domains.emplace_back(tetrahedron, steel());
  domains.emplace_back(tetrahedron, soft);
  const ScenarioQuery q(makeDescriptor(Kind::LinearElastic), domains, {});
  // Stops the test on a wrong size, since the lines below index both entries.
  ASSERT_EQ(q.assembly().size(), 2u);
  auto modulus = [](const Zantic::MaterialDomain& domain) {
    // The unchecked cast is valid because both domains were built from steel(), which returns an
    // isotropic material.
    return static_cast<const Zantic::IsotropicMaterialDescriptor&>(*domain.materialDescriptor())
        .youngs_modulus;
  };
  EXPECT_EQ(modulus(q.assembly()[0]), 2e11);
  EXPECT_EQ(modulus(q.assembly()[1]), 1e9);
  // The query holds its own copies.
  EXPECT_NE(q.assembly()[1].materialDescriptor().get(), domains[1].materialDescriptor().get());
  // Compares addresses, not contents: an equal modulus would also be seen through a shared object,
  // so only a different address shows that the model was copied.
  EXPECT_NE(&q.assembly()[1].model(), &domains[1].model());
}

TEST(ScenarioQueryTest, MutableAccessReachesTheOwnedDescriptor) {
  ScenarioQuery q = makeQuery(Kind::LinearElastic);
  EXPECT_TRUE(q.boundaryConditions().empty());
  // Adds through the mutable accessor and reads back through the const one, which as_const
  // selects. Both have to reach the same list.
  q.boundaryConditions().push_back(std::make_shared<Zantic::FixedBoundaryDescriptor>());
  EXPECT_EQ(std::as_const(q).boundaryConditions().size(), 1u);
  // A change made after construction shows in the next answer, so the tolerance is read from the
  // metadata when asked and is not fixed at construction.
  q.mutScenarioDescriptor().metadata.tolerance = 1e-2;
  EXPECT_EQ(q.solverTolerance(), 1e-2);
}

TEST(ScenarioQueryTest, WithoutDescriptorOnlyOmegaCutoffAnswers) {
  // A default-constructed query holds no descriptor. omegaCutoff() then answers with an empty
  // optional, whereas the other settings asked for here throw FatalError.
  const ScenarioQuery empty;
  EXPECT_FALSE(empty.hasDescriptor());
  EXPECT_FALSE(empty.omegaCutoff().has_value());
  EXPECT_THROW(empty.basisOrder(), FatalError);
  EXPECT_THROW(empty.physicsType(), FatalError);
  EXPECT_THROW(empty.abstractScenarioDescriptor(), FatalError);
  // Passing a null descriptor is accepted by the constructor and leads to the same state as
  // default construction, with the refusal put off until a question needs the descriptor.
  const ScenarioQuery from_null(nullptr, {}, {});
  EXPECT_FALSE(from_null.omegaCutoff().has_value());
  EXPECT_THROW(from_null.solverType(), FatalError);
}

} // namespace
