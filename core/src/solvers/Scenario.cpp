// Integrator selection and the per-integrator table behind it.
#include "solvers/Scenario.h"

#include <array>
#include <cstdint>

#include "interface/Logging.h"
#include "interface/ScenarioDescriptors.h"
#include "interface/StringConversion.h"
#include "queries/QueryInterface.h"
#include "utils/vtkIO.h"

#include <vtkUnstructuredGrid.h>

namespace {

using Zantic::IntegratorType;
using Zantic::PhysicsType;

struct IntegratorRow {
  bool mfem;
  bool solution_structure;
  // The physics that accepts this integrator as an override; none for the
  // MFEM family.
  std::optional<PhysicsType> accepted_by;
};

constexpr std::size_t kIntegratorCount = 23;
constexpr std::uint32_t kPhysicsCount = 11;

const std::array<IntegratorRow, kIntegratorCount>& integratorTable() {
  static const std::array<IntegratorRow, kIntegratorCount> table = {{
      {false, false, PhysicsType::Modal},                  // ZanticModal
      {false, true, PhysicsType::LinearElasticity},        // ZanticLinearElasticity
      {false, true, PhysicsType::StaticThermal},           // SS_StaticThermal
      {false, false, PhysicsType::StaticThermal},          // MPCStaticThermal
      {false, true, PhysicsType::ThermoLinearElasticity},  // ZanticThermoLinearElasticity
      {false, false, PhysicsType::LinearElasticity},       // MPCLinearElasticity
      {true, true, std::nullopt},                          // MFEMElectrostatics
      {true, true, std::nullopt},                          // MFEMModal
      {true, false, std::nullopt},                         // MFEMMPCElastoPlasticity
      {true, true, std::nullopt},                          // MFEMLinearElasticity
      {true, false, std::nullopt},                         // MFEMMPCLinearElasticity
      {true, true, std::nullopt},                          // MFEMHyperElasticity
      {true, false, std::nullopt},                         // MFEMMPCHyperElasticity
      {true, true, std::nullopt},                          // MFEMStaticThermal
      {true, false, std::nullopt},                         // MFEMMPCStaticThermal
      {true, true, std::nullopt},                          // MFEMTransientThermal
      {true, true, std::nullopt},                          // MFEMDarcyFlow
      {true, true, std::nullopt},                          // MFEMThermoLinearElasticity
      {false, false, PhysicsType::LinearBuckling},         // LinearBuckling
      {false, false, PhysicsType::ThermoLinearElasticity}, // MPCThermoLinearElasticity
      {true, false, std::nullopt},                         // MFEMMPCThermoLinearElasticity
      {false, false, PhysicsType::ConjugateHeatTransfer},  // MPCConjugateHeatTransfer
      {true, true, std::nullopt},                          // MFEMMPCConjugateHeatTransfer
  }};
  return table;
}

const IntegratorRow& row(const IntegratorType& type) {
  const auto code = static_cast<std::uint32_t>(type);
  if (code >= kIntegratorCount) Zantic::abort("Unknown IntegratorType");
  return integratorTable()[code];
}

std::optional<IntegratorType> defaultIntegrator(PhysicsType physics) {
  switch (physics) {
  case PhysicsType::LinearElasticity: return IntegratorType::MPCLinearElasticity;
  case PhysicsType::Modal: return IntegratorType::ZanticModal;
  case PhysicsType::StaticThermal: return IntegratorType::MPCStaticThermal;
  case PhysicsType::ThermoLinearElasticity: return IntegratorType::MPCThermoLinearElasticity;
  case PhysicsType::LinearBuckling: return IntegratorType::LinearBuckling;
  case PhysicsType::ConjugateHeatTransfer: return IntegratorType::MPCConjugateHeatTransfer;
  default: return std::nullopt;
  }
}

} // namespace

std::optional<Zantic::IntegratorType>
findIntegratorType(const Zantic::AbstractScenarioDescriptor& descriptor, std::string& refusal) {
  const PhysicsType physics = descriptor.type();
  if (static_cast<std::uint32_t>(physics) >= kPhysicsCount) {
    refusal = "Unknown PhysicsType";
    return std::nullopt;
  }
  if (const auto& override_type = descriptor.metadata.integrator_override) {
    const IntegratorType type = *override_type;
    if (static_cast<std::uint32_t>(type) >= kIntegratorCount) {
      refusal = "Unknown IntegratorType";
      return std::nullopt;
    }
    const IntegratorRow& entry = integratorTable()[static_cast<std::uint32_t>(type)];
    if (entry.mfem) {
      refusal = Zantic::toString(type) + " is not available in this configuration";
      return std::nullopt;
    }
    if (entry.accepted_by != physics) {
      refusal = Zantic::toString(physics) + " is not compatible with " + Zantic::toString(type);
      return std::nullopt;
    }
    return type;
  }
  if (auto type = defaultIntegrator(physics)) return type;
  refusal = Zantic::toString(physics) + " not supported in this compilation configuration";
  return std::nullopt;
}

Zantic::IntegratorType integratorType(const Zantic::AbstractScenarioDescriptor& descriptor) {
  std::string refusal;
  if (auto type = findIntegratorType(descriptor, refusal)) return *type;
  Zantic::abort(refusal);
}

bool usesMFEM(const Zantic::IntegratorType& type) { return row(type).mfem; }

bool usesSolutionStructure(const Zantic::IntegratorType& type) {
  return row(type).solution_structure;
}

Scenario::Scenario(std::shared_ptr<QueryInterface> qi) : m_query_interface(std::move(qi)) {}

Scenario::Scenario(std::shared_ptr<QueryInterface> qi, const Grids& grids)
    : m_query_interface(std::move(qi)), m_grids(grids) {}

Scenario::~Scenario() {
  m_grids.clear();
  m_query_interface.reset();
}

void Scenario::writeAuxiliarySolutionFiles(const std::string&) const {}

void Scenario::toFile(const std::string& path) const {
  if (m_grids.size() == 1) {
    vtk::writeGrid(m_grids.front(), path);
    writeAuxiliarySolutionFiles(path);
    return;
  }
  vtk::writeDynamicGrid(m_grids, path);
}

const Zantic::UnitSystemType& Scenario::units() const { return m_query_interface->units(); }
