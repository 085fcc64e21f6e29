// The validation rules: conditions, materials, metadata, the scenario kinds,
// restraints, structural materials and level-set optimisation settings.
// Each table row builds a scenario, runs the context and validation passes
// and compares the findings recorded at the path the rule reports at.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ValidationTestSupport.h"
#include "interface/ValidateZantic.h"

namespace {

using namespace Zantic;
using namespace validation_test;
using P = PhysicsType;

// Comparisons with NaN are false apart from inequality, so a rule written as a range test lets it
// through. The tables use it to pin which rules report it and which leave it to the finite-number
// rule.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
// The messages named here and below are repeated in full in the tables' expected lists, where the
// texts are compared exactly, not as substrings.
const std::string kNotUnit = "Must be unit vector";
const std::string kNegativeCase = "load_case_id must be positive";
const std::string kBothCases = "Boundary condition can only have either a single load_case_id or a "
                               "list of load_case_ids, not both";

// Builds a default descriptor and lets the callable adjust it before it is returned. This allows a
// table row to hold a configured object as one expression; members the callable does not touch
// keep their defaults.
template <class T, class F>
std::shared_ptr<T> make(F&& setup) {
  auto object = std::make_shared<T>();
  setup(*object);
  return object;
}

// Finds the list in whichever of three kinds the scenario is, since the abstract type offers no
// access to it here. The last cast is to a reference, so a kind outside the three throws
// std::bad_cast instead of returning a wrong list.
InternalConditionList& internalsOf(AbstractScenarioDescriptor& scenario) {
  if (auto* s = dynamic_cast<LinearElasticScenarioDescriptor*>(&scenario))
    return s->internal_conditions;
  if (auto* s = dynamic_cast<StaticThermalScenarioDescriptor*>(&scenario))
    return s->internal_conditions;
  return dynamic_cast<LinearBucklingScenarioDescriptor&>(scenario).internal_conditions;
}

// One condition with the findings expected at its own path. The class name is needed because it
// forms part of that path, and both message lists are compared in order, with an empty list
// meaning that nothing may be reported there.
struct ConditionCase {
  std::string label;
  P kind;
  std::shared_ptr<AbstractBoundaryConditionDescriptor> condition;
  std::string class_name;
  Messages errors;
  Messages warnings;
};

// Places one condition at a time in a scenario and reads the findings at that condition's path.
// The same condition may appear under several physics, because some rules depend on the kind: a
// scalar value of 1 is an error in elastic and modal scenarios but accepted in thermal and
// buckling ones.
TEST(ValidateZanticTest, BoundaryConditionRules) {
  // Takes an optional so that a row can tell an explicit zero from no value at all. Neither is a
  // fault.
  auto fixed = [](std::optional<double> value) {
    return make<FixedBoundaryDescriptor>([&](auto& c) { c.value = value; });
  };
  auto force = [](std::array<double, 3> direction) {
    return make<VectorForceDescriptor>([&](auto& c) { c.direction = direction; });
  };
  const std::string kScalar =
      "Non-zero displacement specified with scalar value. Please use FixedVectorDescriptor instead";
  const std::string kF = "FixedBoundaryDescriptor";
  const std::string kS = "SlidingBoundaryDescriptor";
  const std::string kV = "VectorForceDescriptor";
  const std::string kSliding = "Sliding boundary conditions not supported with ";
  auto sliding = [] { return std::make_shared<SlidingBoundaryDescriptor>(); };

  // The scalar rule asks whether the value differs from zero: -0.0 equals zero and passes, while
  // NaN is unequal to everything and is reported. The unit rule has a tolerance of one per cent
  // with both ends included, so 0.99 and 1.01 pass and 0.989 and 1.011 warn. A NaN direction gives
  // no finding at this path, and the zero vector gets an error in place of the warning.
  const std::vector<ConditionCase> cases = {
      {"fixed 0", P::LinearElasticity, fixed(0.0), kF, {}, {}},
      {"fixed -0", P::LinearElasticity, fixed(-0.0), kF, {}, {}},
      {"fixed absent", P::LinearElasticity, fixed(std::nullopt), kF, {}, {}},
      {"fixed 1 elastic", P::LinearElasticity, fixed(1.0), kF, {kScalar}, {}},
      {"fixed NaN elastic", P::LinearElasticity, fixed(kNaN), kF, {kScalar}, {}},
      {"fixed 1 modal", P::Modal, fixed(1.0), kF, {kScalar}, {}},
      {"fixed 1 thermal", P::StaticThermal, fixed(1.0), kF, {}, {}},
      {"fixed 1 buckling", P::LinearBuckling, fixed(1.0), kF, {}, {}},
      {"sliding thermal", P::StaticThermal, sliding(), kS, {kSliding + "StaticThermal"}, {}},
      {"sliding transient",
       P::TransientThermal,
       sliding(),
       kS,
       {kSliding + "TransientThermal"},
       {}},
      {"sliding electrostatic", P::Electrostatic, sliding(), kS, {kSliding + "Electrostatic"}, {}},
      {"sliding darcy", P::DarcyFlow, sliding(), kS, {kSliding + "DarcyFlow"}, {}},
      {"sliding conjugate",
       P::ConjugateHeatTransfer,
       sliding(),
       kS,
       {kSliding + "ConjugateHeatTransfer"},
       {}},
      {"sliding elastic", P::LinearElasticity, sliding(), kS, {}, {}},
      {"sliding thermo-elastic", P::ThermoLinearElasticity, sliding(), kS, {}, {}},
      {"sliding buckling", P::LinearBuckling, sliding(), kS, {}, {}},
      {"force unit", P::LinearElasticity, force({0.6, 0.8, 0.0}), kV, {}, {}},
      {"force diagonal", P::LinearElasticity, force({1.0, 1.0, 0.0}), kV, {}, {kNotUnit}},
      {"force zero",
       P::LinearElasticity,
       force({0.0, 0.0, 0.0}),
       kV,
       {"Must not be the zero vector"},
       {}},
      {"force 1.005", P::LinearElasticity, force({1.005, 0.0, 0.0}), kV, {}, {}},
      {"force 0.99", P::LinearElasticity, force({0.99, 0.0, 0.0}), kV, {}, {}},
      {"force 1.01", P::LinearElasticity, force({1.01, 0.0, 0.0}), kV, {}, {}},
      {"force 0.989", P::LinearElasticity, force({0.989, 0.0, 0.0}), kV, {}, {kNotUnit}},
      {"force 1.011", P::LinearElasticity, force({0.0, 0.0, -1.011}), kV, {}, {kNotUnit}},
      {"force NaN", P::LinearElasticity, force({kNaN, 0.0, 0.0}), kV, {}, {}},
      {"remote load",
       P::LinearElasticity,
       make<FlexibleRemoteLoadDescriptor>([](auto& c) {
         // Both vectors have length 2 and are tested separately. The two warnings carry the same
         // text at the same path, so the expected list names it twice.
         c.direction = {2.0, 0.0, 0.0};
         c.axis = {0.0, 2.0, 0.0};
       }),
       "FlexibleRemoteLoadDescriptor",
       {},
       {kNotUnit, kNotUnit}},
      // A zero axis would apply no torque at all.
      {"torque axis zero",
       P::LinearElasticity,
       std::make_shared<TorqueForceDescriptor>(),
       "TorqueForceDescriptor",
       {"Must not be the zero vector"},
       {}},
      {"convection coefficient negative",
       P::StaticThermal,
       make<ConvectionDescriptor>([](auto& c) { c.coefficient = -10.0; }),
       "ConvectionDescriptor",
       {"Convection coefficient must not be negative"},
       {}},
      {"convection coefficient zero",
       P::StaticThermal,
       std::make_shared<ConvectionDescriptor>(),
       "ConvectionDescriptor",
       {},
       {}},
      // Refused here rather than when the solve builds the load; a direction
      // of any other length is normalised, so it is not warned.
      {"bearing direction zero",
       P::LinearElasticity,
       std::make_shared<BearingForceDescriptor>(),
       "BearingForceDescriptor",
       {"bearing_force direction is zero: Must not be the zero vector"},
       {}},
      {"bearing direction not unit",
       P::LinearElasticity,
       make<BearingForceDescriptor>([](auto& c) {
         c.direction = {0.0, 0.0, -3.0};
       }),
       "BearingForceDescriptor",
       {},
       {}},
      {"pressure both cases",
       P::LinearElasticity,
       make<PressureForceDescriptor>([](auto& c) {
         // The list is empty but present, and presence is what the rule against giving both looks
         // at. The negative number is reported in addition and comes first.
         c.load_case_id = -1;
         c.load_case_ids = std::vector<int>{};
       }),
       "PressureForceDescriptor",
       {kNegativeCase, kBothCases},
       {}},
      {"pressure case 0",
       P::LinearElasticity,
       make<PressureForceDescriptor>([](auto& c) { c.load_case_id = 0; }),
       "PressureForceDescriptor",
       {},
       {}},
      {"flow potential negative case",
       P::DarcyFlow,
       make<FixedFlowPotentialDescriptor>([](auto& c) { c.load_case_id = -2; }),
       "FixedFlowPotentialDescriptor",
       {kNegativeCase},
       {}},
      {"convection case list only",
       P::StaticThermal,
       make<ConvectionDescriptor>([](auto& c) {
         // A list without a single number is the other permitted form, so the rule against both
         // stays silent.
         c.load_case_ids = std::vector<int>{1, 2};
       }),
       "ConvectionDescriptor",
       {},
       {}},
      {"fixed 1 with both cases",
       P::Modal,
       make<FixedBoundaryDescriptor>([](auto& c) {
         // Three faults in one condition fix the order of its rules: first the one specific to its
         // type, then the sign of the load case, then the conflict between number and list.
         c.value = 1.0;
         c.load_case_id = -3;
         c.load_case_ids = std::vector<int>{3};
       }),
       kF,
       {kScalar, kNegativeCase, kBothCases},
       {}},
      {"implicit pressure has no rules",
       P::LinearElasticity,
       make<ImplicitSurfacePressureDescriptor>([](auto& c) {
         // The same values that give two errors on an ordinary pressure. The row pins that the
         // load-case rules do not reach this type.
         c.load_case_id = -1;
         c.load_case_ids = std::vector<int>{};
       }),
       "ImplicitSurfacePressureDescriptor",
       {},
       {}},
  };
  for (const auto& c : cases) {
    auto scenario = scenarioOf(c.kind);
    // The null element must be skipped without a finding and without shifting the numbering, so
    // the condition under test is expected at index 1.
    scenario->boundary_conditions = {nullptr, c.condition};
    const Findings found = validate(*scenario);
    const std::string path = rootPath(c.kind) +
                             " -> (name: boundary_conditions) -> (index: 1, type: " + c.class_name +
                             ")";
    // Findings at other paths are ignored here. Many rows lack restraints or materials, and what
    // the scenario's root reports about that must not affect the condition's own row.
    EXPECT_EQ(messagesAt(found.errors, path), c.errors) << c.label;
    EXPECT_EQ(messagesAt(found.warnings, path), c.warnings) << c.label;
    // Nothing at the empty element or inside the element's members.
    for (const auto* notes : {&found.errors, &found.warnings})
      for (const auto& note : *notes)
        EXPECT_EQ(note.path.find("boundary_conditions) -> (index: 0"), std::string::npos)
            << c.label;
  }
}

// Every number of a descriptor that reaches a solve is finite: the finding
// lies at the number's own key path, array elements by their index.
TEST(ValidateZanticTest, NonFiniteNumbersAreErrorsAtTheirPath) {
  const double inf = std::numeric_limits<double>::infinity();
  auto scenario = scenarioOf(P::LinearElasticity);
  // The faults are spread over the metadata, a condition and a material, so the test covers a
  // plain member, an array element and an entry of the named materials. The fixed boundary further
  // down supplies the restraint; without it the scenario's root would add an error and upset the
  // total.
  scenario->metadata.tolerance = kNaN;
  scenario->boundary_conditions = {make<VectorForceDescriptor>([&](auto& c) {
                                     // Only the middle component is infinite. The expected path
                                     // ends in index 1, so the two finite neighbours must not be
                                     // reported, and the sign must survive into the message as
                                     // "-inf".
                                     c.direction = {0.0, -inf, 0.0};
                                     c.magnitude = kNaN;
                                   }),
                                   make<FixedBoundaryDescriptor>([](auto& c) { c.value = 0.0; })};
  scenario->materials = {{"steel", make<IsotropicMaterialDescriptor>([&](auto& m) {
                            m.youngs_modulus = inf;
                            m.poisson_ratio = 0.3;
                          })}};
  const Findings found = validate(*scenario);
  const std::string root = rootPath(P::LinearElasticity);
  const std::string force =
      root + " -> (name: boundary_conditions) -> (index: 0, type: VectorForceDescriptor)";
  const std::map<std::string, Messages> expected = {
      {root + " -> (name: metadata, type: Metadata) -> (name: tolerance)",
       {"Must be a finite number, found nan"}},
      {force + " -> (name: direction) -> (index: 1)", {"Must be a finite number, found -inf"}},
      {force + " -> (name: magnitude)", {"Must be a finite number, found nan"}},
      {root + " -> (name: materials) -> (name: steel, type: IsotropicMaterialDescriptor) -> "
              "(name: youngs_modulus)",
       {"Must be a finite number, found inf"}},
  };
  // Counts the expected messages so that the total can be compared below. The lookup by path alone
  // would not notice findings at places the map does not name.
  std::size_t count = 0;
  for (const auto& [path, messages] : expected) {
    EXPECT_EQ(messagesAt(found.errors, path), messages) << path;
    count += messages.size();
  }
  // Together with the loop above, the equal totals leave no room for further errors. The last loop
  // adds the path of any stray one to the failure output.
  EXPECT_EQ(found.errors.size(), count);
  for (const auto& note : found.errors) EXPECT_EQ(expected.count(note.path), 1u) << note.path;
}

// Checks that internal conditions get the unit-vector warning on their directions and axes, and
// that none of the listed cases gives an error at the condition's path.
TEST(ValidateZanticTest, InternalConditionRules) {
  struct Case {
    std::string label;
    std::shared_ptr<AbstractInternalConditionDescriptor> condition;
    std::string class_name;
    Messages warnings;
  };
  const std::vector<Case> cases = {
      {"body load unit",
       make<BodyLoadDescriptor>([](auto& c) {
         c.direction = {0, 0, -1};
       }),
       "BodyLoadDescriptor",
       {}},
      {"body load long",
       make<BodyLoadDescriptor>([](auto& c) {
         c.direction = {2, 0, 0};
       }),
       "BodyLoadDescriptor",
       {kNotUnit}},
      // No load-case rules for internal conditions.
      {"body load cases",
       make<BodyLoadDescriptor>([](auto& c) {
         // The direction is sound, so the row isolates the load cases: a negative number together
         // with a list, which a boundary condition would answer with two errors, passes here.
         c.direction = {1, 0, 0};
         c.load_case_id = -5;
         c.load_case_ids = std::vector<int>{1};
       }),
       "BodyLoadDescriptor",
       {}},
      {"rotation axis",
       make<RotationalLoadDescriptor>([](auto& c) {
         c.axis = {0, 0, 3};
       }),
       "RotationalLoadDescriptor",
       {kNotUnit}},
      {"rotation origin untested",
       make<RotationalLoadDescriptor>([](auto& c) {
         // The axis has unit length and the origin a length of about 8.66. An origin is a
         // position, not a direction, and must not be subject to the unit rule.
         c.axis = {0, 1, 0};
         c.origin = {5, 5, 5};
       }),
       "RotationalLoadDescriptor",
       {}},
      {"constant heat", std::make_shared<ConstantHeatDescriptor>(), "ConstantHeatDescriptor", {}},
  };
  for (const auto& c : cases) {
    // Linear buckling is one of the three kinds that internalsOf can handle. The path below is
    // built from the same kind, so the two have to be changed together.
    auto scenario = scenarioOf(P::LinearBuckling);
    internalsOf(*scenario) = {c.condition};
    const Findings found = validate(*scenario);
    const std::string path = rootPath(P::LinearBuckling) +
                             " -> (name: internal_conditions) -> (index: 0, type: " + c.class_name +
                             ")";
    EXPECT_EQ(messagesAt(found.warnings, path), c.warnings) << c.label;
    EXPECT_TRUE(messagesAt(found.errors, path).empty()) << c.label;
  }
}

// Each row puts one material under the name "m" into a linear elastic scenario. Thermal materials
// are included even though that scenario refuses them, because the refusal is reported at the root
// and not at the material's path, where these lists are compared.
TEST(ValidateZanticTest, MaterialRules) {
  // Sets a valid modulus so that the ratio is the only thing that can be at fault; without it the
  // rule for Young's modulus would add an error to every row.
  auto isotropic = [](double ratio) {
    return make<IsotropicMaterialDescriptor>([&](auto& m) {
      m.youngs_modulus = 2e11;
      m.poisson_ratio = ratio;
    });
  };
  // Starts from a material that passes and adds an empty plasticity record, so a row needs to
  // state only what it deviates in.
  auto plastic = [](std::function<void(PlasticityDescriptor&)> setup) {
    return make<IsotropicMaterialDescriptor>([&](auto& m) {
      m.youngs_modulus = 2e11;
      // The optional must hold a record before the callable receives a reference into it;
      // dereferencing it while empty would be undefined behaviour.
      m.plasticity = PlasticityDescriptor{};
      setup(*m.plasticity);
    });
  };
  using H = PlasticHardeningModelType;
  // The value is appended with six decimals, so the rows add texts such as "0.450000" and not
  // "0.45".
  const std::string kWarn = "Poisson Ratios greater than 0.4 can yield poor numerical conditioning "
                            "for the solver. Increasing the moment order can help. Value passed: ";
  const std::string kOver = "Poisson Ratios over 0.5 are physically impossible";
  const std::string kUnder = "Poisson Ratios less than -1.0 are not physically possible";
  const std::string kIncreasing = "plastic_strains must be strictly increasing";
  const std::string kSameSize = "plastic_strains and stresses must have the same size";
  const std::string kTwoPoints = "piecewise linear plasticity requires at least two points";
  const std::string kI = "IsotropicMaterialDescriptor";

  struct Case {
    std::string label;
    std::shared_ptr<AbstractMaterialDescriptor> material;
    std::string class_name;
    Messages errors;
    Messages warnings;
  };
  // The ratio rows walk through the limits. 0.3 passes, 0.45 warns, and 0.5 and 0.6 both warn and
  // fail but with different texts, as the limit itself has its own message. On the lower side -1.0
  // and -1.5 are split in the same way, without a warning.
  const std::vector<Case> cases = {
      {"ratio 0.3", isotropic(0.3), kI, {}, {}},
      {"ratio 0.45", isotropic(0.45), kI, {}, {kWarn + "0.450000"}},
      {"ratio 0.5",
       isotropic(0.5),
       kI,
       {"A Poisson Ratio of 0.5 (incompressible) cannot be solved: it must be below 0.5"},
       {kWarn + "0.500000"}},
      {"ratio 0.6", isotropic(0.6), kI, {kOver}, {kWarn + "0.600000"}},
      {"ratio -1",
       isotropic(-1.0),
       kI,
       {"A Poisson Ratio of -1.0 is not physically possible: it must be above -1.0"},
       {}},
      {"ratio -1.5", isotropic(-1.5), kI, {kUnder}, {}},
      {"ratio NaN", isotropic(kNaN), kI, {}, {}},
      {"penalized 0.6",
       make<PenalizedMaterialDescriptor>([](auto& m) {
         // The penalised type must follow the same ratio rules as the isotropic one, so the
         // expected lists match those of the plain 0.6 row apart from the class name.
         m.youngs_modulus = 2e11;
         m.poisson_ratio = 0.6;
       }),
       "PenalizedMaterialDescriptor",
       {kOver},
       {kWarn + "0.600000"}},
      {"linear isotropic without modulus",
       plastic([](auto& p) {
         // The negative kinematic modulus is left unreported, because the chosen hardening model
         // decides which modulus is looked at. The only error is the absent isotropic one.
         p.hardening = H::LinearIsotropic;
         p.kinematic_hardening_modulus = -4.0;
       }),
       kI,
       {"Must specify isotropic_hardening_modulus for linear isotropic plasticity"},
       {}},
      {"linear isotropic negative",
       plastic([](auto& p) {
         p.hardening = H::LinearIsotropic;
         p.isotropic_hardening_modulus = -1.0;
       }),
       kI,
       {"Isotropic hardening modulus must be non-negative"},
       {}},
      {"linear kinematic without modulus",
       plastic([](auto& p) { p.hardening = H::LinearKinematic; }),
       kI,
       {"Must specify kinematic_hardening_modulus for linear kinematic plasticity"},
       {}},
      {"linear kinematic negative",
       plastic([](auto& p) {
         p.hardening = H::LinearKinematic;
         p.kinematic_hardening_modulus = -1.0;
       }),
       kI,
       {"Kinematic hardening modulus must be non-negative"},
       {}},
      {"linear kinematic zero",
       plastic([](auto& p) {
         // Zero is the boundary of "non-negative" and is accepted; the row before it shows that a
         // value below zero is not.
         p.hardening = H::LinearKinematic;
         p.kinematic_hardening_modulus = 0.0;
       }),
       kI,
       {},
       {}},
      {"piecewise not increasing",
       plastic([](auto& p) {
         p.hardening = H::PiecewiseLinearIsotropic;
         // Neighbours are compared pairwise: 0.0 to 0.01 rises, 0.01 to 0.01 stands still, 0.01 to
         // 0.005 falls. Two of the three steps fail, and each adds its own copy of the message.
         p.plastic_strains = std::vector<double>{0.0, 0.01, 0.01, 0.005};
         p.stresses = std::vector<double>{1, 2, 3, 4};
       }),
       kI,
       {kIncreasing, kIncreasing},
       {}},
      {"piecewise one point",
       plastic([](auto& p) {
         p.hardening = H::PiecewiseLinearIsotropic;
         // One strain against two stresses breaks both the size rule and the minimum of two
         // points. Both are reported, so the first does not cut the second short.
         p.plastic_strains = std::vector<double>{0.0};
         p.stresses = std::vector<double>{1.0, 2.0};
       }),
       kI,
       {kSameSize, kTwoPoints},
       {}},
      {"piecewise without lists",
       plastic([](auto& p) { p.hardening = H::PiecewiseLinearIsotropic; }),
       kI,
       {"Must specify plastic_strains for piecewise linear isotropic plasticity",
        "Must specify stresses for piecewise linear isotropic plasticity", kTwoPoints},
       {}},
      {"piecewise sound",
       plastic([](auto& p) {
         // The stresses are negative and falling, yet the row passes: the strictly increasing rule
         // applies to the strains alone.
         p.hardening = H::PiecewiseLinearIsotropic;
         p.plastic_strains = std::vector<double>{0.0, 0.1};
         p.stresses = std::vector<double>{-5.0, -9.0};
       }),
       kI,
       {},
       {}},
      {"no hardening", plastic([](auto& p) { p.isotropic_hardening_modulus = -1.0; }), kI, {}, {}},
      {"orthotropic",
       make<OrthotropicMaterialDescriptor>([](auto& m) {
         // A modulus of exactly zero is refused like a negative one. The ratio of 7.0 set further
         // down brings no finding, since the orthotropic rules shown here concern the moduli.
         m.Ex = 0.0;
         m.Ey = m.Ez = m.Gxy = m.Gxz = 1.0;
         m.Gyz = -5.0;
         m.vxy = 7.0;
       }),
       "OrthotropicMaterialDescriptor",
       {"Elastic modulus Ex must be positive", "Shear modulus Gyz must be positive"},
       {}},
      {"orthotropic all bad",
       make<OrthotropicMaterialDescriptor>([](auto& m) { m.Ez = kNaN; }),
       "OrthotropicMaterialDescriptor",
       {"Elastic modulus Ex must be positive", "Elastic modulus Ey must be positive",
        "Shear modulus Gxy must be positive", "Shear modulus Gyz must be positive",
        "Shear modulus Gxz must be positive"},
       {}},
      {"anisotropic",
       std::make_shared<AnisotropicMaterialDescriptor>(),
       "AnisotropicMaterialDescriptor",
       {},
       {}},
      {"nonlinear thermal",
       make<NonlinearThermalMaterialDescriptor>([](auto& m) {
         // The first pair's -1.0 gives the single error. The leading entries run from 500 down to
         // 300, and that order is not reported at this path.
         m.conductivity = {{500.0, -1.0}, {300.0, 2.0}};
       }),
       "NonlinearThermalMaterialDescriptor",
       {"Thermal conductivity must not be negative"},
       {}},
      // Physical ranges: a NaN is left to the finite-number rule of its
      // member, so it adds nothing here.
      {"no Young's modulus",
       std::make_shared<IsotropicMaterialDescriptor>(),
       kI,
       {"Young's modulus must be positive"},
       {}},
      {"negative Young's modulus and density",
       make<IsotropicMaterialDescriptor>([](auto& m) {
         // Two faults whose expected order is the order of the rules, density before Young's
         // modulus, and not the order of assignment here.
         m.youngs_modulus = -1.0;
         m.density = -7850.0;
       }),
       kI,
       {"Density must not be negative", "Young's modulus must be positive"},
       {}},
      {"NaN Young's modulus",
       make<IsotropicMaterialDescriptor>([](auto& m) { m.youngs_modulus = kNaN; }),
       kI,
       {},
       {}},
      {"thermal negative",
       make<ThermalMaterialDescriptor>([](auto& m) {
         // Both negative values are reported. A default thermal material, covered by a later row,
         // has neither fault, so leaving these members alone is accepted.
         m.conductivity = -50.0;
         m.specific_heat = -1.0;
       }),
       "ThermalMaterialDescriptor",
       {"Thermal conductivity must not be negative", "Specific heat must not be negative"},
       {}},
      {"thermal penalized negative",
       make<ThermalPenalizedMaterialDescriptor>([](auto& m) { m.conductivity = -50.0; }),
       "ThermalPenalizedMaterialDescriptor",
       {"Thermal conductivity must not be negative"},
       {}},
      {"thermal zero",
       std::make_shared<ThermalMaterialDescriptor>(),
       "ThermalMaterialDescriptor",
       {},
       {}},
      {"anisotropic negative density",
       make<AnisotropicMaterialDescriptor>([](auto& m) { m.density = -1.0; }),
       "AnisotropicMaterialDescriptor",
       {"Density must not be negative"},
       {}},
  };
  for (const auto& c : cases) {
    auto scenario = scenarioOf(P::LinearElasticity);
    // The null material has to be skipped without a finding, which the last check of the loop
    // confirms, and must not keep the entry beside it from being validated.
    scenario->materials = {{"m", c.material}, {"empty", nullptr}};
    const Findings found = validate(*scenario);
    const std::string path = rootPath(P::LinearElasticity) +
                             " -> (name: materials) -> (name: m, type: " + c.class_name + ")";
    // Only the material's own path is read. The scenario has no restraints, so errors at its root
    // are to be expected in this loop and are no part of what the rows describe.
    EXPECT_EQ(messagesAt(found.errors, path), c.errors) << c.label;
    EXPECT_EQ(messagesAt(found.warnings, path), c.warnings) << c.label;
    EXPECT_TRUE(messagesAt(found.errors,
                           rootPath(P::LinearElasticity) + " -> (name: materials) -> (name: empty)")
                    .empty());
  }
}

// Applies one change at a time to the metadata of a fresh scenario and reads the findings at three
// paths: the record itself, its solver override and its step output. A rule that reports at the
// wrong one of these fails the row twice, once where the message is missing and once where it is
// unexpected.
TEST(ValidateZanticTest, MetadataRules) {
  const std::string kOnlyOne = "Only one of resolution and cell_size can be set";
  const std::string kBasis12 = "Basis order equal to 1 (linear) or 2 (quadratic) is supported";
  const std::string kMoment = "Basis order should be less than moment order";
  struct Case {
    std::string label;
    P kind;
    // Receives metadata that already has a resolution, as the row with an empty callable passes;
    // rows about the cell size therefore have to reset it first.
    std::function<void(Metadata&)> setup;
    Messages errors;   // at the record's path
    Messages warnings; // at the record's path
    // Expected below the solver_override member. The rigid-body solvers are refused for static and
    // transient thermal scenarios and accepted for the modal and thermo-elastic ones, and the
    // message names the solver by its enumerator.
    Messages solver_errors;
    // Expected below the step_output record, which has a type of its own in the path. An interval
    // of 0 is an error, and a record with its default interval is accepted.
    Messages step_errors;
  };
  const std::vector<Case> cases = {
      {"resolution only", P::LinearElasticity, [](Metadata&) {}, {}, {}, {}, {}},
      {"neither",
       P::LinearElasticity,
       [](Metadata& m) { m.resolution.reset(); },
       {kOnlyOne},
       {},
       {},
       {}},
      {"both, negative",
       P::LinearElasticity,
       [](Metadata& m) {
         // With both values present the conflict is the only error. Neither negative number is
         // reported on its own, so the sign rules apply only once exactly one of the two is set.
         m.resolution = -1;
         m.cell_size = -1.0;
       },
       {kOnlyOne},
       {},
       {},
       {}},
      {"cell size 0",
       P::Modal,
       [](Metadata& m) {
         m.resolution.reset();
         // Zero is refused as not positive. The reset before it matters, for otherwise the
         // conflict with the resolution would be reported in place of this rule.
         m.cell_size = 0.0;
       },
       {"cell_size must be positive"},
       {},
       {},
       {}},
      {"cell size NaN",
       P::Modal,
       [](Metadata& m) {
         m.resolution.reset();
         // NaN is not at or below zero, so the sign rule is silent. The finite-number rule reports
         // it at the cell size's own path, which this row does not read.
         m.cell_size = kNaN;
       },
       {},
       {},
       {},
       {}},
      {"resolution 0",
       P::Modal,
       [](Metadata& m) { m.resolution = 0; },
       {"resolution must be positive"},
       {},
       {},
       {}},
      {"basis 3 moment 2",
       P::LinearElasticity,
       [](Metadata& m) {
         // One order breaks two rules with different severity: 3 is outside the supported 1 and 2,
         // an error, and it exceeds the moment order of 2, a warning.
         m.basis_order = 3;
         m.moment_order = 2;
       },
       {kBasis12},
       {kMoment},
       {},
       {}},
      {"basis 2 moment 2",
       P::LinearElasticity,
       [](Metadata& m) {
         // Equal orders give no warning; the warning appears once the basis order is larger, as
         // with 3 against 2 or 5 against 4.
         m.basis_order = 2;
         m.moment_order = 2;
       },
       {},
       {},
       {},
       {}},
      {"basis 0",
       P::LinearElasticity,
       [](Metadata& m) { m.basis_order = 0; },
       {"0 is not a valid basis order, must be at least positive"},
       {},
       {},
       {}},
      {"basis -3 moment -4",
       P::StaticThermal,
       [](Metadata& m) {
         // The orders are compared as plain numbers even when both are invalid: -3 is greater than
         // -4, so the warning joins the two errors. The moment order has its own range of 1 to 8.
         m.basis_order = -3;
         m.moment_order = -4;
       },
       {"-3 is not a valid basis order, must be at least positive",
        "moment_order must lie between 1 and 8, got -4"},
       {kMoment},
       {},
       {}},
      {"load cases 0",
       P::LinearElasticity,
       [](Metadata& m) { m.num_load_cases = 0; },
       {"num_load_cases must be positive"},
       {},
       {},
       {}},
      {"load cases 1",
       P::LinearElasticity,
       [](Metadata& m) { m.num_load_cases = 1; },
       {},
       {},
       {},
       {}},
      {"rigid body f64 thermal",
       P::StaticThermal,
       [](Metadata& m) { m.solver_override = SolverType::AMGCL_amg_rigid_body_f64; },
       {},
       {},
       {"AMGCL_amg_rigid_body_f64 does not work with StaticThermal"},
       {}},
      {"rigid body transient",
       P::TransientThermal,
       [](Metadata& m) { m.solver_override = SolverType::AMGCL_amg_rigid_body; },
       {},
       {},
       {"AMGCL_amg_rigid_body does not work with TransientThermal"},
       {}},
      {"rigid body modal",
       P::Modal,
       [](Metadata& m) { m.solver_override = SolverType::AMGCL_amg_rigid_body_f64; },
       {},
       {},
       {},
       {}},
      {"rigid body thermo-elastic",
       P::ThermoLinearElasticity,
       [](Metadata& m) { m.solver_override = SolverType::AMGCL_amg_rigid_body; },
       {},
       {},
       {},
       {}},
      // The direct solvers are present in this build.
      {"pardiso",
       P::StaticThermal,
       [](Metadata& m) { m.solver_override = SolverType::MKL_PardisoLU; },
       {},
       {},
       {},
       {}},
      {"step interval 0",
       P::LinearElasticity,
       [](Metadata& m) { m.step_output = StepOutputMetadata{0}; },
       {},
       {},
       {},
       {"step_output.interval must be a positive integer"}},
      {"step interval 1",
       P::LinearElasticity,
       [](Metadata& m) { m.step_output = StepOutputMetadata{}; },
       {},
       {},
       {},
       {}},
      // Without an integrator the basis order is tested for sign and moment
      // order only; the refusal is reported here, once.
      {"basis in darcy flow",
       P::DarcyFlow,
       [](Metadata& m) {
         // An order of 5 would be refused where an integrator defines the supported orders. Here
         // the refusal of the physics takes the place of that message, while the comparison with
         // the moment order still warns.
         m.basis_order = 5;
         m.moment_order = 4;
       },
       {"DarcyFlow not supported in this compilation configuration"},
       {kMoment},
       {},
       {}},
  };
  for (const auto& c : cases) {
    auto scenario = scenarioOf(c.kind);
    // Runs after the scenario has been given its defaults and before validation, so a row's change
    // is the last word on the metadata.
    c.setup(scenario->metadata);
    const Findings found = validate(*scenario);
    const std::string path = rootPath(c.kind) + " -> (name: metadata, type: Metadata)";
    EXPECT_EQ(messagesAt(found.errors, path), c.errors) << c.label;
    EXPECT_EQ(messagesAt(found.warnings, path), c.warnings) << c.label;
    // The solver and step paths are derived from the metadata path, so these two lists stay apart
    // from the record's own errors above.
    EXPECT_EQ(messagesAt(found.errors, path + " -> (name: solver_override)"), c.solver_errors)
        << c.label;
    EXPECT_EQ(messagesAt(found.errors, path + " -> (name: step_output, type: StepOutputMetadata)"),
              c.step_errors)
        << c.label;
  }
}

// Covers the additional metadata records that belong to one kind of scenario: modal, buckling,
// transient and elasto-plastic.
TEST(ValidateZanticTest, KindMetadataRules) {
  const std::string kEigen =
      "The number of desired eigenvalues must be positive (desired_eigenvalues > 0).";
  const std::string kTime = "(sample_interval * delta_t) exceeds simulation end time. Indexed "
                            "sampling will not be well formed.";
  // Returns a setup callable with the three numbers captured by value, since it is stored in the
  // table and called after this function's arguments are gone.
  auto transient = [](int interval, double dt, double end) {
    return [=](AbstractScenarioDescriptor& s) {
      // The setup gets the abstract scenario, so it has to cast to the kind that owns the record.
      // A row whose kind does not match would throw std::bad_cast rather than pass unnoticed.
      auto& t = dynamic_cast<TransientThermalScenarioDescriptor&>(s).transient_metadata;
      t.sample_interval = interval;
      t.delta_t = dt;
      t.end_time = end;
    };
  };
  // The history is optional because its presence switches the rules on. Zero steps are an error
  // together with a history and are accepted without one.
  auto plastic = [](int steps, std::optional<std::vector<double>> history) {
    return [=](AbstractScenarioDescriptor& s) {
      auto& m = dynamic_cast<ElastoPlasticScenarioDescriptor&>(s).elastoplastic_metadata;
      m.n_steps = steps;
      m.load_history = history;
    };
  };
  struct Case {
    std::string label;
    P kind;
    // The type name of the record as it appears in the path. These records share the member name
    // "metadata" with the general one, so the type is the part that tells their findings apart.
    std::string record;
    std::function<void(AbstractScenarioDescriptor&)> setup;
    Messages errors;
  };
  // The transient rows pin the comparison at its edge. 10 * 0.1 is exactly 1.0 in doubles and does
  // not exceed the end time of 1.0, but 3 * 0.1 is 0.30000000000000004 and does exceed 0.3, so no
  // rounding tolerance is applied. With a NaN step the comparison is false and the rule is silent.
  const std::vector<Case> cases = {
      {"modal 0",
       P::Modal,
       "ModalMetadata",
       [](auto& s) {
         dynamic_cast<ModalScenarioDescriptor&>(s).modal_metadata.desired_eigenvalues = 0;
       },
       {kEigen}},
      {"modal default", P::Modal, "ModalMetadata", [](auto&) {}, {}},
      {"buckling -2",
       P::LinearBuckling,
       "BucklingMetadata",
       [](auto& s) {
         // Buckling shares the rule and the wording with the modal record. Zero in the row above
         // and -2 here cover both ways of not being positive.
         dynamic_cast<LinearBucklingScenarioDescriptor&>(s).buckling_metadata.desired_eigenvalues =
             -2;
       },
       {kEigen}},
      {"transient exact", P::TransientThermal, "TransientMetadata", transient(10, 0.1, 1.0), {}},
      {"transient rounding",
       P::TransientThermal,
       "TransientMetadata",
       transient(3, 0.1, 0.3),
       {kTime}},
      {"transient NaN", P::TransientThermal, "TransientMetadata", transient(3, kNaN, 0.0), {}},
      {"plastic one point",
       P::ElastoPlasticity,
       "ElastoPlasticMetadata",
       plastic(0, std::vector<double>{1.0}),
       {"n_steps must be positive when load_history is specified",
        "load_history must contain at least two history points"}},
      {"plastic sound",
       P::ElastoPlasticity,
       "ElastoPlasticMetadata",
       plastic(1, std::vector<double>{0.0, 1.0}),
       {}},
      {"plastic without history",
       P::ElastoPlasticity,
       "ElastoPlasticMetadata",
       plastic(0, std::nullopt),
       {}},
  };
  for (const auto& c : cases) {
    auto scenario = scenarioOf(c.kind);
    c.setup(*scenario);
    const Findings found = validate(*scenario);
    EXPECT_EQ(
        messagesAt(found.errors, rootPath(c.kind) + " -> (name: metadata, type: " + c.record + ")"),
        c.errors)
        << c.label;
  }
}

// Rule sets that report at the scenario's root: restraints, structural
// materials, the thermal, electrostatic, modal, hyperelastic and
// elasto-plastic kinds, and integrators that do not exist.
TEST(ValidateZanticTest, ScenarioRuleSets) {
  using BC = std::shared_ptr<AbstractBoundaryConditionDescriptor>;
  using Mat = std::shared_ptr<AbstractMaterialDescriptor>;
  // Sets a value only for the chosen directions and leaves the others absent. The y value is 5.0
  // on purpose for the rule: a prescribed displacement counts as a restraint just as a zero one
  // does, so what matters is whether a value is present.
  auto fixedVector = [](bool x, bool y, bool z) -> BC {
    return make<FixedVectorDescriptor>([&](auto& c) {
      if (x) c.x_value = 0.0;
      if (y) c.y_value = 5.0;
      if (z) c.z_value = 0.0;
    });
  };
  // The argument serves only to name the type, because a lambda of this kind cannot be given a
  // template argument directly. A new default object is returned as a pointer to the base, which
  // lets different types stand in one list.
  auto bc = [](auto prototype) -> BC { return std::make_shared<decltype(prototype)>(); };
  auto mat = [](auto prototype) -> Mat { return std::make_shared<decltype(prototype)>(); };
  const BC fixed = bc(FixedBoundaryDescriptor{});
  const BC sliding = bc(SlidingBoundaryDescriptor{});
  const BC pressure = bc(PressureForceDescriptor{});
  const BC convection = bc(ConvectionDescriptor{});
  const BC flux = bc(ConstantFluxDescriptor{});
  const Mat iso = mat(IsotropicMaterialDescriptor{});
  const Mat thermal = mat(ThermalMaterialDescriptor{});
  // Used for scenarios without any restraint. When some directions are restrained but not all
  // three, a different message with the number of directions is expected instead.
  const std::string kUnrestrained = "User must specify restraints for stress scenarios.";

  // Conditions, materials and a metadata change, with the findings expected at the scenario's
  // root. The materials are kept in a map, so of several faulty ones the reports would follow the
  // names and not the order written in the row.
  struct Case {
    std::string label;
    P kind;
    std::vector<BC> conditions;
    std::map<std::string, Mat> materials;
    std::function<void(Metadata&)> setup;
    Messages errors;
    Messages warnings;
  };
  auto none = [](Metadata&) {};
  // Captures its flag by value, because the callable it returns is stored in the table and used
  // after this call has ended.
  auto relief = [](bool on) { return [on](Metadata& m) { m.inertial_relief_on = on; }; };
  // Restrained directions are gathered over all conditions before they are counted: x and y from
  // one and z from another make three, while y given twice still makes one. A fixed vector with no
  // values counts as no restraint, so it gets the general message and not "0 dimension(s)". Fixed
  // and sliding boundaries satisfy the rule by themselves.
  const std::vector<Case> cases = {
      {"elastic fixed", P::LinearElasticity, {fixed}, {{"s", iso}}, none, {}, {}},
      {"elastic sliding", P::LinearElasticity, {pressure, sliding}, {}, none, {}, {}},
      {"elastic two directions",
       P::LinearElasticity,
       {fixedVector(true, true, false)},
       {},
       none,
       {"Did not specify restraints for all 3 dimensions. You specified only: 2 dimension(s)"},
       {}},
      {"elastic directions from two conditions",
       P::LinearElasticity,
       {fixedVector(true, true, false), fixedVector(false, false, true)},
       {},
       none,
       {},
       {}},
      {"elastic one direction twice",
       P::LinearElasticity,
       {fixedVector(false, true, false), fixedVector(false, true, false)},
       {},
       none,
       {"Did not specify restraints for all 3 dimensions. You specified only: 1 dimension(s)"},
       {}},
      {"elastic empty fixed vector",
       P::LinearElasticity,
       {fixedVector(false, false, false)},
       {},
       none,
       {kUnrestrained},
       {}},
      {"elastic loads only",
       P::LinearElasticity,
       {pressure, nullptr},
       {},
       none,
       {kUnrestrained},
       {}},
      {"elastic inertial relief", P::LinearElasticity, {}, {}, relief(true), {}, {}},
      {"elastic relief off", P::LinearElasticity, {}, {}, relief(false), {kUnrestrained}, {}},
      {"elastic relief other integrator",
       P::LinearElasticity,
       {},
       {},
       [](Metadata& m) {
         // Inertial relief removes the need for restraints in the linear elastic row that keeps
         // the default integrator. With this override in place the requirement returns, so both
         // settings have to be read together. The thermo-elastic row below shows that the relief
         // does not help that kind either.
         m.inertial_relief_on = true;
         m.integrator_override = IntegratorType::ZanticLinearElasticity;
       },
       {kUnrestrained},
       {}},
      {"thermo-elastic relief",
       P::ThermoLinearElasticity,
       {},
       {{"f", mat(FluidMaterialDescriptor{})}},
       relief(true),
       {kUnrestrained},
       {}},
      {"elastic thermal material",
       P::LinearElasticity,
       {fixed},
       {{"t", thermal}, {"a", mat(AnisotropicMaterialDescriptor{})}},
       none,
       {"Non structural material in LinearElasticity Scenario: t is Thermal"},
       {}},
      {"modal materials and conditions",
       P::Modal,
       {fixed, pressure, nullptr, convection},
       {{"t", thermal}, {"o", mat(OrthotropicMaterialDescriptor{})}},
       none,
       {"Non structural material in Modal Scenario: t is Thermal"},
       {"Boundary condition of type: pressure_force is not supported in a modal scenario and will "
        "be "
        "ignored.",
        "Boundary condition of type: convection is not supported in a modal scenario and will be "
        "ignored."}},
      {"buckling fluid",
       P::LinearBuckling,
       {},
       {{"f", mat(FluidMaterialDescriptor{})}},
       none,
       {"Non structural material in LinearBuckling Scenario: f is Fluid"},
       {}},
      {"thermal flux only",
       P::StaticThermal,
       {flux},
       {{"c", thermal}},
       none,
       {"Must specify either a fixed temperature boundary condition or a convection boundary "
        "condition"},
       {}},
      {"thermal steel",
       P::StaticThermal,
       {flux},
       {{"steel", iso}, {"t", mat(ThermalPenalizedMaterialDescriptor{})}},
       none,
       {"Non thermal material in Thermal Scenario: steel is Isotropic",
        "Must specify either a fixed temperature boundary condition or a convection boundary "
        "condition"},
       {}},
      {"thermal nonlinear",
       P::StaticThermal,
       {convection},
       {{"n", mat(NonlinearThermalMaterialDescriptor{})}},
       none,
       {"Nonlinear thermal material is not supported by MPCStaticThermal"},
       {}},
      {"thermal nonlinear other integrator",
       P::StaticThermal,
       {fixed},
       {{"n", mat(NonlinearThermalMaterialDescriptor{})}},
       [](Metadata& m) { m.integrator_override = IntegratorType::SS_StaticThermal; },
       {"Nonlinear thermal material is not supported by SS_StaticThermal"},
       {}},
      {"thermal unfitting integrator",
       P::StaticThermal,
       {fixed},
       {{"n", mat(NonlinearThermalMaterialDescriptor{})}},
       [](Metadata& m) { m.integrator_override = IntegratorType::MPCLinearElasticity; },
       {"StaticThermal is not compatible with MPCLinearElasticity"},
       {}},
      {"electrostatic convection only",
       P::Electrostatic,
       {convection},
       {{"e", mat(ElectricMaterialDescriptor{})}},
       none,
       {"Did not specify boundary conditions"},
       {}},
      {"electrostatic isotropic",
       P::Electrostatic,
       {bc(ElectricFluxDescriptor{})},
       {{"a", iso}},
       none,
       {"Non electric material in Electrostatic Scenario: a is Isotropic"},
       {}},
      {"hyperelastic",
       P::HyperElasticity,
       {},
       {{"t", thermal}, {"s", iso}},
       none,
       {"HyperElasticity not supported in this compilation configuration", kUnrestrained,
        "Non structural material in Hyper Elastic Scenario: t is Thermal"},
       {}},
      {"elasto-plastic",
       P::ElastoPlasticity,
       {sliding},
       {{"o", mat(OrthotropicMaterialDescriptor{})}, {"p", mat(PenalizedMaterialDescriptor{})}},
       none,
       {"ElastoPlasticity not supported in this compilation configuration",
        "The following material is not supported by Elasto Plastic Scenario: o is Orthotropic"},
       {}},
      {"elastic unfitting integrator",
       P::LinearElasticity,
       {fixed},
       {},
       [](Metadata& m) { m.integrator_override = IntegratorType::MFEMLinearElasticity; },
       {"MFEMLinearElasticity is not available in this configuration"},
       {}},
      {"transient", P::TransientThermal, {}, {{"s", iso}}, none, {}, {}},
      {"darcy", P::DarcyFlow, {}, {{"s", iso}}, none, {}, {}},
      {"conjugate", P::ConjugateHeatTransfer, {}, {{"s", iso}}, none, {}, {}},
  };
  for (const auto& c : cases) {
    // A fresh scenario for each row keeps materials and metadata changes from leaking into the
    // next, while the condition and material objects themselves are shared between rows.
    auto scenario = scenarioOf(c.kind);
    // Replaces the whole list, null elements included. The rows that contain a null show that the
    // restraint and modal rules pass over it.
    scenario->boundary_conditions = c.conditions;
    for (const auto& [name, material] : c.materials) scenario->materials[name] = material;
    // Comes after the conditions and materials but before validation, since an integrator override
    // changes which rule set those are judged by. A nonlinear thermal material, for example, is
    // refused under the name of the selected integrator, and an integrator of another physics is
    // refused in place of the material.
    c.setup(scenario->metadata);
    const Findings found = validate(*scenario);
    // Only the root's own path is compared. Default materials without a Young's modulus also cause
    // errors at their own paths, and those are left out here.
    EXPECT_EQ(messagesAt(found.errors, rootPath(c.kind)), c.errors) << c.label;
    EXPECT_EQ(messagesAt(found.warnings, rootPath(c.kind)), c.warnings) << c.label;
  }
}

// The optimisation descriptors are validated as the physics they optimise.
TEST(ValidateZanticTest, OptimisationDescriptorsGetTheRulesOfTheirPhysics) {
  // The expected path carries the class name of the linear elastic scenario, so the descriptor is
  // not only judged by those rules but also reported under that type.
  LevelOptScenarioDescriptor compliance;
  compliance.metadata.resolution = 4;
  // A thermal material and no restraints break two rules of linear elasticity, enough to show that
  // both its restraint and its material rules apply.
  compliance.materials["t"] = std::make_shared<ThermalMaterialDescriptor>();
  Findings found = validate(compliance);
  EXPECT_EQ(messagesAt(found.errors, rootPath(P::LinearElasticity)),
            (Messages{"User must specify restraints for stress scenarios.",
                      "Non structural material in LinearElasticity Scenario: t is Thermal"}));

  ModalLevelOptScenarioDescriptor frequency;
  frequency.metadata.resolution = 4;
  // A pressure in a modal scenario is ignored with a warning, a rule that linear elasticity does
  // not have. It therefore shows that this descriptor follows the modal rules and not those of the
  // case above.
  frequency.boundary_conditions = {std::make_shared<PressureForceDescriptor>()};
  // The earlier result is replaced, so the last check sees the findings of the second descriptor
  // alone.
  found = validate(frequency);
  EXPECT_EQ(messagesAt(found.warnings, rootPath(P::Modal)),
            Messages{"Boundary condition of type: pressure_force is not supported in a modal "
                     "scenario and will be ignored."});
}

// Tests the settings record by itself, without a scenario around it, and covers the sizes, the
// iteration limits, the constraint list and the older single volume fraction.
TEST(ValidateZanticTest, LevelSetOptimisationSettings) {
  using C = OptimizationConstraintType;
  const std::string kFraction =
      "Volume fraction constraint must be a fraction of total volume between 0 and 1.";
  const std::string kDeprecated =
      "The vol_frac_cons field of LevelOptMetadata is deprecated. Instead, add an "
      "OptimizationConstraint with a constraint_type of "
      "OptimizationConstraintType::MaximumVolumeFraction to constraints.";
  const std::string kNoFraction = "Constraints must include a maximum volume fraction constraint.";
  // Builds settings that pass and lets the row change them last, so a row can override anything
  // here, the constraint list included. The row with an untouched record shows why this is needed:
  // it gives three errors, for the voxel size, the move limit and the missing volume fraction.
  auto settings = [](std::function<void(LevelOptMetadata&)> setup) {
    LevelOptMetadata m;
    m.voxelSize = 0.5;
    m.move_limit = 0.1;
    // Satisfies the rule that a maximum volume fraction must be among the constraints. Rows that
    // assign a new list lose it, as the stress-only row does, and then get that error ahead of the
    // one for the stress value.
    m.constraints = {OptimizationConstraint(C::MaximumVolumeFraction, 0.3)};
    setup(m);
    return m;
  };
  struct Case {
    std::string label;
    LevelOptMetadata metadata;
    Messages errors;
    Messages warnings;
  };
  const std::vector<Case> cases = {
      {"sound", settings([](auto&) {}), {}, {}},
      {"deprecated fraction",
       settings([](auto& m) {
         // A fraction within range still brings the deprecation warning, because the warning
         // depends on the field being set and not on its value. The iteration limit of 0 adds
         // nothing, as zero is allowed and -1 is the first value refused.
         m.vol_frac_cons = 0.5;
         m.opt_max_iter = 0;
       }),
       {},
       {kDeprecated}},
      {"fraction out of range",
       settings([](auto& m) { m.vol_frac_cons = 1.5; }),
       {kFraction},
       {kDeprecated}},
      {"new record",
       LevelOptMetadata{},
       {"Level set size must be positive.", "Move limit must be positive.", kNoFraction},
       {}},
      {"NaN sizes pass",
       settings([](auto& m) {
         // The size and limit rules compare with zero, which NaN does not fail. This row calls for
         // no finding at all, since only the rules of this record run here.
         m.voxelSize = kNaN;
         m.move_limit = kNaN;
       }),
       {},
       {}},
      {"negative iterations",
       settings([](auto& m) { m.opt_max_iter = -1; }),
       {"Maximum number of optimization iterations must be zero or larger."},
       {}},
      {"smoothing period zero",
       settings([](auto& m) { m.smooth_iter = 0; }),
       {"Smoothing period smooth_iter must be positive."},
       {}},
      {"smoothing period negative",
       settings([](auto& m) { m.smooth_iter = -3; }),
       {"Smoothing period smooth_iter must be positive."},
       {}},
      {"smoothing period one", settings([](auto& m) { m.smooth_iter = 1; }), {}, {}},
      {"stress only",
       settings([](auto& m) { m.constraints = {OptimizationConstraint(C::MaximumStress, -1.0)}; }),
       {kNoFraction, "Maximum stress constraint must be positive."},
       {}},
      {"every constraint out of range",
       settings([](auto& m) {
         // Appended behind the valid fraction of 0.3, so the three errors follow the order of the
         // list. The fraction rule is applied to each such constraint separately, and 1.2 and -0.1
         // fail on opposite sides of the range with the same text.
         m.constraints.push_back(OptimizationConstraint(C::MinimumFrequency, -2.0));
         m.constraints.push_back(OptimizationConstraint(C::MaximumVolumeFraction, 1.2));
         m.constraints.push_back(OptimizationConstraint(C::MaximumVolumeFraction, -0.1));
       }),
       {"Minimum frequency constraint must be positive.", kFraction, kFraction},
       {}},
      {"targets at the limits",
       settings([](auto& m) {
         // The limits themselves are accepted: 0 and 1 for the fraction, and 0 for the stress and
         // the frequency, where values below zero are refused.
         m.constraints = {OptimizationConstraint(C::MaximumVolumeFraction, 1.0),
                          OptimizationConstraint(C::MaximumVolumeFraction, 0.0),
                          OptimizationConstraint(C::MaximumStress, 0.0),
                          OptimizationConstraint(C::MinimumFrequency, 0.0)};
       }),
       {},
       {}},
  };
  for (const auto& c : cases) {
    // The validator is called directly with a new trace for each row. No scenario is walked, so
    // the findings lie at the bare root, without a type in the path, and nothing carries over
    // between rows.
    visitor::Trace<visitor::ZanticValidator> trace("Root");
    visitor::ValidateZantic<visitor::ZanticValidator>::visit(trace, c.metadata);
    EXPECT_EQ(messagesAt(trace.errors, "(name: Root)"), c.errors) << c.label;
    EXPECT_EQ(messagesAt(trace.warnings, "(name: Root)"), c.warnings) << c.label;
    // The lookups above see the root's path only. The totals make sure that nothing was recorded
    // anywhere else.
    EXPECT_EQ(trace.errors.size() + trace.warnings.size(), c.errors.size() + c.warnings.size());
  }
}

} // namespace
