// Entry point of the Python module: process-wide set-up, then registration
// of enumerations, classes and functions in their fixed order.
//
// PYBIND11_MODULE checks the interpreter's version against the one the module
// was compiled for and turns failures of the body into ImportError.
#include <clocale>

#include <pybind11/pybind11.h>

#include "Bindings.h"
#include "interface/Logging.h"
#include "utils/BuildInfo.h"

namespace py = pybind11;

PYBIND11_MODULE(pyzantic, m) {
  // Numbers are printed and parsed with a decimal point whatever the host's
  // locale; the host's other locale categories are left alone.
  std::setlocale(LC_NUMERIC, "C");

  // Log lines never carry a source file or line, so only the verbosity and
  // the thread name need setting.
  Zantic::logging::setStderrVerbosity(Zantic::logging::Info);
  Zantic::logging::setThreadName("zantic");

  m.attr("__version__") = Zantic::gitDescribe();

  pyzantic::bindGeometryEnum(m);
  pyzantic::bindGeometryModels(m);
  pyzantic::bindMaterialDomain(m);
  pyzantic::bindModuleFunctions(m);
  pyzantic::bindIntegratorPhysicsFieldEnums(m);
  pyzantic::bindQueries(m);
  pyzantic::bindGlobalQueryTypeEnum(m);
  pyzantic::bindGlobalQuery(m);
  pyzantic::bindStatisticalQueryTypeEnum(m);
  pyzantic::bindStatisticalQuery(m);
  pyzantic::bindIndexSchemes(m);
  pyzantic::bindVectorArray(m);
  pyzantic::bindQueryResult(m);
  pyzantic::bindUnitSystemEnum(m);
  pyzantic::bindMetadataRecords(m);
  pyzantic::bindObjectiveAndConstraintEnums(m);
  pyzantic::bindOptimizationConstraint(m);
  pyzantic::bindOptimizerAndSolverEnums(m);
  pyzantic::bindBoundaryConditionDescriptors(m);
  pyzantic::bindInternalConditionDescriptors(m);
  pyzantic::bindMaterialDescriptors(m);
  pyzantic::bindScenarioDescriptors(m);
  pyzantic::bindParseScenarioString(m);
}
