// ThermalScenario: the root of the heat-conduction scenarios. It holds what
// every thermal analysis shares: the solved temperature coefficients, the
// environment temperature of the thermal metadata and owned copies of the
// problem's volumetric heat sources.
#pragma once

#include <memory>
#include <vector>

#include <Eigen/Core>

#include "interface/InternalConditionDescriptors.h"
#include "solvers/Scenario.h"

namespace Zantic {

class ThermalScenario : public Scenario {
public:
  /// Reads the environment temperature and the heat sources; solves nothing.
  explicit ThermalScenario(std::shared_ptr<QueryInterface> qi);
  /// The same over stored result grids.
  ThermalScenario(std::shared_ptr<QueryInterface> qi, const Grids& grids);
  ~ThermalScenario() override;

  std::vector<FieldType> queryableFields() const override;
  /// An empty grid; the steady scenarios give their basis grid.
  vtkSmartPointer<vtkUnstructuredGrid> cellsToVTK() const override;

  /// The temperature of the surroundings, the reference of thermal strains,
  /// in the scenario's unit system.
  double getEnvironmentTemperature() const { return m_environment_temperature; }

  /// One coefficient per basis node; empty until solved and in a scenario
  /// rebuilt from stored grids.
  const Eigen::VectorXd& solution() const { return m_solution; }
  const std::vector<ConstantHeatDescriptor>& heatSources() const { return m_heat_sources; }

protected:
  /// Environment temperature from the thermal metadata (fatal for a
  /// descriptor that has none) and a copy of every constant_heat condition in
  /// descriptor order; other internal conditions are skipped.
  void initialSetup();

  Eigen::VectorXd m_solution;
  double m_environment_temperature = 0.0;
  std::vector<ConstantHeatDescriptor> m_heat_sources;
};

} // namespace Zantic
