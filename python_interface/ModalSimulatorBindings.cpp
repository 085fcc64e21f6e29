// Python class of natural-frequency analyses: ModalSimulator, on the
// Simulator base, with the mode shape and the frequency of a mode. Its
// constructor keeps the descriptor alive, which the simulator refers to
// until it solves.
#include "Bindings.h"

#include <vector>

#include <pybind11/stl.h>

#include "ModalSimulator.h"
#include "interface/QueryResult.h"
#include "interface/ScenarioDescriptors.h"
#include "materials/MaterialDomain.h"

namespace py = pybind11;

namespace pyzantic {

namespace {

using ModalSimulatorClass = py::class_<Zantic::ModalSimulator, Zantic::Simulator>;

} // namespace

void declareModalSimulator(py::module_& m) {
  ModalSimulatorClass(m, "ModalSimulator", "Simulation Manager for Modal Scenarios");
}

void defineModalSimulator(py::module_& m) {
  using Zantic::ModalSimulator;
  declaredClass<ModalSimulatorClass>(m, "ModalSimulator")
      .def(py::init<const std::vector<Zantic::MaterialDomain>&, Zantic::ModalScenarioDescriptor&>(),
           py::arg("assembly"), py::arg("descriptor"), py::keep_alive<1, 3>(),
           R"doc(Construct a modal elastic scenario.

Parameter ``assembly``:
    A collection of MaterialDomains.

Parameter ``descriptor``:
    A ModalScenarioDescriptor that describes the simulation.)doc")
      .def("displacement", &ModalSimulator::displacement, py::arg("result"), py::arg("mode"),
           R"doc(Sample the displacement over the domain provided in the query result

Parameter ``result``:
    The query result.

Parameter ``mode``:
    The mode to query for (the first, the second, etc.).

Returns:
    The values of the query.)doc")
      .def("frequency", &ModalSimulator::frequency, py::arg("result"), py::arg("mode"),
           R"doc(Sample the frequency for the desired mode.

Parameter ``result``:
    The query result.

Parameter ``mode``:
    The mode to query for (the first, the second, etc.).

Returns:
    The values of the query.)doc");
}

} // namespace pyzantic
