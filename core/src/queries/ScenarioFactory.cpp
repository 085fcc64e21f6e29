// The scenario factory and the scenario-file front ends.
#include "queries/ScenarioFactory.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <stdexcept>

#include <vtkUnstructuredGrid.h>

#include "interface/Deserialize.h"
#include "interface/Logging.h"
#include "interface/StringConversion.h"
#include "interface/ValidateDescriptors.h"
#include "queries/QueryInterface.h"
#include "solvers/Scenario.h"
#include "solvers/zantic/LinearBucklingScenario.h"
#include "solvers/zantic/LinearElasticScenario.h"
#include "solvers/zantic/MPCLinearElasticScenario.h"
#include "solvers/zantic/MPCStaticThermalScenario.h"
#include "solvers/zantic/ModalScenario.h"
#include "solvers/zantic/SS_StaticThermalScenario.h"
#include "utils/FileAccess.h"
#include "utils/MemoryBudget.h"
#include "utils/ProgressBar.h"
#include "utils/vtkIO.h"

namespace {

using Zantic::IntegratorType;

// Makes a relative partner path relative to the scenario file's folder instead of the working
// directory: folder "cases/a" and "../flow.json" give "cases/flow.json". Absent, empty and
// absolute paths stay as they are. The normalisation is purely textual and does not touch the file
// system.
void resolveAgainst(std::optional<std::string>& partner, const std::filesystem::path& folder) {
  if (!partner || partner->empty()) return;
  const std::filesystem::path p(*partner);
  if (p.is_relative()) partner = (folder / p).lexically_normal().string();
}

// The partner's file must exist before anything is built from it.
std::filesystem::path checkedPartner(const std::filesystem::path& partner, const char* role) {
  if (partner.empty()) ZABORT("The scenario names no " << role << " scenario file");
  std::error_code ec;
  // The error_code overload does not throw. A failed lookup yields false, so it is reported like a
  // missing file, as is a directory.
  if (!std::filesystem::is_regular_file(partner, ec))
    ZABORT("The " << role << " scenario file " << std::quoted(partner.string())
                  << " does not exist");
  return partner;
}

// The descriptor and assembly of a coupled scenario's partner file, read and
// validated.
struct Partner {
  std::unique_ptr<Zantic::AbstractScenarioDescriptor> descriptor;
  std::vector<Zantic::MaterialDomain> assembly;
};

// Checks the path before parsing, and validates before the material domains are built from the
// geometry. The results are structured bindings, which a return does not move by itself, hence the
// explicit moves.
Partner readPartner(const std::filesystem::path& file, const char* role) {
  auto [descriptor, geometry] = descriptorsFromFile(checkedPartner(file, role));
  validateDescriptors(descriptor, geometry);
  std::vector<Zantic::MaterialDomain> assembly =
      Zantic::MaterialDomain::fromDescriptor(geometry, *descriptor);
  return {std::move(descriptor), std::move(assembly)};
}

// A thermal grid finer than the stress grid is sampled below its resolution.
void warnOnFinerThermalGrid(const Zantic::Metadata& thermal, const QueryInterface& stress) {
  // Either measure is enough: a thermal resolution above the stress grid's cell count, or a
  // thermal cell size below the stress one, such as 0.5 against 1. A setting absent from the
  // metadata is not compared. The build goes on after the warning.
  if ((thermal.resolution && std::size_t(*thermal.resolution) > stress.cellCount()) ||
      (thermal.cell_size && stress.cellSize() > *thermal.cell_size)) {
    ZLOG(Zantic::logging::Warning)
        << "Thermal scenario resolution is larger than stress scenario resolution. For best "
           "results, the thermal scenario resolution should be the same as the stress scenario "
           "resolution.";
  }
}

} // namespace

std::shared_ptr<QueryInterface>
buildQueryInterface(std::unique_ptr<Zantic::AbstractScenarioDescriptor> descriptor,
                    const std::vector<Zantic::MaterialDomain>& assembly) {
  // The descriptor is finalized before its integrator type is read, and the type is read before
  // the descriptor is moved away. The cached-solution path below keeps the same order.
  descriptor->finalize();
  const IntegratorType type = integratorType(*descriptor);
  return std::make_shared<QueryInterface>(std::move(descriptor), assembly,
                                          type != IntegratorType::MPCLinearElasticity, true);
}

