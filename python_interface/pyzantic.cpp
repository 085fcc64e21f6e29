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

  pyzantic::defineGeometryModels(m);
  pyzantic::defineMaterialDomain(m);
  pyzantic::defineQueries(m);
  pyzantic::defineVectorArray(m);
  pyzantic::defineQueryResult(m);
  pyzantic::defineMetadataRecords(m);
  pyzantic::defineConditionDescriptors(m);
  pyzantic::defineMaterialDescriptors(m);
  pyzantic::defineScenarioDescriptors(m);
}
