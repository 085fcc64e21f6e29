// Python classes of the material descriptors, held by shared pointers so that
// scenario descriptors and material domains share one material object.
#include <memory>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "Bindings.h"
#include "FieldBinding.h"
#include "interface/MaterialDescriptors.h"

namespace py = pybind11;

namespace pyzantic {

namespace {

using namespace Zantic;
using Abstract = AbstractMaterialDescriptor;

using AbstractClass = py::class_<Abstract, std::shared_ptr<Abstract>>;
using IsotropicClass =
    py::class_<IsotropicMaterialDescriptor, Abstract, std::shared_ptr<IsotropicMaterialDescriptor>>;
using ThermalClass =
    py::class_<ThermalMaterialDescriptor, Abstract, std::shared_ptr<ThermalMaterialDescriptor>>;
using OrthotropicClass = py::class_<OrthotropicMaterialDescriptor, Abstract,
                                    std::shared_ptr<OrthotropicMaterialDescriptor>>;

} // namespace

// Registers the base before the three concrete materials, since each of them names it as its base
// and pybind11 looks it up immediately.
void declareMaterialDescriptors(py::module_& m) {
  // The shared holder lets a Python variable and C++ owners refer to one material, so a field
  // assigned through one is seen through the others. The derived classes must use the same holder.
  AbstractClass(m, "AbstractMaterialDescriptor", "An abstract description of a material.");
  IsotropicClass(m, "IsotropicMaterialDescriptor",
                 R"doc(Describes an isotropic material, which has the same behavior no matter
the direction of the forces applied.)doc");
  ThermalClass(m, "ThermalMaterialDescriptor",
               "Describes the thermal properties of an isotropic material.");
  OrthotropicClass(m, "OrthotropicMaterialDescriptor",
                   R"doc(Describes an orthotropic material: elastic moduli, Poisson ratios and
shear moduli along three orthogonal axes.)doc");
}

// Runs after declareMaterialDescriptors. Every setter is a plain assignment without a range check
// or unit conversion.
void defineMaterialDescriptors(py::module_& m) {
  // No constructor is bound for the base, so scripts create one of the concrete materials, which
  // inherit density and units from here.
  auto abstract = declaredClass<AbstractClass>(m, "AbstractMaterialDescriptor");
  defCopiedField(abstract, "density", &Abstract::density, "The material density.");
  // Changing units does not rescale numbers already stored, so the other fields must be given in
  // the system chosen here.
  defCopiedField(abstract, "units", &Abstract::units,
                 R"doc(The unit system. If not set, then the default value is
``MeterKilogramSecond``.)doc");

  // The concrete classes are default-constructed and then filled in attribute by attribute, in any
  // order.
  auto isotropic = declaredClass<IsotropicClass>(m, "IsotropicMaterialDescriptor");
  isotropic.def(py::init<>());
  // Entered in the stress unit of the chosen system: 200 GPa is 2.0e11 with MeterKilogramSecond
  // and 2.0e5 with MillimeterMegagramSecond.
  defCopiedField(isotropic, "youngs_modulus", &IsotropicMaterialDescriptor::youngs_modulus,
                 "The Young's modulus of the material.");
  defCopiedField(isotropic, "poisson_ratio", &IsotropicMaterialDescriptor::poisson_ratio,
                 "The Poisson ratio of the material.");
  defCopiedField(isotropic, "yield_strength", &IsotropicMaterialDescriptor::yield_strength,
                 "The yield strength of the material.");
  defCopiedField(isotropic, "tensile_strength", &IsotropicMaterialDescriptor::tensile_strength,
                 "The ultimate strength in tension of the material.");
  defCopiedField(isotropic, "compressive_strength",
                 &IsotropicMaterialDescriptor::compressive_strength,
                 "The ultimate strength in compression of the material.");

  // Derives from the abstract material and not from the isotropic one, so it has no elastic
  // attributes such as youngs_modulus.
  auto thermal = declaredClass<ThermalClass>(m, "ThermalMaterialDescriptor");
  thermal.def(py::init<>());
  defCopiedField(thermal, "conductivity", &ThermalMaterialDescriptor::conductivity,
                 "The thermal conductivity.");
  defCopiedField(thermal, "specific_heat", &ThermalMaterialDescriptor::specific_heat,
                 "The specific heat of the material.");
  defCopiedField(thermal, "expansion_coefficient",
                 &ThermalMaterialDescriptor::expansion_coefficient,
                 "The coefficient of thermal expansion (optional).");

  // Orthotropic elasticity has nine independent constants, bound below as three moduli, three
  // Poisson ratios and three shear moduli.
  auto orthotropic = declaredClass<OrthotropicClass>(m, "OrthotropicMaterialDescriptor");
  orthotropic.def(py::init<>());
  defCopiedField(orthotropic, "Ex", &OrthotropicMaterialDescriptor::Ex,
                 "The elastic modulus in the x-direction");
  defCopiedField(orthotropic, "Ey", &OrthotropicMaterialDescriptor::Ey,
                 "The elastic modulus in the y-direction");
  defCopiedField(orthotropic, "Ez", &OrthotropicMaterialDescriptor::Ez,
                 "The elastic modulus in the z-direction");
  // One ratio per plane is enough, because the symmetry of the elastic law fixes the ratio for the
  // reverse direction from this one and the two moduli.
  defCopiedField(orthotropic, "vxy", &OrthotropicMaterialDescriptor::vxy,
                 "The poisson ratio in the xy plane.");
  defCopiedField(orthotropic, "vyz", &OrthotropicMaterialDescriptor::vyz,
                 "The poisson ratio in the yz plane.");
  defCopiedField(orthotropic, "vxz", &OrthotropicMaterialDescriptor::vxz,
                 "The poisson ratio in the xz plane.");
  defCopiedField(orthotropic, "Gxy", &OrthotropicMaterialDescriptor::Gxy,
                 "The shear modulus in the xy plane.");
  defCopiedField(orthotropic, "Gyz", &OrthotropicMaterialDescriptor::Gyz,
                 "The shear modulus in the yz plane.");
  defCopiedField(orthotropic, "Gxz", &OrthotropicMaterialDescriptor::Gxz,
                 "The shear modulus in the xz plane.");
  // Reading returns a copy, so changing an entry of the returned matrix leaves the material as it
  // was; scripts must assign the complete matrix back.
  defCopiedField(orthotropic, "transform", &OrthotropicMaterialDescriptor::transform,
                 "A transformation matrix to change the material orientation.");
}

} // namespace pyzantic
