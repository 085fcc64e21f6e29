// The enumerations visible in Python. Each exposes only the members that
// scripts may choose; the value of every member is the library's own code,
// so codes read back from descriptors keep their meaning even without a
// Python member.
#include <pybind11/pybind11.h>

#include "Bindings.h"
#include "generative/ObjectiveFunctionType.h"
#include "generative/OptimizationConstraintType.h"
#include "generative/OptimizerType.h"
#include "interface/EnumTypes.h"

namespace py = pybind11;

namespace pyzantic {

// Registers the C++ enumeration as a Python type on the module. pybind11 converts a default
// argument when the function carrying it is bound, so this must run before any binding that uses a
// Geometry member as a default. Registering the same C++ type a second time in the module fails at
// import.
void bindGeometryEnum(py::module_& m) {
  using Zantic::GeometryType;
  // The arithmetic tag adds the ordering operators to the members; equality, hashing and int()
  // exist without it. There is no export_values here, so scripts write Geometry.VDB and the module
  // gets no bare VDB or Mesh.
  py::enum_<GeometryType>(m, "Geometry", py::arithmetic())
      .value("VDB", GeometryType::VDB)
      .value("Mesh", GeometryType::Mesh);
}

// The three enumerations share the member name LinearBuckling between Integrator and Physics, so
// their members must stay qualified. If both exported their values into the module, the later
// export would silently replace the earlier one.
void bindIntegratorPhysicsFieldEnums(py::module_& m) {
  using Zantic::FieldType;
  using Zantic::IntegratorType;
  using Zantic::PhysicsType;
  // Each Python name is paired with its enumerator by hand and the compiler cannot check the pair,
  // so a new member needs both halves to agree. Repeating a name within one enumeration throws
  // while the module is being imported.
  py::enum_<IntegratorType>(m, "Integrator", py::arithmetic())
      .value("ZanticModal", IntegratorType::ZanticModal)
      .value("ZanticLinearElasticity", IntegratorType::ZanticLinearElasticity)
      .value("MPCLinearElasticity", IntegratorType::MPCLinearElasticity)
      .value("MFEMMPCLinearElasticity", IntegratorType::MFEMMPCLinearElasticity)
      .value("MPCStaticThermal", IntegratorType::MPCStaticThermal)
      .value("MFEMMPCStaticThermal", IntegratorType::MFEMMPCStaticThermal)
      .value("LinearBuckling", IntegratorType::LinearBuckling);

  // A Python type of its own: Physics.LinearBuckling and Integrator.LinearBuckling are different
  // objects of different types, whatever integers lie behind them.
  py::enum_<PhysicsType>(m, "Physics", py::arithmetic())
      .value("LinearElasticity", PhysicsType::LinearElasticity)
      .value("Modal", PhysicsType::Modal)
      .value("StaticThermal", PhysicsType::StaticThermal)
      .value("LinearBuckling", PhysicsType::LinearBuckling);

  // BoundaryVelocity and BoundarySensitivity correspond to the boundary quantities that the
  // documentation of LevelOpt.sample says can be sampled on the design domain.
  py::enum_<FieldType>(m, "Field", py::arithmetic())
      .value("Displacement", FieldType::Displacement)
      .value("Strain", FieldType::Strain)
      .value("Stress", FieldType::Stress)
      .value("PlasticStrain", FieldType::PlasticStrain)
      .value("EquivalentPlasticStrain", FieldType::EquivalentPlasticStrain)
      .value("TopologicalSensitivity", FieldType::TopologicalSensitivity)
      .value("StrainEnergyDensity", FieldType::StrainEnergyDensity)
      .value("VonMisesStress", FieldType::VonMisesStress)
      .value("Temperature", FieldType::Temperature)
      .value("HeatFlux", FieldType::HeatFlux)
      .value("BoundaryVelocity", FieldType::BoundaryVelocity)
      .value("BoundarySensitivity", FieldType::BoundarySensitivity);
}

// Members stay qualified here too: Compliance is also a member of ObjectiveFunctionType, and the
// two must not compete for one module attribute.
void bindGlobalQueryTypeEnum(py::module_& m) {
  using Zantic::GlobalQueryType;
  // TotalReactionForce and ReactionForce are separate codes, as are the force and moment variants,
  // so none of these names can stand in for another as an alias.
  py::enum_<GlobalQueryType>(m, "GlobalQueryType", py::arithmetic())
      .value("Frequency", GlobalQueryType::Frequency)
      .value("Compliance", GlobalQueryType::Compliance)
      .value("ThermalCompliance", GlobalQueryType::ThermalCompliance)
      .value("CriticalLoadFactor", GlobalQueryType::CriticalLoadFactor)
      .value("VolumeFraction", GlobalQueryType::VolumeFraction)
      .value("TotalReactionForce", GlobalQueryType::TotalReactionForce)
      .value("ReactionForce", GlobalQueryType::ReactionForce)
      .value("TotalReactionMoment", GlobalQueryType::TotalReactionMoment)
      .value("TotalAppliedForce", GlobalQueryType::TotalAppliedForce)
      .value("TotalAppliedMoment", GlobalQueryType::TotalAppliedMoment);
}

// Unlike the enumerations bound above, this one also publishes its members on the module itself,
// which makes Maximum, Minimum and Mean reserved names there.
void bindStatisticalQueryTypeEnum(py::module_& m) {
  using Zantic::StatisticalQueryType;
  // export_values copies the members registered so far, so it has to end the chain; a value added
  // after it would be reachable only through the type. StatisticalQueryType.Maximum and the
  // module's Maximum are then the same object.
  py::enum_<StatisticalQueryType>(m, "StatisticalQueryType", py::arithmetic())
      .value("Maximum", StatisticalQueryType::Maximum)
      .value("Minimum", StatisticalQueryType::Minimum)
      .value("Mean", StatisticalQueryType::Mean)
      .export_values();
}

// Binds the type that the units attribute of the material descriptors reads and writes; it must be
// registered by the time a script touches that attribute, or the conversion raises a TypeError.
void bindUnitSystemEnum(py::module_& m) {
  using Zantic::UnitSystemType;
  // The names give the base units from which the others follow. With millimetre, megagram and
  // second, one unit of force is 1000 kg times 0.001 m/s², which is 1 N, so stresses are in N/mm²,
  // that is MPa, and a density of 7850 kg/m³ is written 7.85e-9.
  py::enum_<UnitSystemType>(m, "UnitSystem", py::arithmetic())
      .value("MeterKilogramSecond", UnitSystemType::MeterKilogramSecond)
      .value("CentimeterGramSecond", UnitSystemType::CentimeterGramSecond)
      .value("MillimeterMegagramSecond", UnitSystemType::MillimeterMegagramSecond)
      .value("FootPoundSecond", UnitSystemType::FootPoundSecond)
      .value("InchPoundSecond", UnitSystemType::InchPoundSecond)
      .export_values();
}

// The optimisation enumerations document each member with an empty text
// (unlike the others, which register no member text at all).
void bindObjectiveAndConstraintEnums(py::module_& m) {
  using Zantic::ObjectiveFunctionType;
  using Zantic::OptimizationConstraintType;
  // Without the arithmetic tag these members can be compared for equality and converted with
  // int(), but the ordering operators raise a TypeError.
  py::enum_<ObjectiveFunctionType>(m, "ObjectiveFunctionType")
      .value("Compliance", ObjectiveFunctionType::Compliance, "")
      .value("MaximumStress", ObjectiveFunctionType::MaximumStress, "");

  // MaximumStress is also an objective above. Since neither enumeration exports its values, the
  // type name in front tells the objective from the constraint.
  py::enum_<OptimizationConstraintType>(m, "OptimizationConstraintType")
      .value("MaximumVolumeFraction", OptimizationConstraintType::MaximumVolumeFraction, "")
      .value("MaximumStress", OptimizationConstraintType::MaximumStress, "")
      .value("MinimumFrequency", OptimizationConstraintType::MinimumFrequency, "");
}

// The Python name of the second type is Solver although the C++ type is SolverType; scripts depend
// on the string, so renaming the C++ type leaves them working while changing the string does not.
void bindOptimizerAndSolverEnums(py::module_& m) {
  using Zantic::OptimizerType;
  using Zantic::SolverType;
  // Registered like the objective and constraint types, with qualified members and no ordering.
  py::enum_<OptimizerType>(m, "OptimizerType")
      .value("Zantic", OptimizerType::Zantic, "")
      .value("NLOpt", OptimizerType::NLOpt, "");

  // pybind11 gathers the member texts into the documentation of the Solver type, where
  // help(Solver) lists them as name and text. The MKL members are registered unconditionally, so
  // the presence of a name does not mean that the solver can be used; the availability check named
  // in their texts decides that.
  py::enum_<SolverType>(m, "Solver")
      .value("AMGCL_cg", SolverType::AMGCL_cg,
             "Iterative conjugate gradient solver without preconditioner.")
      .value("AMGCL_ilu0_cg", SolverType::AMGCL_ilu0_cg,
             "Iterative conjugate gradient solver with ilu0 preconditioner.")
      .value("AMGCL_damped_jacobi_cg", SolverType::AMGCL_damped_jacobi_cg,
             "Iterative conjugate gradient solver with damped jacobi preconditioner.")
      .value(
          "AMGCL_amg", SolverType::AMGCL_amg,
          R"doc(Iterative AMG based solver with smoothed aggregation. This is the default solver for thermal scenarios.)doc")
      .value(
          "AMGCL_amg_rigid_body", SolverType::AMGCL_amg_rigid_body,
          R"doc(Iterative AMG based solver with rigid body modes based coarsening. This is the default solver for linear elasticity. This solver cannot be used with thermal scenarios.)doc")
      .value("Eigen_SparseLU", SolverType::Eigen_SparseLU,
             "Direct solver that uses LU decomposition.")
      .value(
          "MKL_PardisoLDLT", SolverType::MKL_PardisoLDLT,
          R"doc(PardisoLDLT is proprietary direct solver provided by Intel through MKL. Use Zantic::mklPresent() to check whether this feature is available.)doc")
      .value(
          "MKL_PardisoLLT", SolverType::MKL_PardisoLLT,
          R"doc(PardisoLLT is proprietary direct solver provided by Intel through MKL. Use Zantic::mklPresent() to check whether this feature is available.)doc")
      .value(
          "MKL_PardisoLU", SolverType::MKL_PardisoLU,
          R"doc(PardisoLU is proprietary direct solver provided by Intel through MKL. Use Zantic::mklPresent() to check whether this feature is available.)doc");
}

} // namespace pyzantic
