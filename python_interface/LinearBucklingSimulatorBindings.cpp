// Python class LinearBucklingSimulator: construction only; solve and the
// sampling members come from Simulator. The constructor keeps its
// descriptor alive.
#include "Bindings.h"

#include <vector>

#include <pybind11/stl.h>

#include "LinearBucklingSimulator.h"
#include "interface/ScenarioDescriptors.h"
#include "materials/MaterialDomain.h"

namespace py = pybind11;

namespace pyzantic {

namespace {

using LinearBucklingSimulatorClass = py::class_<Zantic::LinearBucklingSimulator, Zantic::Simulator>;

} // namespace

// The base class Simulator must already be registered, because pybind11 resolves it here and
// otherwise throws during import.
void declareLinearBucklingSimulator(py::module_& m) {
  LinearBucklingSimulatorClass(m, "LinearBucklingSimulator",
                               "Simulation Manager for linear buckling scenarios");
}

// Runs after declareLinearBucklingSimulator and adds only the constructor.
void defineLinearBucklingSimulator(py::module_& m) {
  // In keep_alive the new simulator is 1, assembly 2 and descriptor 3, so the descriptor passed by
  // reference lives at least as long as the simulator, even if the script drops its own variable.
  declaredClass<LinearBucklingSimulatorClass>(m, "LinearBucklingSimulator")
      .def(py::init<const std::vector<Zantic::MaterialDomain>&,
                    Zantic::LinearBucklingScenarioDescriptor&>(),
           py::arg("assembly"), py::arg("descriptor"), py::keep_alive<1, 3>(),
           R"doc(Construct a linear buckling scenario.

Parameter ``assembly``:
    A collection of MaterialDomains.

Parameter ``descriptor``:
    A LinearBucklingScenarioDescriptor that describes the simulation.)doc");
}

} // namespace pyzantic
