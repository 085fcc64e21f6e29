// The shared enumerations that name the kinds of geometry, materials,
// conditions, solvers, fields and queries. Only the types: their text forms,
// field widths and units are in interface/StringConversion.h.
//
// The values are part of the file formats and of the Python interface; do
// not renumber.
#pragma once

#include <cstddef>
#include <cstdint>

#include "utils/UnitTypes.h"

namespace Zantic {

enum class GeometryType : std::uint32_t {
  Mesh = 0,
  Voxel = 1,
  Line = 2,
  Surface = 3,
  VDB = 4,
  ROroImplicit = 5,
};

enum class FailureCriterionType : std::uint32_t {
  Unspecified = 0,
  VonMises = 1,
  MaximumShearStress = 2,
  Rankine = 3,
  CoulombMohr = 4,
  ModifiedMohr = 5,
};

/// No model has the value 0.
enum class HyperelasticModelType : std::uint32_t {
  NeoHookean = 1,
  MooneyRivlin = 2,
};

enum class PlasticHardeningModelType : std::uint32_t {
  None = 0,
  LinearIsotropic = 1,
  PiecewiseLinearIsotropic = 2,
  LinearKinematic = 3,
};

enum class PhysicsType : std::uint32_t {
  ElastoPlasticity = 0,
  LinearElasticity = 1,
  HyperElasticity = 2,
  Modal = 3,
  StaticThermal = 4,
  TransientThermal = 5,
  Electrostatic = 6,
  DarcyFlow = 7,
  ThermoLinearElasticity = 8,
  LinearBuckling = 9,
  ConjugateHeatTransfer = 10,
};

enum class SolverType : std::uint32_t {
  AMGCL_cg = 0,
  AMGCL_ilu0_cg = 1,
  AMGCL_damped_jacobi_cg = 2,
  AMGCL_amg = 3,
  AMGCL_amg_rigid_body = 4,
  AMGCL_amg_rigid_body_f64 = 5,
  AMGCL_amg_bicgstab = 6,
  Eigen_SparseLU = 7,
  MKL_PardisoLDLT = 8,
  MKL_PardisoLLT = 9,
  MKL_PardisoLU = 10,
  AMGCL_ilu0_lgmres = 11,
};

enum class IntegratorType : std::uint32_t {
  ZanticModal = 0,
  ZanticLinearElasticity = 1,
  SS_StaticThermal = 2,
  MPCStaticThermal = 3,
  ZanticThermoLinearElasticity = 4,
  MPCLinearElasticity = 5,
  MFEMElectrostatics = 6,
  MFEMModal = 7,
  MFEMMPCElastoPlasticity = 8,
  MFEMLinearElasticity = 9,
  MFEMMPCLinearElasticity = 10,
  MFEMHyperElasticity = 11,
  MFEMMPCHyperElasticity = 12,
  MFEMStaticThermal = 13,
  MFEMMPCStaticThermal = 14,
  MFEMTransientThermal = 15,
  MFEMDarcyFlow = 16,
  MFEMThermoLinearElasticity = 17,
  LinearBuckling = 18,
  MPCThermoLinearElasticity = 19,
  MFEMMPCThermoLinearElasticity = 20,
  MPCConjugateHeatTransfer = 21,
  MFEMMPCConjugateHeatTransfer = 22,
};

enum class AbstractMaterialType : std::uint32_t {
  Orthotropic = 0,
  Isotropic = 1,
  Penalized = 2,
  Anisotropic = 3,
  Thermal = 4,
  NonlinearThermal = 5,
  ThermalPenalized = 6,
  Electric = 7,
  Fluid = 8,
};

enum class AssemblyNodeType : std::uint32_t {
  Component = 0,
  SubAssembly = 1,
};

enum class BoundaryConditionType : std::uint32_t {
  Fixed = 0,
  FixedVector = 1,
  Sliding = 2,
  VectorForce = 3,
  PressureForce = 4,
  HydrostaticForce = 5,
  TorqueForce = 6,
  BearingForce = 7,
  FlexibleRemoteLoad = 8,
  ConstantFlux = 9,
  Convection = 10,
  ElectricFlux = 11,
  FlowVelocity = 12,
  FixedFlowPotential = 13,
  ImplicitSurfacePressure = 14,
};

/// Whether `value` is one of `members`. Sets of enumerators are written as
/// the list of their members, never as arithmetic on the values, so that a
/// set stays right when its enumeration gains or reorders enumerators.
template <typename Enum, std::size_t N>
constexpr bool isOneOf(Enum value, const Enum (&members)[N]) {
  for (const Enum member : members)
    if (member == value) return true;
  return false;
}

/// The boundary conditions that restrain displacements (the others load).
inline constexpr BoundaryConditionType kRestraintTypes[] = {BoundaryConditionType::Fixed,
                                                            BoundaryConditionType::FixedVector,
                                                            BoundaryConditionType::Sliding};

constexpr bool isRestraint(BoundaryConditionType type) { return isOneOf(type, kRestraintTypes); }

enum class InternalConditionType : std::uint32_t {
  ConstantHeat = 0,
  BodyLoad = 1,
  RotationalLoad = 2,
  AccelerationField = 3,
};

enum class StatisticalQueryType : std::uint32_t {
  Maximum = 0,
  Minimum = 1,
  Mean = 2,
};

enum class FieldType : std::uint32_t {
  Displacement = 0,
  Strain = 1,
  Stress = 2,
  PlasticStrain = 3,
  EquivalentPlasticStrain = 4,
  TopologicalSensitivity = 5,
  StrainEnergyDensity = 6,
  VonMisesStress = 7,
  DangerLevel = 8,
  Temperature = 9,
  HeatFlux = 10,
  Voltage = 11,
  Electric = 12,
  FlowPotential = 13,
  FlowVelocity = 14,
  BoundaryVelocity = 15,
  BoundarySensitivity = 16,
  ReactionForce = 17,
};

enum class QueryType : std::uint32_t {
  Field = 0,
  Global = 1,
  Sensitivity = 2,
  Statistical = 3,
  SensitivityStat = 4,
};

enum class IndexSchemeType : std::uint32_t {
  Continuous = 0,
  Discrete = 1,
  Null = 2,
};

enum class SensitivityType : std::uint32_t {
  ComplianceSensitivity = 0,
  MaxStressSensitivity = 1,
  ThermalSensitivity = 2,
  ModalSensitivity = 3,
};

enum class GlobalQueryType : std::uint32_t {
  Frequency = 0,
  Compliance = 1,
  ThermalCompliance = 2,
  CriticalLoadFactor = 3,
  VolumeFraction = 4,
  TotalReactionForce = 5,
  ReactionForce = 6,
  TotalReactionMoment = 7,
  TotalAppliedForce = 8,
  TotalAppliedMoment = 9,
};

} // namespace Zantic
