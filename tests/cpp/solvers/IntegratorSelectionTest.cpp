// Integrator selection from physics and override, and the two
// classifications of integrator types.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "FatalText.h"
#include "interface/Logging.h"
#include "interface/ScenarioDescriptors.h"
#include "interface/StringConversion.h"
#include "solvers/Scenario.h"
#include "utils/FatalError.h"

namespace {

using namespace Zantic;
using I = IntegratorType;
using P = PhysicsType;

// Refusals are logged at the fatal level; keep them off the test output.
class IntegratorSelectionTest : public ::testing::Test {
protected:
  // Runs once before the suite's first test. The old level is kept so that TearDownTestSuite can
  // give it back to other suites in the same program.
  static void SetUpTestSuite() {
    saved_verbosity = logging::stderrVerbosity();
    logging::setStderrVerbosity(logging::Off);
  }
  static void TearDownTestSuite() { logging::setStderrVerbosity(saved_verbosity); }
  static inline int saved_verbosity = 0;
};

// Builds a descriptor with no override set by the test. Callers dereference the result unchecked,
// so they may pass only the eleven kinds listed; any other value falls through to the null
// pointer.
std::unique_ptr<AbstractScenarioDescriptor> scenarioOf(P kind) {
  switch (kind) {
  case P::ElastoPlasticity: return std::make_unique<ElastoPlasticScenarioDescriptor>();
  case P::LinearElasticity: return std::make_unique<LinearElasticScenarioDescriptor>();
  case P::HyperElasticity: return std::make_unique<HyperElasticScenarioDescriptor>();
  case P::Modal: return std::make_unique<ModalScenarioDescriptor>();
  case P::StaticThermal: return std::make_unique<StaticThermalScenarioDescriptor>();
  case P::TransientThermal: return std::make_unique<TransientThermalScenarioDescriptor>();
  case P::Electrostatic: return std::make_unique<ElectrostaticScenarioDescriptor>();
  case P::DarcyFlow: return std::make_unique<DarcyFlowScenarioDescriptor>();
  case P::ThermoLinearElasticity: return std::make_unique<ThermoLinearElasticScenarioDescriptor>();
  case P::LinearBuckling: return std::make_unique<LinearBucklingScenarioDescriptor>();
  case P::ConjugateHeatTransfer: return std::make_unique<ConjugateHeatTransferScenarioDescriptor>();
  }
  return nullptr;
}

// What integratorType answers: the integrator, or the text it refuses with.
struct Answer {
  // Empty exactly when the selection was refused; refusal then holds the whole message, and is an
  // empty string otherwise.
  std::optional<I> integrator;
  std::string refusal;
};

// Turns the FatalError thrown by integratorType into a value, so a loop can check refusals and
// successes alike. An exception of another type passes through and fails the test. The text keeps
// the "ABORT: " prefix, which the expectations therefore include.
Answer select(const AbstractScenarioDescriptor& descriptor) {
  try {
    return {integratorType(descriptor), ""};
  } catch (const FatalError& e) {
    return {std::nullopt, e.what()};
  }
}

// Integrators with the physics that accepts them as an override; the other
// integrators form the MFEM family.
const std::map<I, P> kAccepted = {
    {I::ZanticModal, P::Modal},
    {I::ZanticLinearElasticity, P::LinearElasticity},
    {I::SS_StaticThermal, P::StaticThermal},
    {I::MPCStaticThermal, P::StaticThermal},
    {I::ZanticThermoLinearElasticity, P::ThermoLinearElasticity},
    {I::MPCLinearElasticity, P::LinearElasticity},
    {I::LinearBuckling, P::LinearBuckling},
    {I::MPCThermoLinearElasticity, P::ThermoLinearElasticity},
    {I::MPCConjugateHeatTransfer, P::ConjugateHeatTransfer},
};

// The integrator expected when no override is given. A physics with no entry must be refused; five
// of the eleven are, such as HyperElasticity and DarcyFlow. Each default also appears in kAccepted
// under the same physics, so naming it as an override gives the same answer.
const std::map<P, I> kDefaults = {
    {P::LinearElasticity, I::MPCLinearElasticity},
    {P::Modal, I::ZanticModal},
    {P::StaticThermal, I::MPCStaticThermal},
    {P::ThermoLinearElasticity, I::MPCThermoLinearElasticity},
    {P::LinearBuckling, I::LinearBuckling},
    {P::ConjugateHeatTransfer, I::MPCConjugateHeatTransfer},
};

TEST_F(IntegratorSelectionTest, EveryKindWithoutOverrideGetsItsDefaultOrIsRefused) {
  // The values 0 to 10 cover the eleven physics kinds. A new kind needs a higher bound here and in
  // the next test, and a case in scenarioOf.
  for (int k = 0; k <= 10; ++k) {
    const auto kind = static_cast<P>(k);
    const Answer answer = select(*scenarioOf(kind));
    const auto found = kDefaults.find(kind);
    if (found != kDefaults.end()) {
      EXPECT_EQ(answer.integrator, found->second) << toString(kind);
    } else {
      EXPECT_FALSE(answer.integrator) << toString(kind);
      EXPECT_EQ(answer.refusal,
                "ABORT: " + toString(kind) + " not supported in this compilation configuration");
    }
  }
}

// Tries all 11 x 23 = 253 pairs of physics and override. Nine are expected to succeed, one for
// each entry of kAccepted; an accepted override must come back unchanged.
TEST_F(IntegratorSelectionTest, EveryOverrideIsAcceptedOnlyByItsPhysics) {
  for (int k = 0; k <= 10; ++k) {
    const auto kind = static_cast<P>(k);
    for (int t = 0; t <= 22; ++t) {
      const auto integrator = static_cast<I>(t);
      auto descriptor = scenarioOf(kind);
      descriptor->metadata.integrator_override = integrator;
      const Answer answer = select(*descriptor);
      const auto accepted = kAccepted.find(integrator);
      // Stays empty when the pair should be accepted. Availability is decided before
      // compatibility: Modal with MFEMLinearElasticity is told that the integrator is not
      // available, not that the two do not match. An override also replaces the lookup of a
      // default, so HyperElasticity with ZanticModal is refused as incompatible rather than as
      // unsupported.
      std::string expected_refusal;
      if (accepted == kAccepted.end())
        expected_refusal = toString(integrator) + " is not available in this configuration";
      else if (accepted->second != kind)
        expected_refusal = toString(kind) + " is not compatible with " + toString(integrator);
      if (expected_refusal.empty()) {
        EXPECT_EQ(answer.integrator, integrator) << toString(kind) << " " << toString(integrator);
      } else {
        EXPECT_FALSE(answer.integrator) << toString(kind) << " " << toString(integrator);
        EXPECT_EQ(answer.refusal, "ABORT: " + expected_refusal);
      }
    }
  }
}

TEST_F(IntegratorSelectionTest, RefusalTexts) {
  struct Case {
    P kind;
    std::optional<I> override_type;
    std::string refusal;
  };
  // The messages are written out in full here, whereas the loops above build theirs with toString
  // and would follow a changed name. The last case uses 23, one past the highest integrator value.
  const std::vector<Case> cases = {
      {P::LinearElasticity, I::MPCStaticThermal,
       "LinearElasticity is not compatible with MPCStaticThermal"},
      {P::Modal, I::MFEMLinearElasticity,
       "MFEMLinearElasticity is not available in this configuration"},
      {P::HyperElasticity, std::nullopt,
       "HyperElasticity not supported in this compilation configuration"},
      {P::LinearElasticity, static_cast<I>(23), "Unknown IntegratorType"},
  };
  for (const auto& c : cases) {
    auto descriptor = scenarioOf(c.kind);
    descriptor->metadata.integrator_override = c.override_type;
    std::string refusal;
    // findIntegratorType reports a refusal through its argument, without the prefix;
    // integratorType throws the same text with "ABORT: " in front. Both routes are checked on one
    // descriptor.
    EXPECT_FALSE(findIntegratorType(*descriptor, refusal));
    EXPECT_EQ(refusal, c.refusal);
    EXPECT_EQ(select(*descriptor).refusal, "ABORT: " + c.refusal);
  }
}

TEST_F(IntegratorSelectionTest, OptimisationDescriptorsSelectAsTheirPhysics) {
  LevelOptScenarioDescriptor compliance;
  EXPECT_EQ(integratorType(compliance), I::MPCLinearElasticity);
  // Setting the override on the same descriptor shows that it takes precedence over the default
  // just returned.
  compliance.metadata.integrator_override = I::ZanticLinearElasticity;
  EXPECT_EQ(integratorType(compliance), I::ZanticLinearElasticity);
  ModalLevelOptScenarioDescriptor frequency;
  EXPECT_EQ(integratorType(frequency), I::ZanticModal);
}

TEST_F(IntegratorSelectionTest, APhysicsOutsideItsEnumerationIsRefused) {
  // Only type() differs from a valid linear elastic descriptor, so the refusal can come from
  // nothing but the value 11, one past the last kind.
  struct Unknown : LinearElasticScenarioDescriptor {
    PhysicsType type() const override { return static_cast<PhysicsType>(11); }
  };
  EXPECT_EQ(select(Unknown{}).refusal, "ABORT: Unknown PhysicsType");
}

TEST_F(IntegratorSelectionTest, ClassificationOfEveryIntegrator) {
  struct Case {
    I type;
    bool mfem;
    bool solution_structure;
  };
  // The second flag cannot be read off the names: MFEMMPCConjugateHeatTransfer has it while the
  // other MFEMMPC types do not, and ZanticModal lacks it while ZanticLinearElasticity has it. The
  // first flag is false for just the nine integrators in kAccepted.
  const std::vector<Case> cases = {
      {I::ZanticModal, false, false},
      {I::ZanticLinearElasticity, false, true},
      {I::SS_StaticThermal, false, true},
      {I::MPCStaticThermal, false, false},
      {I::ZanticThermoLinearElasticity, false, true},
      {I::MPCLinearElasticity, false, false},
      {I::MFEMElectrostatics, true, true},
      {I::MFEMModal, true, true},
      {I::MFEMMPCElastoPlasticity, true, false},
      {I::MFEMLinearElasticity, true, true},
      {I::MFEMMPCLinearElasticity, true, false},
      {I::MFEMHyperElasticity, true, true},
      {I::MFEMMPCHyperElasticity, true, false},
      {I::MFEMStaticThermal, true, true},
      {I::MFEMMPCStaticThermal, true, false},
      {I::MFEMTransientThermal, true, true},
      {I::MFEMDarcyFlow, true, true},
      {I::MFEMThermoLinearElasticity, true, true},
      {I::LinearBuckling, false, false},
      {I::MPCThermoLinearElasticity, false, false},
      {I::MFEMMPCThermoLinearElasticity, true, false},
      {I::MPCConjugateHeatTransfer, false, false},
      {I::MFEMMPCConjugateHeatTransfer, true, true},
  };
  // Matches the values 0 to 22 tried as overrides above. A new integrator needs a row here, and
  // this count and that loop bound raised together.
  ASSERT_EQ(cases.size(), 23u);
  for (const auto& c : cases) {
    EXPECT_EQ(usesMFEM(c.type), c.mfem) << toString(c.type);
    EXPECT_EQ(usesSolutionStructure(c.type), c.solution_structure) << toString(c.type);
  }
  // Wrapping both functions in the same std::function type lets one braced list hold them. Each
  // must refuse an unknown value instead of answering false.
  for (const auto& classify : {std::function<bool(const I&)>(usesMFEM),
                               std::function<bool(const I&)>(usesSolutionStructure)}) {
    EXPECT_EQ(fatalText([&] { classify(static_cast<I>(23)); }), "ABORT: Unknown IntegratorType");
  }
}

} // namespace
