// Simulator: the public entry of an analysis. It keeps a copy of the
// caller's assembly and a pointer to the caller's descriptor (which the
// caller keeps alive), builds and solves a scenario through the scenario
// factory on `solve`, and forwards queries to it.
//
//   Zantic::StressSimulator sim(assembly, descriptor);
//   Zantic::SolutionStats stats = sim.solve();
//   Zantic::QueryResult result(assembly);
//   sim.vonMisesStress(result);
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "interface/Query.h"
#include "interface/QueryResult.h"
#include "interface/ScenarioDescriptors.h"
#include "linear_solver/SolutionStats.h"
#include "materials/MaterialDomain.h"
#include "utils/VectorArray.h"

class Scenario;

namespace Zantic {

class Simulator {
public:
  /// Copies the assembly, finalises the caller's descriptor in place and
  /// puts the copied materials into the descriptor's unit system.
  Simulator(const std::vector<MaterialDomain>& assembly, AbstractScenarioDescriptor& descriptor);
  /// A solved simulator over result files written earlier (no finalisation).
  Simulator(const std::vector<MaterialDomain>& assembly, AbstractScenarioDescriptor& descriptor,
            const std::vector<std::string>& solutionFiles);
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;
  virtual ~Simulator() = 0;

  /// Validates a copy of the descriptor (Zantic::ValidationError after
  /// logging every finding), builds and solves its scenario and keeps it.
  /// A solve that misses its tolerance is returned in the statistics and
  /// logged as a warning.
  virtual SolutionStats solve();

  /// Replaces the assembly and solves again.
  SolutionStats updateGeometry(const std::vector<MaterialDomain>& assembly);

  VectorArray sample(const Query& query, QueryResult& result) const;
  /// One array per query at the points, in the domain of the named material,
  /// with the material values the solve used; Zantic::KeyError naming the
  /// known materials for a name the descriptor lacks.
  std::vector<VectorArray> sample(const std::vector<std::array<double, 3>>& points,
                                  const std::string& materialName,
                                  const std::vector<FieldQuery>& queries) const;

  void writeSolution(const std::string& directory) const;
  /// The result grids (debug_zantic_mesh_<version>) and two PLY files, one
  /// with the surfaces of the restraints and one with those of the loads
  /// (debug_restraint_surfaces_<version>.ply, debug_load_surfaces_<version>.ply),
  /// the version's dots written as underscores. The directory must exist.
  void writeDebugData(const std::string& directory) const;

  std::uint64_t cellCount() const;
  double cellSize() const;
  std::vector<std::pair<std::array<double, 3>, std::array<double, 3>>> cellComplex() const;

  const std::shared_ptr<Scenario>& scenario() const { return m_scenario; }

protected:
  /// The scenario's answer, refused when it is no answer: an empty one for a
  /// result that has points (std::invalid_argument naming the field, its
  /// index and the analysis, and the fields the analysis computes), or one
  /// holding an infinite value (SolverError with the solve's statistics,
  /// naming the field and the point). A NaN stays: it marks a point off the
  /// part, and a solution that is not finite was refused by the solve.
  VectorArray checkedSample(const Query& query, QueryResult& result) const;

  /// The named material as the solve saw it (see sample).
  std::shared_ptr<AbstractMaterialDescriptor>
  sampledMaterial(const std::string& materialName) const;

  /// The scenario rules of a descriptor copy and of the assembly's
  /// materials: every finding logged, then Zantic::ValidationError when
  /// there are errors.
  void validateCopy(const std::unique_ptr<AbstractScenarioDescriptor>& copy) const;

  std::vector<MaterialDomain> m_assembly;
  std::shared_ptr<Scenario> m_scenario;
  AbstractScenarioDescriptor* m_descriptor;
};

} // namespace Zantic
