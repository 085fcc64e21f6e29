// The frequency-driven level-set optimisation scenario: conditions grouped by
// load case, the problem's refusals with their logged texts, the per-load-case
// modal descriptor check, the result queries and their refusals, constraint
// gradients and refusals, and short runs of a clamped block: the layout of
// the frequency record with two load cases, the objective gradient of two
// weighed load cases against separate analyses, a single-iteration run (checked
// against a separate modal analysis of its design) and repeated runs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <vtkDoubleArray.h>
#include <vtkFieldData.h>
#include <vtkUnstructuredGrid.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

#include "FatalText.h"
#include "ModalLevelOpt.h"
#include "ModalSimulator.h"
#include "QuietLog.h"
#include "generative/FunctionalRepresentation.h"
#include "geometry/PolyMesh.h"
#include "interface/BoundaryConditionDescriptors.h"
#include "interface/IndexScheme.h"
#include "interface/Interface.h"
#include "interface/Logging.h"
#include "interface/MaterialDescriptors.h"
#include "interface/Models.h"
#include "interface/Query.h"
#include "interface/QueryResult.h"
#include "interface/ScenarioDescriptors.h"
#include "materials/MaterialDomain.h"
#include "queries/QueryInterface.h"
#include "solvers/zantic/LevelOptSupport.h"
#include "solvers/zantic/ModalLevelOptScenario.h"
#include "utils/VectorArray.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using Zantic::DiscreteIndex;
using Zantic::GlobalQuery;
using Zantic::GlobalQueryType;
using Zantic::ModalLevelOptScenario;
using Zantic::OptimizationConstraint;
using Zantic::OptimizationConstraintType;

// The sides are whole multiples of the 0.5 cell that problem() sets, so the block is 4 cells long,
// 2 wide and 2 thick. The clamped faces below are built from the same constants, so they move with
// the block when a size changes.
constexpr double kLength = 2.0, kWidth = 1.0, kThickness = 1.0;

// Builds the rectangle across the block at the given x as two triangles sharing the diagonal from
// vertex 0 to vertex 2. The winding gives a normal along +x at either end, so it points into the
// block at x = 0 and out of it at x = kLength.
std::shared_ptr<Zantic::MeshModel> endFace(double x) {
  auto mesh = std::make_shared<Zantic::MeshModel>();
  mesh->addVertex({x, 0.0, 0.0});
  mesh->addVertex({x, kWidth, 0.0});
  mesh->addVertex({x, kWidth, kThickness});
  mesh->addVertex({x, 0.0, kThickness});
  mesh->addFacet(0, 1, 2);
  mesh->addFacet(0, 2, 3);
  return mesh;
}

// Each call makes a new descriptor with its load case ids left unset. Tests rely on this when they
// clamp the same face twice and give each condition its own ids.
std::shared_ptr<Zantic::FixedBoundaryDescriptor> clamp(double x) {
  auto c = std::make_shared<Zantic::FixedBoundaryDescriptor>();
  c->boundary = endFace(x);
  return c;
}

/// The long side y = 0 held fixed.
std::shared_ptr<Zantic::FixedBoundaryDescriptor> sideClamp() {
  // The rectangle spans the whole length and meets the end face x = 0 along the edge x = 0, y = 0.
  // A load case may therefore combine it with clamp(0.0), and the two restraints share that edge.
  auto mesh = std::make_shared<Zantic::MeshModel>();
  mesh->addVertex({0.0, 0.0, 0.0});
  mesh->addVertex({kLength, 0.0, 0.0});
  mesh->addVertex({kLength, 0.0, kThickness});
  mesh->addVertex({0.0, 0.0, kThickness});
  mesh->addFacet(0, 1, 2);
  mesh->addFacet(0, 2, 3);
  auto c = std::make_shared<Zantic::FixedBoundaryDescriptor>();
  c->boundary = mesh;
  return c;
}

// Returns a fresh object each time, so the descriptor's "steel" entry and the material of the
// domain are separate objects with equal values. A test that changes one of them does not change
// the other.
std::shared_ptr<Zantic::IsotropicMaterialDescriptor> steel() {
  auto m = std::make_shared<Zantic::IsotropicMaterialDescriptor>();
  m->density = 7850.0;
  m->youngs_modulus = 2e11;
  m->poisson_ratio = 0.3;
  return m;
}

/// A steel block 2 x 1 x 1 clamped at x = 0, in one load case, on cells of
/// 0.5 and level sets of voxel 0.25 (coarse, so that the runs stay short in
/// sanitizer builds); `edit` changes the descriptor
/// before the scenario is built.
struct Problem {
  // Held by unique_ptr, so a Problem can be moved but not copied. build() moves the descriptor on
  // into the query interface, while the facade test keeps the Problem and only dereferences it.
  std::unique_ptr<Zantic::ModalLevelOptScenarioDescriptor> descriptor;
  std::vector<Zantic::MaterialDomain> assembly;
};

