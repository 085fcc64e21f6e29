// Python class of steady heat-conduction analyses, StaticThermalSimulator,
// on the Simulator base of SimulatorBindings.cpp (solve, sample and the grid
// members are inherited). The constructor keeps its descriptor alive.
#include "Bindings.h"

#include <vector>

#include <pybind11/stl.h>

#include "StaticThermalSimulator.h"
#include "interface/QueryResult.h"
#include "interface/ScenarioDescriptors.h"
#include "materials/MaterialDomain.h"

namespace py = pybind11;

namespace pyzantic {

namespace {

using StaticThermalSimulatorClass = py::class_<Zantic::StaticThermalSimulator, Zantic::Simulator>;

} // namespace

// Makes the heat-conduction analysis available to Python, both for its own temperature and heat
// flux results and as the optional thermal input of a stress analysis. Its class must be created
// after the Simulator base and before the stress constructors are bound, whereas its members can
// follow later.
void declareStaticThermalSimulator(py::module_& m) {
  StaticThermalSimulatorClass(m, "StaticThermalSimulator",
                              "Simulation Manager for Static Thermal Scenarios");
}

void defineStaticThermalSimulator(py::module_& m) {
  using Zantic::StaticThermalSimulator;
  // In keep_alive the simulator is 1 and the descriptor 3, with the assembly as 2 between them.
  // The descriptor parameter takes this one scenario class, so a LinearElasticScenarioDescriptor
  // raises TypeError when passed here.
  declaredClass<StaticThermalSimulatorClass>(m, "StaticThermalSimulator")
      .def(py::init<const std::vector<Zantic::MaterialDomain>&,
                    Zantic::StaticThermalScenarioDescriptor&>(),
           py::arg("assembly"), py::arg("descriptor"), py::keep_alive<1, 3>(),
           R"doc(Construct a static thermal scenario

Parameter ``assembly``:
    A collection of MaterialDomains.

Parameter ``descriptor``:
    A StaticThermalScenarioDescriptor that describes the simulation.)doc")
      .def("temperature", &StaticThermalSimulator::temperature, py::arg("result"),
           R"doc(Sample the temperature over the domain provided in the query result

Parameter ``result``:
    The query result.

Returns:
    The values of the query.)doc")
      .def("heat_flux", &StaticThermalSimulator::heatFlux, py::arg("result"),
           R"doc(Sample the heat flux over the domain provided in the query result

Parameter ``result``:
    The query result.

Returns:
    The values of the query.)doc");
}

} // namespace pyzantic