// Partner paths in the returned descriptor are already resolved, so the query interface built from
// it can hand them to readPartner as they are. Validation is not done here; scenarioFromFile and
// readPartner do it next.
std::pair<std::unique_ptr<Zantic::AbstractScenarioDescriptor>, Zantic::GeometryDescriptor>
descriptorsFromFile(const std::filesystem::path& path) {
  // A pipe would block the read for ever; other faults keep their text below.
  if (const int code = Zantic::files::readError(path.string()); code == Zantic::files::kNotRegular)
    Zantic::files::fail("Cannot read scenario file " + path.string() + ": " +
                            Zantic::files::readErrorText(code),
                        code, path.string());
  std::ifstream file_stream(path);
  if (!file_stream.is_open()) {
    ZLOG(Zantic::logging::Error) << "Error code: " << std::strerror(errno);
    std::ostringstream quoted;
    quoted << std::quoted(path.string(), '"', '\\');
    // The stream is known to be closed in this branch, so the check is certain to fail; it is here
    // to raise the error with the quoted path.
    ZCHECK_S(file_stream.is_open(), "Scenario file stream is not open for file " << quoted.str());
  }
  auto descriptors = Zantic::parseDescriptors(file_stream);
  // Empty for a bare file name; relative partners then stay relative to the working directory.
  const std::filesystem::path folder = path.parent_path();
  // The cast gives null for other descriptor kinds, which have no partner path to resolve here.
  if (auto* elastic =
          dynamic_cast<Zantic::LinearElasticScenarioDescriptor*>(descriptors.first.get()))
    resolveAgainst(elastic->thermal_scenario, folder);
  if (auto* cht =
          dynamic_cast<Zantic::ConjugateHeatTransferScenarioDescriptor*>(descriptors.first.get()))
    resolveAgainst(cht->flow_scenario, folder);
  return descriptors;
}

// Also serves the partner files of coupled scenarios: buildScenarioOn calls back into it, so a
// partner gets its own query interface and is built in full. The result may be null, as
// buildScenarioOn returns null for MFEM integrators.
std::shared_ptr<Scenario>
buildScenario(std::unique_ptr<Zantic::AbstractScenarioDescriptor> descriptor,
              const std::vector<Zantic::MaterialDomain>& assembly) {
  // The lambda moves the descriptor out, so it can run only once.
  std::shared_ptr<QueryInterface> qi =
      Zantic::buildingStep("laying the background grid and fitting the cell quadrature",
                           [&] { return buildQueryInterface(std::move(descriptor), assembly); });
  return Zantic::buildingStep("assembling and solving the scenario",
                              [&] { return buildScenarioOn(std::move(qi)); });
}

// Picks the scenario class from the integrator held by the query interface. Ownership of `qi`
// passes to the scenario, so whatever is needed from it, such as the type, the nonlinearity or the
// partner file, has to be read before the move.
std::shared_ptr<Scenario> buildScenarioOn(std::shared_ptr<QueryInterface> qi) {
  const IntegratorType type = qi->integrator();
  switch (type) {
  case IntegratorType::ZanticLinearElasticity:
    return std::make_shared<Zantic::LinearElasticScenario>(std::move(qi));
  case IntegratorType::MPCLinearElasticity:
    return std::make_shared<Zantic::MPCLinearElasticScenario>(std::move(qi));
  case IntegratorType::LinearBuckling:
    return std::make_shared<Zantic::LinearBucklingScenario>(std::move(qi));
  case IntegratorType::ZanticModal: return std::make_shared<Zantic::ModalScenario>(std::move(qi));
  case IntegratorType::MPCStaticThermal:
    if (qi->nonlinear()) ZABORT("Nonlinear thermal material is not supported by MPCStaticThermal");
    return std::make_shared<Zantic::MPCStaticThermalScenario>(std::move(qi));
  case IntegratorType::SS_StaticThermal:
    if (qi->nonlinear()) ZABORT("Nonlinear thermal material is not supported by SS_StaticThermal");
    return std::make_shared<Zantic::SS_StaticThermalScenario>(std::move(qi));
  case IntegratorType::ZanticThermoLinearElasticity:
  case IntegratorType::MPCThermoLinearElasticity: {
    // The thermal partner is built before the stress scenario, whose constructor receives it.
    Partner partner = readPartner(qi->thermalScenarioFile(), "thermal");
    // Has to come before buildScenario below, which takes the partner's descriptor away. The plain
    // thermo-elastic variant gets no such warning.
    if (type == IntegratorType::MPCThermoLinearElasticity)
      warnOnFinerThermalGrid(partner.descriptor->metadata, *qi);
    // Either steady variant serves thermal strains; a partner of another kind
    // would silently drop the thermal load, so it is refused.
    auto thermal = std::dynamic_pointer_cast<Zantic::AbstractStaticThermalScenario>(
        buildScenario(std::move(partner.descriptor), partner.assembly));
    // Null has two sources: a scenario of another kind, or no scenario at all because the partner
    // selects an MFEM integrator. Both are refused.
    if (!thermal)
      ZABORT("The thermal scenario file of " << Zantic::toString(type)
                                             << " does not describe a steady thermal scenario");
    // Both variants take the same thermal partner and differ only in the elastic scenario class
    // that uses it.
    if (type == IntegratorType::ZanticThermoLinearElasticity)
      return std::make_shared<Zantic::LinearElasticScenario>(std::move(qi), std::move(thermal));
    return std::make_shared<Zantic::MPCLinearElasticScenario>(std::move(qi), std::move(thermal));
  }
  case IntegratorType::MPCConjugateHeatTransfer: {
    // Same sequence as the thermal partner, but with a narrower cast: the result must be an
    // MPCStaticThermalScenario, where the thermal branch takes any AbstractStaticThermalScenario.
    Partner partner = readPartner(qi->flowScenarioFile(), "flow");
    // A flow file of another kind would silently drop the coupling.
    auto flow = std::dynamic_pointer_cast<Zantic::MPCStaticThermalScenario>(
        buildScenario(std::move(partner.descriptor), partner.assembly));
    if (!flow)
      ZABORT("The flow scenario file of "
             << Zantic::toString(type)
             << " does not describe an element-modification static thermal scenario");
    return std::make_shared<Zantic::MPCStaticThermalScenario>(std::move(qi), std::move(flow));
  }
  default:
    // Null means that the type belongs to MFEM and no scenario was made here, so callers must test
    // the result. Other unhandled types are refused by name.
    if (usesMFEM(type)) return nullptr;
    ZABORT(Zantic::toString(type) << " is not available in this build");
  }
}

