// The Python class of frequency-driven level-set topology optimisation,
// ModalLevelOpt. The optimiser keeps its design domain and initial design
// alive; optimize runs without the interpreter lock.
#include "Bindings.h"
#include "Interruptible.h"

#include <memory>
#include <vector>

#include <pybind11/stl.h>

#include "ModalLevelOpt.h"
#include "interface/Models.h"
#include "interface/Query.h"
#include "interface/ScenarioDescriptors.h"
#include "materials/MaterialDomain.h"

namespace py = pybind11;

namespace pyzantic {

namespace {

using Zantic::ModalLevelOpt;
using ModalLevelOptClass = py::class_<ModalLevelOpt>;

} // namespace

void declareModalLevelOpt(py::module_& m) { ModalLevelOptClass(m, "ModalLevelOpt"); }

void defineModalLevelOpt(py::module_& m) {
  declaredClass<ModalLevelOptClass>(m, "ModalLevelOpt")
      .def(py::init<Zantic::MaterialDomain&, const std::vector<Zantic::MaterialDomain>&,
                    Zantic::ModalLevelOptScenarioDescriptor&, std::shared_ptr<Zantic::MeshModel>>(),
           py::arg("design_domain"), py::arg("assembly"), py::arg("descriptor"),
           py::arg("initial_design"), py::keep_alive<1, 2>(), py::keep_alive<1, 5>(),
           "Construct a level set-based topology optimization scenario that\nmaximizes the "
           "minimum frequency.\n\nParameter ``design_domain``:\n    The design domain.\n\n"
           "Parameter ``assembly``:\n    A collection of MaterialDomains.\n\nParameter "
           "``descriptor``:\n    A ModalLevelOptScenarioDescriptor that describes the "
           "simulation\n    and optimization.\n\nParameter ``initial_design``:\n    An initial "
           "design.")
      .def(
          "optimize",
          [](ModalLevelOpt& opt) { return interruptible([&] { return opt.optimize(); }); },
          "Perform the level set optimization.")
      .def("getDesigns", &ModalLevelOpt::getDesigns,
           "Get the designs from this ``LevelOpt``.\n\nReturns:\n    A vector of ``MeshModel``, "
           "one each representing a design.")
      .def("sample", &ModalLevelOpt::sample, py::arg("query"),
           "Sample the available fields on the design domain boundary.\n\nA ``LevelOpt`` allows "
           "sampling the design domain for the boundary\nvelocities and sensitivities, to allow "
           "user control of modification of\nthe design domain. The sampling points cannot be "
           "specified by the\nuser.\n\nParameter ``query``:\n    The query to query for.\n\n"
           "Returns:\n    The values of the query.");
}

} // namespace pyzantic
