// The validation rules of conditions, materials, metadata, scenario kinds,
// restraints and optimisation settings.
#include "interface/ValidateZantic.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <set>
#include <string>
#include <utility>

#include "interface/StringConversion.h"
#include "interface/VisitorTrace.h"
#include "linear_solver/SolverSupport.h"
#include "solvers/Scenario.h"
#include "utils/BuildInfo.h"
#include "utils/CNumericLocale.h"

namespace visitor {

namespace {

using Zantic::AbstractMaterialType;
using Zantic::BoundaryConditionType;
using Zantic::PhysicsType;
using Validator = Trace<ZanticValidator>;
using Rules = ValidateZantic<ZanticValidator>;

// Reads the scenario out of the visitor context, so the context pass must have stored it before a
// rule calling this runs; validateDescriptors finishes that pass first.
PhysicsType scenarioKind(const Validator& v) {
  return v.context().get<Zantic::AbstractScenarioDescriptor>().type();
}

// As printf's "%f" writes it.
std::string fixedSix(double value) {
  // Held across both snprintf calls, so that measuring and writing happen under the same numeric
  // locale and the measured length fits the written text.
  const Zantic::CNumericLocale c;
  // The first call only measures. The buffer gets one more character for the terminating null,
  // which the final resize drops again: 0.45 becomes "0.450000", so length is 8, the buffer 9 and
  // the result 8.
  const int length = std::snprintf(nullptr, 0, "%f", value);
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  std::snprintf(text.data(), text.size(), "%f", value);
  text.resize(static_cast<std::size_t>(length));
  return text;
}

// True as soon as one condition is of one of the kinds. Null entries are passed over, so a list
// that is empty or holds only nulls gives false.
bool hasCondition(const Zantic::AbstractScenarioDescriptor& scenario,
                  std::initializer_list<BoundaryConditionType> kinds) {
  for (const auto& condition : scenario.boundary_conditions) {
    if (!condition) continue;
    for (BoundaryConditionType kind : kinds)
      if (condition->type() == kind) return true;
  }
  return false;
}

// A kind that is not in this list counts as structural in the rules that ask, so a new
// non-structural material kind has to be added here or those rules will accept it.
bool isNonStructural(AbstractMaterialType kind) {
  constexpr AbstractMaterialType kNonStructural[] = {
      AbstractMaterialType::Thermal, AbstractMaterialType::NonlinearThermal,
      AbstractMaterialType::ThermalPenalized, AbstractMaterialType::Electric,
      AbstractMaterialType::Fluid};
  return Zantic::isOneOf(kind, kNonStructural);
}

// Both kinds are expected to be described by an IsotropicMaterialDescriptor or a class derived
// from it; the hyperelastic and elastoplastic rules cast to that type after this test.
bool isIsotropicKind(AbstractMaterialType kind) {
  return kind == AbstractMaterialType::Isotropic || kind == AbstractMaterialType::Penalized;
}

// Reached from the isotropic material rules when a plasticity block is present. Each hardening law
// looks only at the fields it needs, so values left over for another law are not examined.
void plasticityRules(Validator& v, const Zantic::PlasticityDescriptor& plasticity) {
  using Hardening = Zantic::PlasticHardeningModelType;
  switch (plasticity.hardening) {
  // Presence is tested first, so the else branch dereferences only a modulus that was given. Zero
  // is accepted and means no hardening; a NaN compares false and is let through.
  case Hardening::LinearIsotropic:
    if (!plasticity.isotropic_hardening_modulus)
      v.error("Must specify isotropic_hardening_modulus for linear isotropic plasticity");
    else if (*plasticity.isotropic_hardening_modulus < 0)
      v.error("Isotropic hardening modulus must be non-negative");
    break;
  case Hardening::LinearKinematic:
    if (!plasticity.kinematic_hardening_modulus)
      v.error("Must specify kinematic_hardening_modulus for linear kinematic plasticity");
    else if (*plasticity.kinematic_hardening_modulus < 0)
      v.error("Kinematic hardening modulus must be non-negative");
    break;
  case Hardening::PiecewiseLinearIsotropic: {
    if (!plasticity.plastic_strains)
      v.error("Must specify plastic_strains for piecewise linear isotropic plasticity");
    if (!plasticity.stresses)
      v.error("Must specify stresses for piecewise linear isotropic plasticity");
    // A missing list is treated as an empty one, so the size rules below need no further presence
    // tests. With five stresses and no plastic_strains, three errors are reported: the missing
    // list, the unequal sizes and the lack of two points.
    static const std::vector<double> none;
    // value_or returns a new vector; binding it to a const reference keeps it alive to the end of
    // this case block.
    const std::vector<double>& strains = plasticity.plastic_strains.value_or(none);
    const std::vector<double>& stresses = plasticity.stresses ? *plasticity.stresses : none;
    if (strains.size() != stresses.size())
      v.error("plastic_strains and stresses must have the same size");
    if (strains.size() < 2) {
      v.error("piecewise linear plasticity requires at least two points");
      break;
    }
    // Each offending neighbour pair gives its own error, and equal neighbours offend too: strains
    // 0, 0.01, 0.01 give one error, at i = 2. Only the strains are held to an order, so stresses
    // may fall from one point to the next.
    for (std::size_t i = 1; i < strains.size(); ++i)
      if (strains[i - 1] >= strains[i]) v.error("plastic_strains must be strictly increasing");
    break;
  }
  case Hardening::None: break;
  }
}

// Bounds of the counts that set the work of a solve: beyond them a run takes
// hours or never ends (moment fitting grows with the sixth power of its
// order) while no analysis gains from them.
constexpr int kMaxMomentOrder = 8;
constexpr int kMaxMFEMBasisOrder = 10;
constexpr int kMaxOptimizationIterations = 100000;
// Shared by the quasistatic and the elastoplastic step counts, so changing it moves both limits.
constexpr int kMaxSteps = 100000;
// Applied to the general metadata and to the level-set optimisation metadata alike.
constexpr int kMaxLoadCases = 1000;
constexpr double kMaxIterationsMultiplier = 1000.0;

// Only words the message; the caller makes the comparison, so the bounds passed here must be the
// ones it tested. n_steps of 100001 gives "n_steps must lie between 0 and 100000, got 100001".
std::string outOfRange(const char* key, long long value, long long lo, long long hi) {
  return std::string(key) + " must lie between " + std::to_string(lo) + " and " +
         std::to_string(hi) + ", got " + std::to_string(value);
}

// The solvers form squared norms of numbers of the size of a modulus times a
// cell and of a load over it; a modulus outside [1e-100, 1e100] makes those
// squares leave the doubles' range (about 1e-308 to 1e308), and the solve
// returns an infinite or a zero answer as if it were one.
constexpr double kSmallestModulus = 1e-100;
constexpr double kLargestModulus = 1e100;

// Complements the sign rules rather than repeating them: a modulus of -5 gets only its caller's
// sign message, one of 1e-120 only the message from here.
void representableRule(Validator& v, double value, const std::string& name) {
  // The negated comparison is also true for a NaN, so zero, negative numbers, NaN and infinity all
  // leave here without a message.
  if (!(value > 0.0) || !std::isfinite(value))
    return; // sign and finiteness have rules of their own
  // Both bounds are themselves allowed: 1e100 passes and 1e101 is reported.
  if (value < kSmallestModulus || value > kLargestModulus) {
    // "%g" writes at most six significant digits and an exponent, so even the longest double, such
    // as -1.23457e-308, fits in 32 characters with its terminator.
    char text[32];
    const Zantic::CNumericLocale c;
    std::snprintf(text, sizeof text, "%g", value);
    v.error(name + " " + text +
            " is outside the range a solve can represent (1e-100 to 1e+100 in the scenario's "
            "units): the system's numbers would underflow or overflow double precision");
  }
}

} // namespace

// Metadata.

void Rules::memberRules(Validator& v, const Zantic::Metadata& metadata) {
  // An order that is not given is not checked. When it is given, the lower bound holds for every
  // integrator, while the upper bound depends on which one is used.
  if (metadata.basis_order) {
    const int order = *metadata.basis_order;
    if (order < 1)
      v.error(std::to_string(order) + " is not a valid basis order, must be at least positive");
    // Without a known integrator no upper bound can be chosen, so none is applied. Order 3 is
    // accepted for an MFEM integrator, whose limit is 10, but is an error for the others, which
    // stop at 2.
    if (const auto integrator = v.scenarioIntegrator()) {
      if (usesMFEM(*integrator)) {
        if (order > kMaxMFEMBasisOrder)
          v.error(outOfRange("basis_order", order, 1, kMaxMFEMBasisOrder));
      } else if (order > 2) {
        v.error("Basis order equal to 1 (linear) or 2 (quadratic) is supported");
      }
    }
    // Compared only when both orders are given. This is a warning, so by itself it does not make
    // validateDescriptors throw.
    if (metadata.moment_order && order > *metadata.moment_order)
      v.warn("Basis order should be less than moment order");
  }
  if (metadata.moment_order &&
      (*metadata.moment_order < 1 || *metadata.moment_order > kMaxMomentOrder))
    v.error(outOfRange("moment_order", *metadata.moment_order, 1, kMaxMomentOrder));
  // Written as a plain "greater than", so a NaN multiplier gives no message here.
  if (metadata.max_iterations_multiplier &&
      *metadata.max_iterations_multiplier > kMaxIterationsMultiplier)
    v.error("max_iterations_multiplier must be at most " +
            std::to_string(static_cast<int>(kMaxIterationsMultiplier)) + ", got " +
            std::to_string(*metadata.max_iterations_multiplier));

  // Equal presence means both are set or neither is, and either case is an error. Past this test
  // exactly one of the two is set, which is why the last branch may dereference resolution without
  // asking whether it is there.
  if (metadata.resolution.has_value() == metadata.cell_size.has_value()) {
    v.error("Only one of resolution and cell_size can be set");
  } else if (metadata.cell_size) {
    // A NaN cell size is let through.
    if (*metadata.cell_size <= 0.0) v.error("cell_size must be positive");
  } else if (*metadata.resolution < 1) {
    v.error("resolution must be positive");
  }

  // The two failures are worded differently: 0 gets the positivity message, 1001 the range
  // message. An absent count passes.
  if (metadata.num_load_cases && *metadata.num_load_cases < 1)
    v.error("num_load_cases must be positive");
  else if (metadata.num_load_cases && *metadata.num_load_cases > kMaxLoadCases)
    v.error(outOfRange("num_load_cases", *metadata.num_load_cases, 1, kMaxLoadCases));
  // A negative tolerance can never be met: every iterative solve would run
  // to its limit and then be reported as unconverged.
  if (metadata.tolerance && *metadata.tolerance < 0.0) v.error("tolerance must not be negative");
}

// The two rules are independent, so a solver type that met both conditions would be reported
// twice. No solver chosen means nothing to check.
void Rules::memberRules(Validator& v, const std::optional<Zantic::SolverType>& solver) {
  if (!solver) return;
  const Zantic::SolverType type = *solver;
  // The scenario kind is looked up only for these two solver types. They are accepted for the four
  // small-displacement structural kinds named below; with another kind, such as static thermal,
  // the solver is an error.
  if (type == Zantic::SolverType::AMGCL_amg_rigid_body ||
      type == Zantic::SolverType::AMGCL_amg_rigid_body_f64) {
    const PhysicsType kind = scenarioKind(v);
    const bool structural = kind == PhysicsType::LinearElasticity || kind == PhysicsType::Modal ||
                            kind == PhysicsType::ThermoLinearElasticity ||
                            kind == PhysicsType::LinearBuckling;
    if (!structural)
      v.error(Zantic::toString(type) + " does not work with " + Zantic::toString(kind));
  }
  // The outcome depends on the build as well as the document: the same scenario can pass in a
  // build with MKL and fail in one without it.
  if (Zantic::isMKLSolver(type) && !Zantic::mklPresent())
    v.error("MKL support was not compiled in this build. " + Zantic::toString(type) +
            " is not available.");
}

// Leaving the block out is valid. Once it is present, the smallest interval accepted is 1.
void Rules::memberRules(Validator& v, const std::optional<Zantic::StepOutputMetadata>& output) {
  if (output && output->interval < 1) v.error("step_output.interval must be a positive integer");
}

void Rules::memberRules(Validator& v, const Zantic::ModalMetadata& metadata) {
  if (metadata.desired_eigenvalues < 1)
    v.error("The number of desired eigenvalues must be positive (desired_eigenvalues > 0).");
}

void Rules::memberRules(Validator& v, const Zantic::BucklingMetadata& metadata) {
  if (metadata.desired_eigenvalues < 1)
    v.error("The number of desired eigenvalues must be positive (desired_eigenvalues > 0).");
}

void Rules::memberRules(Validator& v, const Zantic::QuasistaticMetadata& metadata) {
  if (metadata.n_steps > kMaxSteps) v.error(outOfRange("n_steps", metadata.n_steps, 0, kMaxSteps));
}

// The product is the simulated time that one sampling interval spans. With delta_t 0.1 and
// end_time 2.0, an interval of 25 spans about 2.5 and is an error, because the run would end
// before that interval is over.
void Rules::memberRules(Validator& v, const Zantic::TransientMetadata& metadata) {
  // The plain product, compared strictly: 10 * 0.1 against 1.0 passes.
  if (static_cast<double>(metadata.sample_interval) * metadata.delta_t > metadata.end_time)
    v.error("(sample_interval * delta_t) exceeds simulation end time. Indexed sampling will not "
            "be well formed.");
}

// All the rules here hang on a load history; without one, n_steps is not examined by this method.
void Rules::memberRules(Validator& v, const Zantic::ElastoPlasticMetadata& metadata) {
  if (!metadata.load_history) return;
  if (metadata.n_steps < 1) v.error("n_steps must be positive when load_history is specified");
  if (metadata.n_steps > kMaxSteps) v.error(outOfRange("n_steps", metadata.n_steps, 1, kMaxSteps));
  // One point describes no change of load over time, so two are the least that form a history. The
  // entries themselves are not inspected here.
  if (metadata.load_history->size() < 2)
    v.error("load_history must contain at least two history points");
}

// Rule sets of the scenario kinds that have none of their own.

void Rules::kindRules(Validator& v, const Zantic::LinearElasticScenarioDescriptor& scenario) {
  ValidateRestraints(v, scenario);
  CheckStructuralMaterial(v, scenario);
}

void Rules::kindRules(Validator& v, const Zantic::ThermoLinearElasticScenarioDescriptor& scenario) {
  ValidateRestraints(v, scenario);
}

// Checks only the materials; this rule set does not itself ask for restraints.
void Rules::kindRules(Validator& v, const Zantic::LinearBucklingScenarioDescriptor& scenario) {
  CheckStructuralMaterial(v, scenario);
}

void Rules::kindRules(Validator& v, const Zantic::LevelOptScenarioDescriptor& scenario) {
  ValidateRestraints(v, scenario);
  CheckStructuralMaterial(v, scenario);
}

// Uses the same rules as a plain modal scenario, so a change in modalRules affects both kinds.
void Rules::kindRules(Validator& v, const Zantic::ModalLevelOptScenarioDescriptor& scenario) {
  modalRules(v, scenario);
}

// Conditions.

void Rules::checkNormalVector(Validator& v, const std::array<double, 3>& vector) {
  // Lengths within one percent of 1 pass, which leaves room for rounded components: (0.6, 0.8, 0)
  // has length 1 and passes, while (1, 1, 0) has length about 1.414 and draws a warning. Only the
  // zero vector is an error.
  const double length =
      std::sqrt(vector[0] * vector[0] + vector[1] * vector[1] + vector[2] * vector[2]);
  // A NaN component is reported by the finite-number rule, not here; a zero
  // vector has no direction to normalise and would silently drop its load.
  if (length == 0.0)
    v.error("Must not be the zero vector");
  else if (length < 0.99 || length > 1.01)
    v.warn("Must be unit vector");
}

void Rules::checkLoadCaseId(Validator& v, std::optional<int> load_case_id) {
  if (load_case_id && *load_case_id < 0) v.error("load_case_id must be positive");
}

// Tests presence, not content: an empty load_case_ids list next to a load_case_id still counts as
// giving both.
void Rules::checkLoadCases(Validator& v, std::optional<int> load_case_id,
                           std::optional<std::vector<int>> load_case_ids) {
  if (load_case_id && load_case_ids)
    v.error("Boundary condition can only have either a single load_case_id or a list of "
            "load_case_ids, not both");
}

// The id and the list are read through the base descriptor, so the condition kinds that call this
// are held to the same two checks.
void Rules::loadCaseRules(Validator& v, const Zantic::AbstractBoundaryConditionDescriptor& c) {
  checkLoadCaseId(v, c.load_case_id);
  checkLoadCases(v, c.load_case_id, c.load_case_ids);
}

void Rules::visit(Validator& v, const Zantic::FixedBoundaryDescriptor& condition) {
  // -0 counts as zero, a NaN does not.
  if (condition.value && !(*condition.value == 0.0)) {
    // Only in these two kinds is a non-zero scalar rejected, since a displacement needs a
    // direction that one number cannot give. In a static thermal scenario the same field is a
    // temperature, so a value of 300 passes.
    const PhysicsType kind = scenarioKind(v);
    if (kind == PhysicsType::LinearElasticity || kind == PhysicsType::Modal)
      v.error("Non-zero displacement specified with scalar value. Please use FixedVectorDescriptor "
              "instead");
  }
  loadCaseRules(v, condition);
}

void Rules::visit(Validator& v, const Zantic::SlidingBoundaryDescriptor& condition) {
  const PhysicsType kind = scenarioKind(v);
  // Lists the kinds that are refused; the default lets the rest pass. A new physics kind that has
  // no use for a sliding condition must therefore be added here.
  switch (kind) {
  case PhysicsType::StaticThermal:
  case PhysicsType::TransientThermal:
  case PhysicsType::Electrostatic:
  case PhysicsType::DarcyFlow:
  case PhysicsType::ConjugateHeatTransfer:
    v.error("Sliding boundary conditions not supported with " + Zantic::toString(kind));
    break;
  default: break;
  }
  // Runs even after the error above, so that one validation run reports the load-case mistakes
  // too.
  loadCaseRules(v, condition);
}

void Rules::visit(Validator& v, const Zantic::VectorForceDescriptor& condition) {
  checkNormalVector(v, condition.direction);
  loadCaseRules(v, condition);
}

void Rules::visit(Validator& v, const Zantic::FlexibleRemoteLoadDescriptor& condition) {
  checkNormalVector(v, condition.direction);
  checkNormalVector(v, condition.axis);
  loadCaseRules(v, condition);
}

void Rules::visit(Validator& v, const Zantic::TorqueForceDescriptor& condition) {
  checkNormalVector(v, condition.axis);
  loadCaseRules(v, condition);
}

void Rules::visit(Validator& v, const Zantic::BearingForceDescriptor& condition) {
  // Only the zero vector: the load normalises its direction, so a length
  // other than one was never an error for it.
  const auto& d = condition.direction;
  // Tests the components instead of calling checkNormalVector, which would warn about the length:
  // (0, 0, 5) passes here without a message. Negative zeros compare equal to zero and are caught.
  if (d[0] == 0.0 && d[1] == 0.0 && d[2] == 0.0)
    v.error("bearing_force direction is zero: Must not be the zero vector");
  loadCaseRules(v, condition);
}

void Rules::visit(Validator& v, const Zantic::ConvectionDescriptor& condition) {
  // A negative coefficient would pump heat against the temperature difference
  // and can make the conduction matrix indefinite. "<" lets a NaN through to
  // the finite-number rule.
  if (condition.coefficient < 0.0) v.error("Convection coefficient must not be negative");
  loadCaseRules(v, condition);
}

void Rules::visit(Validator& v, const Zantic::BodyLoadDescriptor& condition) {
  checkNormalVector(v, condition.direction);
}

void Rules::visit(Validator& v, const Zantic::RotationalLoadDescriptor& condition) {
  checkNormalVector(v, condition.axis);
}

// Materials.

void Rules::materialRules(Validator& v, const Zantic::AbstractMaterialDescriptor& material) {
  // Zero density passes both lines: it is not negative, and representableRule leaves it alone. A
  // density of 1e-120 passes the first and is reported by the second.
  if (material.density < 0.0) v.error("Density must not be negative");
  representableRule(v, material.density, "Density");
}

void Rules::visit(Validator& v, const Zantic::OrthotropicMaterialDescriptor& material) {
  materialRules(v, material);
  // "<= 0" rather than "not > 0": a NaN modulus is let through.
  const std::pair<double, const char*> moduli[] = {
      {material.Ex, "Elastic modulus Ex must be positive"},
      {material.Ey, "Elastic modulus Ey must be positive"},
      {material.Ez, "Elastic modulus Ez must be positive"},
      {material.Gxy, "Shear modulus Gxy must be positive"},
      {material.Gyz, "Shear modulus Gyz must be positive"},
      {material.Gxz, "Shear modulus Gxz must be positive"},
  };
  // Each modulus is judged on its own, so a material with three bad moduli gives three errors in
  // one run.
  for (const auto& [value, message] : moduli)
    if (value <= 0.0) v.error(message);
  // A second table with bare names, because representableRule puts the value after the name and
  // cannot use the finished sentences above. A modulus added to one table has to be added to the
  // other.
  const std::pair<double, const char*> named[] = {
      {material.Ex, "Elastic modulus Ex"}, {material.Ey, "Elastic modulus Ey"},
      {material.Ez, "Elastic modulus Ez"}, {material.Gxy, "Shear modulus Gxy"},
      {material.Gyz, "Shear modulus Gyz"}, {material.Gxz, "Shear modulus Gxz"}};
  for (const auto& [value, name] : named) representableRule(v, value, name);
}

void Rules::visit(Validator& v, const Zantic::IsotropicMaterialDescriptor& material) {
  materialRules(v, material);
  // "<=" so that a NaN is left to the finite-number rule.
  if (material.youngs_modulus <= 0.0) v.error("Young's modulus must be positive");
  representableRule(v, material.youngs_modulus, "Young's modulus");
  // The tests below are not exclusive, and several can fire for one value. 0.45 gives only the
  // warning, ending in "0.450000"; 0.5 gives the warning and the incompressible error; 0.6 gives
  // the warning and the "over 0.5" error; -1.2 gives a single error.
  const double ratio = material.poisson_ratio;
  if (ratio > 0.4)
    v.warn("Poisson Ratios greater than 0.4 can yield poor numerical conditioning for the solver. "
           "Increasing the moment order can help. Value passed: " +
           fixedSix(ratio));
  if (ratio > 0.5) v.error("Poisson Ratios over 0.5 are physically impossible");
  if (ratio < -1.0) v.error("Poisson Ratios less than -1.0 are not physically possible");
  // The bounds themselves make the elastic matrix singular.
  if (ratio == 0.5)
    v.error("A Poisson Ratio of 0.5 (incompressible) cannot be solved: it must be below 0.5");
  if (ratio == -1.0)
    v.error("A Poisson Ratio of -1.0 is not physically possible: it must be above -1.0");
  // Plasticity is optional; the elastic rules above apply with or without it.
  if (material.plasticity) plasticityRules(v, *material.plasticity);
}

void Rules::visit(Validator& v, const Zantic::PenalizedMaterialDescriptor& material) {
  // The cast selects the overload for the isotropic base. Without it the call would resolve to
  // this same function and recurse without end.
  visit(v, static_cast<const Zantic::IsotropicMaterialDescriptor&>(material));
}

void Rules::visit(Validator& v, const Zantic::ThermalMaterialDescriptor& material) {
  materialRules(v, material);
  // Zero conductivity is accepted here and skipped by representableRule. A positive value must
  // also lie within the range a solve can represent.
  if (material.conductivity < 0.0) v.error("Thermal conductivity must not be negative");
  representableRule(v, material.conductivity, "Thermal conductivity");
  if (material.specific_heat < 0.0) v.error("Specific heat must not be negative");
}

void Rules::visit(Validator& v, const Zantic::ThermalPenalizedMaterialDescriptor& material) {
  // As for the penalized elastic material, the cast to the base picks the thermal rules and keeps
  // this overload from calling itself.
  visit(v, static_cast<const Zantic::ThermalMaterialDescriptor&>(material));
}

void Rules::visit(Validator& v, const Zantic::NonlinearThermalMaterialDescriptor& material) {
  materialRules(v, material);
  // The second number of each point is the conductivity. The loop stops at the first negative one,
  // so a long table with many bad points still gives a single error.
  for (const auto& point : material.conductivity)
    if (point[1] < 0.0) {
      v.error("Thermal conductivity must not be negative");
      break;
    }
  if (material.specific_heat < 0.0) v.error("Specific heat must not be negative");
}

// Scenario kinds.

void Rules::visit(Validator& v, const Zantic::StaticThermalScenarioDescriptor& scenario) {
  // May be empty when no integrator is known; the check that ties nonlinear materials to an
  // integrator is then skipped.
  const auto integrator = v.scenarioIntegrator();
  for (const auto& [name, material] : scenario.materials) {
    if (!material) continue;
    const AbstractMaterialType kind = material->type();
    // Nonlinear conductivity is accepted only with MFEMStaticThermal. It has its own branch so
    // that a wrong integrator is named in the message, rather than the material being called
    // non-thermal.
    if (kind == AbstractMaterialType::NonlinearThermal) {
      if (integrator && *integrator != Zantic::IntegratorType::MFEMStaticThermal)
        v.error("Nonlinear thermal material is not supported by " + Zantic::toString(*integrator));
    } else if (kind != AbstractMaterialType::Thermal &&
               kind != AbstractMaterialType::ThermalPenalized) {
      v.error("Non thermal material in Thermal Scenario: " + name + " is " +
              Zantic::toString(kind));
    }
  }
  // With prescribed heat fluxes alone, a steady temperature is determined only up to a constant. A
  // fixed temperature or convection to an ambient ties it to a level, so one of them is required.
  if (!hasCondition(scenario, {BoundaryConditionType::Fixed, BoundaryConditionType::Convection}))
    v.error("Must specify either a fixed temperature boundary condition or a convection boundary "
            "condition");
}

void Rules::visit(Validator& v, const Zantic::ElectrostaticScenarioDescriptor& scenario) {
  // Either kind is enough to pass. An empty condition list fails, as does one holding only other
  // kinds.
  if (!hasCondition(scenario, {BoundaryConditionType::Fixed, BoundaryConditionType::ElectricFlux}))
    v.error("Did not specify boundary conditions");
  for (const auto& [name, material] : scenario.materials)
    if (material && material->type() != AbstractMaterialType::Electric)
      v.error("Non electric material in Electrostatic Scenario: " + name + " is " +
              Zantic::toString(material->type()));
}

void Rules::visit(Validator& v, const Zantic::ModalScenarioDescriptor& scenario) {
  modalRules(v, scenario);
}

void Rules::modalRules(Validator& v, const Zantic::AbstractScenarioDescriptor& scenario) {
  // Materials are checked as in the other structural scenarios, but restraints are not demanded: a
  // body without them still has vibration modes, its rigid motions among them.
  checkStructuralMaterial(v, scenario);

  for (const auto& condition : scenario.boundary_conditions) {
    if (!condition) continue;
    const BoundaryConditionType kind = condition->type();
    // Loads play no part in a free-vibration analysis, so such a condition is a warning rather
    // than an error, and the scenario still passes if nothing else is wrong.
    if (!Zantic::isRestraint(kind))
      v.warn("Boundary condition of type: " + Zantic::toString(kind) +
             " is not supported in a modal scenario and will be ignored.");
  }
}

void Rules::visit(Validator& v, const Zantic::HyperElasticScenarioDescriptor& scenario) {
  validateRestraints(v, scenario);
  const auto integrator = v.scenarioIntegrator();
  // Holds the first hyperelastic model that a material states; later ones are compared with it. If
  // the first material states none, the second one model and the third another, the third gives
  // the error.
  std::optional<Zantic::HyperelasticModelType> model;
  for (const auto& [name, material] : scenario.materials) {
    if (!material) continue;
    const AbstractMaterialType kind = material->type();
    if (isNonStructural(kind))
      v.error("Non structural material in Hyper Elastic Scenario: " + name + " is " +
              Zantic::toString(kind));
    // An empty integrator compares unequal to any value, so the model comparison is skipped when
    // none is known. It also covers only the isotropic kinds, the ones whose descriptor is read
    // here.
    if (integrator == Zantic::IntegratorType::MFEMMPCHyperElasticity && isIsotropicKind(kind)) {
      const auto* isotropic =
          dynamic_cast<const Zantic::IsotropicMaterialDescriptor*>(material.get());
      // The kind is what the descriptor reports about itself, while the cast looks at its real
      // class. Should they disagree, this is reported and the entry is left, because the lines
      // below dereference the pointer.
      if (!isotropic) {
        v.error("Failed to cast isotropic material descriptor: " + name);
        continue;
      }
      if (isotropic->hyperelastic_model) {
        if (!model)
          model = isotropic->hyperelastic_model;
        else if (*model != *isotropic->hyperelastic_model)
          v.error("Mixed hyperelastic material models are not supported.");
      }
    }
  }
}

void Rules::visit(Validator& v, const Zantic::ElastoPlasticScenarioDescriptor& scenario) {
  validateRestraints(v, scenario);
  const auto integrator = v.scenarioIntegrator();
  for (const auto& [name, material] : scenario.materials) {
    if (!material) continue;
    const AbstractMaterialType kind = material->type();
    // Stricter than the hyperelastic rule: besides the non-structural kinds, structural ones such
    // as orthotropic are refused too.
    if (!isIsotropicKind(kind))
      v.error("The following material is not supported by Elasto Plastic Scenario: " + name +
              " is " + Zantic::toString(kind));
    // Tests only that the reported kind and the real class agree for this integrator, so that a
    // mismatch shows up as a validation error naming the material.
    if (integrator == Zantic::IntegratorType::MFEMMPCElastoPlasticity && isIsotropicKind(kind) &&
        !dynamic_cast<const Zantic::IsotropicMaterialDescriptor*>(material.get()))
      v.error("Failed to cast isotropic material descriptor: " + name);
  }
}

// Restraints and structural materials.

void Rules::validateRestraints(Validator& v, const Zantic::AbstractScenarioDescriptor& scenario) {
  // Two ways to be restrained are tracked: a single Fixed or Sliding condition settles the
  // question, while FixedVector conditions are added up axis by axis over the whole scenario.
  bool fully_restrained = false;
  // A set, so that an axis held by several conditions counts once. One condition on x and y and
  // another on y and z give {0, 1, 2}, which is enough; x and y alone give the error with "2
  // dimension(s)".
  std::set<int> directions;
  for (const auto& condition : scenario.boundary_conditions) {
    if (!condition) continue;
    switch (condition->type()) {
    case BoundaryConditionType::Fixed:
    case BoundaryConditionType::Sliding: fully_restrained = true; break;
    case BoundaryConditionType::FixedVector:
      if (const auto* vector =
              dynamic_cast<const Zantic::FixedVectorDescriptor*>(condition.get())) {
        if (vector->x_value) directions.insert(0);
        if (vector->y_value) directions.insert(1);
        if (vector->z_value) directions.insert(2);
      }
      break;
    default: break;
    }
  }
  const bool restrained = fully_restrained || directions.size() == 3;

  const auto integrator = v.scenarioIntegrator();
  // Inertial relief replaces supports only with the MPCLinearElasticity integrator. With another
  // integrator, or with none known, the flag has no effect on this check, and a missing flag
  // counts as off.
  const bool inertial_relief = integrator == Zantic::IntegratorType::MPCLinearElasticity &&
                               scenario.metadata.inertial_relief_on.value_or(false);
  if (!inertial_relief && !restrained) {
    if (directions.empty())
      v.error("User must specify restraints for stress scenarios.");
    else
      v.error("Did not specify restraints for all 3 dimensions. You specified only: " +
              std::to_string(directions.size()) + " dimension(s)");
  }
  // Independent of the result above: even if a Fixed condition already restrains the part, a
  // FixedVector component together with an MFEM integrator is an error.
  if (!directions.empty() && integrator && usesMFEM(*integrator))
    v.error("Fixed Vector Boundary conditions components are not supported in MFEM.");
}

void Rules::checkStructuralMaterial(Validator& v,
                                    const Zantic::AbstractScenarioDescriptor& scenario) {
  // The scenario's own kind goes into the message, which lets several scenario kinds share this
  // method.
  const std::string kind = Zantic::toString(scenario.type());
  for (const auto& [name, material] : scenario.materials)
    if (material && isNonStructural(material->type()))
      v.error("Non structural material in " + kind + " Scenario: " + name + " is " +
              Zantic::toString(material->type()));
}

// Level-set optimisation.

void Rules::visit(Validator& v, const Zantic::LevelOptMetadata& metadata) {
  using Constraint = Zantic::OptimizationConstraintType;
  // One text for two places: the deprecated vol_frac_cons field and the target of a
  // MaximumVolumeFraction constraint.
  const char* kFractionRange =
      "Volume fraction constraint must be a fraction of total volume between 0 and 1.";
  // Written so that NaN settings pass.
  // The bound relative to the design domain is the run's to check
  // (levelopt::requireVoxelCount): the metadata does not know the domain.
  if (metadata.voxelSize <= 0.0) v.error("Level set size must be positive.");
  if (metadata.move_limit <= 0.0) v.error("Move limit must be positive.");
  // The deprecated field is still range-checked when present, and the warning is added whether or
  // not the value is valid.
  if (metadata.vol_frac_cons) {
    if (*metadata.vol_frac_cons < 0.0 || *metadata.vol_frac_cons > 1.0) v.error(kFractionRange);
    v.warn("The vol_frac_cons field of LevelOptMetadata is deprecated. Instead, add an "
           "OptimizationConstraint with a constraint_type of "
           "OptimizationConstraintType::MaximumVolumeFraction to constraints.");
  }
  // Zero iterations are allowed. Only negative counts and those above 100000 are errors, each with
  // its own message.
  if (metadata.opt_max_iter < 0)
    v.error("Maximum number of optimization iterations must be zero or larger.");
  else if (metadata.opt_max_iter > kMaxOptimizationIterations)
    v.error(outOfRange("opt_max_iter", metadata.opt_max_iter, 0, kMaxOptimizationIterations));
  if (metadata.num_load_cases && *metadata.num_load_cases > kMaxLoadCases)
    v.error(outOfRange("num_load_cases", *metadata.num_load_cases, 1, kMaxLoadCases));
  // The loop smooths when the iteration number modulo smooth_iter is
  // smooth_iter - 1: a period of zero or less has no meaning.
  if (metadata.smooth_iter && *metadata.smooth_iter <= 0)
    v.error("Smoothing period smooth_iter must be positive.");
  // Looks only at the constraints list. Setting vol_frac_cons alone does not satisfy this rule,
  // and an empty list fails it.
  bool has_volume_fraction = false;
  for (const auto& constraint : metadata.constraints)
    has_volume_fraction |= constraint.constraint_type == Constraint::MaximumVolumeFraction;
  if (!has_volume_fraction)
    v.error("Constraints must include a maximum volume fraction constraint.");
  // Each constraint is judged separately, so two constraints of the same type are both checked and
  // can both be reported.
  for (const auto& constraint : metadata.constraints) {
    switch (constraint.constraint_type) {
    case Constraint::MaximumStress:
      if (constraint.target < 0.0) v.error("Maximum stress constraint must be positive.");
      break;
    case Constraint::MinimumFrequency:
      if (constraint.target < 0.0) v.error("Minimum frequency constraint must be positive.");
      break;
    case Constraint::MaximumVolumeFraction:
      // Both ends are allowed. A percentage given by mistake, such as 30 for 0.3, is caught here.
      if (constraint.target < 0.0 || constraint.target > 1.0) v.error(kFractionRange);
      break;
    }
  }
}

} // namespace visitor
