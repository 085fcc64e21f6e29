// The module function that reads a JSON scenario document into descriptors.
#include "Bindings.h"

#include "interface/Deserialize.h"
#include "interface/ScenarioDescriptors.h"

namespace py = pybind11;

namespace pyzantic {

void bindParseScenarioString(py::module_& m) {
  // The descriptor comes back as its own bound class; a document with errors
  // raises ValueError listing all of them.
  m.def("parseScenarioString", &Zantic::parseScenarioString);
}

} // namespace pyzantic
