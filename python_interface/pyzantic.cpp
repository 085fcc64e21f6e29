// Entry point of the Python module: process-wide set-up, then registration
// of enumerations, classes and functions in their fixed order.
//
// PYBIND11_MODULE checks the interpreter's version against the one the module
// was compiled for and turns failures of the body into ImportError.
#include <cerrno>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>

#include <pybind11/pybind11.h>

#include "Bindings.h"
#include "interface/Logging.h"
#include "solvers/SolverError.h"
#include "utils/BuildInfo.h"
#include "utils/FatalError.h"

namespace py = pybind11;

namespace {

// Python classes of the library's file errors: each an OSError subclass that
// is also a RuntimeError, so that scripts catch them either way.
struct FileErrorClasses {
  PyObject* any = nullptr;        // FileError(OSError, RuntimeError)
  PyObject* missing = nullptr;    // FileMissingError(FileNotFoundError, FileError)
  PyObject* permission = nullptr; // FilePermissionError(PermissionError, FileError)
  PyObject* directory = nullptr;  // FileIsDirectoryError(IsADirectoryError, FileError)
};
FileErrorClasses g_file_errors;
// SolverError(RuntimeError): a solve whose result is not the solution.
PyObject* g_solver_error = nullptr;
// UnknownNameError(KeyError, IndexError): a name a table lacks; the
// IndexError keeps the class that such lookups raised before.
PyObject* g_unknown_name = nullptr;

PyObject* newErrorClass(py::module_& m, const char* name, py::tuple bases, const char* doc) {
  const std::string qualified = std::string("pyzantic.") + name;
  PyObject* cls = PyErr_NewExceptionWithDoc(qualified.c_str(), doc, bases.ptr(), nullptr);
  if (cls == nullptr) throw py::error_already_set();
  m.attr(name) = py::handle(cls);
  return cls;
}

void registerFileErrors(py::module_& m) {
  const py::handle os_error(PyExc_OSError), runtime_error(PyExc_RuntimeError);
  g_file_errors.any = newErrorClass(m, "FileError", py::make_tuple(os_error, runtime_error),
                                    "A file could not be opened, read or written.");
  const py::handle any(g_file_errors.any);
  g_file_errors.missing =
      newErrorClass(m, "FileMissingError", py::make_tuple(py::handle(PyExc_FileNotFoundError), any),
                    "A file or directory does not exist.");
  g_file_errors.permission = newErrorClass(m, "FilePermissionError",
                                           py::make_tuple(py::handle(PyExc_PermissionError), any),
                                           "A file could not be accessed for lack of permission.");
  g_file_errors.directory = newErrorClass(m, "FileIsDirectoryError",
                                          py::make_tuple(py::handle(PyExc_IsADirectoryError), any),
                                          "A directory was given where a file was expected.");
}

void registerSolverError(py::module_& m) {
  g_solver_error =
      newErrorClass(m, "SolverError", py::make_tuple(py::handle(PyExc_RuntimeError)),
                    "A linear solve did not give the solution of its system; `iterations` and\n"
                    "`error` (the true relative residual) are the solve's statistics.");
  g_unknown_name =
      newErrorClass(m, "UnknownNameError",
                    py::make_tuple(py::handle(PyExc_KeyError), py::handle(PyExc_IndexError)),
                    "A name (of a material, for instance) that is not among the known ones.");
}

// str(error) is the logged text; the statistics are attributes.
void raiseSolverError(const Zantic::SolverError& e) {
  py::object error = py::reinterpret_steal<py::object>(PyObject_CallFunction(
      g_solver_error, "s", Zantic::logging::escapeInvalidUtf8(e.what()).c_str()));
  if (!error) throw py::error_already_set();
  error.attr("iterations") = e.stats().iters;
  error.attr("error") = e.stats().error;
  PyErr_SetObject(g_solver_error, error.ptr());
}

// Out of memory: what was being built when it ran out, as the library names
// it, or the bare fact.
void raiseMemoryError(const std::bad_alloc& e) {
  const char* text = e.what();
  if (text == nullptr || std::string(text) == std::bad_alloc().what())
    text = "Out of memory (std::bad_alloc)";
  PyErr_SetString(PyExc_MemoryError, Zantic::logging::escapeInvalidUtf8(text).c_str());
}

PyObject* fileErrorClass(int error_number) {
  switch (error_number) {
  case ENOENT: return g_file_errors.missing;
  case EACCES:
  case EPERM: return g_file_errors.permission;
  case EISDIR: return g_file_errors.directory;
  default: return g_file_errors.any;
  }
}

// str(error) is the logged text; errno is the system's number (None when the
// fault lies in the file's contents).
void raiseFileError(const Zantic::FileError& e) {
  const std::string text = Zantic::logging::escapeInvalidUtf8(e.what());
  py::object error = py::reinterpret_steal<py::object>(
      PyObject_CallFunction(fileErrorClass(e.errorNumber()), "s", text.c_str()));
  if (!error) throw py::error_already_set();
  if (e.errorNumber() != 0) error.attr("errno") = e.errorNumber();
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
}

bool isValidUtf8(const char* text) {
  const std::string s(text);
  return Zantic::logging::escapeInvalidUtf8(s) == s;
}

// File errors become the classes above; a message that is not valid UTF-8
// (bytes quoted from a file) is escaped instead of being lost. Everything
// else goes on to the binding layer's standard translation.
void translateException(std::exception_ptr p) {
  try {
    std::rethrow_exception(p);
  } catch (const py::error_already_set&) {
    throw;
  } catch (const py::builtin_exception&) {
    throw;
  } catch (const Zantic::FileError& e) {
    raiseFileError(e);
  } catch (const Zantic::SolverError& e) {
    raiseSolverError(e);
  } catch (const Zantic::KeyError& e) {
    PyErr_SetString(g_unknown_name, Zantic::logging::escapeInvalidUtf8(e.what()).c_str());
  } catch (const std::bad_alloc& e) {
    raiseMemoryError(e);
  } catch (const std::exception& e) {
    if (isValidUtf8(e.what())) throw;
    PyObject* type = PyExc_RuntimeError;
    if (dynamic_cast<const std::bad_alloc*>(&e))
      type = PyExc_MemoryError;
    else if (dynamic_cast<const std::out_of_range*>(&e))
      type = PyExc_IndexError;
    else if (dynamic_cast<const std::overflow_error*>(&e))
      type = PyExc_OverflowError;
    else if (dynamic_cast<const std::invalid_argument*>(&e) ||
             dynamic_cast<const std::domain_error*>(&e) ||
             dynamic_cast<const std::length_error*>(&e) ||
             dynamic_cast<const std::range_error*>(&e))
      type = PyExc_ValueError;
    PyErr_SetString(type, Zantic::logging::escapeInvalidUtf8(e.what()).c_str());
  }
}

} // namespace

