// Python classes of the boundary-condition and internal-condition
// descriptors. All are held by shared pointers, so one object may sit in
// several scenario descriptors and a change through it is seen by all.
#include <memory>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "Bindings.h"
#include "FieldBinding.h"
#include "interface/BoundaryConditionDescriptors.h"
#include "interface/InternalConditionDescriptors.h"
#include "interface/Models.h"

namespace py = pybind11;

namespace pyzantic {

namespace {

// Shared by the `units` property of both abstract bases, so the two families document the same
// default.
constexpr const char* kUnitsDoc =
    R"doc(The unit system. If not set, then the default value is
``MeterKilogramSecond``.)doc";

using namespace Zantic;

// Every class below a base in this file goes through this alias, which gives it a shared_ptr
// holder like that of its base. pybind11 refuses to register a class whose holder kind differs
// from its base's, so a new descriptor should use the aliases below instead of spelling out
// py::class_ with the default holder.
template <typename T, typename Base>
using SharedClass = py::class_<T, Base, std::shared_ptr<T>>;

using AbstractBoundaryClass = py::class_<AbstractBoundaryConditionDescriptor,
                                         std::shared_ptr<AbstractBoundaryConditionDescriptor>>;
using AbstractInternalClass = py::class_<AbstractInternalConditionDescriptor,
                                         std::shared_ptr<AbstractInternalConditionDescriptor>>;

// A boundary-condition class below the boundary-condition base.
template <typename T>
using BoundaryClass = SharedClass<T, AbstractBoundaryConditionDescriptor>;
// A traction class below TractionDescriptor.
template <typename T>
using TractionClass = SharedClass<T, TractionDescriptor>;
// An internal-condition class below the internal-condition base.
template <typename T>
using InternalClass = SharedClass<T, AbstractInternalConditionDescriptor>;

} // namespace

// pybind11 looks up the registered base while it creates a derived class, so the order here
// matters: the abstract base first, then TractionDescriptor, then the tractions below it. Moving a
// class above its base makes the module import fail. Only names, bases, holders and docstrings are
// set here; constructors and properties follow in defineBoundaryConditionDescriptors.
void declareBoundaryConditionDescriptors(py::module_& m) {
  AbstractBoundaryClass(
      m, "AbstractBoundaryConditionDescriptor",
      R"doc(The base of the boundary conditions: a surface of the part (``boundary``,
a MeshModel) and its load cases. Not constructed itself.)doc");
  // Gets no constructor and no properties of its own in the second pass. It exists so that Python
  // can test for a surface load with isinstance, and calling it from Python raises a TypeError.
  BoundaryClass<TractionDescriptor>(m, "TractionDescriptor",
                                    "The base of the surface loads. Not constructed itself.");
  TractionClass<VectorForceDescriptor>(
      m, "VectorForceDescriptor",
      R"doc(Describes a vector force applied uniformly over the specified
boundary.)doc");
  TractionClass<HydrostaticForceDescriptor>(m, "HydrostaticForceDescriptor",
                                            "Simulates a body submerged in liquid.");
  TractionClass<PressureForceDescriptor>(
      m, "PressureForceDescriptor",
      R"doc(Describes a pressure load (force per unit area) applied normal to the
boundary.)doc");
  TractionClass<TorqueForceDescriptor>(m, "TorqueForceDescriptor",
                                       "Describes a torque load applied to the boundary.");
  TractionClass<BearingForceDescriptor>(
      m, "BearingForceDescriptor",
      R"doc(Describes a load at the contact between two curved surfaces. The
contact pressure is not uniform. It is scaled by the angle of the
contact relative to the angle of the force.)doc");
  // From here on the classes sit directly under the abstract base, so isinstance with
  // TractionDescriptor is false for them.
  BoundaryClass<FixedBoundaryDescriptor>(
      m, "FixedBoundaryDescriptor",
      R"doc(This class describes a fixed solution quantity (also known as a
Dirichlet boundary condition). In order to set the value to fix the
solution, set the ``value`` member. Note that not all scenarios
support inhomogeneous Dirichlet conditions.)doc");
  BoundaryClass<FixedVectorDescriptor>(m, "FixedVectorDescriptor",
                                       R"doc(Describes a fixed vector quantity.

A fixed vector boundary condition can represent fixing displacement at
some non-zero value, or it can represent partial restraints, also
known as axis-aligned sliding restraints.

Displacement is a three dimensional field, and each displacement
component can optionally be specified. Any axis not specified will not
be restrained.)doc");
  BoundaryClass<SlidingBoundaryDescriptor>(
      m, "SlidingBoundaryDescriptor",
      R"doc(Describes a sliding boundary condition, which prevents displacement in
the direction normal to the specified surface, and permits
displacement tangential to the surface.)doc");
  // A traction in the library; in Python it sits directly under the
  // boundary-condition base.
  BoundaryClass<FlexibleRemoteLoadDescriptor>(
      m, "FlexibleRemoteLoadDescriptor",
      "Describes a remote force and moment applied at a remote point.");
  BoundaryClass<ConvectionDescriptor>(
      m, "ConvectionDescriptor",
      "Describes the convective transfer of heat from a surrounding medium.");
  BoundaryClass<ConstantFluxDescriptor>(m, "ConstantFluxDescriptor",
                                        "Describes a constant flux per unit surface area.");
}

