// StressSampler: the point fields of a solved linear elastic analysis
// (displacement, strain, stress, strain energy density, von Mises stress,
// danger level, topological sensitivity) at the points of a QueryResult,
// probed once from the solution grid, and the dispatch of the analysis's
// global and sensitivity queries to the scenario deriving from it.
//
//   class MyScenario : public Scenario, public Zantic::StressSampler { ... };
//   sampler.sampleGrids(query, result, grid, structure, std::nullopt, true);
#pragma once

#include <optional>

#include <Eigen/Core>
#include <vtkSmartPointer.h>

#include "interface/QueryResult.h"
#include "utils/UnitTypes.h"
#include "utils/VectorArray.h"

class VectorSolutionStructure;
class vtkUnstructuredGrid;

namespace Zantic {
class MaterialDomain;
class Query;

/// The thermal input of the structural samplers; an empty optional means no
/// thermal coupling.
struct ThermalData {
  /// Reference temperature of thermal strain.
  double environmentTemperature = 0.0;
  /// The thermal fields ("temperature", "heat_flux") at the same geometries
  /// as the structural result, over domains holding the thermal materials.
  QueryResult thermalResult;
};

class StressSampler {
public:
  virtual ~StressSampler();
  virtual double compliance() const = 0;
  /// One value per design parameter of `domain`.
  virtual Eigen::VectorXd maxStressSensitivity(const MaterialDomain& domain) const = 0;
  /// One value per design parameter of `domain`.
  virtual Eigen::VectorXd complianceSensitivity(const MaterialDomain& domain) const = 0;
  /// The unit system the solution was solved in; sampled materials are
  /// converted to it, whatever units the result's domains hold. Empty keeps
  /// each domain's material in its own units.
  virtual std::optional<UnitSystemType> scenarioUnits() const { return std::nullopt; }

  /// Answers `query`, stores the answer in `result` and returns it. Field and
  /// statistical queries sample every point field into `result` first.
  VectorArray sampleGrids(const Query& query, QueryResult& result, const vtkSmartPointer<vtkUnstructuredGrid>& grid,
                          const VectorSolutionStructure& structure, const std::optional<ThermalData>& thermal,
                          bool useNativeSampling) const;

  /// Probes `grid` (with the solution structure applied) at the result's
  /// points and stores the seven point fields, unless the result already
  /// holds von_mises_stress.
  void samplePoints(QueryResult& result, const vtkSmartPointer<vtkUnstructuredGrid>& grid,
                    const VectorSolutionStructure& structure, const std::optional<ThermalData>& thermal,
                    bool useNativeSampling) const;
};

} // namespace Zantic
