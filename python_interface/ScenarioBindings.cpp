// Python classes of the scenario descriptors. They are built empty and
// filled field by field; their run-settings records are read as references
// into the descriptor, their lists and dicts as new copies.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "Bindings.h"
#include "FieldBinding.h"
#include "interface/ScenarioDescriptors.h"

namespace py = pybind11;

namespace pyzantic {

namespace {

// Registers the scenario descriptors with Python in two passes: one creates each class under its
// name, the other takes the class up again by that name and adds its constructor and fields. Both
// passes go through the same aliases, so the C++ type and the Python base of a class are fixed in
// one place. The shared fields sit on the abstract base and are inherited; each subclass adds its
// own. A script fills such a descriptor and hands it to a simulator.
constexpr const char* kInternalConditionsDoc =
    R"doc(The collection of the internal conditions, such as a gravity load, to
be applied.)doc";

using namespace Zantic;
using Abstract = AbstractScenarioDescriptor;

using AbstractClass = py::class_<Abstract>;
using LinearElasticClass = py::class_<LinearElasticScenarioDescriptor, Abstract>;
using ModalClass = py::class_<ModalScenarioDescriptor, Abstract>;
using StaticThermalClass = py::class_<StaticThermalScenarioDescriptor, Abstract>;
using LinearBucklingClass = py::class_<LinearBucklingScenarioDescriptor, Abstract>;
using LevelOptClass = py::class_<LevelOptScenarioDescriptor, Abstract>;
using ModalLevelOptClass = py::class_<ModalLevelOptScenarioDescriptor, Abstract>;

} // namespace

void declareScenarioDescriptors(py::module_& m) {
  // Has to come first: pybind11 looks up the base while it creates a derived class and throws if
  // that base is not registered yet, which would make the import fail.
  AbstractClass(m, "AbstractScenarioDescriptor",
                R"doc(The base of the scenario descriptors: materials, boundary conditions
and metadata. Not constructed itself; parseScenarioString returns one of
its subclasses.)doc");
  LinearElasticClass(m, "LinearElasticScenarioDescriptor",
                     "Describes a linear elastic scenario to be simulated.");
  ModalClass(m, "ModalScenarioDescriptor",
             "Describes a modal scenario (natural frequencies and mode shapes) to be simulated.");
  StaticThermalClass(m, "StaticThermalScenarioDescriptor",
                     "Describes a steady heat conduction scenario to be simulated.");
  LinearBucklingClass(m, "LinearBucklingScenarioDescriptor",
                      "Describes a linear buckling scenario to be simulated.");
  LevelOptClass(m, "LevelOptScenarioDescriptor", "Describes a level set optimization.");
  // The Python base is the abstract class, not LevelOptScenarioDescriptor, so isinstance against
  // the latter is False and nothing bound there is inherited.
  ModalLevelOptClass(m, "ModalLevelOptScenarioDescriptor",
                     R"doc(Describes a level set optimization that maximizes the minimum
frequency.)doc");
}

// Runs after all the declare functions, because pybind11 writes a member's signature line at the
// moment it is bound, and a type not registered by then appears in it under its C++ name. The
// names passed to declaredClass must match those of declareScenarioDescriptors exactly.
void defineScenarioDescriptors(py::module_& m) {
  auto abstract = declaredClass<AbstractClass>(m, "AbstractScenarioDescriptor");
  // Since a read builds a new dict, descriptor.materials["steel"] = s changes only that temporary.
  // A script has to fill a dict of its own and assign it whole.
  defCopiedField(abstract, "materials", &Abstract::materials,
                 R"doc(The mapping of a material identifier, usually the material name, to
the material.)doc");
  defCopiedField(abstract, "boundary_conditions", &Abstract::boundary_conditions,
                 "The collection of boundary conditions to be applied.");
  // Here a nested assignment does reach the descriptor, and the record that was read keeps its
  // descriptor alive.
  abstract.def_readwrite("metadata", &Abstract::metadata,
                         "Metadata about the simulation to be performed.");

  auto linear_elastic = declaredClass<LinearElasticClass>(m, "LinearElasticScenarioDescriptor");
  linear_elastic.def(py::init<>());
  defCopiedField(linear_elastic, "internal_conditions",
                 &LinearElasticScenarioDescriptor::internal_conditions, kInternalConditionsDoc);

  // With no internal_conditions bound, assigning that name on a modal descriptor raises
  // AttributeError, as the class has no instance dict to take it.
  declaredClass<ModalClass>(m, "ModalScenarioDescriptor")
      .def(py::init<>())
      .def_readwrite("modal_metadata", &ModalScenarioDescriptor::modal_metadata);

  // The thermal fields live on the library's intermediate thermal base,
  // which has no Python class.
  auto static_thermal = declaredClass<StaticThermalClass>(m, "StaticThermalScenarioDescriptor");
  // def_readwrite accepts a member pointer of a C++ base and still takes self as the bound class,
  // so the thermal base needs no registration.
  static_thermal.def(py::init<>())
      .def_readwrite("thermal_metadata", &ThermalScenarioDescriptor::thermal_metadata);
  defCopiedField(static_thermal, "internal_conditions",
                 &ThermalScenarioDescriptor::internal_conditions);

  auto buckling = declaredClass<LinearBucklingClass>(m, "LinearBucklingScenarioDescriptor");
  buckling.def(py::init<>());
  defCopiedField(buckling, "internal_conditions",
                 &LinearBucklingScenarioDescriptor::internal_conditions, kInternalConditionsDoc);
  buckling.def_readwrite("buckling_metadata", &LinearBucklingScenarioDescriptor::buckling_metadata);

  auto levelopt = declaredClass<LevelOptClass>(m, "LevelOptScenarioDescriptor");
  levelopt.def(py::init<>());
  defCopiedField(levelopt, "internal_conditions", &LevelOptScenarioDescriptor::internal_conditions,
                 kInternalConditionsDoc);
  levelopt.def_readwrite("optimization_metadata",
                         &LevelOptScenarioDescriptor::optimization_metadata);

  // Binds optimization_metadata again because its namesake on LevelOptScenarioDescriptor is not
  // inherited.
  declaredClass<ModalLevelOptClass>(m, "ModalLevelOptScenarioDescriptor")
      .def(py::init<>())
      .def_readwrite("optimization_metadata",
                     &ModalLevelOptScenarioDescriptor::optimization_metadata);
}

} // namespace pyzantic
