// The scenario factory: from a scenario descriptor and an assembly to a
// solved scenario of the descriptor's integrator type, from stored result
// grids to a scenario that answers queries without solving, and the same
// from JSON scenario files.
//
//   std::shared_ptr<Scenario> s = scenarioFromFile("bracket.json");
//   s->solutionStats();
//
// Partner scenario files named by a scenario file (thermal_scenario,
// flow_scenario) are resolved against the folder of the file that names
// them; a partner that is missing or of the wrong class is an error.
#pragma once

#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

#include <vtkSmartPointer.h>

#include "interface/GeometryDescriptors.h"
#include "interface/ScenarioDescriptors.h"
#include "materials/MaterialDomain.h"

class QueryInterface;
class Scenario;
class vtkUnstructuredGrid;

/// Finalises the descriptor and builds the query interface of its integrator.
std::shared_ptr<QueryInterface>
buildQueryInterface(std::unique_ptr<Zantic::AbstractScenarioDescriptor> descriptor,
                    const std::vector<Zantic::MaterialDomain>& assembly);

/// Scenario and geometry of one file. A file that cannot be opened is fatal
/// with the system's reason logged first. Relative partner paths of the
/// scenario are made relative to the file's folder.
std::pair<std::unique_ptr<Zantic::AbstractScenarioDescriptor>, Zantic::GeometryDescriptor>
descriptorsFromFile(const std::filesystem::path& path);

/// Builds and solves the scenario of the descriptor's integrator type. Out
/// of memory is a Zantic::OutOfMemoryError naming the step that ran out.
std::shared_ptr<Scenario>
buildScenario(std::unique_ptr<Zantic::AbstractScenarioDescriptor> descriptor,
              const std::vector<Zantic::MaterialDomain>& assembly);

/// Builds and solves the scenario of the query interface's integrator type.
std::shared_ptr<Scenario> buildScenarioOn(std::shared_ptr<QueryInterface> qi);

/// The scenario over stored result grids, without solving.
std::shared_ptr<Scenario>
buildScenarioWithCachedSolution(std::unique_ptr<Zantic::AbstractScenarioDescriptor> descriptor,
                                const std::vector<Zantic::MaterialDomain>& assembly,
                                const std::vector<vtkSmartPointer<vtkUnstructuredGrid>>& grids,
                                const std::vector<std::filesystem::path>& solutionFiles);

/// Reads, validates (Zantic::ValidationError after logging every finding)
/// and solves the problem of a scenario file.
std::shared_ptr<Scenario> scenarioFromFile(const std::filesystem::path& path);

/// The problem of a scenario file over stored result files (".qstate"
/// entries skipped); no validation, no solve.
std::shared_ptr<Scenario>
scenarioFromFileWithCachedSolution(const std::filesystem::path& path,
                                   const std::vector<std::filesystem::path>& solutionFiles);

/// Always throws std::runtime_error: rOro files are not read by this build.
[[noreturn]] std::shared_ptr<Scenario> scenarioFromROroFile(const std::filesystem::path& path);