// The defaults are set first and `edit` runs after them, so a test states only what differs. The
// block is added after the edit and does not depend on it. Passing an empty instance_id gives the
// unnamed model that the scenario refuses.
Problem problem(const std::function<void(Zantic::ModalLevelOptScenarioDescriptor&)>& edit = {},
                const std::string& instance_id = "block") {
  Problem p;
  p.descriptor = std::make_unique<Zantic::ModalLevelOptScenarioDescriptor>();
  auto& d = *p.descriptor;
  d.materials["steel"] = steel();
  d.metadata.cell_size = 0.5;
  d.boundary_conditions = {clamp(0.0)};
  d.optimization_metadata.voxelSize = 0.5;
  d.optimization_metadata.move_limit = 1.0;
  // The last iteration counts too: a limit of 0 gives one design, a limit of 1 gives two, and with
  // 2 the iterations 0, 1 and 2 can be queried. Tests that really run the optimiser lower this
  // value to stay short.
  d.optimization_metadata.opt_max_iter = 2;
  d.optimization_metadata.optimizer_override = Zantic::OptimizerType::Zantic;
  // The full block starts at a volume fraction of 1, so a limit of 0.5 is not met at the start.
  // Edits that use emplace_back on the constraints add to this one and do not replace it.
  d.optimization_metadata.constraints = {
      OptimizationConstraint(OptimizationConstraintType::MaximumVolumeFraction, 0.5)};
  // The default argument is an empty std::function, and calling that would throw
  // std::bad_function_call.
  if (edit) edit(d);
  Zantic::MeshModel block(PolyMesh(vec3(0, 0, 0), vec3(kLength, kWidth, kThickness)));
  block.instance_id = instance_id;
  p.assembly.emplace_back(block, steel());
  return p;
}

template <class S = ModalLevelOptScenario>
std::unique_ptr<S> build(Problem p) {
  // The last domain of the assembly is the one to be optimised. It is copied, as the assembly is
  // also passed on whole. S can be a subclass that inherits the scenario's constructors, such as
  // RunState or GradientProbe.
  Zantic::MaterialDomain domain = p.assembly.back();
  // The starting design is a copy of the domain's own mesh, so a run begins with the whole block.
  // The cast is to a reference and throws std::bad_cast if the model is no mesh.
  auto initial =
      std::make_shared<Zantic::MeshModel>(dynamic_cast<const Zantic::MeshModel&>(domain.model()));
  auto qi = std::make_shared<QueryInterface>(std::move(p.descriptor), p.assembly, false, true);
  return std::make_unique<S>(qi, domain, initial);
}

/// Sets the state a run leaves behind, so that the result side can be
/// checked on its own.
class RunState : public ModalLevelOptScenario {
public:
  using ModalLevelOptScenario::ModalLevelOptScenario;
  // Creates the design on the first call and returns the same object afterwards, so points,
  // velocities and sensitivities set by a test stay in place. Having a design is also what lifts
  // the refusal "optimize() must be called before sample()"; no result grid is needed for that.
  FRep& design() {
    if (!m_design) m_design = std::make_unique<FRep>(Zantic::MeshModel(), 1.0, 6.0f);
    return *m_design;
  }
  // Replaces the length scale found at construction. The volume constraint gradient divides the
  // point areas by its square, so a test can choose a value that gives round numbers.
  void setLengthScale(double h) { m_h = h; }
  /// A result grid whose field data holds `arrays`, by name.
  void addResultGrid(const std::map<std::string, std::vector<double>>& arrays) {
    // Each array is flat, with one value per entry. For two load cases the frequencies must be
    // given interleaved: both values of iteration 0, then both of iteration 1. The field data
    // keeps its own reference to each array, so the local smart pointers may go.
    auto grid = vtkSmartPointer<vtkUnstructuredGrid>::New();
    for (const auto& [name, values] : arrays) {
      auto a = vtkSmartPointer<vtkDoubleArray>::New();
      a->SetName(name.c_str());
      for (const double v : values) a->InsertNextValue(v);
      grid->GetFieldData()->AddArray(a);
    }
    m_grids.push_back(grid);
  }
};

/// Shows what the last subproblem of a run was handed.
class GradientProbe : public ModalLevelOptScenario {
public:
  using ModalLevelOptScenario::ModalLevelOptScenario;
  // Meaningful only after optimize(), and pointAreas() dereferences the design, which must exist
  // by then. Both return references to the scenario's own state, so the scenario has to outlive
  // them.
  const std::vector<double>& objectiveGradient() const { return m_objective_gradient; }
  const std::vector<double>& pointAreas() const { return m_design->m_point_areas; }
};

/// The lowest frequency of `design` under `conditions`, from an analysis of
/// its own.
double lowestFrequency(
    const Zantic::MeshModel& design,
    const std::vector<std::shared_ptr<Zantic::AbstractBoundaryConditionDescriptor>>& conditions) {
  // The settings repeat those of problem(): the same cell size and material values. The result is
  // compared with a run's record to a relative 1e-6, so a change of cell size there has to be made
  // here as well.
  Zantic::ModalScenarioDescriptor d;
  d.materials["steel"] = steel();
  d.metadata.cell_size = 0.5;
  d.boundary_conditions = conditions;
  d.modal_metadata.desired_eigenvalues = 2;
  std::vector<Zantic::MaterialDomain> assembly{Zantic::MaterialDomain(design, steel())};
  Zantic::ModalSimulator simulator(assembly, d);
  // The frequencies are read from the solved simulator, so solve() comes first. Index 0 is the
  // lowest of the two modes asked for.
  simulator.solve();
  Zantic::QueryResult result(assembly);
  return simulator.frequency(result, 0).get(0, 0);
}

