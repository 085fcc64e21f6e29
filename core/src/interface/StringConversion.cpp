// Text forms of the shared enumerations, and the widths and units of the
// result fields, each enumeration as one table of accepted forms.
#include "interface/StringConversion.h"

#include <iterator>

#include "interface/Logging.h"

namespace Zantic {
namespace {

// One enumerator with its canonical text and, where the file formats allow
// one, a second accepted form.
template <class E>
struct Forms {
  // The key of textOf and the result of tryParse. Rows are found by comparing this value, not by
  // position, so their order within a table carries no meaning.
  E value;
  // The one form that toString writes; it is accepted on reading as well.
  const char* text;
  // Accepted on reading but never written. Rows that leave it out get a null pointer, which
  // tryParse tests before comparing.
  const char* other = nullptr;
};

// Walks the table from the top; the array reference lets the compiler deduce N, so a table can
// grow without a separate count. MillimeterMegagramSecond, for instance, gives its full name and
// not the short form "mm".
template <class E, std::size_t N>
std::string textOf(const Forms<E> (&table)[N], E const& value) {
  for (const Forms<E>& f : table)
    if (f.value == value) return f.text;
  // A value without a row yields an empty string instead of an error. A new enumerator therefore
  // needs its row here, or it is written as empty text.
  return {};
}

// The enumerator named by text; on failure, message holds the refusal.
template <class E, std::size_t N>
bool tryParse(const Forms<E> (&table)[N], const std::string& text, E& out,
              const char* failure_prefix, std::string* message) {
  // A linear scan in which the first matching row wins, so two rows of one table must not share a
  // text: the later one could never be read back.
  for (const Forms<E>& f : table) {
    // The comparison is exact, including case and spaces. The null test has to stay in front,
    // because comparing a std::string with a null character pointer is undefined.
    if (text == f.text || (f.other && text == f.other)) {
      // The output is assigned on a match only, so after a refusal the caller still has the value
      // it passed in.
      out = f.value;
      return true;
    }
  }
  // The offending text is appended directly, which is why the prefixes end in a space: "Cube" read
  // as a geometry gives "Expected a Geometry, found Cube". Callers that do not need the reason may
  // pass null, and on success the message is left as it was.
  if (message) *message = failure_prefix + text;
  return false;
}

// The strict counterpart of tryParse for callers that cannot go on without a value: the same table
// and the same refusal text, but a failure goes to Zantic::abort instead of being returned.
template <class E, std::size_t N>
void parse(const Forms<E> (&table)[N], const std::string& text, E& out,
           const char* failure_prefix) {
  std::string message;
  if (!tryParse(table, text, out, failure_prefix, &message)) Zantic::abort(message);
}

// These texts are what documents contain, so changing one makes existing documents unreadable. A
// renamed form can stay readable by moving the old text into the second column.
const Forms<GeometryType> kGeometryTypeForms[] = {
    {GeometryType::Mesh, "Mesh"}, {GeometryType::Voxel, "Voxel"},
    {GeometryType::Line, "Line"}, {GeometryType::Surface, "Surface"},
    {GeometryType::VDB, "VDB"},   {GeometryType::ROroImplicit, "ROroImplicit"},
};

// Unspecified is an ordinary accepted text here. An empty string is not a substitute for it and is
// refused.
const Forms<FailureCriterionType> kFailureCriterionTypeForms[] = {
    {FailureCriterionType::Unspecified, "Unspecified"},
    {FailureCriterionType::VonMises, "VonMises"},
    {FailureCriterionType::MaximumShearStress, "MaximumShearStress"},
    {FailureCriterionType::Rankine, "Rankine"},
    {FailureCriterionType::CoulombMohr, "CoulombMohr"},
    {FailureCriterionType::ModifiedMohr, "ModifiedMohr"},
};

// The texts carry a hyphen that the enumerators lack, so "Neo-Hookean" is read while "NeoHookean"
// is refused.
const Forms<HyperelasticModelType> kHyperelasticModelTypeForms[] = {
    {HyperelasticModelType::NeoHookean, "Neo-Hookean"},
    {HyperelasticModelType::MooneyRivlin, "Mooney-Rivlin"},
};

// None is a value that has to be spelled out as "None"; this table gives no meaning to a missing
// or empty text.
const Forms<PlasticHardeningModelType> kPlasticHardeningModelTypeForms[] = {
    {PlasticHardeningModelType::None, "None"},
    {PlasticHardeningModelType::LinearIsotropic, "LinearIsotropic"},
    {PlasticHardeningModelType::PiecewiseLinearIsotropic, "PiecewiseLinearIsotropic"},
    {PlasticHardeningModelType::LinearKinematic, "LinearKinematic"},
};

// The second column takes the length unit as shorthand for the whole system: "mm" selects
// millimetre, megagram and second together, not just the length. Writing gives the long name back.
const Forms<UnitSystemType> kUnitSystemTypeForms[] = {
    {UnitSystemType::MeterKilogramSecond, "MeterKilogramSecond", "m"},
    {UnitSystemType::CentimeterGramSecond, "CentimeterGramSecond", "cm"},
    {UnitSystemType::MillimeterMegagramSecond, "MillimeterMegagramSecond", "mm"},
    {UnitSystemType::FootPoundSecond, "FootPoundSecond", "ft"},
    {UnitSystemType::InchPoundSecond, "InchPoundSecond", "in"},
};

// Lists the physics kinds that the scenario descriptors return from type(). The level-set
// optimisation kinds have no rows of their own, since they report the physics they optimise.
const Forms<PhysicsType> kPhysicsTypeForms[] = {
    {PhysicsType::ElastoPlasticity, "ElastoPlasticity"},
    {PhysicsType::LinearElasticity, "LinearElasticity"},
    {PhysicsType::HyperElasticity, "HyperElasticity"},
    {PhysicsType::Modal, "Modal"},
    {PhysicsType::StaticThermal, "StaticThermal"},
    {PhysicsType::TransientThermal, "TransientThermal"},
    {PhysicsType::Electrostatic, "Electrostatic"},
    {PhysicsType::DarcyFlow, "DarcyFlow"},
    {PhysicsType::ThermoLinearElasticity, "ThermoLinearElasticity"},
    {PhysicsType::LinearBuckling, "LinearBuckling"},
    {PhysicsType::ConjugateHeatTransfer, "ConjugateHeatTransfer"},
};

// Texts repeat the enumerators letter by letter, underscores and mixed case included, so
// "amgcl_cg" is not accepted for AMGCL_cg. A row only makes the name readable; it says nothing
// about whether a solver is available in a given build.
const Forms<SolverType> kSolverTypeForms[] = {
    {SolverType::AMGCL_cg, "AMGCL_cg"},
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
    {SolverType::AMGCL_ilu0_lgmres, "AMGCL_ilu0_lgmres"},
};

// Several names differ only by a prefix, such as MPCLinearElasticity, MFEMLinearElasticity and
// MFEMMPCLinearElasticity. Matching compares whole texts, so none of them can be taken for another
// and row order does not matter.
const Forms<IntegratorType> kIntegratorTypeForms[] = {
    {IntegratorType::ZanticModal, "ZanticModal"},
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
    {IntegratorType::MFEMMPCConjugateHeatTransfer, "MFEMMPCConjugateHeatTransfer"},
};

// Thermal, NonlinearThermal and ThermalPenalized are separate values with separate texts; a
// whole-text match keeps the shorter one from catching the longer ones.
const Forms<AbstractMaterialType> kAbstractMaterialTypeForms[] = {
    {AbstractMaterialType::Orthotropic, "Orthotropic"},
    {AbstractMaterialType::Isotropic, "Isotropic"},
    {AbstractMaterialType::Penalized, "Penalized"},
    {AbstractMaterialType::Anisotropic, "Anisotropic"},
    {AbstractMaterialType::Thermal, "Thermal"},
    {AbstractMaterialType::NonlinearThermal, "NonlinearThermal"},
    {AbstractMaterialType::ThermalPenalized, "ThermalPenalized"},
    {AbstractMaterialType::Electric, "Electric"},
    {AbstractMaterialType::Fluid, "Fluid"},
};

// A single form per value, so "Subassembly" with a small a is refused.
const Forms<AssemblyNodeType> kAssemblyNodeTypeForms[] = {
    {AssemblyNodeType::Component, "Component"},
    {AssemblyNodeType::SubAssembly, "SubAssembly"},
};

// The snake_case form is the one written; the second, capitalised form is accepted on reading.
// Reading "Fixed" and writing it again therefore gives "fixed". The second form is not always the
// enumerator's name: FixedVector is read from "fixed_vector" or "FixedVectorComponent", but not
// from "FixedVector".
const Forms<BoundaryConditionType> kBoundaryConditionTypeForms[] = {
    {BoundaryConditionType::Fixed, "fixed", "Fixed"},
    {BoundaryConditionType::FixedVector, "fixed_vector", "FixedVectorComponent"},
    {BoundaryConditionType::Sliding, "sliding", "Sliding"},
    {BoundaryConditionType::VectorForce, "vector_force", "VectorForce"},
    {BoundaryConditionType::PressureForce, "pressure_force", "PressureForce"},
    {BoundaryConditionType::HydrostaticForce, "hydrostatic_force", "HydrostaticForce"},
    {BoundaryConditionType::TorqueForce, "torque_force", "TorqueForce"},
    {BoundaryConditionType::BearingForce, "bearing_force", "BearingForce"},
    {BoundaryConditionType::FlexibleRemoteLoad, "flexible_remote_load", "FlexibleRemoteLoad"},
    {BoundaryConditionType::ConstantFlux, "constant_flux", "ConstantFlux"},
    {BoundaryConditionType::Convection, "convection", "Convection"},
    {BoundaryConditionType::ElectricFlux, "electric_flux", "ElectricFlux"},
    {BoundaryConditionType::FlowVelocity, "flow_velocity", "FlowVelocity"},
    {BoundaryConditionType::FixedFlowPotential, "fixed_flow_potential", "FixedFlowPotential"},
    {BoundaryConditionType::ImplicitSurfacePressure, "implicit_surface_pressure",
     "ImplicitSurfacePressure"},
};

// The last two rows have no second form, so "BodyLoad" is accepted while "RotationalLoad" is not.
const Forms<InternalConditionType> kInternalConditionTypeForms[] = {
    {InternalConditionType::ConstantHeat, "constant_heat", "ConstantHeat"},
    {InternalConditionType::BodyLoad, "body_load", "BodyLoad"},
    {InternalConditionType::RotationalLoad, "rotational_load"},
    {InternalConditionType::AccelerationField, "acceleration_field"},
};

// Lower-case words only; abbreviations such as "max" are refused.
const Forms<StatisticalQueryType> kStatisticalQueryTypeForms[] = {
    {StatisticalQueryType::Maximum, "maximum"},
    {StatisticalQueryType::Minimum, "minimum"},
    {StatisticalQueryType::Mean, "mean"},
};

// Some of these texts recur in other tables: "flow_velocity" also names a boundary condition and
// "reaction_force" a global query. There is no clash, because the type of the output argument
// selects the table.
const Forms<FieldType> kFieldTypeForms[] = {
    {FieldType::Displacement, "displacement"},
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
    {FieldType::ReactionForce, "reaction_force"},
};

// The statistical kinds use shortened texts, "stat" and "sensitivity_stat"; the longer
// "statistical" is refused.
const Forms<QueryType> kQueryTypeForms[] = {
    {QueryType::Field, "field"},
    {QueryType::Global, "global"},
    {QueryType::Sensitivity, "sensitivity"},
    {QueryType::Statistical, "stat"},
    {QueryType::SensitivityStat, "sensitivity_stat"},
};

// The text "null" names the enumerator Null; it is a string like the others and not a missing
// value.
const Forms<IndexSchemeType> kIndexSchemeTypeForms[] = {
    {IndexSchemeType::Continuous, "continuous"},
    {IndexSchemeType::Discrete, "discrete"},
    {IndexSchemeType::Null, "null"},
};

// The common suffix is part of each text, so "compliance" alone is refused here, although it is a
// valid global query.
const Forms<SensitivityType> kSensitivityTypeForms[] = {
    {SensitivityType::ComplianceSensitivity, "compliance_sensitivity"},
    {SensitivityType::MaxStressSensitivity, "max_stress_sensitivity"},
    {SensitivityType::ThermalSensitivity, "thermal_sensitivity"},
    {SensitivityType::ModalSensitivity, "modal_sensitivity"},
};

// The reaction force occurs twice, as "reaction_force" and "total_reaction_force". These are
// distinct queries, and dropping the prefix silently selects the other one instead of failing.
const Forms<GlobalQueryType> kGlobalQueryTypeForms[] = {
    {GlobalQueryType::Frequency, "frequency"},
    {GlobalQueryType::Compliance, "compliance"},
    {GlobalQueryType::ThermalCompliance, "thermal_compliance"},
    {GlobalQueryType::CriticalLoadFactor, "critical_load_factor"},
    {GlobalQueryType::VolumeFraction, "volume_fraction"},
    {GlobalQueryType::TotalReactionForce, "total_reaction_force"},
    {GlobalQueryType::ReactionForce, "reaction_force"},
    {GlobalQueryType::TotalReactionMoment, "total_reaction_moment"},
    {GlobalQueryType::TotalAppliedForce, "total_applied_force"},
    {GlobalQueryType::TotalAppliedMoment, "total_applied_moment"},
};

} // namespace

// From here on, each enumeration gets three overloads over its table. An unlisted value comes back
// as an empty string, so callers that need a readable name have to check for it.
std::string toString(const GeometryType& value) { return textOf(kGeometryTypeForms, value); }
// Overload resolution works on the type of out, so the caller's variable decides which table is
// searched.
void fromString(const std::string& text, GeometryType& out) {
  parse(kGeometryTypeForms, text, out, "Expected a Geometry, found ");
}
// Returns false where fromString would abort, so a reader can collect problems and go on. The
// prefix is repeated from fromString; the two must be changed together for both ways to report the
// same wording.
bool tryFromString(const std::string& text, GeometryType& out, std::string* message) {
  return tryParse(kGeometryTypeForms, text, out, "Expected a Geometry, found ", message);
}

std::string toString(const FailureCriterionType& value) {
  return textOf(kFailureCriterionTypeForms, value);
}
void fromString(const std::string& text, FailureCriterionType& out) {
  parse(kFailureCriterionTypeForms, text, out, "Expected FailureCriterionType, found ");
}
bool tryFromString(const std::string& text, FailureCriterionType& out, std::string* message) {
  return tryParse(kFailureCriterionTypeForms, text, out, "Expected FailureCriterionType, found ",
                  message);
}

std::string toString(const HyperelasticModelType& value) {
  return textOf(kHyperelasticModelTypeForms, value);
}
void fromString(const std::string& text, HyperelasticModelType& out) {
  parse(kHyperelasticModelTypeForms, text, out, "Expected HyperelasticModelType, found ");
}
bool tryFromString(const std::string& text, HyperelasticModelType& out, std::string* message) {
  return tryParse(kHyperelasticModelTypeForms, text, out, "Expected HyperelasticModelType, found ",
                  message);
}

std::string toString(const PlasticHardeningModelType& value) {
  return textOf(kPlasticHardeningModelTypeForms, value);
}
void fromString(const std::string& text, PlasticHardeningModelType& out) {
  parse(kPlasticHardeningModelTypeForms, text, out, "Expected PlasticHardeningModelType, found ");
}
bool tryFromString(const std::string& text, PlasticHardeningModelType& out, std::string* message) {
  return tryParse(kPlasticHardeningModelTypeForms, text, out,
                  "Expected PlasticHardeningModelType, found ", message);
}

// Normalises shorthand when combined with fromString: "in" is read as InchPoundSecond and written
// as "InchPoundSecond".
std::string toString(const UnitSystemType& value) { return textOf(kUnitSystemTypeForms, value); }
void fromString(const std::string& text, UnitSystemType& out) {
  parse(kUnitSystemTypeForms, text, out, "Expected a UnitSystemType, found ");
}
bool tryFromString(const std::string& text, UnitSystemType& out, std::string* message) {
  return tryParse(kUnitSystemTypeForms, text, out, "Expected a UnitSystemType, found ", message);
}

std::string toString(const PhysicsType& value) { return textOf(kPhysicsTypeForms, value); }
void fromString(const std::string& text, PhysicsType& out) {
  parse(kPhysicsTypeForms, text, out, "Expected a PhysicsType, found ");
}
bool tryFromString(const std::string& text, PhysicsType& out, std::string* message) {
  return tryParse(kPhysicsTypeForms, text, out, "Expected a PhysicsType, found ", message);
}

std::string toString(const SolverType& value) { return textOf(kSolverTypeForms, value); }
void fromString(const std::string& text, SolverType& out) {
  parse(kSolverTypeForms, text, out, "Expected a SolverType, found ");
}
bool tryFromString(const std::string& text, SolverType& out, std::string* message) {
  return tryParse(kSolverTypeForms, text, out, "Expected a SolverType, found ", message);
}

std::string toString(const IntegratorType& value) { return textOf(kIntegratorTypeForms, value); }
void fromString(const std::string& text, IntegratorType& out) {
  parse(kIntegratorTypeForms, text, out, "Expected a IntegratorType, found ");
}
bool tryFromString(const std::string& text, IntegratorType& out, std::string* message) {
  return tryParse(kIntegratorTypeForms, text, out, "Expected a IntegratorType, found ", message);
}

std::string toString(const AbstractMaterialType& value) {
  return textOf(kAbstractMaterialTypeForms, value);
}
// The refusal says Material rather than the name of the enumeration, so searching for the type
// name does not lead from the message to this place.
void fromString(const std::string& text, AbstractMaterialType& out) {
  parse(kAbstractMaterialTypeForms, text, out, "Expected a Material, found ");
}
bool tryFromString(const std::string& text, AbstractMaterialType& out, std::string* message) {
  return tryParse(kAbstractMaterialTypeForms, text, out, "Expected a Material, found ", message);
}

std::string toString(const AssemblyNodeType& value) {
  return textOf(kAssemblyNodeTypeForms, value);
}
void fromString(const std::string& text, AssemblyNodeType& out) {
  parse(kAssemblyNodeTypeForms, text, out, "Expected a AssemblyNodeType, found ");
}
bool tryFromString(const std::string& text, AssemblyNodeType& out, std::string* message) {
  return tryParse(kAssemblyNodeTypeForms, text, out, "Expected a AssemblyNodeType, found ",
                  message);
}

std::string toString(const BoundaryConditionType& value) {
  return textOf(kBoundaryConditionTypeForms, value);
}
// Accepts both columns of the table, so documents in either spelling give the same value and are
// indistinguishable afterwards.
void fromString(const std::string& text, BoundaryConditionType& out) {
  parse(kBoundaryConditionTypeForms, text, out, "Expected a BoundaryConditionType, found ");
}
bool tryFromString(const std::string& text, BoundaryConditionType& out, std::string* message) {
  return tryParse(kBoundaryConditionTypeForms, text, out,
                  "Expected a BoundaryConditionType, found ", message);
}

std::string toString(const InternalConditionType& value) {
  return textOf(kInternalConditionTypeForms, value);
}
void fromString(const std::string& text, InternalConditionType& out) {
  parse(kInternalConditionTypeForms, text, out, "Expected a InternalConditionType, found ");
}
// Success means only that the name is known. "acceleration_field" is read here too, although no
// descriptor exists for such a condition.
bool tryFromString(const std::string& text, InternalConditionType& out, std::string* message) {
  return tryParse(kInternalConditionTypeForms, text, out,
                  "Expected a InternalConditionType, found ", message);
}

std::string toString(const StatisticalQueryType& value) {
  return textOf(kStatisticalQueryTypeForms, value);
}
void fromString(const std::string& text, StatisticalQueryType& out) {
  parse(kStatisticalQueryTypeForms, text, out, "Expected a StatisticalQuery type, found ");
}
bool tryFromString(const std::string& text, StatisticalQueryType& out, std::string* message) {
  return tryParse(kStatisticalQueryTypeForms, text, out, "Expected a StatisticalQuery type, found ",
                  message);
}

std::string toString(const FieldType& value) { return textOf(kFieldTypeForms, value); }
void fromString(const std::string& text, FieldType& out) {
  parse(kFieldTypeForms, text, out, "Expected a Field type, found ");
}
// A true result covers the name alone; components and unit of the field come from the separate
// table behind dimension() and unit().
bool tryFromString(const std::string& text, FieldType& out, std::string* message) {
  return tryParse(kFieldTypeForms, text, out, "Expected a Field type, found ", message);
}

std::string toString(const QueryType& value) { return textOf(kQueryTypeForms, value); }
void fromString(const std::string& text, QueryType& out) {
  parse(kQueryTypeForms, text, out, "Expected a QueryType, found ");
}
// Reads the kind of a query; which field, sensitivity or global quantity it concerns is named by
// the texts of the other enumerations.
bool tryFromString(const std::string& text, QueryType& out, std::string* message) {
  return tryParse(kQueryTypeForms, text, out, "Expected a QueryType, found ", message);
}

std::string toString(const IndexSchemeType& value) { return textOf(kIndexSchemeTypeForms, value); }
void fromString(const std::string& text, IndexSchemeType& out) {
  parse(kIndexSchemeTypeForms, text, out, "Expected a IndexSchemeType, found ");
}
bool tryFromString(const std::string& text, IndexSchemeType& out, std::string* message) {
  return tryParse(kIndexSchemeTypeForms, text, out, "Expected a IndexSchemeType, found ", message);
}

std::string toString(const SensitivityType& value) { return textOf(kSensitivityTypeForms, value); }
void fromString(const std::string& text, SensitivityType& out) {
  parse(kSensitivityTypeForms, text, out, "Expected a SensitivityType, found ");
}
bool tryFromString(const std::string& text, SensitivityType& out, std::string* message) {
  return tryParse(kSensitivityTypeForms, text, out, "Expected a SensitivityType, found ", message);
}

std::string toString(const GlobalQueryType& value) { return textOf(kGlobalQueryTypeForms, value); }
void fromString(const std::string& text, GlobalQueryType& out) {
  parse(kGlobalQueryTypeForms, text, out, "Expected a GlobalQueryType, found ");
}
// Shares its table with the overloads above, so a new global query becomes readable and writable
// with one added row.
bool tryFromString(const std::string& text, GlobalQueryType& out, std::string* message) {
  return tryParse(kGlobalQueryTypeForms, text, out, "Expected a GlobalQueryType, found ", message);
}

namespace {

// What is known about a field apart from its name, kept in one row so that width and unit cannot
// be updated separately by accident.
struct FieldFacts {
  // Values per point: 1 for a scalar, 3 for a vector, 6 for the independent components of a
  // symmetric tensor such as stress.
  std::int32_t components;
  // The kind of quantity, not a unit in a particular system. UnitType::Null marks a field without
  // a unit.
  CompoundUnit unit;
};

// Indexed by field value; a lone kind is a unit of that one kind.
const FieldFacts& fieldFacts(const FieldType& field) {
  // Unlike the text tables, this one is addressed by position: the rows must follow the enumerator
  // order of FieldType, and the trailing comments are the only record of it. Stress is the third
  // row, index 2, giving 6 components and a pressure. Derived units are built by division, so
  // voltage is energy per charge and the electric field is that per length. The table is built on
  // the first call and lives until the program ends, which keeps the returned reference valid.
  static const FieldFacts facts[] = {
      {3, UnitType::Length},                                  // Displacement
      {6, UnitType::Null},                                    // Strain
      {6, UnitType::Pressure},                                // Stress
      {6, UnitType::Null},                                    // PlasticStrain
      {1, UnitType::Null},                                    // EquivalentPlasticStrain
      {1, CompoundUnit(UnitType::Energy) / Volume},           // TopologicalSensitivity
      {1, CompoundUnit(UnitType::Energy) / Volume},           // StrainEnergyDensity
      {1, UnitType::Pressure},                                // VonMisesStress
      {1, UnitType::Null},                                    // DangerLevel
      {1, UnitType::Temperature},                             // Temperature
      {3, CompoundUnit(UnitType::Power) / Area},              // HeatFlux
      {1, CompoundUnit(UnitType::Energy) / UnitType::Charge}, // Voltage
      {3, CompoundUnit(UnitType::Energy) / UnitType::Charge / UnitType::Length}, // Electric
      {1, UnitType::Null},                                                       // FlowPotential
      {3, CompoundUnit(UnitType::Length) / UnitType::Time},                      // FlowVelocity
      {1, CompoundUnit(UnitType::Length) / UnitType::Time},                      // BoundaryVelocity
      {1, UnitType::Null},  // BoundarySensitivity
      {3, UnitType::Force}, // ReactionForce
  };
  // A negative value would turn into a very large index here, so the single upper bound below
  // covers both ends.
  const auto index = static_cast<std::size_t>(field);
  // Stops a field that has no row, where toString would return an empty string. It cannot notice
  // rows in the wrong order: an enumerator inserted in the middle without its row shifts the facts
  // of those after it.
  if (index >= std::size(facts)) ZABORT("Field not found");
  return facts[index];
}

} // namespace

// The tuple width to expect in stored data: 3 for displacement, so 10 points hold 30 values.
// Aborts for a field outside the table.
std::int32_t dimension(const FieldType& field) { return fieldFacts(field).components; }

// Returns a copy, so callers can combine it further without affecting the table. Aborts like
// dimension() for a field outside the table.
CompoundUnit unit(const FieldType& field) { return fieldFacts(field).unit; }

} // namespace Zantic
