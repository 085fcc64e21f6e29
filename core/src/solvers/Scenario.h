// Choice of the scenario implementation of a problem: the integrator type of
// a scenario descriptor from its physics and its metadata override, and the
// two classifications of integrator types that the scenario factory, the
// query interface and the validation branch on.
//
// The integrators of the MFEM family exist in the enumeration but not in this
// build, so integratorType never returns one.
//
// Also the base of every scenario: one analysis of one problem, run in its
// constructor over a shared QueryInterface, its results kept as VTK grids.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <vtkSmartPointer.h>

#include "interface/EnumTypes.h"
#include "linear_solver/SolutionStats.h"
#include "utils/VectorArray.h"

class QueryInterface;
class vtkUnstructuredGrid;

namespace Zantic {
class AbstractScenarioDescriptor;
class Query;
class QueryResult;
} // namespace Zantic

/// The base of every scenario. Subclasses call one of the constructors
/// first, append their result grids to m_grids and store the statistics of
/// their linear solve; a scenario rebuilt from stored grids solves nothing.
class Scenario {
public:
  using Grids = std::vector<vtkSmartPointer<vtkUnstructuredGrid>>;

  explicit Scenario(std::shared_ptr<QueryInterface> qi);
  /// Over stored result grids (the smart pointers are copied).
  Scenario(std::shared_ptr<QueryInterface> qi, const Grids& grids);
  Scenario(const Scenario&) = delete;
  Scenario& operator=(const Scenario&) = delete;
  virtual ~Scenario();

  /// Fills `result` for one query and returns the values.
  virtual Zantic::VectorArray sample(const Zantic::Query& query,
                                     Zantic::QueryResult& result) const = 0;
  virtual std::vector<Zantic::FieldType> queryableFields() const = 0;
  /// A new grid of the active cells with the scenario's per-cell data.
  virtual vtkSmartPointer<vtkUnstructuredGrid> cellsToVTK() const = 0;
  /// Further files beside a single result grid; none by default.
  virtual void writeAuxiliarySolutionFiles(const std::string& path) const;

  /// One grid: that grid as one file, then the hook. None or several: a
  /// numbered series (an empty list is skipped with a warning), no hook.
  void toFile(const std::string& path) const;
  const Zantic::UnitSystemType& units() const;
  Zantic::SolutionStats solutionStats() const { return m_solution_stats; }

  const QueryInterface& queryInterface() const { return *m_query_interface; }
  const std::shared_ptr<QueryInterface>& sharedQueryInterface() const { return m_query_interface; }
  const Grids& grids() const { return m_grids; }

protected:
  std::shared_ptr<QueryInterface> m_query_interface;
  Grids m_grids;
  Zantic::SolutionStats m_solution_stats;
};

/// The override of the metadata when it fits the physics, otherwise the
/// physics' default. A misfit or a physics without an integrator here is a
/// fatal error (Zantic::FatalError).
Zantic::IntegratorType integratorType(const Zantic::AbstractScenarioDescriptor& descriptor);

/// integratorType without the fatal error: no result, and the reason in
/// `refusal`, where integratorType would fail.
std::optional<Zantic::IntegratorType>
findIntegratorType(const Zantic::AbstractScenarioDescriptor& descriptor, std::string& refusal);

bool usesMFEM(const Zantic::IntegratorType& type);

/// True when fixed conditions are imposed through the distance-function
/// solution structure, which the query interface then builds.
bool usesSolutionStructure(const Zantic::IntegratorType& type);