// One log file serves the whole suite, and each test looks only at the part written after its own
// offset. SetUp() stores the offset, and newLog() returns the text from there on. As substr()
// throws when the offset lies past the end, the file may only grow while tests run.
class ModalLevelOptScenarioTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    // The process id keeps test processes that run at the same time from writing to one file. The
    // file is attached once per suite, as attaching it in each test would add it again and again.
    s_log = fs::temp_directory_path() / ("zantic_modal_levelopt_log_" + std::to_string(::getpid()));
    Zantic::addLogFile(s_log.string(), 0);
  }
  static void TearDownTestSuite() {
    // The overload with an error code does not throw, so a failed removal cannot end the suite
    // with an exception. Setting ZANTIC_KEEP_LOG to any value, even an empty one, keeps the file.
    std::error_code ignored;
    if (!std::getenv("ZANTIC_KEEP_LOG")) fs::remove(s_log, ignored);
  }
  // Some tests also call this in their middle, to make newLog() start again from that point. It
  // must therefore do nothing but move the offset.
  void SetUp() override { m_offset = logText().size(); }
  /// What the log file received since the test began.
  std::string newLog() const { return logText().substr(m_offset); }
  static std::string logText() {
    // Opens and reads the file anew on each call, so it sees what was written since the last one.
    // A file that cannot be opened gives an empty string, which turns up as a missing text in the
    // test's own checks.
    std::ifstream in(s_log);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // Removes what an earlier run may have left but does not create the folder. Files found in it
  // afterwards were thus written by the scenario under test.
  static fs::path freshFolder(const std::string& name) {
    const fs::path folder =
        fs::temp_directory_path() / ("zantic_modal_levelopt_" + name + std::to_string(::getpid()));
    fs::remove_all(folder);
    return folder;
  }

  QuietLog m_quiet;
  std::size_t m_offset = 0;
  static fs::path s_log;
};
fs::path ModalLevelOptScenarioTest::s_log;

TEST_F(ModalLevelOptScenarioTest, GroupsBoundaryConditionsByLoadCase) {
  using Ids = std::vector<int>;
  struct Case {
    std::string label;
    std::function<void(Zantic::ModalLevelOptScenarioDescriptor&)> edit;
    // A condition that names several load cases counts once in each of their groups, so the sizes
    // can add up to more than the number of conditions. Lists [1, 2] and [2] give one condition
    // for id 1 and two for id 2: three entries from two conditions.
    std::map<int, std::size_t> groups; // id -> number of conditions
  };
  const std::vector<Case> cases = {
      {"no ids: one group 0", [](auto&) {}, {{0, 1}}},
      {"single ids 5 and 2",
       [](auto& d) {
         d.boundary_conditions = {clamp(0.0), clamp(kLength)};
         d.boundary_conditions[0]->load_case_id = 5;
         d.boundary_conditions[1]->load_case_id = 2;
         // The number of load cases must match the groups formed, or the scenario refuses to be
         // built. Only the first case can leave it unset, as unset counts as 1.
         d.optimization_metadata.num_load_cases = 2;
       },
       {{2, 1}, {5, 1}}},
      {"lists [1, 2] and [2]",
       [](auto& d) {
         d.boundary_conditions = {clamp(0.0), clamp(kLength)};
         d.boundary_conditions[0]->load_case_ids = Ids{1, 2};
         d.boundary_conditions[1]->load_case_ids = Ids{2};
         d.optimization_metadata.num_load_cases = 2;
       },
       {{1, 1}, {2, 2}}},
  };
  for (const auto& c : cases) {
    const auto scenario = build(problem(c.edit));
    std::map<int, std::size_t> groups;
    for (const auto& [id, conditions] : scenario->loadCases()) groups[id] = conditions.size();
    EXPECT_EQ(groups, c.groups) << c.label;
  }
  // These are the values before any run. The length scale of 0.5 becomes 0.25 once optimize() has
  // run, as the test of repeated runs checks, so code that needs the value used in a run must read
  // it afterwards.
  const auto scenario = build(problem());
  EXPECT_DOUBLE_EQ(scenario->lengthScale(), 0.5);
  EXPECT_FLOAT_EQ(scenario->halfWidth(), 6.0f);
  EXPECT_EQ(scenario->queryableFields(),
            (std::vector<Zantic::FieldType>{Zantic::FieldType::BoundaryVelocity,
                                            Zantic::FieldType::BoundarySensitivity}));
  EXPECT_EQ(scenario->cellsToVTK(), nullptr);
  EXPECT_TRUE(scenario->getDesigns().empty());
}

