// The module function that reads a JSON scenario document into descriptors.
#include "Bindings.h"

#include "interface/Deserialize.h"
#include "interface/ScenarioDescriptors.h"

namespace py = pybind11;

namespace pyzantic {

void bindParseScenarioString(py::module_& m) {
  // The descriptor comes back as its own bound class; a document with errors
  // raises ValueError listing all of them.
  m.def("parseScenarioString", &Zantic::parseScenarioString,
        R"doc(Reads a scenario from the text of a JSON document and returns the
descriptor of the class its "type" names, such as
LinearElasticScenarioDescriptor. A document with errors raises ValueError
listing all of them; keys that nothing reads are warned about in the log.

    descriptor = parseScenarioString(open("bracket.json").read()))doc");
}

} // namespace pyzantic
