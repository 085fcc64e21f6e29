// Text forms of the shared enumerations (they are file formats: exact,
// case-sensitive), and the widths and units of the result fields.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "FatalText.h"
#include "interface/Logging.h"
#include "interface/StringConversion.h"

namespace {

using namespace Zantic;

// Rows pair a value with its canonical text. The alias makes the element type depend on E, and the
// tables are passed as braced lists, from which a template argument can't be deduced, so callers
// spell it out as in expectTextForms<GeometryType>.
template <class E>
using Table = std::vector<std::pair<E, std::string>>;

// The fatal text with which the parser of E refuses text.
template <class E>
std::string parseRefusal(const std::string& text) {
  // The parser is picked by the type of its output argument, so out exists to select the overload
  // for E and its value is dropped. E appears in no parameter of this function, so it has to be
  // named at the call.
  return fatalText([&] {
    E out{};
    fromString(text, out);
  });
}

// Canonical texts in value order, the round trip, empty text past the last
// value, and the failure message for texts that are not accepted.
template <class E>
void expectTextForms(const char* name, const Table<E>& table, const std::string& prefix,
                     const std::vector<std::string>& rejected) {
  // The checks below run for many enumerations from the same source lines; the trace puts the
  // enumeration's name into a failure report, without which the line alone would not tell which
  // table is wrong.
  SCOPED_TRACE(name);
  // Tracks the largest numeric value in the table. Taking the maximum rather than the final row
  // keeps the past-the-end check right even if rows are listed out of order.
  std::uint32_t last = 0;
  for (const auto& [value, text] : table) {
    // Writing and reading are checked separately against the table, not just against each other: a
    // spelling changed in both directions would still round-trip, yet would no longer match the
    // literal text here.
    EXPECT_EQ(toString(value), text);
    E parsed{};
    fromString(text, parsed);
    EXPECT_EQ(parsed, value) << text;
    last = std::max(last, static_cast<std::uint32_t>(value));
  }
  // If the largest value listed is 5, this converts 6 and expects empty text. An enumerator
  // appended with a text but without a row here therefore fails at this point, which is the
  // reminder to extend the table.
  EXPECT_EQ(toString(static_cast<E>(last + 1)), "");
  // All 32 bits set is far outside the listed values, so a lookup that handled just the next
  // value, or that indexed an array without a range check, would show up here. Unknown values give
  // empty text and not a fatal error, unlike parsing.
  EXPECT_EQ(toString(static_cast<E>(0xFFFFFFFFu)), "");
  // The refused text is appended to the prefix verbatim, without quotes or trimming. For "Mesh "
  // the message ends in that same space, and for an empty text it ends right after "found ". The
  // prefix is compared in full too, including its article.
  for (const std::string& text : rejected)
    EXPECT_EQ(parseRefusal<E>(text), "ABORT: " + prefix + text);
}

// Shared by all tests in this file because they provoke fatal errors on purpose. The logging
// threshold is process-wide from a test's point of view, so it is changed per test and put back
// afterwards.
class StringConversionTest : public ::testing::Test {
protected:
  // The old threshold has to be read before it is overwritten; in the opposite order TearDown
  // would restore Off and silence whatever runs later in the same process.
  void SetUp() override {
    saved_ = logging::stderrVerbosity();
    logging::setStderrVerbosity(logging::Off);
  }
  // GoogleTest runs this even when an ASSERT ends the test body early, so the threshold is
  // restored after a failure as well, and also after a test that set its own level.
  void TearDown() override { logging::setStderrVerbosity(saved_); }
  // Threshold found on entry, valid between SetUp and TearDown.
  int saved_ = 0;
};

// One call per enumeration, each giving the full table, the exact message prefix and some near
// misses. Adding an enumerator means adding a row; renaming a text here means that files holding
// the old text stop loading.
TEST_F(StringConversionTest, EveryEnumerationRoundTripsAndNamesRejectedTexts) {
  // Common rejections: empty, padded and wrongly cased forms.
  expectTextForms<GeometryType>("GeometryType",
                                {{GeometryType::Mesh, "Mesh"},
                                 {GeometryType::Voxel, "Voxel"},
                                 {GeometryType::Line, "Line"},
                                 {GeometryType::Surface, "Surface"},
                                 {GeometryType::VDB, "VDB"},
                                 {GeometryType::ROroImplicit, "ROroImplicit"}},
                                "Expected a Geometry, found ", {"", "mesh", "Mesh ", "Vdb"});
  // "Tresca" is a common name for the maximum shear stress criterion, but synonyms are not
  // recognised: the text has to be "MaximumShearStress". The underscore style used by some other
  // enumerations is refused here as well.
  expectTextForms<FailureCriterionType>(
      "FailureCriterionType",
      {{FailureCriterionType::Unspecified, "Unspecified"},
       {FailureCriterionType::VonMises, "VonMises"},
       {FailureCriterionType::MaximumShearStress, "MaximumShearStress"},
       {FailureCriterionType::Rankine, "Rankine"},
       {FailureCriterionType::CoulombMohr, "CoulombMohr"},
       {FailureCriterionType::ModifiedMohr, "ModifiedMohr"}},
      "Expected FailureCriterionType, found ", {"von_mises", "Tresca"});
  // These texts carry a hyphen that the enumerator names cannot have, so they can't be derived
  // from the identifiers. The unhyphenated names are listed as refused to keep it that way.
  expectTextForms<HyperelasticModelType>("HyperelasticModelType",
                                         {{HyperelasticModelType::NeoHookean, "Neo-Hookean"},
                                          {HyperelasticModelType::MooneyRivlin, "Mooney-Rivlin"}},
                                         "Expected HyperelasticModelType, found ",
                                         {"NeoHookean", "MooneyRivlin", ""});
  // "None" is a real value with its own text, so absence of hardening is written out and not
  // expressed by leaving the text empty.
  expectTextForms<PlasticHardeningModelType>(
      "PlasticHardeningModelType",
      {{PlasticHardeningModelType::None, "None"},
       {PlasticHardeningModelType::LinearIsotropic, "LinearIsotropic"},
       {PlasticHardeningModelType::PiecewiseLinearIsotropic, "PiecewiseLinearIsotropic"},
       {PlasticHardeningModelType::LinearKinematic, "LinearKinematic"}},
      "Expected PlasticHardeningModelType, found ", {"none"});
  // Short unit names are accepted by this parser, but in lower case and from a fixed set: "m" and
  // "in" are read, while "M", "MM", "inch" and "meter" are refused. The accepted ones are covered
  // in the next test.
  expectTextForms<UnitSystemType>(
      "UnitSystemType",
      {{UnitSystemType::MeterKilogramSecond, "MeterKilogramSecond"},
       {UnitSystemType::CentimeterGramSecond, "CentimeterGramSecond"},
       {UnitSystemType::MillimeterMegagramSecond, "MillimeterMegagramSecond"},
       {UnitSystemType::FootPoundSecond, "FootPoundSecond"},
       {UnitSystemType::InchPoundSecond, "InchPoundSecond"}},
      "Expected a UnitSystemType, found ", {"meter", "M", "MM", "inch", "SI"});
  expectTextForms<PhysicsType>("PhysicsType",
                               {{PhysicsType::ElastoPlasticity, "ElastoPlasticity"},
                                {PhysicsType::LinearElasticity, "LinearElasticity"},
                                {PhysicsType::HyperElasticity, "HyperElasticity"},
                                {PhysicsType::Modal, "Modal"},
                                {PhysicsType::StaticThermal, "StaticThermal"},
                                {PhysicsType::TransientThermal, "TransientThermal"},
                                {PhysicsType::Electrostatic, "Electrostatic"},
                                {PhysicsType::DarcyFlow, "DarcyFlow"},
                                {PhysicsType::ThermoLinearElasticity, "ThermoLinearElasticity"},
                                {PhysicsType::LinearBuckling, "LinearBuckling"},
                                {PhysicsType::ConjugateHeatTransfer, "ConjugateHeatTransfer"}},
                               "Expected a PhysicsType, found ", {"linear_elasticity"});
  // The library prefix and its capitals belong to the text, so "SparseLU" does not find
  // Eigen_SparseLU and "amgcl_cg" does not find AMGCL_cg.
  expectTextForms<SolverType>("SolverType",
                              {{SolverType::AMGCL_cg, "AMGCL_cg"},
                               {SolverType::AMGCL_ilu0_cg, "AMGCL_ilu0_cg"},
                               {SolverType::AMGCL_damped_jacobi_cg, "AMGCL_damped_jacobi_cg"},
                               {SolverType::AMGCL_amg, "AMGCL_amg"},
                               {SolverType::AMGCL_amg_rigid_body, "AMGCL_amg_rigid_body"},
                               {SolverType::AMGCL_amg_rigid_body_f64, "AMGCL_amg_rigid_body_f64"},
                               {SolverType::AMGCL_amg_bicgstab, "AMGCL_amg_bicgstab"},
                               {SolverType::Eigen_SparseLU, "Eigen_SparseLU"},
                               {SolverType::MKL_PardisoLDLT, "MKL_PardisoLDLT"},
                               {SolverType::MKL_PardisoLLT, "MKL_PardisoLLT"},
                               {SolverType::MKL_PardisoLU, "MKL_PardisoLU"},
                               {SolverType::AMGCL_ilu0_lgmres, "AMGCL_ilu0_lgmres"}},
                              "Expected a SolverType, found ", {"amgcl_cg", "SparseLU"});
  // "Modal" is a valid PhysicsType text but no integrator; the integrators are "ZanticModal" and
  // "MFEMModal". The parsers must not fall back on a partial match or on another enumeration's
  // names.
  expectTextForms<IntegratorType>(
      "IntegratorType",
      {{IntegratorType::ZanticModal, "ZanticModal"},
       {IntegratorType::ZanticLinearElasticity, "ZanticLinearElasticity"},
       {IntegratorType::SS_StaticThermal, "SS_StaticThermal"},
       {IntegratorType::MPCStaticThermal, "MPCStaticThermal"},
       {IntegratorType::ZanticThermoLinearElasticity, "ZanticThermoLinearElasticity"},
       {IntegratorType::MPCLinearElasticity, "MPCLinearElasticity"},
       {IntegratorType::MFEMElectrostatics, "MFEMElectrostatics"},
       {IntegratorType::MFEMModal, "MFEMModal"},
       {IntegratorType::MFEMMPCElastoPlasticity, "MFEMMPCElastoPlasticity"},
       {IntegratorType::MFEMLinearElasticity, "MFEMLinearElasticity"},
       {IntegratorType::MFEMMPCLinearElasticity, "MFEMMPCLinearElasticity"},
       {IntegratorType::MFEMHyperElasticity, "MFEMHyperElasticity"},
       {IntegratorType::MFEMMPCHyperElasticity, "MFEMMPCHyperElasticity"},
       {IntegratorType::MFEMStaticThermal, "MFEMStaticThermal"},
       {IntegratorType::MFEMMPCStaticThermal, "MFEMMPCStaticThermal"},
       {IntegratorType::MFEMTransientThermal, "MFEMTransientThermal"},
       {IntegratorType::MFEMDarcyFlow, "MFEMDarcyFlow"},
       {IntegratorType::MFEMThermoLinearElasticity, "MFEMThermoLinearElasticity"},
       {IntegratorType::LinearBuckling, "LinearBuckling"},
       {IntegratorType::MPCThermoLinearElasticity, "MPCThermoLinearElasticity"},
       {IntegratorType::MFEMMPCThermoLinearElasticity, "MFEMMPCThermoLinearElasticity"},
       {IntegratorType::MPCConjugateHeatTransfer, "MPCConjugateHeatTransfer"},
       {IntegratorType::MFEMMPCConjugateHeatTransfer, "MFEMMPCConjugateHeatTransfer"}},
      "Expected a IntegratorType, found ", {"Modal"});
  // The message says "Material" and not the name of the enumeration, so prefixes can't be
  // generated from type names and are passed in for each table.
  expectTextForms<AbstractMaterialType>(
      "AbstractMaterialType",
      {{AbstractMaterialType::Orthotropic, "Orthotropic"},
       {AbstractMaterialType::Isotropic, "Isotropic"},
       {AbstractMaterialType::Penalized, "Penalized"},
       {AbstractMaterialType::Anisotropic, "Anisotropic"},
       {AbstractMaterialType::Thermal, "Thermal"},
       {AbstractMaterialType::NonlinearThermal, "NonlinearThermal"},
       {AbstractMaterialType::ThermalPenalized, "ThermalPenalized"},
       {AbstractMaterialType::Electric, "Electric"},
       {AbstractMaterialType::Fluid, "Fluid"}},
      "Expected a Material, found ", {"isotropic"});
  expectTextForms<AssemblyNodeType>(
      "AssemblyNodeType",
      {{AssemblyNodeType::Component, "Component"}, {AssemblyNodeType::SubAssembly, "SubAssembly"}},
      "Expected a AssemblyNodeType, found ", {"component"});
  // The canonical texts here are in lower case with underscores. "FixedVector" is refused although
  // it is the enumerator's name, because the second form for that value is "FixedVectorComponent";
  // its underscored counterpart "fixed_vector_component" is refused too.
  expectTextForms<BoundaryConditionType>(
      "BoundaryConditionType",
      {{BoundaryConditionType::Fixed, "fixed"},
       {BoundaryConditionType::FixedVector, "fixed_vector"},
       {BoundaryConditionType::Sliding, "sliding"},
       {BoundaryConditionType::VectorForce, "vector_force"},
       {BoundaryConditionType::PressureForce, "pressure_force"},
       {BoundaryConditionType::HydrostaticForce, "hydrostatic_force"},
       {BoundaryConditionType::TorqueForce, "torque_force"},
       {BoundaryConditionType::BearingForce, "bearing_force"},
       {BoundaryConditionType::FlexibleRemoteLoad, "flexible_remote_load"},
       {BoundaryConditionType::ConstantFlux, "constant_flux"},
       {BoundaryConditionType::Convection, "convection"},
       {BoundaryConditionType::ElectricFlux, "electric_flux"},
       {BoundaryConditionType::FlowVelocity, "flow_velocity"},
       {BoundaryConditionType::FixedFlowPotential, "fixed_flow_potential"},
       {BoundaryConditionType::ImplicitSurfacePressure, "implicit_surface_pressure"}},
      "Expected a BoundaryConditionType, found ",
      {"FixedVector", "FIXED", "fixed_vector_component"});
  // The two names refused here mark a difference within this enumeration: RotationalLoad and
  // AccelerationField have no second form, whereas ConstantHeat and BodyLoad do.
  expectTextForms<InternalConditionType>(
      "InternalConditionType",
      {{InternalConditionType::ConstantHeat, "constant_heat"},
       {InternalConditionType::BodyLoad, "body_load"},
       {InternalConditionType::RotationalLoad, "rotational_load"},
       {InternalConditionType::AccelerationField, "acceleration_field"}},
      "Expected a InternalConditionType, found ", {"RotationalLoad", "AccelerationField"});
  // " mean" shows that leading blanks are not skipped, so callers that split a line into fields
  // must trim them first.
  expectTextForms<StatisticalQueryType>("StatisticalQueryType",
                                        {{StatisticalQueryType::Maximum, "maximum"},
                                         {StatisticalQueryType::Minimum, "minimum"},
                                         {StatisticalQueryType::Mean, "mean"}},
                                        "Expected a StatisticalQuery type, found ",
                                        {"Maximum", "max", " mean"});
  // "displacement\n" is refused, so a line ending left on the text makes it unknown. Some texts,
  // such as "flow_velocity" and "reaction_force", also occur in other enumerations; the type of
  // the output argument decides which value they mean.
  expectTextForms<FieldType>("FieldType",
                             {{FieldType::Displacement, "displacement"},
                              {FieldType::Strain, "strain"},
                              {FieldType::Stress, "stress"},
                              {FieldType::PlasticStrain, "plastic_strain"},
                              {FieldType::EquivalentPlasticStrain, "equivalent_plastic_strain"},
                              {FieldType::TopologicalSensitivity, "topological_sensitivity"},
                              {FieldType::StrainEnergyDensity, "strain_energy_density"},
                              {FieldType::VonMisesStress, "von_mises_stress"},
                              {FieldType::DangerLevel, "danger_level"},
                              {FieldType::Temperature, "temperature"},
                              {FieldType::HeatFlux, "heat_flux"},
                              {FieldType::Voltage, "voltage"},
                              {FieldType::Electric, "electric"},
                              {FieldType::FlowPotential, "flow_potential"},
                              {FieldType::FlowVelocity, "flow_velocity"},
                              {FieldType::BoundaryVelocity, "boundary_velocity"},
                              {FieldType::BoundarySensitivity, "boundary_sensitivity"},
                              {FieldType::ReactionForce, "reaction_force"}},
                             "Expected a Field type, found ", {"Displacement", "displacement\n"});
  // The text for Statistical is the short "stat", and the longer "statistical" is not an alias for
  // it.
  expectTextForms<QueryType>("QueryType",
                             {{QueryType::Field, "field"},
                              {QueryType::Global, "global"},
                              {QueryType::Sensitivity, "sensitivity"},
                              {QueryType::Statistical, "stat"},
                              {QueryType::SensitivityStat, "sensitivity_stat"}},
                             "Expected a QueryType, found ", {"statistical", "Stat"});
  // Null is an ordinary member with the text "null", unlike a value outside the enumeration, which
  // converts to empty text.
  expectTextForms<IndexSchemeType>("IndexSchemeType",
                                   {{IndexSchemeType::Continuous, "continuous"},
                                    {IndexSchemeType::Discrete, "discrete"},
                                    {IndexSchemeType::Null, "null"}},
                                   "Expected a IndexSchemeType, found ", {"Null", "none"});
  // "compliance" alone is a GlobalQueryType text; here the suffix is required, as in
  // "compliance_sensitivity".
  expectTextForms<SensitivityType>(
      "SensitivityType",
      {{SensitivityType::ComplianceSensitivity, "compliance_sensitivity"},
       {SensitivityType::MaxStressSensitivity, "max_stress_sensitivity"},
       {SensitivityType::ThermalSensitivity, "thermal_sensitivity"},
       {SensitivityType::ModalSensitivity, "modal_sensitivity"}},
      "Expected a SensitivityType, found ", {"compliance"});
  expectTextForms<GlobalQueryType>("GlobalQueryType",
                                   {{GlobalQueryType::Frequency, "frequency"},
                                    {GlobalQueryType::Compliance, "compliance"},
                                    {GlobalQueryType::ThermalCompliance, "thermal_compliance"},
                                    {GlobalQueryType::CriticalLoadFactor, "critical_load_factor"},
                                    {GlobalQueryType::VolumeFraction, "volume_fraction"},
                                    {GlobalQueryType::TotalReactionForce, "total_reaction_force"},
                                    {GlobalQueryType::ReactionForce, "reaction_force"},
                                    {GlobalQueryType::TotalReactionMoment, "total_reaction_moment"},
                                    {GlobalQueryType::TotalAppliedForce, "total_applied_force"},
                                    {GlobalQueryType::TotalAppliedMoment, "total_applied_moment"}},
                                   "Expected a GlobalQueryType, found ", {"Frequency"});
}

// Second forms work in one direction. A text such as "FlowVelocity" is read as
// BoundaryConditionType::FlowVelocity and written back as "flow_velocity", so reading and
// rewriting a file turns it into the canonical form.
TEST_F(StringConversionTest, SecondFormsAreAcceptedButNeverWritten) {
  struct Bc {
    std::string text;
    BoundaryConditionType value;
  };
  // Holds one second form for each boundary condition in the canonical table. Most equal the
  // enumerator's name, but FixedVector is reached through "FixedVectorComponent", so the list
  // can't be replaced by a rule that changes case and underscores.
  const std::vector<Bc> bcs = {
      {"Fixed", BoundaryConditionType::Fixed},
      {"FixedVectorComponent", BoundaryConditionType::FixedVector},
      {"Sliding", BoundaryConditionType::Sliding},
      {"VectorForce", BoundaryConditionType::VectorForce},
      {"PressureForce", BoundaryConditionType::PressureForce},
      {"HydrostaticForce", BoundaryConditionType::HydrostaticForce},
      {"TorqueForce", BoundaryConditionType::TorqueForce},
      {"BearingForce", BoundaryConditionType::BearingForce},
      {"FlexibleRemoteLoad", BoundaryConditionType::FlexibleRemoteLoad},
      {"ConstantFlux", BoundaryConditionType::ConstantFlux},
      {"Convection", BoundaryConditionType::Convection},
      {"ElectricFlux", BoundaryConditionType::ElectricFlux},
      {"FlowVelocity", BoundaryConditionType::FlowVelocity},
      {"FixedFlowPotential", BoundaryConditionType::FixedFlowPotential},
      {"ImplicitSurfacePressure", BoundaryConditionType::ImplicitSurfacePressure},
  };
  for (const Bc& c : bcs) {
    BoundaryConditionType out{};
    fromString(c.text, out);
    EXPECT_EQ(out, c.value) << c.text;
    // Guards the writing side: if toString ever returned the second form, readers that know just
    // the canonical text would fail on new files.
    EXPECT_NE(toString(out), c.text);
  }

  struct Ic {
    std::string text;
    InternalConditionType value;
  };
  // The temporary vector lives until the loop ends, since a range-based for binds it to a
  // reference. What is written for these values is already fixed by the canonical table in the
  // first test.
  for (const Ic& c : std::vector<Ic>{{"ConstantHeat", InternalConditionType::ConstantHeat},
                                     {"BodyLoad", InternalConditionType::BodyLoad}}) {
    InternalConditionType out{};
    fromString(c.text, out);
    EXPECT_EQ(out, c.value) << c.text;
  }

  struct Us {
    std::string text;
    UnitSystemType value;
  };
  // Each short name stands for a whole system, not a length alone: "mm" selects millimetre,
  // megagram and second together.
  for (const Us& c : std::vector<Us>{{"m", UnitSystemType::MeterKilogramSecond},
                                     {"cm", UnitSystemType::CentimeterGramSecond},
                                     {"mm", UnitSystemType::MillimeterMegagramSecond},
                                     {"ft", UnitSystemType::FootPoundSecond},
                                     {"in", UnitSystemType::InchPoundSecond}}) {
    UnitSystemType out{};
    fromString(c.text, out);
    EXPECT_EQ(out, c.value) << c.text;
  }
}

// The shared helper probes values above the table but none below it, so the gap at zero needs its
// own test. A value-initialised HyperelasticModelType is thus no model, and it shows as empty
// text.
TEST_F(StringConversionTest, HyperelasticModelHasNoTextForZero) {
  EXPECT_EQ(toString(static_cast<HyperelasticModelType>(0)), "");
}

// Fixes the number of components stored per field and the unit labels in two systems. Readers of
// results depend on both: the width tells how to split the values, the label how to scale them.
TEST_F(StringConversionTest, FieldWidthsAndUnits) {
  struct Case {
    FieldType field;
    // 1 for a scalar, 3 for a vector, and 6 for a symmetric tensor, which has six independent
    // entries instead of nine.
    std::int32_t components;
    std::string mks;
    std::string mms;
  };
  // Factors after the slash all belong to the denominator, so "J/C*m" means J/(C*m). The second
  // column of labels follows from its base units: 1 Mg*mm/s^2 = 1000 kg * 0.001 m/s^2 = 1 N, which
  // is why force reads "N" in both systems, and 1 N/mm^2 = 1e6 Pa = 1 MPa.
  const std::vector<Case> cases = {
      {FieldType::Displacement, 3, "m", "mm"},
      {FieldType::Strain, 6, "(unitless)", "(unitless)"},
      {FieldType::Stress, 6, "Pa", "MPa"},
      {FieldType::PlasticStrain, 6, "(unitless)", "(unitless)"},
      {FieldType::EquivalentPlasticStrain, 1, "(unitless)", "(unitless)"},
      {FieldType::TopologicalSensitivity, 1, "J/m*m*m", "mJ/mm*mm*mm"},
      {FieldType::StrainEnergyDensity, 1, "J/m*m*m", "mJ/mm*mm*mm"},
      {FieldType::VonMisesStress, 1, "Pa", "MPa"},
      {FieldType::DangerLevel, 1, "(unitless)", "(unitless)"},
      {FieldType::Temperature, 1, "K", "K"},
      {FieldType::HeatFlux, 3, "W/m*m", "mW/mm*mm"},
      {FieldType::Voltage, 1, "J/C", "mJ/mC"},
      {FieldType::Electric, 3, "J/C*m", "mJ/mC*mm"},
      {FieldType::FlowPotential, 1, "(unitless)", "(unitless)"},
      {FieldType::FlowVelocity, 3, "m/s", "mm/s"},
      {FieldType::BoundaryVelocity, 1, "m/s", "mm/s"},
      {FieldType::BoundarySensitivity, 1, "(unitless)", "(unitless)"},
      {FieldType::ReactionForce, 3, "N", "N"},
  };
  // Stops the test if a row is dropped, which the loop alone would not notice. The count has to be
  // raised along with a new field; the unsigned suffix matches the type of size().
  ASSERT_EQ(cases.size(), 18u);
  for (const Case& c : cases) {
    // Uses the field's own text as the label, so a failure names the field and not just a row's
    // expected values.
    SCOPED_TRACE(toString(c.field));
    EXPECT_EQ(dimension(c.field), c.components);
    EXPECT_EQ(unit(c.field).toString(UnitSystemType::MeterKilogramSecond), c.mks);
    EXPECT_EQ(unit(c.field).toString(UnitSystemType::MillimeterMegagramSecond), c.mms);
  }
  // Unitless fields carry a Null kind, not an empty unit, so they convert.
  EXPECT_EQ(unit(FieldType::Strain).numerator, std::vector<UnitType>{UnitType::Null});
  // Convert changes the number in place. Between these systems a length of 0.25 m would become
  // about 9.84 in, so an unchanged 0.25 shows that the Null kind contributes a factor of one.
  double strain = 0.25;
  DimensionalValue::Convert(UnitSystemType::MeterKilogramSecond, UnitSystemType::InchPoundSecond,
                            unit(FieldType::Strain), strain);
  EXPECT_DOUBLE_EQ(strain, 0.25);
}

TEST_F(StringConversionTest, UnknownFieldIsFatal) {
  // The tests above list 18 fields; counted from zero they end at 17, making 18 the first value
  // that names none. A field added at the end would take this value, and the number here would
  // have to move with it.
  const auto bad = static_cast<FieldType>(18);
  // Both lookups must fail with the same message. Wrapping them as callables lets one loop check
  // them; f is invoked inside fatalText so that the failure happens where it can be caught.
  for (auto f : std::vector<std::function<void()>>{[&] { dimension(bad); }, [&] { unit(bad); }}) {
    EXPECT_EQ(fatalText([&] { f(); }), "ABORT: Field not found");
  }
}

TEST_F(StringConversionTest, TryFromStringRefusesQuietlyWithTheFatalText) {
  // The fixture has switched logging off, and with it off an empty capture would prove nothing.
  // The threshold is lowered so that a fatal message from the quiet parser would have a chance to
  // appear.
  logging::setStderrVerbosity(logging::Fatal);
  testing::internal::CaptureStderr();
  SolverType solver = SolverType::AMGCL_cg;
  std::string refusal;
  // On refusal the function returns false, fills the optional message and leaves solver alone. The
  // start value differs from the one parsed next, so the two checks on solver tell an untouched
  // output from a written one.
  EXPECT_FALSE(tryFromString("Pardiso", solver, &refusal));
  EXPECT_EQ(solver, SolverType::AMGCL_cg);
  EXPECT_TRUE(tryFromString("Eigen_SparseLU", solver));
  EXPECT_EQ(solver, SolverType::Eigen_SparseLU);
  // Capture ends here, before the fatal parser runs, so output from that deliberate failure can't
  // be mistaken for noise from tryFromString.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // Ties the two parsers together: the quiet message is the fatal one without "ABORT: ". With the
  // prefix from the solver table, refusal is "Expected a SolverType, found Pardiso".
  EXPECT_EQ(fatalText([&] { fromString("Pardiso", solver); }), "ABORT: " + refusal);
  logging::setStderrVerbosity(logging::Info);
}

} // namespace