TEST_F(ModalLevelOptScenarioTest, ProblemsThatAreRefused) {
  // The thrown text is compared as a whole, while each logged line only has to occur somewhere in
  // the log. The refusals come from the constructor: build() alone triggers them, without
  // optimize().
  struct Case {
    std::string label;
    std::function<void(Zantic::ModalLevelOptScenarioDescriptor&)> edit;
    std::string instance_id;
    std::string thrown;
    std::vector<std::string> logged;
  };
  const std::string kCount = "Number of load cases does not match boundary conditions";
  const std::string kCountLog = "Number of load cases defined in metadata is not equal to the "
                                "number of load cases from the groups of boundary conditions";
  // The first case is wrong in two ways, with no instance_id and with 7 load cases against one
  // group. Only the missing name is reported, which fixes the order of the two checks.
  const std::vector<Case> cases = {
      {"unnamed model first",
       [](auto& d) { d.optimization_metadata.num_load_cases = 7; },
       "",
       "Model instance_id not defined: the model of assembly[0] has none, and every material "
       "domain of an optimisation needs one",
       {"All models used to define material domains must have an instance_id defined"}},
      {"ids [1, 2] are two groups against one",
       [](auto& d) {
         // A single condition with two ids forms two groups, so the count fails although there is
         // just one condition.
         d.boundary_conditions[0]->load_case_ids = std::vector<int>{1, 2};
       },
       "block",
       kCount + ": optimization_metadata.num_load_cases is 1 (unset), the boundary conditions form "
                "2 load cases",
       {kCountLog}},
      {"ids mixed with none",
       [](auto& d) {
         // The second condition has no list while the first has one. Mixing the two forms yields
         // no groups at all, so the count check fails as well, and both messages appear in the
         // log.
         d.boundary_conditions = {clamp(0.0), clamp(kLength)};
         d.boundary_conditions[0]->load_case_ids = std::vector<int>{0};
       },
       "block",
       kCount + ": optimization_metadata.num_load_cases is 1 (unset), the boundary conditions form "
                "0 load cases",
       {"Error in boundary conditions: cannot specify both load_case_ids and load_case_id.",
        kCountLog}},
      {"no conditions, one load case expected",
       [](auto& d) { d.boundary_conditions.clear(); },
       "block",
       kCount + ": optimization_metadata.num_load_cases is 1 (unset), the boundary conditions form "
                "0 load cases (no boundary condition is given: the part is held by nothing)",
       {kCountLog}},
      {"settings",
       [](auto& d) {
         // Two settings are wrong at once to show that the check collects its findings: one
         // exception carries both reasons, in this order, and does not stop at the first.
         d.optimization_metadata.move_limit = 0.0;
         d.optimization_metadata.smooth_iter = 0;
       },
       "block",
       "Errors found in LevelOpt metadata\n"
       "Move limit must be positive. at (name: Root) -> (name: optimization_metadata)\n"
       "Smoothing period smooth_iter must be positive. at (name: Root) -> (name: "
       "optimization_metadata)",
       {"Errors found in LevelOpt metadata", "Move limit must be positive. at (name: Root)",
        "Smoothing period smooth_iter must be positive. at (name: Root)"}},
  };
  for (const auto& c : cases) {
    // Moves the log offset, so that the lines of an earlier case cannot satisfy this one. Three of
    // the cases log the same count message.
    SetUp();
    EXPECT_EQ(thrownText<std::invalid_argument>([&] { build(problem(c.edit, c.instance_id)); }),
              c.thrown)
        << c.label;
    const std::string log = newLog();
    for (const auto& line : c.logged) EXPECT_THAT(log, HasSubstr(line)) << c.label;
  }
  // No conditions and no load cases expected is a valid problem.
  EXPECT_TRUE(build(problem([](auto& d) {
                d.boundary_conditions.clear();
                // The zero has to be given explicitly. Left unset, the number counts as 1, and a
                // problem without conditions is refused, as in the case above.
                d.optimization_metadata.num_load_cases = 0;
              }))
                  ->loadCases()
                  .empty());
}

TEST_F(ModalLevelOptScenarioTest, PerLoadCaseModalDescriptorCheck) {
  const auto scenario = build(problem());
  auto sound = std::make_unique<Zantic::ModalScenarioDescriptor>();
  sound->materials["steel"] = steel();
  sound->metadata.cell_size = 0.5;
  sound->boundary_conditions = {clamp(0.0)};
  // The check takes a unique_ptr to the abstract type by reference. A copy is passed, so `sound`
  // keeps its concrete type and can be spoiled below for the second half of the test.
  std::unique_ptr<Zantic::AbstractScenarioDescriptor> descriptor = sound->copy_unique();
  EXPECT_NO_THROW(scenario->validateScenarioDescriptor(descriptor));

  sound->modal_metadata.desired_eigenvalues = 0;
  descriptor = sound->copy_unique();
  SetUp();
  // The heading, then the reasons with their key paths.
  const std::string thrown =
      thrownText<std::invalid_argument>([&] { scenario->validateScenarioDescriptor(descriptor); });
  // rfind with position 0 can match only at the very start, so this tests that the text begins
  // with the heading. The key path after "at " is left open.
  EXPECT_EQ(thrown.rfind("Errors found in modal scenario\n", 0), 0u) << thrown;
  EXPECT_THAT(thrown, HasSubstr("The number of desired eigenvalues must be positive "
                                "(desired_eigenvalues > 0). at "));
  const std::string log = newLog();
  EXPECT_THAT(log, HasSubstr("Errors found in modal scenario"));
  EXPECT_THAT(log, HasSubstr("The number of desired eigenvalues must be positive "
                             "(desired_eigenvalues > 0). at "));
}

TEST_F(ModalLevelOptScenarioTest, OwnMessagesUseTheScenariosVerbosityAndRestoreStandardError) {
  const auto scenario = build(problem());
  // Standard error gets a known level before the scenario is given its own, so the later
  // comparison shows whether the call put it back. The note still reaches the log file, which was
  // attached with a level of its own.
  Zantic::logging::setStderrVerbosity(Zantic::logging::Warning);
  scenario->setLoggingVerbosity(-2);
  scenario->levelOptLog(Zantic::logging::Info, "modal optimiser note");
  EXPECT_EQ(Zantic::logging::stderrVerbosity(), Zantic::logging::Warning);
  EXPECT_EQ(scenario->loggingVerbosity(), -2);
  EXPECT_THAT(newLog(), HasSubstr("modal optimiser note"));
}

