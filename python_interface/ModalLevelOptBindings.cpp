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

// Registers the class without methods, so that other bindings can name it in their signatures.
// defineModalLevelOpt completes it and must come later.
void declareModalLevelOpt(py::module_& m) {
  ModalLevelOptClass(m, "ModalLevelOpt",
                     R"doc(Level set topology optimization that maximizes the lowest natural
frequency of a design domain.

    opt = ModalLevelOpt(design_domain, assembly, descriptor, initial_design)
    opt.optimize())doc");
}

// The constructor takes the design domain and the descriptor by reference: C++ works on the
// script's own objects, and None for either is refused with a TypeError.
void defineModalLevelOpt(py::module_& m) {
  // The keep_alive numbers count the new object as 1, so design_domain is 2, assembly 3,
  // descriptor 4 and initial_design 5. Adding or moving a constructor argument shifts them, and a
  // stale number would silently hold the wrong object. The assembly list is converted to a
  // temporary vector for the call, so holding the Python list would not prolong that vector.
  // optimize goes through interruptible and needs the objects held here for as long as it runs.
  declaredClass<ModalLevelOptClass>(m, "ModalLevelOpt")
      .def(py::init<Zantic::MaterialDomain&, const std::vector<Zantic::MaterialDomain>&,
                    Zantic::ModalLevelOptScenarioDescriptor&, std::shared_ptr<Zantic::MeshModel>>(),
           py::arg("design_domain"), py::arg("assembly"), py::arg("descriptor"),
           py::arg("initial_design"), py::keep_alive<1, 2>(), py::keep_alive<1, 5>(),
           R"doc(Construct a level set-based topology optimization scenario that
maximizes the minimum frequency.

Parameter ``design_domain``:
    The design domain.

Parameter ``assembly``:
    A collection of MaterialDomains.

Parameter ``descriptor``:
    A ModalLevelOptScenarioDescriptor that describes the simulation
    and optimization.

Parameter ``initial_design``:
    An initial design.)doc")
      .def(
          "optimize",
          [](ModalLevelOpt& opt) { return interruptible([&] { return opt.optimize(); }); },
          "Perform the level set optimization.")
      .def("getDesigns", &ModalLevelOpt::getDesigns,
           R"doc(Get the designs from this ``LevelOpt``.

Returns:
    A vector of ``MeshModel``, one each representing a design.)doc")
      .def("sample", &ModalLevelOpt::sample, py::arg("query"),
           R"doc(Sample the available fields on the design domain boundary.

A ``LevelOpt`` allows sampling the design domain for the boundary
velocities and sensitivities, to allow user control of modification of
the design domain. The sampling points cannot be specified by the
user.

Parameter ``query``:
    The query to query for.

Returns:
    The values of the query.)doc");
}

} // namespace pyzantic