PYBIND11_MODULE(pyzantic, m) {
  // Log lines never carry a source file or line, so only the verbosity and
  // the thread name need setting.
  Zantic::logging::setStderrVerbosity(Zantic::logging::Info);
  Zantic::logging::setThreadName("zantic");

  m.attr("__version__") = Zantic::gitDescribe();
  m.doc() = R"doc(Immersed-boundary finite-element analyses of parts given as geometry.

Linear elastic statics, heat conduction, modal and linear buckling analyses
and level-set topology optimisation on triangle meshes and OpenVDB level
sets, which are never meshed: a grid of hexahedral cells is laid over the
part and the cells it cuts are integrated by moment fitting.

    import pyzantic as pz
    part = pz.MaterialDomain(pz.MeshModel("bracket.stl"), steel)
    sim = pz.StressSimulator([part], descriptor)
    sim.solve()
    stress = sim.von_mises_stress(pz.QueryResult([part])))doc";

  registerFileErrors(m);
  registerSolverError(m);
  py::register_exception_translator(&translateException);

  // Enumerations, classes and functions in their fixed order, then the
  // members of the classes (see Bindings.h).
  pyzantic::bindGeometryEnum(m);
  pyzantic::declareGeometryModels(m);
  pyzantic::declareMaterialDomain(m);
  pyzantic::bindModuleFunctions(m);
  pyzantic::bindIntegratorPhysicsFieldEnums(m);
  pyzantic::declareQueries(m);
  pyzantic::bindGlobalQueryTypeEnum(m);
  pyzantic::declareGlobalQuery(m);
  pyzantic::bindStatisticalQueryTypeEnum(m);
  pyzantic::declareStatisticalQuery(m);
  pyzantic::declareIndexSchemes(m);
  pyzantic::declareVectorArray(m);
  pyzantic::declareQueryResult(m);
  pyzantic::bindUnitSystemEnum(m);
  pyzantic::declareMetadataRecords(m);
  pyzantic::bindObjectiveAndConstraintEnums(m);
  pyzantic::declareOptimizationConstraint(m);
  pyzantic::bindOptimizerAndSolverEnums(m);
  pyzantic::declareBoundaryConditionDescriptors(m);
  pyzantic::declareInternalConditionDescriptors(m);
  pyzantic::declareMaterialDescriptors(m);
  pyzantic::declareScenarioDescriptors(m);
  pyzantic::bindParseScenarioString(m);
  pyzantic::declareSimulators(m);
  pyzantic::declareModalSimulator(m);
  pyzantic::declareStaticThermalSimulator(m);
  pyzantic::declareLinearBucklingSimulator(m);
  pyzantic::declareLevelOpt(m);
  pyzantic::declareModalLevelOpt(m);

  pyzantic::defineGeometryModels(m);
  pyzantic::defineMaterialDomain(m);
  pyzantic::defineQueries(m);
  pyzantic::defineVectorArray(m);
  pyzantic::defineQueryResult(m);
  pyzantic::defineMetadataRecords(m);
  pyzantic::defineConditionDescriptors(m);
  pyzantic::defineMaterialDescriptors(m);
  pyzantic::defineScenarioDescriptors(m);
  pyzantic::defineSimulators(m);
  pyzantic::defineModalSimulator(m);
  pyzantic::defineStaticThermalSimulator(m);
  pyzantic::defineLinearBucklingSimulator(m);
  pyzantic::defineLevelOpt(m);
  pyzantic::defineModalLevelOpt(m);

  pyzantic::addTextSignatures(m);
}