TEST_F(ModalLevelOptScenarioTest, ConstraintGradientsAndRefusedConstraintTypes) {
  using C = OptimizationConstraintType;
  auto scenario = build<RunState>(problem());
  FRep& design = scenario->design();
  // Two unit squares side by side, the second sharing points 1 and 2 with the first. Each square
  // hands a quarter of its area to each corner, so only these two points collect from both.
  design.m_points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}, {2, 1, 0}};
  design.m_quads = {{0, 1, 2, 3}, {1, 4, 5, 2}};
  design.calculatePointAreas(); // 0.25 at the corners, 0.5 on the shared edge
  // With 0.5 the divisor is 0.25, so an area of 0.25 gives 1 and one of 0.5 gives 2. All of these
  // are powers of two and exact in binary, which is why the vectors can be compared with plain
  // equality. The limit 0.9 does not enter the gradient.
  scenario->setLengthScale(0.5);
  EXPECT_EQ(scenario->getConstraintFunctionGradient({C::MaximumVolumeFraction, 0.9}),
            (std::vector<double>{1.0, 2.0, 2.0, 1.0, 1.0, 1.0})); // a_i / 0.5^2
  EXPECT_EQ(thrownText<std::invalid_argument>([&] {
              scenario->getConstraintFunctionGradient({C::MinimumFrequency, 10.0});
            }),
            "OptimizationConstraintType: 'frequency' not supported.");
  EXPECT_EQ(thrownText<std::invalid_argument>([&] {
              scenario->getConstraintFunctionGradient({C::MaximumStress, 1e6});
            }),
            "OptimizationConstraintType: 'maximum_stress' not supported.");

  // A run refuses them before its first analysis: no design is recorded.
  const fs::path out = freshFolder("refused");
  for (const auto& [type, text] : std::vector<std::pair<C, std::string>>{
           {C::MinimumFrequency, "frequency"}, {C::MaximumStress, "maximum_stress"}}) {
    // The structured binding is captured through an initialiser, since C++17 does not let a lambda
    // capture it directly. The new constraint joins the volume fraction one, so the run must
    // refuse the list even though its first entry is supported.
    auto refused = build(problem([&, type = type](auto& d) {
      d.optimization_metadata.constraints.emplace_back(type, 10.0);
      d.optimization_metadata.output_directory = out.string();
    }));
    SetUp();
    EXPECT_EQ(thrownText<std::invalid_argument>([&] { refused->optimize(); }),
              "Constraint type not supported: " + text);
    EXPECT_THAT(newLog(), HasSubstr("Constraint type not supported: " + text));
    EXPECT_TRUE(refused->getDesigns().empty());
    EXPECT_FALSE(fs::exists(out / "design0.ply"));
  }
  fs::remove_all(out);
}

TEST_F(ModalLevelOptScenarioTest, ReferenceValuesMustBeUsable) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double value;
    std::string text;
  };
  // The message is put together from the place, the quantity and the kind of fault. Reference
  // values end up as divisors in the objective, where a zero or a NaN would spread to the whole
  // gradient.
  for (const auto& c : {Case{0.0, "Iteration 0, load case 1: the lowest frequency is zero"},
                        Case{nan, "Iteration 0, load case 1: the lowest frequency is NaN"},
                        Case{inf, "Iteration 0, load case 1: the lowest frequency is infinite"}})
    EXPECT_EQ(thrownText<std::runtime_error>([&] {
                Zantic::levelopt::requireUsable(c.value, "Iteration 0, load case 1",
                                                "lowest frequency");
              }),
              c.text);
  // Only an exact zero is refused; there is no tolerance that would also reject a tiny value such
  // as 1e-12.
  EXPECT_NO_THROW(Zantic::levelopt::requireUsable(1e-12, "Iteration 0", "lowest frequency"));
}

