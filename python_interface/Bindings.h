// Registration functions of the module's binding files, called by the module
// entry in its fixed order of registration.
//
// Registration runs in two passes. The first registers every enumeration,
// every class object (name, bases, holder, class docstring) and the module
// functions, in the fixed order; the second binds the members of the classes.
// pybind11 writes a signature when a member is bound, naming each argument
// and result by the Python class registered for its type at that moment, so
// binding members only once every class exists makes every signature name
// Python classes (`Tensor`, `IndexScheme`, `UnitSystem`) instead of C++ types.
// A new class is declared in the first pass and its members are bound in its
// file's define function.
#pragma once

#include <pybind11/pybind11.h>

#include "RealCaster.h"

namespace pyzantic {

// The class object that a declare function registered under `name`, for the
// define function of the same file to bind its members on. `Class` is the
// same py::class_ type the declare function used.
template <typename Class>
Class declaredClass(pybind11::module_& m, const char* name) {
  return Class(m.attr(name));
}

// First pass.

// Enumerations (Enums.cpp), one function per place in the registration order;
// an enumeration is complete after this pass.
void bindGeometryEnum(pybind11::module_& m);
void bindIntegratorPhysicsFieldEnums(pybind11::module_& m);
void bindGlobalQueryTypeEnum(pybind11::module_& m);
void bindStatisticalQueryTypeEnum(pybind11::module_& m);
void bindUnitSystemEnum(pybind11::module_& m);
void bindObjectiveAndConstraintEnums(pybind11::module_& m);
void bindOptimizerAndSolverEnums(pybind11::module_& m);

// Geometry models and Tensor (GeometryBindings.cpp): Model, MeshModel, Tensor, VDBModel.
void declareGeometryModels(pybind11::module_& m);

// Material domains (MaterialDomainBindings.cpp), right after the geometry models.
void declareMaterialDomain(pybind11::module_& m);

// Module functions: logging set-up and build information (ModuleFunctions.cpp).
void bindModuleFunctions(pybind11::module_& m);

// Queries and index schemes (QueryBindings.cpp), in registration order:
// Query and FieldQuery; GlobalQuery after its enumeration; StatisticalQuery
// after its enumeration; IndexScheme, DiscreteIndex, NullIndex.
void declareQueries(pybind11::module_& m);
void declareGlobalQuery(pybind11::module_& m);
void declareStatisticalQuery(pybind11::module_& m);
void declareIndexSchemes(pybind11::module_& m);

// Result arrays (ArrayBindings.cpp), registered among the query classes.
void declareVectorArray(pybind11::module_& m);

// The result container (QueryResultBindings.cpp), right after VectorArray.
void declareQueryResult(pybind11::module_& m);

// Run-settings records Metadata ... LevelOptMetadata (MetadataBindings.cpp),
// registered before the optimisation enumerations; OptimizationConstraint
// follows them.
void declareMetadataRecords(pybind11::module_& m);
void declareOptimizationConstraint(pybind11::module_& m);

// Condition descriptors (ConditionBindings.cpp), each family base first.
void declareBoundaryConditionDescriptors(pybind11::module_& m);
void declareInternalConditionDescriptors(pybind11::module_& m);

// Material descriptors (MaterialBindings.cpp).
void declareMaterialDescriptors(pybind11::module_& m);

// Scenario descriptors (ScenarioBindings.cpp).
void declareScenarioDescriptors(pybind11::module_& m);

// parseScenarioString (ScenarioParsing.cpp), after the scenario descriptors.
void bindParseScenarioString(pybind11::module_& m);

// SolutionStats, Simulator and the simulator classes (SimulatorBindings.cpp),
// the last group.
void declareSimulators(pybind11::module_& m);

// ModalSimulator (ModalSimulatorBindings.cpp), right after StressSimulator.
void declareModalSimulator(pybind11::module_& m);
// StaticThermalSimulator (StaticThermalSimulatorBindings.cpp), after the
// simulator base.
void declareStaticThermalSimulator(pybind11::module_& m);

// LinearBucklingSimulator (LinearBucklingSimulatorBindings.cpp), after the
// other simulators.
void declareLinearBucklingSimulator(pybind11::module_& m);

// LevelOptIterationInfo and LevelOpt (LevelOptBindings.cpp), after the
// simulators.
void declareLevelOpt(pybind11::module_& m);

// ModalLevelOpt (ModalLevelOptBindings.cpp), right after LevelOpt.
void declareModalLevelOpt(pybind11::module_& m);

// Second pass: the members of the classes of each binding file.
void defineGeometryModels(pybind11::module_& m);
void defineMaterialDomain(pybind11::module_& m);
void defineQueries(pybind11::module_& m);
void defineVectorArray(pybind11::module_& m);
void defineQueryResult(pybind11::module_& m);
void defineMetadataRecords(pybind11::module_& m);
void defineConditionDescriptors(pybind11::module_& m);
void defineMaterialDescriptors(pybind11::module_& m);
void defineScenarioDescriptors(pybind11::module_& m);
void defineSimulators(pybind11::module_& m);
void defineModalSimulator(pybind11::module_& m);
void defineStaticThermalSimulator(pybind11::module_& m);
void defineLinearBucklingSimulator(pybind11::module_& m);
void defineLevelOpt(pybind11::module_& m);
void defineModalLevelOpt(pybind11::module_& m);

// Last: a signature head that inspect.signature reads, on every function and
// method of the module (TextSignatures.cpp).
void addTextSignatures(pybind11::module_& m);

} // namespace pyzantic
