// The thermal scenario root: environment temperature and heat sources.
#include "solvers/zantic/ThermalScenario.h"

#include <vtkUnstructuredGrid.h>

#include "interface/Metadata.h"
#include "queries/QueryInterface.h"

namespace Zantic {

// Prepares the data shared by thermal analyses without solving. Both constructors first hand the
// query interface to Scenario, because initialSetup then reads the environment temperature and
// heat sources through the stored pointer.
ThermalScenario::ThermalScenario(std::shared_ptr<QueryInterface> qi) : Scenario(std::move(qi)) {
  initialSetup();
}

ThermalScenario::ThermalScenario(std::shared_ptr<QueryInterface> qi, const Grids& grids)
    : Scenario(std::move(qi), grids) {
  initialSetup();
}

ThermalScenario::~ThermalScenario() = default;

void ThermalScenario::initialSetup() {
  m_environment_temperature = m_query_interface->thermalMetadata().environment_temperature;
  // Makes a repeated call replace the sources instead of appending them twice.
  m_heat_sources.clear();
  // Null entries are skipped, and the type tag is what justifies the unchecked downcast before the
  // copy.
  for (const auto& condition : m_query_interface->internalConditions())
    if (condition && condition->type() == InternalConditionType::ConstantHeat)
      m_heat_sources.push_back(static_cast<const ConstantHeatDescriptor&>(*condition));
}

std::vector<FieldType> ThermalScenario::queryableFields() const {
  return {FieldType::Temperature, FieldType::HeatFlux};
}

vtkSmartPointer<vtkUnstructuredGrid> ThermalScenario::cellsToVTK() const {
  return vtkSmartPointer<vtkUnstructuredGrid>::New();
}

} // namespace Zantic