TEST_F(ModalLevelOptScenarioTest, SamplingTheRunsResults) {
  using Zantic::FieldType;
  auto scenario = build<RunState>(problem([](auto& d) {
    d.boundary_conditions = {clamp(0.0), clamp(kLength)};
    d.boundary_conditions[1]->load_case_id = 1;
    d.optimization_metadata.num_load_cases = 2;
  })); // opt_max_iter 2
  Zantic::QueryResult result(scenario->designDomain());
  const auto velocity = [](unsigned i) {
    return Zantic::FieldQuery(FieldType::BoundaryVelocity, DiscreteIndex(i), false);
  };
  // This must come before the first call of design(), which would create the state whose absence
  // is tested here.
  EXPECT_EQ(thrownText<std::runtime_error>([&] { scenario->sample(velocity(0), result); }),
            "optimize() must be called before sample()");
  // With opt_max_iter 2 the valid iterations are 0 to 2, so 3 is the first one refused. The
  // largest unsigned value is shown as -1 because the message prints it as a signed number. Both
  // are refused before the missing design is noticed, hence the other exception type.
  for (const auto& [index, text] : std::vector<std::pair<unsigned, std::string>>{
           {3, "Iteration 3 not computed!"}, {0xFFFFFFFFu, "Iteration -1 not computed!"}})
    EXPECT_EQ(thrownText<std::invalid_argument>([&] { scenario->sample(velocity(index), result); }),
              text);
  EXPECT_EQ(thrownText<std::invalid_argument>([&] {
              scenario->sample(Zantic::FieldQuery(FieldType::BoundaryVelocity, false), result);
            }),
            "Iteration number not specified in query");

  FRep& design = scenario->design();
  design.m_velocities = {0.5, -1.0, 2.0};
  design.m_sensitivities = {-3.0, -1.0, -2.0};
  // The design holds one set of velocities, and the iteration number only has to be in range: it
  // does not select among stored sets. The queries here use iterations 2, 0 and 1 on the same
  // arrays.
  EXPECT_EQ(scenario->sample(velocity(2), result).raw_data(), design.m_velocities);
  EXPECT_EQ(
      scenario
          ->sample(Zantic::FieldQuery(FieldType::BoundarySensitivity, DiscreteIndex(0), false),
                   result)
          .raw_data(),
      design.m_sensitivities);
  // The mean of 0.5, -1 and 2 is 1.5 / 3 = 0.5, exact in binary.
  EXPECT_EQ(scenario
                ->sample(Zantic::StatisticalQuery(FieldType::BoundaryVelocity,
                                                  Zantic::StatisticalQueryType::Mean,
                                                  DiscreteIndex(1), false),
                         result)
                .raw_data(),
            std::vector<double>{0.5});
  EXPECT_EQ(thrownText<std::runtime_error>([&] {
              scenario->sample(Zantic::FieldQuery(FieldType::Displacement, DiscreteIndex(0), false),
                               result);
            }),
            "This field cannot be queried is not supported for this scenario: displacement");

  // Before any result grid exists, globals are out of range.
  const GlobalQuery frequency1(GlobalQueryType::Frequency, DiscreteIndex(1));
  // A design exists by now, so the query passes the check on optimize() and fails only for want of
  // a grid.
  EXPECT_THROW(scenario->sample(frequency1, result), std::out_of_range);
  // Two load cases: two frequencies per iteration, iteration after iteration.
  scenario->addResultGrid(
      {{"volume_fraction", {1.0, 0.8, 0.6}}, {"frequency", {10.0, 40.0, 11.0, 41.0, 12.0, 42.0}}});
  // With two load cases, iteration 1 starts at entry 1 * 2 = 2 of the flat array and takes the
  // entries 2 and 3. The result is one tuple with a component for each load case, not two tuples.
  const Zantic::VectorArray f1 = scenario->sample(frequency1, result);
  EXPECT_EQ(f1.n_tuples(), 1u);
  EXPECT_EQ(f1.raw_data(), (std::vector<double>{11.0, 41.0})); // load case 0, then 1
  EXPECT_TRUE(result.hasData(frequency1));
  // The volume fraction belongs to the design and not to a load case, so it has one entry per
  // iteration, and iteration 2 reads entry 2 directly.
  EXPECT_EQ(scenario->sample(GlobalQuery(GlobalQueryType::VolumeFraction, DiscreteIndex(2)), result)
                .raw_data(),
            std::vector<double>{0.6});
  EXPECT_EQ(thrownText<std::invalid_argument>([&] {
              scenario->sample(GlobalQuery(GlobalQueryType::Compliance, DiscreteIndex(0)), result);
            }),
            "This query is not supported for this scenario: global");
  EXPECT_EQ(thrownText<std::invalid_argument>([&] {
              scenario->sample(
                  Zantic::Sensitivity(Zantic::SensitivityType::ModalSensitivity, DiscreteIndex(0)),
                  result);
            }),
            "This query is not supported for this scenario: sensitivity");

  // Leaves 3 velocities against 2 sensitivities. Even a query for velocities alone checks that the
  // two arrays match, and a mismatch is a fatal error and not an exception that could be caught as
  // above.
  design.m_sensitivities.pop_back();
  EXPECT_THAT(fatalText([&] { scenario->sample(velocity(0), result); }),
              HasSubstr("Number of boundary points for sampling velocity: 3 not equal to number "
                        "of boundary points for sampling sensitivity: 2"));
}

TEST_F(ModalLevelOptScenarioTest, GlobalsThatWereNotRecorded) {
  auto scenario = build<RunState>(problem());
  // The call is made for its effect alone: it creates the design, so that the queries below get
  // past the check on optimize().
  scenario->design();
  Zantic::QueryResult result(scenario->designDomain());
  const GlobalQuery frequency(GlobalQueryType::Frequency, DiscreteIndex(1));
  scenario->addResultGrid({{"volume_fraction", {1.0, 0.9}}});
  EXPECT_EQ(thrownText<std::runtime_error>([&] { scenario->sample(frequency, result); }),
            "This global property cannot be queried from the solution: frequency");
  // The array exists now but holds iteration 0 only. The failure therefore changes from "cannot be
  // queried" to an index out of range.
  scenario->addResultGrid({{"volume_fraction", {1.0}}, {"frequency", {50.0}}});
  EXPECT_THROW(scenario->sample(frequency, result), std::out_of_range); // not for iteration 1
  // A query that failed must leave no entry behind in the result, or a later lookup would take it
  // for computed data.
  EXPECT_FALSE(result.hasData(frequency));
}

TEST_F(ModalLevelOptScenarioTest, TwoLoadCasesRecordFrequenciesIterationAfterIteration) {
  // Load case 0 clamps the end x = 0, load case 1 also the long side y = 0,
  // which stiffens the block several times over.
  auto scenario = build(problem([](auto& d) {
    // The face x = 0 is clamped by two separate objects, since each carries its own list of ids.
    // Load case 1 gets its clamp and the long side, load case 0 only the first clamp.
    d.boundary_conditions = {clamp(0.0), clamp(0.0), sideClamp()};
    d.boundary_conditions[0]->load_case_ids = std::vector<int>{0};
    d.boundary_conditions[1]->load_case_ids = std::vector<int>{1};
    d.boundary_conditions[2]->load_case_ids = std::vector<int>{1};
    d.optimization_metadata.num_load_cases = 2;
    d.optimization_metadata.opt_max_iter = 1;
  }));
  scenario->optimize();
  const auto& designs = scenario->getDesigns();
  ASSERT_EQ(designs.size(), 2u);
  Zantic::QueryResult result(scenario->designDomain());
  std::vector<std::vector<double>> f;
  for (unsigned i = 0; i < 2; ++i) {
    f.push_back(scenario->sample(GlobalQuery(GlobalQueryType::Frequency, DiscreteIndex(i)), result)
                    .raw_data());
    ASSERT_EQ(f[i].size(), 2u) << "iteration " << i;
    // The factor of 2 also fixes the order within an iteration: were the two load cases swapped,
    // the stiffer one would come first and the check would fail.
    EXPECT_GT(f[i][1], 2.0 * f[i][0]) << "iteration " << i;
  }
  EXPECT_NE(f[1][0], f[0][0]); // the design changed
  EXPECT_NE(f[1][1], f[0][1]);
}