// Counterpart of buildScenario for solutions read from files: the scenario constructors receive
// the grids as well. Partner files are not read on this path.
std::shared_ptr<Scenario>
buildScenarioWithCachedSolution(std::unique_ptr<Zantic::AbstractScenarioDescriptor> descriptor,
                                const std::vector<Zantic::MaterialDomain>& assembly,
                                const std::vector<vtkSmartPointer<vtkUnstructuredGrid>>& grids,
                                const std::vector<std::filesystem::path>&) {
  descriptor->finalize();
  const IntegratorType selected = integratorType(*descriptor);
  // The last argument is false here and true in buildQueryInterface. The resampling flag is set
  // straight afterwards, before a scenario takes hold of the interface.
  auto qi = std::make_shared<QueryInterface>(
      std::move(descriptor), assembly, selected != IntegratorType::MPCLinearElasticity, false);
  qi->setIsResampling(true);
  const IntegratorType type = qi->integrator();
  switch (type) {
  case IntegratorType::ZanticLinearElasticity:
    return std::make_shared<Zantic::LinearElasticScenario>(std::move(qi), grids);
  case IntegratorType::MPCLinearElasticity:
    return std::make_shared<Zantic::MPCLinearElasticScenario>(std::move(qi), grids);
  case IntegratorType::LinearBuckling:
    return std::make_shared<Zantic::LinearBucklingScenario>(std::move(qi), grids);
  case IntegratorType::ZanticModal:
    return std::make_shared<Zantic::ModalScenario>(std::move(qi), grids);
  case IntegratorType::MPCStaticThermal:
    return std::make_shared<Zantic::MPCStaticThermalScenario>(std::move(qi), grids);
  case IntegratorType::SS_StaticThermal:
    return std::make_shared<Zantic::SS_StaticThermalScenario>(std::move(qi), grids);
  // The coupled types have no cached form here and are refused by name, whatever grids were given.
  case IntegratorType::ZanticThermoLinearElasticity:
  case IntegratorType::MPCThermoLinearElasticity:
  case IntegratorType::MPCConjugateHeatTransfer:
    ZABORT("buildScenarioWithCachedSolution not implemented for: " << Zantic::toString(type));
  default:
    if (usesMFEM(type)) return nullptr;
    ZABORT(Zantic::toString(type) << " is not available in this build");
  }
}

std::shared_ptr<Scenario> scenarioFromFile(const std::filesystem::path& path) {
  // Covers reading, validation and the material domains. It is logged before buildScenario starts,
  // so the grid and solve are not part of the reported time.
  Timer timer("Loading geometry", true);
  auto [descriptor, geometry] = descriptorsFromFile(path);
  validateDescriptors(descriptor, geometry);
  const std::vector<Zantic::MaterialDomain> assembly =
      Zantic::MaterialDomain::fromDescriptor(geometry, *descriptor);
  ZLOG(Zantic::logging::Info) << timer;
  return buildScenario(std::move(descriptor), assembly);
}

std::shared_ptr<Scenario>
scenarioFromFileWithCachedSolution(const std::filesystem::path& path,
                                   const std::vector<std::filesystem::path>& solutionFiles) {
  auto [descriptor, geometry] = descriptorsFromFile(path);
  const std::vector<Zantic::MaterialDomain> assembly =
      Zantic::MaterialDomain::fromDescriptor(geometry, *descriptor);
  std::vector<vtkSmartPointer<vtkUnstructuredGrid>> solution_grids;
  std::vector<std::filesystem::path> used;
  for (const auto& file : solutionFiles) {
    // These files are not passed to readGrid and do not count as solutions. The comparison is
    // case-sensitive. Skipping them before both push_backs keeps entry k of `used` the file of
    // entry k of `solution_grids`, in the caller's order.
    if (file.extension() == ".qstate") continue;
    solution_grids.push_back(vtk::readGrid(file));
    used.push_back(file);
  }
  // Reached with nothing when the list was empty or held only .qstate files.
  ZCHECK_S(solution_grids.size() > 0, "There should be one or more solution files available");
  return buildScenarioWithCachedSolution(std::move(descriptor), assembly, solution_grids, used);
}

// Refuses any path without opening it.
std::shared_ptr<Scenario> scenarioFromROroFile(const std::filesystem::path&) {
  throw std::runtime_error("rOro is not supported in this build.");
}
