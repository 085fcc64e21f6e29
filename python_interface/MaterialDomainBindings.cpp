// Python class of the material domain: a geometry model paired with a
// material, given directly or by name from a scenario descriptor.
#include "Bindings.h"

#include <memory>
#include <string>

#include <pybind11/stl.h>

#include "interface/MaterialDescriptors.h"
#include "interface/Models.h"
#include "interface/ScenarioDescriptors.h"
#include "materials/MaterialDomain.h"

namespace py = pybind11;

namespace pyzantic {

namespace {

using MaterialDomainClass = py::class_<Zantic::MaterialDomain>;

} // namespace

void declareMaterialDomain(py::module_& m) {
  MaterialDomainClass(m, "MaterialDomain",
                      R"doc(A part of an assembly: a geometry model and its material.

    MaterialDomain(MeshModel("bracket.stl"), steel))doc");
}

void defineMaterialDomain(py::module_& m) {
  using Zantic::AbstractMaterialDescriptor;
  using Zantic::AbstractScenarioDescriptor;
  using Zantic::MaterialDomain;
  using Zantic::Model;

  declaredClass<MaterialDomainClass>(m, "MaterialDomain")
      .def(py::init<const Model&, const std::shared_ptr<AbstractMaterialDescriptor>&>(),
           py::arg("model"), py::arg("material"),
           R"doc(Construct a MaterialDomain from model and material descriptor.

Parameter ``model``:
    The model

Parameter ``material``:
    The material descriptor)doc")
      .def(py::init([](const Model& model, const std::string& material_name,
                       AbstractScenarioDescriptor& scenario_descriptor) {
             // Scripts see the scenario's material in the scenario's units
             // afterwards; the domain still takes its own copy. A missing
             // name is left to the domain, which refuses it.
             const auto material = scenario_descriptor.materials.find(material_name);
             if (material != scenario_descriptor.materials.end() && material->second)
               material->second->setUnits(scenario_descriptor.getUnitSystem());
             return std::make_unique<MaterialDomain>(model, material_name, scenario_descriptor);
           }),
           py::arg("model"), py::arg("material_name"), py::arg("scenario_descriptor"),
           R"doc(Construct a MaterialDomain from a model, material name, and scenario
descriptor.

Parameter ``model``:
    The model

Parameter ``material_name``:
    The material name

Parameter ``scenario_descriptor``:
    The scenario descriptor)doc");
}

} // namespace pyzantic