// The weights weigh relative frequency changes: each load case adds
// minus its modal sensitivity over its modal mass, over 8 pi^2 f, times the
// point's fill of its cell (area * m_h / h^3), over its reference frequency
// (f itself in the first iteration). Checked against separate analyses of
// the design with each load case's restraints; the two load cases differ
// several times over in frequency.
TEST_F(ModalLevelOptScenarioTest, ObjectiveGradientWeighsRelativeFrequencyChanges) {
  // The probe is needed because the objective gradient and the point areas are not public in the
  // scenario itself.
  auto scenario = build<GradientProbe>(problem([](auto& d) {
    d.boundary_conditions = {clamp(0.0), clamp(0.0), sideClamp()};
    d.boundary_conditions[0]->load_case_ids = std::vector<int>{0};
    d.boundary_conditions[1]->load_case_ids = std::vector<int>{1};
    d.boundary_conditions[2]->load_case_ids = std::vector<int>{1};
    d.optimization_metadata.num_load_cases = 2;
    // The weights enter as given, without being scaled to a sum of 1; the expected values below
    // use 1 and 3 directly.
    d.optimization_metadata.weights = std::map<int, double>{{0, 1.0}, {1, 3.0}};
    // One iteration only, so that the gradient kept by the scenario belongs to design 0 and the
    // reference frequency is the frequency of that same design.
    d.optimization_metadata.opt_max_iter = 0;
  }));
  scenario->optimize();
  const Zantic::MeshModel& design = scenario->getDesigns().at(0);
  const std::vector<double>& gradient = scenario->objectiveGradient();
  const std::vector<double>& areas = scenario->pointAreas();
  ASSERT_EQ(gradient.size(), design.vertexCount());
  ASSERT_EQ(areas.size(), gradient.size());
  // The length scale is read after the run, when it has the value the gradient was computed with.
  // The cell size h is that of the analysis and has to equal the one in problem().
  const double h = 0.5, m_h = scenario->lengthScale();
  const double eight_pi_squared = 8.0 * std::pow(std::acos(-1.0), 2);
  std::vector<double> expected(gradient.size(), 0.0);
  std::vector<double> frequencies;
  for (const auto& [id, conditions] : scenario->loadCases()) {
    Zantic::ModalScenarioDescriptor d;
    d.materials["steel"] = steel();
    d.metadata.cell_size = h;
    d.boundary_conditions = conditions;
    d.modal_metadata.desired_eigenvalues = 2;
    std::vector<Zantic::MaterialDomain> assembly{Zantic::MaterialDomain(design, steel())};
    Zantic::ModalSimulator simulator(assembly, d);
    simulator.solve();
    Zantic::QueryResult result(assembly.back());
    const double f = simulator.frequency(result, 0).get(0, 0);
    frequencies.push_back(f);
    const Zantic::VectorArray s = simulator.sample(
        Zantic::Sensitivity(Zantic::SensitivityType::ModalSensitivity, DiscreteIndex(0)), result);
    ASSERT_EQ(s.n_tuples(), gradient.size());
    const double weight = id == 0 ? 1.0 : 3.0;
    // The eigenvalue is (2 pi f)^2, so its change is 8 pi^2 f times the change of f; that gives
    // one f in the divisor, and the reference frequency gives the other. With m_h = 0.25 and h =
    // 0.5, a point of area 0.0625 fills 0.0625 * 0.25 / 0.125 = 0.125 of its cell.
    const double scale =
        weight * m_h / (simulator.modalMass(0) * eight_pi_squared * f * h * h * h * f);
    for (std::size_t k = 0; k < gradient.size(); ++k) expected[k] -= s.get(k, 0) * areas[k] * scale;
  }
  ASSERT_EQ(frequencies.size(), 2u);
  EXPECT_GT(frequencies[1], 2.0 * frequencies[0]);
  // The tolerance is tied to the largest entry, as points with a gradient near zero could not meet
  // a relative bound of their own. The check that it is positive keeps a gradient of zeros from
  // passing.
  double largest = 0.0;
  for (const double g : expected) largest = std::max(largest, std::abs(g));
  ASSERT_GT(largest, 0.0);
  for (std::size_t k = 0; k < gradient.size(); ++k)
    ASSERT_NEAR(gradient[k], expected[k], 1e-6 * largest) << k;
}