// This family has one level: each concrete class derives directly from the abstract base, which
// therefore has to be registered first. It shares no Python base with the boundary conditions, so
// the two declare functions do not depend on each other.
void declareInternalConditionDescriptors(py::module_& m) {
  AbstractInternalClass(m, "AbstractInternalConditionDescriptor",
                        R"doc(The base of the conditions that act inside the part (body loads,
rotation, heat generation). Not constructed itself.)doc");
  InternalClass<BodyLoadDescriptor>(m, "BodyLoadDescriptor",
                                    "Describes body load caused by linear acceleration.");
  InternalClass<RotationalLoadDescriptor>(m, "RotationalLoadDescriptor",
                                          "Describes a rotational load on a body.");
  InternalClass<ConstantHeatDescriptor>(m, "ConstantHeatDescriptor",
                                        "Describes the uniform generation of heat within a body.");
}

namespace {

// Binds constructors and properties to the classes that declareBoundaryConditionDescriptors
// registered, fetching each by its module name. The alias and the name string must match the ones
// used there: a misspelt name compiles and fails only at import.
void defineBoundaryConditionDescriptors(py::module_& m) {
  using Abstract = AbstractBoundaryConditionDescriptor;

  // Properties bound on the base are inherited by every boundary class, so `boundary`, `units` and
  // the load-case fields are not repeated below. No init is bound, which keeps Python from
  // constructing the base. Each accessor of `boundary` is wrapped in its own cpp_function so that
  // keep_alive applies to the getter alone; it ties the condition's lifetime to the mesh handed
  // out. A condition without a mesh reads as None.
  auto abstract = declaredClass<AbstractBoundaryClass>(m, "AbstractBoundaryConditionDescriptor");
  // The surface behaves as a mesh held inside the condition: reading hands
  // out the condition's own mesh, assigning copies into it, so meshes read
  // earlier keep showing what the condition holds.
  abstract.def_property(
      "boundary",
      py::cpp_function([](const Abstract& self) { return self.boundary; }, py::keep_alive<0, 1>()),
      py::cpp_function([](Abstract& self, const MeshModel& mesh) {
        // Three cases. With no mesh yet, a new one is copy-constructed, so the condition does not
        // share the caller's object. With a mesh present, its contents are overwritten and the
        // pointer stays the same; replacing the pointer would cut off meshes read earlier.
        // Assigning the condition's own mesh, as in `c.boundary = c.boundary`, is recognised by
        // address and does nothing. The parameter is a reference, which None cannot bind to, so
        // Python cannot unset a boundary this way.
        if (!self.boundary)
          self.boundary = std::make_shared<MeshModel>(mesh);
        else if (self.boundary.get() != &mesh)
          *self.boundary = mesh;
      }),
      "The boundary where the boundary condition is applied.");
  defCopiedField(abstract, "units", &Abstract::units, kUnitsDoc);
  // The single identifier stays available beside the list. The two properties are bound to
  // separate C++ members, and nothing in this binding carries a value from one to the other.
  defCopiedField(abstract, "load_case_id", &Abstract::load_case_id,
                 R"doc(.. deprecated::
    1.1.18 Use ``load_case_ids`` instead, which is the identifiers of
    all the load cases to which a boundary condition belongs.)doc");
  defCopiedField(abstract, "load_case_ids", &Abstract::load_case_ids,
                 R"doc(The identifiers of all the load cases to which this boundary condition
belongs.)doc");

  auto vector_force =
      declaredClass<TractionClass<VectorForceDescriptor>>(m, "VectorForceDescriptor");
  // The concrete descriptors have only this empty constructor: Python creates the object with the
  // C++ defaults and then assigns the properties one by one. Constructor keywords such as
  // `magnitude=5` are therefore rejected with a TypeError.
  vector_force.def(py::init<>());
  defCopiedField(vector_force, "direction", &VectorForceDescriptor::direction,
                 "The direction of the force.");
  defCopiedField(vector_force, "magnitude", &VectorForceDescriptor::magnitude,
                 "The magnitude of the force.");

  auto hydrostatic =
      declaredClass<TractionClass<HydrostaticForceDescriptor>>(m, "HydrostaticForceDescriptor");
  hydrostatic.def(py::init<>());
  defCopiedField(hydrostatic, "density", &HydrostaticForceDescriptor::density,
                 "The density of the liquid in which the body is submerged.");
  defCopiedField(hydrostatic, "height", &HydrostaticForceDescriptor::height,
                 "The height the liquid rises above the ``z=0`` plane.");

  auto pressure =
      declaredClass<TractionClass<PressureForceDescriptor>>(m, "PressureForceDescriptor");
  // Has no direction property, unlike the vector and bearing forces, because the load acts along
  // the surface normal.
  pressure.def(py::init<>());
  defCopiedField(pressure, "magnitude", &PressureForceDescriptor::magnitude,
                 "The magnitude of the pressure load.");

  auto torque = declaredClass<TractionClass<TorqueForceDescriptor>>(m, "TorqueForceDescriptor");
  torque.def(py::init<>());
  defCopiedField(torque, "origin", &TorqueForceDescriptor::origin,
                 "The origin of the axis of rotation of the torque.");
  defCopiedField(torque, "axis", &TorqueForceDescriptor::axis,
                 "The axis of rotation of the torque load.");
  defCopiedField(torque, "magnitude", &TorqueForceDescriptor::magnitude,
                 "The magnitude of the torque load.");

  auto bearing = declaredClass<TractionClass<BearingForceDescriptor>>(m, "BearingForceDescriptor");
  bearing.def(py::init<>());
  defCopiedField(bearing, "direction", &BearingForceDescriptor::direction,
                 "The direction of the force.");
  // A total force, whereas the `magnitude` of PressureForceDescriptor is a force per unit area;
  // the shared property name does not mean a shared unit.
  defCopiedField(bearing, "magnitude", &BearingForceDescriptor::magnitude,
                 "The magnitude is the total force applied over the entire surface.");

  auto fixed = declaredClass<BoundaryClass<FixedBoundaryDescriptor>>(m, "FixedBoundaryDescriptor");
  fixed.def(py::init<>());
  defCopiedField(fixed, "value", &FixedBoundaryDescriptor::value,
                 "The value of the boundary condition.");

  auto fixed_vector =
      declaredClass<BoundaryClass<FixedVectorDescriptor>>(m, "FixedVectorDescriptor");
  // The components are three separate properties because leaving one unset differs from setting it
  // to zero. With only z_value set to 0, the surface is held in z and may still move in x and y.
  fixed_vector.def(py::init<>());
  defCopiedField(fixed_vector, "x_value", &FixedVectorDescriptor::x_value,
                 "The value of the boundary condition in the x-direction.");
  defCopiedField(fixed_vector, "y_value", &FixedVectorDescriptor::y_value,
                 "The value of the boundary condition in the y-direction.");
  defCopiedField(fixed_vector, "z_value", &FixedVectorDescriptor::z_value,
                 "The value of the boundary condition in the z-direction.");

  // Needs nothing beyond a constructor: the constraint follows from the surface normal, so the
  // inherited `boundary` and the other base properties describe it fully.
  declaredClass<BoundaryClass<SlidingBoundaryDescriptor>>(m, "SlidingBoundaryDescriptor")
      .def(py::init<>());

  // Fetched with BoundaryClass, matching its declaration, although the C++ type is a traction. In
  // Python, isinstance with TractionDescriptor is therefore false for it, and a property added to
  // TractionDescriptor later would not be inherited here and would have to be bound separately.
  auto remote =
      declaredClass<BoundaryClass<FlexibleRemoteLoadDescriptor>>(m, "FlexibleRemoteLoadDescriptor");
  remote.def(py::init<>());
  defCopiedField(remote, "direction", &FlexibleRemoteLoadDescriptor::direction,
                 "The direction of the force.");
  defCopiedField(remote, "force", &FlexibleRemoteLoadDescriptor::force,
                 "The magnitude of the force");
  defCopiedField(remote, "axis", &FlexibleRemoteLoadDescriptor::axis,
                 "The axis of rotation of the moment load.");
  defCopiedField(remote, "moment", &FlexibleRemoteLoadDescriptor::moment,
                 "The magnitude of the moment load.");
  defCopiedField(remote, "remote_point", &FlexibleRemoteLoadDescriptor::remote_point,
                 "The location where force and moment are applied.");

  auto convection = declaredClass<BoundaryClass<ConvectionDescriptor>>(m, "ConvectionDescriptor");
  convection.def(py::init<>());
  defCopiedField(convection, "coefficient", &ConvectionDescriptor::coefficient,
                 "The coefficient of convection.");
  defCopiedField(convection, "environment_temperature",
                 &ConvectionDescriptor::environment_temperature,
                 "The temperature of the surrounding medium.");

  auto flux = declaredClass<BoundaryClass<ConstantFluxDescriptor>>(m, "ConstantFluxDescriptor");
  flux.def(py::init<>());
  defCopiedField(flux, "magnitude", &ConstantFluxDescriptor::magnitude,
                 "The magnitude of the flux.");
}

// Same scheme as for the boundary conditions, on the internal family. The two abstract bases are
// unrelated classes, so `units` and the load-case properties are bound again here; a change to one
// set usually needs the same change in the other.
void defineInternalConditionDescriptors(py::module_& m) {
  using Abstract = AbstractInternalConditionDescriptor;

  auto abstract = declaredClass<AbstractInternalClass>(m, "AbstractInternalConditionDescriptor");
  // Takes the place that `boundary` has in the other family: an internal condition is attached to
  // a model instance by identifier and holds no mesh.
  defCopiedField(abstract, "instance_id", &Abstract::instance_id,
                 R"doc(The instance id of the ``Model`` that this internal condition is
applied to. If not set, then this internal condition is applied to
every instance.)doc");
  defCopiedField(abstract, "units", &Abstract::units, kUnitsDoc);
  defCopiedField(abstract, "load_case_id", &Abstract::load_case_id,
                 R"doc(.. deprecated::
    1.1.18 Use ``load_case_ids`` instead, which is the identifiers of
    all the load cases to which an internal condition belongs.)doc");
  defCopiedField(abstract, "load_case_ids", &Abstract::load_case_ids,
                 R"doc(The identifiers of all the load cases to which this internal condition
belongs.)doc");

  auto body = declaredClass<InternalClass<BodyLoadDescriptor>>(m, "BodyLoadDescriptor");
  body.def(py::init<>());
  defCopiedField(body, "direction", &BodyLoadDescriptor::direction,
                 "The direction of the acceleration.");
  defCopiedField(body, "magnitude", &BodyLoadDescriptor::magnitude,
                 "The magnitude of the acceleration.");

  auto rotational =
      declaredClass<InternalClass<RotationalLoadDescriptor>>(m, "RotationalLoadDescriptor");
  // The axis is given by a point and a direction, `origin` and `axis`, as for the torque load.
  // Velocity and acceleration are independent properties, so either can be set without the other.
  rotational.def(py::init<>());
  defCopiedField(rotational, "origin", &RotationalLoadDescriptor::origin,
                 "The origin of the axis of rotation of the rotational load.");
  defCopiedField(rotational, "axis", &RotationalLoadDescriptor::axis,
                 "The axis of rotation of the rotational load.");
  defCopiedField(rotational, "angular_velocity", &RotationalLoadDescriptor::angular_velocity,
                 "The angular velocity.");
  defCopiedField(rotational, "angular_acceleration",
                 &RotationalLoadDescriptor::angular_acceleration, "The angular acceleration.");

  auto heat = declaredClass<InternalClass<ConstantHeatDescriptor>>(m, "ConstantHeatDescriptor");
  heat.def(py::init<>());
  defCopiedField(heat, "magnitude", &ConstantHeatDescriptor::magnitude,
                 "The magnitude of the body heat flux.");
}

} // namespace

// The single entry for both families in the second pass, while the first pass has one declare
// function for each. Both of those must have run, and MeshModel must be registered as well for the
// signatures of `boundary` to show its Python name. The two calls touch separate classes, so their
// order is free.
void defineConditionDescriptors(py::module_& m) {
  defineBoundaryConditionDescriptors(m);
  defineInternalConditionDescriptors(m);
}

} // namespace pyzantic
