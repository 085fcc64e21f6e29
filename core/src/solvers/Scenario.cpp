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

// Each row answers three questions: mfem backs usesMFEM and makes findIntegratorType refuse the
// override, solution_structure backs usesSolutionStructure, and accepted_by is compared with the
// physics of the descriptor.
struct IntegratorRow {
  IntegratorType type;
  bool mfem;
  bool solution_structure;
  // The physics that accepts this integrator as an override; none for the
  // MFEM family.
  std::optional<PhysicsType> accepted_by;
};

// The last enumerator plus one, which is the count only while the values run from zero without
// gaps. An enumerator added at the end has to replace this name here, and then the table needs its
// row.
constexpr std::size_t kIntegratorCount =
    static_cast<std::size_t>(IntegratorType::MFEMMPCConjugateHeatTransfer) + 1;
// Derived the same way from the last physics; it bounds the range check at the top of
// findIntegratorType.
constexpr std::uint32_t kPhysicsCount =
    static_cast<std::uint32_t>(PhysicsType::ConjugateHeatTransfer) + 1;

constexpr std::array<IntegratorRow, kIntegratorCount> kIntegratorTable = {{
    {IntegratorType::ZanticModal, false, false, PhysicsType::Modal},
    {IntegratorType::ZanticLinearElasticity, false, true, PhysicsType::LinearElasticity},
    {IntegratorType::SS_StaticThermal, false, true, PhysicsType::StaticThermal},
    {IntegratorType::MPCStaticThermal, false, false, PhysicsType::StaticThermal},
    {IntegratorType::ZanticThermoLinearElasticity, false, true,
     PhysicsType::ThermoLinearElasticity},
    {IntegratorType::MPCLinearElasticity, false, false, PhysicsType::LinearElasticity},
    {IntegratorType::MFEMElectrostatics, true, true, std::nullopt},
    {IntegratorType::MFEMModal, true, true, std::nullopt},
    {IntegratorType::MFEMMPCElastoPlasticity, true, false, std::nullopt},
    {IntegratorType::MFEMLinearElasticity, true, true, std::nullopt},
    {IntegratorType::MFEMMPCLinearElasticity, true, false, std::nullopt},
    {IntegratorType::MFEMHyperElasticity, true, true, std::nullopt},
    {IntegratorType::MFEMMPCHyperElasticity, true, false, std::nullopt},
    {IntegratorType::MFEMStaticThermal, true, true, std::nullopt},
    {IntegratorType::MFEMMPCStaticThermal, true, false, std::nullopt},
    {IntegratorType::MFEMTransientThermal, true, true, std::nullopt},
    {IntegratorType::MFEMDarcyFlow, true, true, std::nullopt},
    {IntegratorType::MFEMThermoLinearElasticity, true, true, std::nullopt},
    {IntegratorType::LinearBuckling, false, false, PhysicsType::LinearBuckling},
    {IntegratorType::MPCThermoLinearElasticity, false, false, PhysicsType::ThermoLinearElasticity},
    {IntegratorType::MFEMMPCThermoLinearElasticity, true, false, std::nullopt},
    {IntegratorType::MPCConjugateHeatTransfer, false, false, PhysicsType::ConjugateHeatTransfer},
    {IntegratorType::MFEMMPCConjugateHeatTransfer, true, true, std::nullopt},
}};

// Looked up by value, so row i must be enumerator i: the build fails when the
// enumeration gains or reorders enumerators and the table does not follow (a
// missing row would read as ZanticModal).
constexpr bool rowsInEnumeratorOrder() {
  for (std::size_t i = 0; i < kIntegratorTable.size(); ++i)
    if (static_cast<std::size_t>(kIntegratorTable[i].type) != i) return false;
  return true;
}
static_assert(rowsInEnumeratorOrder(), "one integrator row per enumerator, in enumerator order");

const std::array<IntegratorRow, kIntegratorCount>& integratorTable() { return kIntegratorTable; }

// Lookup for callers that cannot go on without a row: a code past the table aborts instead of
// reading out of bounds. The unsigned cast turns a negative value into a large one, so one
// comparison covers both ends.
const IntegratorRow& row(const IntegratorType& type) {
  const auto code = static_cast<std::uint32_t>(type);
  if (code >= kIntegratorCount) Zantic::abort("Unknown IntegratorType");
  return integratorTable()[code];
}

// These choices skip the override checks, so each case must name a row that is not MFEM and whose
// accepted_by is the same physics, as MPCStaticThermal is for StaticThermal.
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

// An override is tested first and, when present, decides alone: a misfit is refused and never
// replaced by the default. The refusal text is written only on failure and left as it was on
// success.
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
    // Indexed directly, since the range was checked just above and row() would abort where this
    // function must return its reason.
    const IntegratorRow& entry = integratorTable()[static_cast<std::uint32_t>(type)];
    // Tested before accepted_by: MFEM rows hold nullopt there, which differs from every physics,
    // so the later test would refuse them with the wrong reason.
    if (entry.mfem) {
      refusal = Zantic::toString(type) + " is not available in this configuration";
      return std::nullopt;
    }
    // An empty optional compares unequal to any value. SS_StaticThermal passes for StaticThermal,
    // while for Modal the same override is refused.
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

// The fatal form of findIntegratorType. No return follows the abort, so it relies on that call
// never coming back.
Zantic::IntegratorType integratorType(const Zantic::AbstractScenarioDescriptor& descriptor) {
  std::string refusal;
  if (auto type = findIntegratorType(descriptor, refusal)) return *type;
  Zantic::abort(refusal);
}

bool usesMFEM(const Zantic::IntegratorType& type) { return row(type).mfem; }

bool usesSolutionStructure(const Zantic::IntegratorType& type) {
  return row(type).solution_structure;
}

// Every analysis starts here: domains that overlap would count their material
// twice in whatever it assembles.
Scenario::Scenario(std::shared_ptr<QueryInterface> qi) : m_query_interface(std::move(qi)) {
  // A null interface is accepted and skips the check, but units() and queryInterface() dereference
  // the pointer and need a real one.
  if (m_query_interface) m_query_interface->checkDomainsDisjoint();
}

Scenario::Scenario(std::shared_ptr<QueryInterface> qi, const Grids& grids)
    : m_query_interface(std::move(qi)), m_grids(grids) {
  if (m_query_interface) m_query_interface->checkDomainsDisjoint();
}

// Drops the grids first, then this scenario's share of the query interface, which lives on while
// another shared pointer holds it.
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
