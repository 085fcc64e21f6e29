// Registration functions of the module's binding files, called by the module
// entry in its fixed order of registration.
#pragma once

#include <pybind11/pybind11.h>

namespace pyzantic {

// Enumerations (Enums.cpp), one function per place in the registration order.
void bindGeometryEnum(pybind11::module_& m);
void bindIntegratorPhysicsFieldEnums(pybind11::module_& m);
void bindGlobalQueryTypeEnum(pybind11::module_& m);
void bindStatisticalQueryTypeEnum(pybind11::module_& m);
void bindUnitSystemEnum(pybind11::module_& m);
void bindObjectiveAndConstraintEnums(pybind11::module_& m);
void bindOptimizerAndSolverEnums(pybind11::module_& m);

// Geometry models and Tensor (GeometryBindings.cpp): Model, MeshModel, Tensor, VDBModel.
void bindGeometryModels(pybind11::module_& m);

// Material domains (MaterialDomainBindings.cpp), right after the geometry models.
void bindMaterialDomain(pybind11::module_& m);

// Queries and index schemes (QueryBindings.cpp), in registration order:
// Query and FieldQuery; GlobalQuery after its enumeration; StatisticalQuery
// after its enumeration; IndexScheme, DiscreteIndex, NullIndex.
void bindQueries(pybind11::module_& m);
void bindGlobalQuery(pybind11::module_& m);
void bindStatisticalQuery(pybind11::module_& m);
void bindIndexSchemes(pybind11::module_& m);

// Result arrays (ArrayBindings.cpp), registered among the query classes.
void bindVectorArray(pybind11::module_& m);

// The result container (QueryResultBindings.cpp), right after VectorArray.
void bindQueryResult(pybind11::module_& m);

// Module functions: logging set-up and build information (ModuleFunctions.cpp).
void bindModuleFunctions(pybind11::module_& m);

// Run-settings records Metadata ... LevelOptMetadata (MetadataBindings.cpp),
// registered before the optimisation enumerations; OptimizationConstraint
// follows them.
void bindMetadataRecords(pybind11::module_& m);
void bindOptimizationConstraint(pybind11::module_& m);

// Condition descriptors (ConditionBindings.cpp), each family base first.
void bindBoundaryConditionDescriptors(pybind11::module_& m);
void bindInternalConditionDescriptors(pybind11::module_& m);

// Material descriptors (MaterialBindings.cpp).
void bindMaterialDescriptors(pybind11::module_& m);

// Scenario descriptors (ScenarioBindings.cpp).
void bindScenarioDescriptors(pybind11::module_& m);

// parseScenarioString (ScenarioParsing.cpp), after the scenario descriptors.
void bindParseScenarioString(pybind11::module_& m);

} // namespace pyzantic