TEST_F(ModalLevelOptScenarioTest, OneIterationAndRepeatedRuns) {
  const fs::path out = freshFolder("single");
  auto scenario = build(problem([&](auto& d) {
    d.optimization_metadata.opt_max_iter = 0;
    d.optimization_metadata.output_directory = out.string();
  }));
  // The run logs at information level and hands the caller's settings back.
  Zantic::logging::setStderrVerbosity(Zantic::logging::Warning);
  // The name and the level are set to known values before the run, so the two checks after it show
  // that optimize() restores both.
  Zantic::logging::setThreadName("caller");
  const Zantic::SolutionStats first = scenario->optimize();
  EXPECT_EQ(Zantic::logging::stderrVerbosity(), Zantic::logging::Warning);
  EXPECT_EQ(Zantic::logging::threadName(), "caller");
  EXPECT_LE(first.error, 1e-6);
  ASSERT_EQ(scenario->getDesigns().size(), 1u);
  EXPECT_TRUE(fs::exists(out / "design0.ply"));
  EXPECT_FALSE(fs::exists(out / "design1.ply"));
  std::ifstream in(out / "iteration_history.txt");
  std::stringstream history;
  history << in.rdbuf();
  // The only line is that of iteration 0, and the fraction is 1 because the record is made before
  // the design is changed.
  EXPECT_EQ(history.str(), "iter, 0, volume_fraction, 1\n");
  Zantic::QueryResult result(scenario->designDomain());
  const auto f =
      scenario->sample(GlobalQuery(GlobalQueryType::Frequency, DiscreteIndex(0)), result);
  ASSERT_EQ(f.raw_data().size(), 1u);
  // The record is the analysis of the recorded design: a separate analysis
  // of that mesh gives the same frequency.
  const double separate = lowestFrequency(scenario->getDesigns()[0], {clamp(0.0)});
  EXPECT_NEAR(f.raw_data()[0], separate, 1e-6 * separate);
  EXPECT_NEAR(
      scenario->sample(GlobalQuery(GlobalQueryType::VolumeFraction, DiscreteIndex(0)), result)
          .raw_data()[0],
      1.0, 1e-12);
  EXPECT_EQ(scenario->designDomain().model().instance_id, "block");
  // The count is copied out now, since the second run replaces the list of designs.
  const std::size_t vertices = scenario->getDesigns()[0].vertexCount();

  // A second run starts where the first did: same length scale, same design.
  scenario->optimize();
  // A run brings the length scale from 0.5 to 0.25. Were the second run to go on from there and
  // not from the start, it would be finer still and the vertex count would differ.
  EXPECT_DOUBLE_EQ(scenario->lengthScale(), 0.25);
  ASSERT_EQ(scenario->getDesigns().size(), 1u);
  EXPECT_EQ(scenario->getDesigns()[0].vertexCount(), vertices);
  EXPECT_NEAR(scenario->sample(GlobalQuery(GlobalQueryType::Frequency, DiscreteIndex(0)), result)
                  .raw_data()[0],
              f.raw_data()[0], 1e-9 * f.raw_data()[0]);
  fs::remove_all(out);
}

TEST_F(ModalLevelOptScenarioTest, UnknownOptimizerEndsTheFirstIterationAfterItsAnalyses) {
  auto scenario = build(problem([](auto& d) {
    d.optimization_metadata.opt_max_iter = 0;
    // A value outside the supported ones gets through the constructor; the type is examined only
    // when the optimiser is needed, after the analyses of iteration 0.
    d.optimization_metadata.optimizer_override = static_cast<Zantic::OptimizerType>(7);
  }));
  Zantic::logging::setStderrVerbosity(Zantic::logging::Warning);
  EXPECT_EQ(thrownText<std::invalid_argument>([&] { scenario->optimize(); }),
            "Optimizer type not supported.");
  // The level must also be put back when the run ends with an exception, not just on a normal
  // return.
  EXPECT_EQ(Zantic::logging::stderrVerbosity(), Zantic::logging::Warning);
  // The design is recorded before the optimiser step, so it is still available after the failure.
  EXPECT_EQ(scenario->getDesigns().size(), 1u);
  const std::string log = newLog();
  EXPECT_THAT(log, HasSubstr("Optimizer type: "));
  EXPECT_THAT(log, HasSubstr("Optimizer type not supported. Type: "));
  EXPECT_THAT(log, HasSubstr("Modal Sensitivity")); // the analyses ran first
}

TEST_F(ModalLevelOptScenarioTest, FacadeCopiesTheDomainMeshAndRestoresLogging) {
  Problem p = problem();
  Zantic::MaterialDomain domain = p.assembly.back();
  Zantic::logging::setStderrVerbosity(Zantic::logging::Warning);
  {
    // With a null initial design the facade takes its start from the domain's mesh. The descriptor
    // is passed by dereferencing, so `p` stays usable for the other facades below.
    Zantic::ModalLevelOpt opt(domain, p.assembly, *p.descriptor, nullptr);
    EXPECT_EQ(Zantic::logging::stderrVerbosity(), Zantic::logging::Warning);
    EXPECT_TRUE(opt.getDesigns().empty());
    EXPECT_EQ(thrownText<std::runtime_error>(
                  [&] { opt.sample(GlobalQuery(GlobalQueryType::Frequency, DiscreteIndex(0))); }),
              "optimize() must be called before sample()");
  }
  Zantic::VoxelModel voxels = dynamic_cast<const Zantic::MeshModel&>(domain.model()).voxelize(0.5);
  // The name is set by hand so that the refusals below are about the kind of model and not about a
  // missing instance_id.
  voxels.instance_id = "block";
  Zantic::MaterialDomain voxel_domain(voxels, steel());
  EXPECT_THROW(Zantic::ModalLevelOpt(voxel_domain, {voxel_domain}, *p.descriptor, nullptr),
               std::bad_cast);
  // With an initial design the optimiser is built, but a run needs the
  // domain as a mesh.
  Zantic::ModalLevelOpt from_voxels(
      voxel_domain, {voxel_domain}, *p.descriptor,
      std::make_shared<Zantic::MeshModel>(PolyMesh(vec3(0, 0, 0), vec3(1, 1, kThickness))));
  EXPECT_THAT(thrownText<std::invalid_argument>([&] { from_voxels.optimize(); }),
              HasSubstr("must be a triangle mesh; found "));
  EXPECT_EQ(Zantic::logging::stderrVerbosity(), Zantic::logging::Warning);
}

} // namespace
