// Module functions: logging set-up and the facts of the build.
#include "Bindings.h"
#include "PathName.h"

#include "interface/Interface.h"
#include "utils/BuildInfo.h"

namespace py = pybind11;

namespace pyzantic {

// Free functions need no class of their own, so one step is enough here, without the declare and
// define pair used for classes.
void bindModuleFunctions(py::module_& m) {
  m.def("setupLogging", &Zantic::setupLogging, py::arg("log_level"), py::arg("catch_sig") = true,
        R"doc(Initialize logging

Parameter ``log_level``:
    The max log level: 0 is info, -1 is warning, -2 is errors

Parameter ``catch_sig``:
    Whether Zantic should gracefully handle signals. For testing
    purposes where exit code of the program is important, set to
    false.)doc");
  // The lambda unwraps PathName, whose caster accepts str, bytes and os.PathLike, and hands the
  // library the encoded bytes of the name.
  m.def(
      "addLogFile",
      [](const PathName& filename, int log_level) { Zantic::addLogFile(filename.text, log_level); },
      py::arg("filename"), py::arg("log_level"),
      R"doc(Adds a log file. Note: you must call `setupLogging` before calling
this function

Parameter ``filename``:
    The (relative) filename.

Parameter ``log_level``:
    The max log level: 0 is info, -1 is warning, -2 is errors)doc");
  m.def("gitCommit", &Zantic::gitCommit, "Retrieve the SHA1 hash of the build's commit");
  m.def("gitRefspec", &Zantic::gitRefspec, "Retrive the ref spec of the current commit");
  m.def("gitDescribe", &Zantic::gitDescribe, "Retrieve the results of 'git describe'");
  // This and the other Present entries are functions, not constants: a script has to write
  // mklPresent(). The bare name is a function object, which Python counts as true whatever the
  // build supports.
  m.def("mklPresent", &Zantic::mklPresent,
        "Whether MKL modal scenarios are supported in this build");
  m.def("mfemPresent", &Zantic::mfemPresent, "Whether MFEM scenarios are supported in this build");
  m.def("vdbPresent", &Zantic::vdbPresent, "Whether openvdb is supported in this build");
  m.def("openmpPresent", &Zantic::openmpPresent, "Whether openmp is supported in this build");
}

} // namespace pyzantic
