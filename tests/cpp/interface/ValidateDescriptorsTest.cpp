// The validation run over a whole problem: every seeded fault reported once,
// in walk order, at its path; the logged report; the exception that carries
// the findings; problems the rules cannot handle becoming findings.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FatalText.h"
#include "interface/GeometryDescriptors.h"
#include "interface/Logging.h"
#include "interface/ScenarioDescriptors.h"
#include "interface/ValidateDescriptors.h"
#include "interface/ValidationError.h"

namespace {

using namespace Zantic;
using visitor::trace::Note;

// The smallest geometry that yields no finding of its own: one assembly entry and one component.
// Tests that use it can attribute their findings to the scenario, and clearing one of the two
// lists plants exactly one geometry fault.
GeometryDescriptor oneComponent() {
  GeometryDescriptor geometry;
  geometry.assembly = {std::make_shared<InstanceDescriptor>()};
  geometry.components.resize(1);
  return geometry;
}

// What one validation run leaves behind. Without an exception the two lists and the text stay
// empty, so warnings that did not stop the run can be seen only in the log.
struct Outcome {
  bool threw = false;
  std::vector<Note> warnings;
  std::vector<Note> errors;
  std::string what;
  std::string log;
};

// Runs the validation and turns its effects, a thrown ValidationError and the text on stderr, into
// plain values. Only that exception type is caught; a different one propagates and fails the
// calling test.
Outcome run(const std::unique_ptr<AbstractScenarioDescriptor>& scenario,
            const GeometryDescriptor& geometry) {
  Outcome outcome;
  const int saved = logging::stderrVerbosity();
  // The verbosity is global state. It is set here so that warnings reach stderr whatever level the
  // surrounding run uses, and the saved level is put back before returning.
  logging::setStderrVerbosity(logging::Warning);
  // Started outside the try block, because the captured text is fetched after it on both paths,
  // with and without an exception.
  testing::internal::CaptureStderr();
  try {
    validateDescriptors(scenario, geometry);
  } catch (const ValidationError& e) {
    outcome.threw = true;
    outcome.warnings = e.warnings();
    outcome.errors = e.errors();
    outcome.what = e.what();
    // The combined list must hold every warning and every error once. The check below adds that
    // warnings come first in it.
    EXPECT_EQ(e.findings().size(), e.warnings().size() + e.errors().size());
    if (!e.warnings().empty())
      EXPECT_EQ(e.findings().front().message, e.warnings().front().message);
  }
  outcome.log = testing::internal::GetCapturedStderr();
  logging::setStderrVerbosity(saved);
  return outcome;
}

// Joins message and path into one string, the same form a line of the report has. The lists can
// then be compared whole, and a mismatch prints readable text.
std::vector<std::string> lines(const std::vector<Note>& notes) {
  std::vector<std::string> out;
  for (const auto& note : notes) out.push_back(note.message + " at " + note.path);
  return out;
}

// A linear elastic problem with one fault of each family, each planted so
// that exactly one finding follows from it.
TEST(ValidateDescriptorsTest, EverySeededFaultIsReportedOnceInWalkOrder) {
  auto scenario = std::make_unique<LinearElasticScenarioDescriptor>();
  // Restraints: two directions only.
  auto partial = std::make_shared<FixedVectorDescriptor>();
  // z_value stays unset. A direction counts as restrained once it has a value, even zero, so this
  // gives two of three and leads to one error at the scenario's root.
  partial->x_value = 0.0;
  partial->y_value = 0.0;
  // Conditions: a negative load case given together with a list, a
  // direction that is not of unit length.
  auto pressure = std::make_shared<PressureForceDescriptor>();
  // Two independent faults in one condition: the negative number is reported by itself, and the
  // presence of both forms is reported as well.
  pressure->load_case_id = -1;
  pressure->load_case_ids = std::vector<int>{2};
  auto force = std::make_shared<VectorForceDescriptor>();
  // The length is about 1.414, which is a warning. Only the zero vector would be an error.
  force->direction = {1.0, 1.0, 0.0};
  scenario->boundary_conditions = {partial, pressure, force};
  // Materials: impossible Poisson ratio, zero modulus, a thermal material.
  auto alu = std::make_shared<IsotropicMaterialDescriptor>();
  alu->youngs_modulus = 7e10;
  alu->poisson_ratio = 0.3;
  auto steel = std::make_shared<IsotropicMaterialDescriptor>();
  steel->youngs_modulus = 2e11;
  // 0.6 crosses two limits at once, so this one value gives a warning for exceeding 0.4 and an
  // error for exceeding 0.5.
  steel->poisson_ratio = 0.6;
  auto zinc = std::make_shared<OrthotropicMaterialDescriptor>();
  // Ex is the one modulus left at its default, so the five assignments here narrow the finding to
  // a single message.
  zinc->Ey = zinc->Ez = zinc->Gxy = zinc->Gyz = zinc->Gxz = 1.0;
  scenario->materials = {{"steel", steel},
                         {"alu", alu},
                         {"zinc", zinc},
                         {"t", std::make_shared<ThermalMaterialDescriptor>()}};
  // Metadata: neither resolution nor cell size, a cubic basis, a zero step
  // interval.
  scenario->metadata.basis_order = 3;
  scenario->metadata.step_output = StepOutputMetadata{0};
  auto gravity = std::make_shared<BodyLoadDescriptor>();
  gravity->direction = {0.0, 0.0, -2.0};
  scenario->internal_conditions = {gravity};
  // The validation takes a pointer to the abstract scenario. Ownership moves here only after the
  // concrete members have been filled in, since they cannot be reached through the base type.
  std::unique_ptr<AbstractScenarioDescriptor> root = std::move(scenario);
  // Assembly: none.
  GeometryDescriptor geometry = oneComponent();
  // The component stays in place, so the geometry contributes the missing assembly and nothing
  // else.
  geometry.assembly.clear();

  const Outcome outcome = run(root, geometry);
  ASSERT_TRUE(outcome.threw);

  const std::string kRoot = "(name: Root, type: LinearElasticScenarioDescriptor)";
  const std::string kBC = kRoot + " -> (name: boundary_conditions)";
  const std::string kMaterials = kRoot + " -> (name: materials)";
  const std::string kMetadata = kRoot + " -> (name: metadata, type: Metadata)";
  // Order matters in this list and the next, and follows the walk: conditions, then materials,
  // then internal conditions.
  const std::vector<std::string> warnings = {
      "Must be unit vector at " + kBC + " -> (index: 2, type: VectorForceDescriptor)",
      "Poisson Ratios greater than 0.4 can yield poor numerical conditioning for the solver. "
      "Increasing the moment order can help. Value passed: 0.600000 at " +
          kMaterials + " -> (name: steel, type: IsotropicMaterialDescriptor)",
      "Must be unit vector at " + kRoot +
          " -> (name: internal_conditions) -> (index: 0, type: BodyLoadDescriptor)",
  };
  // Members come before the record that holds them. The interval is reported ahead of the
  // metadata's own rules, the metadata ahead of the rules at the scenario's root, and the geometry
  // last, under a root of its own.
  const std::vector<std::string> errors = {
      "load_case_id must be positive at " + kBC + " -> (index: 1, type: PressureForceDescriptor)",
      "Boundary condition can only have either a single load_case_id or a list of load_case_ids, "
      "not both at " +
          kBC + " -> (index: 1, type: PressureForceDescriptor)",
      "Poisson Ratios over 0.5 are physically impossible at " + kMaterials +
          " -> (name: steel, type: IsotropicMaterialDescriptor)",
      "Elastic modulus Ex must be positive at " + kMaterials +
          " -> (name: zinc, type: OrthotropicMaterialDescriptor)",
      "step_output.interval must be a positive integer at " + kMetadata +
          " -> (name: step_output, type: StepOutputMetadata)",
      "Basis order equal to 1 (linear) or 2 (quadratic) is supported at " + kMetadata,
      "Only one of resolution and cell_size can be set at " + kMetadata,
      "Did not specify restraints for all 3 dimensions. You specified only: 2 dimension(s) at " +
          kRoot,
      "Non structural material in LinearElasticity Scenario: t is Thermal at " + kRoot,
      "Did not specify an assembly at (name: Root, type: GeometryDescriptor)",
  };
  // Comparing whole lists catches a missing, doubled, extra or misplaced finding, which a search
  // for single messages would not.
  EXPECT_EQ(lines(outcome.warnings), warnings);
  EXPECT_EQ(lines(outcome.errors), errors);

  // The report: the warning block, then the error block, one line each.
  std::string report = "Warnings found in Descriptors";
  for (const auto& line : warnings) report += "\n" + line;
  report += "\nErrors found in Descriptors";
  for (const auto& line : errors) report += "\n" + line;
  EXPECT_EQ(outcome.what, report);

  // Each search starts behind the previous hit, so the four lines must appear in this order.
  // Taking the last entry of each block shows that the log reaches the end of both, while whatever
  // the logger puts around the lines is left open.
  std::size_t at = 0;
  for (const std::string& line :
       std::vector<std::string>{"Warnings found in Descriptors", warnings[2],
                                "Errors found in Descriptors", errors[9]}) {
    const std::size_t found = outcome.log.find(line, at);
    ASSERT_NE(found, std::string::npos) << line;
    at = found + line.size();
  }
}

TEST(ValidateDescriptorsTest, ACleanProblemLogsNothingAndReturns) {
  auto scenario = std::make_unique<ModalScenarioDescriptor>();
  // A cell size alone satisfies the rule that exactly one of resolution and cell size is given;
  // the tests elsewhere in this suite use the resolution.
  scenario->metadata.cell_size = 0.5;
  scenario->boundary_conditions = {std::make_shared<FixedBoundaryDescriptor>()};
  auto steel = std::make_shared<IsotropicMaterialDescriptor>();
  steel->youngs_modulus = 2e11;
  steel->poisson_ratio = 0.3;
  scenario->materials["steel"] = steel;
  std::unique_ptr<AbstractScenarioDescriptor> root = std::move(scenario);
  const Outcome outcome = run(root, oneComponent());
  EXPECT_FALSE(outcome.threw);
  // Equality with the empty string also rules out a bare heading for a block without lines.
  EXPECT_EQ(outcome.log, "");
}

TEST(ValidateDescriptorsTest, WarningsAloneAreLoggedAndReturn) {
  auto scenario = std::make_unique<ModalScenarioDescriptor>();
  scenario->metadata.resolution = 100;
  // The fixed boundary is accepted in a modal scenario, the convection is not. Since the latter is
  // merely ignored, the run must log it and still return normally.
  scenario->boundary_conditions = {std::make_shared<FixedBoundaryDescriptor>(),
                                   std::make_shared<ConvectionDescriptor>()};
  std::unique_ptr<AbstractScenarioDescriptor> root = std::move(scenario);
  const Outcome outcome = run(root, oneComponent());
  EXPECT_FALSE(outcome.threw);
  EXPECT_NE(outcome.log.find("Warnings found in Descriptors"), std::string::npos);
  EXPECT_NE(outcome.log.find("Boundary condition of type: convection is not supported in a modal "
                             "scenario and will be ignored. at (name: Root, type: "
                             "ModalScenarioDescriptor)"),
            std::string::npos);
  EXPECT_EQ(outcome.log.find("Errors found"), std::string::npos);
}

TEST(ValidateDescriptorsTest, AnEmptyScenarioStillGetsTheGeometryChecks) {
  // A null scenario is skipped, not refused: the two errors come from the empty geometry alone,
  // and both are reported, so the first does not end the run.
  const Outcome outcome = run(nullptr, GeometryDescriptor{});
  ASSERT_TRUE(outcome.threw);
  EXPECT_EQ(lines(outcome.errors),
            (std::vector<std::string>{
                "Did not specify an assembly at (name: Root, type: GeometryDescriptor)",
                "Did not specify any components at (name: Root, type: GeometryDescriptor)"}));
  EXPECT_TRUE(outcome.warnings.empty());
}

// Scenarios without an integrator and kinds outside their enumeration are
// findings: the run reports everything before them and after them.
TEST(ValidateDescriptorsTest, UnvalidatableInputsBecomeFindings) {
  // Its kind lies outside the enumeration. The validator therefore has no class name for it, which
  // is why the expected path ends in the bare index with no type.
  struct BogusCondition : AbstractBoundaryConditionDescriptor {
    BoundaryConditionType type() const override { return static_cast<BoundaryConditionType>(15); }
    void setUnitSystem(const UnitSystemType&) override {}
  };
  // Inherits a complete linear elastic scenario and changes only the reported physics, so the
  // refusal depends on type() and not on the C++ class.
  struct BogusScenario : LinearElasticScenarioDescriptor {
    PhysicsType type() const override { return static_cast<PhysicsType>(11); }
  };
  struct Case {
    std::string label;
    // A factory instead of a finished scenario: the rows are copied out of an initialiser list,
    // and a unique_ptr cannot be copied.
    std::function<std::unique_ptr<AbstractScenarioDescriptor>()> make;
    std::vector<std::string> errors;
  };
  const std::string kGeometry = " at (name: Root, type: GeometryDescriptor)";
  const std::vector<Case> cases = {
      {"hyperelastic",
       [] {
         auto s = std::make_unique<HyperElasticScenarioDescriptor>();
         // An error in the metadata ahead of the missing integrator, to show that the findings
         // made before the refusal are kept. With no basis order set, the refusal itself is
         // reported at the root.
         s->metadata.resolution = 0;
         s->boundary_conditions = {std::make_shared<FixedBoundaryDescriptor>()};
         return s;
       },
       {"resolution must be positive at (name: Root, type: HyperElasticScenarioDescriptor) -> "
        "(name: metadata, type: Metadata)",
        "HyperElasticity not supported in this compilation configuration at (name: Root, type: "
        "HyperElasticScenarioDescriptor)"}},
      {"elasto-plastic with basis order",
       [] {
         auto s = std::make_unique<ElastoPlasticScenarioDescriptor>();
         s->metadata.resolution = 8;
         // Setting a basis order makes the metadata rules look up the integrator first, so the
         // refusal appears at the metadata's path. It is not repeated at the root, where the
         // restraint and material rules still run.
         s->metadata.basis_order = 1;
         s->materials["f"] = std::make_shared<FluidMaterialDescriptor>();
         return s;
       },
       {"ElastoPlasticity not supported in this compilation configuration at (name: Root, type: "
        "ElastoPlasticScenarioDescriptor) -> (name: metadata, type: Metadata)",
        "User must specify restraints for stress scenarios. at (name: Root, type: "
        "ElastoPlasticScenarioDescriptor)",
        "The following material is not supported by Elasto Plastic Scenario: f is Fluid at (name: "
        "Root, type: ElastoPlasticScenarioDescriptor)"}},
      {"unknown condition kind",
       [] {
         auto s = std::make_unique<StaticThermalScenarioDescriptor>();
         s->metadata.resolution = 8;
         // The convection behind the unknown condition satisfies the rule that a thermal scenario
         // needs a temperature or convection condition. No second error appears, which shows that
         // the walk went on past index 0.
         s->boundary_conditions = {std::make_shared<BogusCondition>(),
                                   std::make_shared<ConvectionDescriptor>()};
         return s;
       },
       {"Invalid BoundaryConditionType at (name: Root, type: StaticThermalScenarioDescriptor) -> "
        "(name: boundary_conditions) -> (index: 0)"}},
      {"unknown physics",
       [] { return std::make_unique<BogusScenario>(); },
       {"Invalid PhysicsType at (name: Root)"}},
  };
  for (const auto& c : cases) {
    const Outcome outcome = run(c.make(), oneComponent());
    EXPECT_TRUE(outcome.threw) << c.label;
    // Only errors are compared; a warning raised along the way would not fail the row.
    EXPECT_EQ(lines(outcome.errors), c.errors) << c.label;
  }
}

TEST(ValidateDescriptorsTest, TheExceptionIsAnInvalidArgument) {
  // Catching by the standard base type shows that callers need not know ValidationError. With no
  // warnings, the text starts directly at the error heading, without a blank line or an empty
  // warning block.
  EXPECT_EQ(thrownText<std::invalid_argument>(
                [&] { validateDescriptors(nullptr, GeometryDescriptor{}); }),
            "Errors found in Descriptors\n"
            "Did not specify an assembly at (name: Root, type: GeometryDescriptor)\n"
            "Did not specify any components at (name: Root, type: GeometryDescriptor)");
}

} // namespace
