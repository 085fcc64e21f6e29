// The one traversal of the descriptor tree (scenario, metadata, materials,
// conditions, geometry and assembly), shared by the JSON reader, the context
// collector and the validator.
//
// This header is the single place where the descriptor vocabulary is
// spelled: which members each class has, under which name they are visited
// and in which order. A name here is at once a JSON key and a validation
// path element.
//
// A visitor class derives from Zantic::ZanticInterface<Tag> and announces
// itself through visitor::VisitorClass<Tag>; the traversal calls the
// visitor's operations on that same object (no virtual dispatch besides the
// descriptors' own type()). A visitor provides
//   makeObject(typeName) -> bool
//   visitNamedElement(name, member)
//   visitIndexedElement(index, element)
// and may shadow any of the hooks below (noteCurrent, kindRules,
// abstractDone, invalidKind, visitLeaf); a visitor that shadows `visit` or
// `step` must bring the base's overloads back with a using-declaration.
#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "interface/GeometryDescriptors.h"
#include "interface/Logging.h"
#include "interface/ScenarioDescriptors.h"

namespace visitor {

/// Tags selecting the three visitors.
struct FromJsonVisitor {};
struct ZanticContext {};
struct ZanticValidator {};

/// Maps a tag to its visitor class; each visitor header specialises it.
template <class Tag>
struct VisitorClass;

// The traits from here to IsMaterialMap are asked by step, which deduces T from a const reference,
// so T arrives without const and the plain specialisations match. A type that matches none of them
// and has no member list is treated as a leaf.
template <class T>
struct IsStdOptional : std::false_type {};
template <class T>
struct IsStdOptional<std::optional<T>> : std::true_type {};

// The length is a template argument of its own, so the match has to name it: std::array<double, 3>
// matches with T = double and N = 3.
template <class T>
struct IsStdArray : std::false_type {};
template <class T, std::size_t N>
struct IsStdArray<std::array<T, N>> : std::true_type {};

// The allocator is matched as well, so a vector with a custom allocator is still walked element by
// element.
template <class T>
struct IsStdVector : std::false_type {};
template <class T, class A>
struct IsStdVector<std::vector<T, A>> : std::true_type {};

/// Pointers whose pointee is chosen by its kind: the four shared bases and
/// the uniquely owned scenario.
template <class T>
struct IsAbstractType : std::false_type {};
// The match is on the exact pointer type. A shared_ptr to a derived class, or to a const base, is
// not recognised and reaches visitLeaf, whose default does nothing, so a new polymorphic base
// needs its own line here for its objects to be walked.
template <>
struct IsAbstractType<std::shared_ptr<Zantic::AbstractMaterialDescriptor>> : std::true_type {};
template <>
struct IsAbstractType<std::shared_ptr<Zantic::AbstractBoundaryConditionDescriptor>>
    : std::true_type {};
template <>
struct IsAbstractType<std::shared_ptr<Zantic::AbstractInternalConditionDescriptor>>
    : std::true_type {};
template <>
struct IsAbstractType<std::shared_ptr<Zantic::AssemblyNodeDescriptor>> : std::true_type {};
// Only the unique_ptr form is listed for scenarios, which is what visitRoot passes to step. A
// scenario held in another way enters through visitScenario instead.
template <>
struct IsAbstractType<std::unique_ptr<Zantic::AbstractScenarioDescriptor>> : std::true_type {};

// Kept apart from the containers above because the entries are visited under their keys, as named
// elements, and not under an index.
template <class T>
struct IsMaterialMap : std::false_type {};
template <>
struct IsMaterialMap<Zantic::MaterialMap> : std::true_type {};

/// The name given to makeObject; defined exactly for the classes that have an
/// object step.
template <class T>
struct DescriptorName;

// The primary DescriptorName is declared but not defined, so asking for its value fails quietly
// during substitution and this false case is chosen. A member list must be declared before the
// trait is first asked about its class, since the answer is fixed at that first use.
template <class T, class = void>
struct IsDescriptorObject : std::false_type {};
template <class T>
struct IsDescriptorObject<T, std::void_t<decltype(DescriptorName<T>::value)>> : std::true_type {};

/// O seen as its base B with O's constness.
template <class B, class O>
using SameConst = std::conditional_t<std::is_const_v<O>, const B, B>;
// Lets a derived class reuse its base's member list: forEachMember is enabled for one exact class,
// so the object has to be presented as that base first. For a const object O is deduced as const,
// and the result is a const B&, so a read-only walk stays read-only.
template <class B, class O>
SameConst<B, O>& asBase(O& object) {
  return static_cast<SameConst<B, O>&>(object);
}

// Member lists. forEachMember(object, f) calls f(name, member) for each
// member in traversal order; object may be const or not.
#define ZANTIC_MEMBERS(Class)                                                                      \
  template <>                                                                                      \
  struct DescriptorName<Zantic::Class> {                                                           \
    static constexpr const char* value = #Class;                                                   \
  };                                                                                               \
  template <class O, class F>                                                                      \
  std::enable_if_t<std::is_same_v<std::remove_const_t<O>, Zantic::Class>> forEachMember(O& o,      \
                                                                                        F&& f)

// f is taken as an lvalue because it is called once per member and is used again by the caller for
// the members that follow. The general metadata record comes last here, ahead of whatever the
// scenario class adds.
template <class O, class F>
void scenarioBaseMembers(O& o, F& f) {
  f("scenario_name", o.scenario_name);
  f("boundary_conditions", o.boundary_conditions);
  f("materials", o.materials);
  f("metadata", o.metadata);
}

// Each use of the macro defines both the class name and the member list, which together make step
// treat the class as an object. The list is enabled for that exact class, so a derived class gets
// none of it unless it has a list that forwards to its base.
ZANTIC_MEMBERS(StepOutputMetadata) { f("interval", o.interval); }

// A field of Metadata that is missing from this list is not passed to the visitors at all, so a
// new field must be added here as well as in the declaration.
ZANTIC_MEMBERS(Metadata) {
  f("units", o.units);
  f("basis_order", o.basis_order);
  f("max_iterations_multiplier", o.max_iterations_multiplier);
  f("resolution", o.resolution);
  f("moment_order", o.moment_order);
  f("tolerance", o.tolerance);
  f("omega_cutoff", o.omega_cutoff);
  f("integrator_override", o.integrator_override);
  f("solver_override", o.solver_override);
  f("cell_size", o.cell_size);
  f("dump_solution_pieces", o.dump_solution_pieces);
  f("all_process_sample", o.all_process_sample);
  f("using_mpi", o.using_mpi);
  f("use_caching", o.use_caching);
  f("verbose_solver", o.verbose_solver);
  f("num_load_cases", o.num_load_cases);
  f("use_native_sampling", o.use_native_sampling);
  f("use_gradient_smoothing", o.use_gradient_smoothing);
  f("inertial_relief_on", o.inertial_relief_on);
  f("inertial_relief_epsilon", o.inertial_relief_epsilon);
  f("inertial_relief_epsilon_scale", o.inertial_relief_epsilon_scale);
  f("step_output", o.step_output);
}

ZANTIC_MEMBERS(ThermalMetadata) { f("environment_temperature", o.environment_temperature); }

ZANTIC_MEMBERS(TransientMetadata) {
  f("sample_interval", o.sample_interval);
  f("end_time", o.end_time);
  f("delta_t", o.delta_t);
}

ZANTIC_MEMBERS(QuasistaticMetadata) { f("n_steps", o.n_steps); }

ZANTIC_MEMBERS(ElastoPlasticMetadata) {
  f("n_steps", o.n_steps);
  f("load_history", o.load_history);
}

// Same member name as in BucklingMetadata below, but a separate type. Both records are visited
// under the name "metadata", so code that must tell them apart has to look at the type and not at
// the path.
ZANTIC_MEMBERS(ModalMetadata) { f("desired_eigenvalues", o.desired_eigenvalues); }

ZANTIC_MEMBERS(BucklingMetadata) { f("desired_eigenvalues", o.desired_eigenvalues); }

/// Scenarios. The kind-specific metadata records are visited as "metadata",
/// next to the general record.
ZANTIC_MEMBERS(LinearElasticScenarioDescriptor) {
  // "metadata" is visited here, before internal_conditions and thermal_scenario.
  // forEachSharedMember repeats this sequence up to internal_conditions, so the two should be
  // changed together.
  scenarioBaseMembers(o, f);
  f("internal_conditions", o.internal_conditions);
  f("thermal_scenario", o.thermal_scenario);
}

// Only the member list is borrowed from the linear elastic class. visit takes the name for
// makeObject from the object's own type, so the label remains
// ThermoLinearElasticScenarioDescriptor.
ZANTIC_MEMBERS(ThermoLinearElasticScenarioDescriptor) {
  forEachMember(asBase<Zantic::LinearElasticScenarioDescriptor>(o), f);
}

ZANTIC_MEMBERS(HyperElasticScenarioDescriptor) {
  scenarioBaseMembers(o, f);
  f("internal_conditions", o.internal_conditions);
  // Second visit under the name "metadata": the general record came from scenarioBaseMembers with
  // a different C++ type. A visitor that keys on names alone has to cope with the repeat.
  f("metadata", o.quasistatic_metadata);
}

ZANTIC_MEMBERS(ElastoPlasticScenarioDescriptor) {
  scenarioBaseMembers(o, f);
  f("internal_conditions", o.internal_conditions);
  f("metadata", o.elastoplastic_metadata);
}

ZANTIC_MEMBERS(ModalScenarioDescriptor) {
  scenarioBaseMembers(o, f);
  f("metadata", o.modal_metadata);
}

ZANTIC_MEMBERS(StaticThermalScenarioDescriptor) {
  scenarioBaseMembers(o, f);
  // Unlike in the elastic scenarios, the kind-specific record comes before the internal
  // conditions.
  f("metadata", o.thermal_metadata);
  f("internal_conditions", o.internal_conditions);
}

// Three records share the name "metadata" here: the general one, the thermal one and the transient
// one, in that order.
ZANTIC_MEMBERS(TransientThermalScenarioDescriptor) {
  scenarioBaseMembers(o, f);
  f("metadata", o.thermal_metadata);
  f("metadata", o.transient_metadata);
  f("internal_conditions", o.internal_conditions);
}

// No members beyond the shared ones, yet the list is still required: visit accepts only classes
// that have one, and dispatchScenario calls it for this class.
ZANTIC_MEMBERS(ElectrostaticScenarioDescriptor) { scenarioBaseMembers(o, f); }

ZANTIC_MEMBERS(DarcyFlowScenarioDescriptor) { scenarioBaseMembers(o, f); }

ZANTIC_MEMBERS(LinearBucklingScenarioDescriptor) {
  // The shared members are spelled out instead of calling scenarioBaseMembers, because here
  // internal_conditions is visited before the general metadata and that helper has no place for it
  // in between.
  f("scenario_name", o.scenario_name);
  f("boundary_conditions", o.boundary_conditions);
  f("materials", o.materials);
  f("internal_conditions", o.internal_conditions);
  f("metadata", o.metadata);
  f("metadata", o.buckling_metadata);
}

ZANTIC_MEMBERS(ConjugateHeatTransferScenarioDescriptor) {
  scenarioBaseMembers(o, f);
  f("metadata", o.thermal_metadata);
  f("internal_conditions", o.internal_conditions);
  f("flow_scenario", o.flow_scenario);
}

/// Materials: every one starts with density and units.
template <class O, class F>
void materialBaseMembers(O& o, F& f) {
  // Called first by each material list, directly or through the base's list, so density and units
  // come ahead of the kind's own members.
  f("density", o.density);
  f("units", o.units);
}

ZANTIC_MEMBERS(PlasticityDescriptor) {
  f("hardening", o.hardening);
  f("isotropic_hardening_modulus", o.isotropic_hardening_modulus);
  f("kinematic_hardening_modulus", o.kinematic_hardening_modulus);
  f("plastic_strains", o.plastic_strains);
  f("stresses", o.stresses);
}

ZANTIC_MEMBERS(IsotropicMaterialDescriptor) {
  materialBaseMembers(o, f);
  f("failure_criterion", o.failure_criterion);
  f("youngs_modulus", o.youngs_modulus);
  f("poisson_ratio", o.poisson_ratio);
  f("yield_strength", o.yield_strength);
  f("tensile_strength", o.tensile_strength);
  f("compressive_strength", o.compressive_strength);
  f("hyperelastic_model", o.hyperelastic_model);
  f("plasticity", o.plasticity);
}

ZANTIC_MEMBERS(PenalizedMaterialDescriptor) {
  // Visits all the isotropic members, plasticity included, and then the penalty. A member added to
  // the isotropic list therefore appears here too.
  forEachMember(asBase<Zantic::IsotropicMaterialDescriptor>(o), f);
  f("penalty", o.penalty);
}

ZANTIC_MEMBERS(OrthotropicMaterialDescriptor) {
  materialBaseMembers(o, f);
  f("Ex", o.Ex);
  f("Ey", o.Ey);
  f("Ez", o.Ez);
  f("vxy", o.vxy);
  f("vyz", o.vyz);
  f("vxz", o.vxz);
  f("Gxy", o.Gxy);
  f("Gyz", o.Gyz);
  f("Gxz", o.Gxz);
  f("transform", o.transform);
}

ZANTIC_MEMBERS(AnisotropicMaterialDescriptor) {
  materialBaseMembers(o, f);
  f("stiffness", o.stiffness);
}

ZANTIC_MEMBERS(ThermalMaterialDescriptor) {
  materialBaseMembers(o, f);
  // The visited name differs from the field name: readers and paths use "thermal_conductivity"
  // while the C++ member is conductivity. Renaming the field leaves the visited name as it is.
  f("thermal_conductivity", o.conductivity);
  f("specific_heat", o.specific_heat);
  f("expansion_coefficient", o.expansion_coefficient);
}

ZANTIC_MEMBERS(ThermalPenalizedMaterialDescriptor) {
  // Same scheme as the isotropic pair: the thermal members first, including the renamed
  // conductivity, then the penalty.
  forEachMember(asBase<Zantic::ThermalMaterialDescriptor>(o), f);
  f("penalty", o.penalty);
}

/// The table comes before the specific heat, unlike the declaration.
ZANTIC_MEMBERS(NonlinearThermalMaterialDescriptor) {
  materialBaseMembers(o, f);
  f("thermal_conductivity", o.conductivity);
  f("specific_heat", o.specific_heat);
}

ZANTIC_MEMBERS(ElectricMaterialDescriptor) {
  materialBaseMembers(o, f);
  f("dielectric_constant", o.dielectric_constant);
}

ZANTIC_MEMBERS(FluidMaterialDescriptor) {
  materialBaseMembers(o, f);
  f("permeability", o.permeability);
}

/// Boundary conditions: the four shared members, then the kind's own.
template <class O, class F>
void boundaryBaseMembers(O& o, F& f) {
  f("boundary", o.boundary);
  f("units", o.units);
  f("load_case_id", o.load_case_id);
  f("load_case_ids", o.load_case_ids);
}

ZANTIC_MEMBERS(FixedBoundaryDescriptor) {
  boundaryBaseMembers(o, f);
  f("value", o.value);
}

ZANTIC_MEMBERS(FixedVectorDescriptor) {
  boundaryBaseMembers(o, f);
  // The components are three separate members and not an array, so each has a name of its own in a
  // path, where an array element would have an index.
  f("x_value", o.x_value);
  f("y_value", o.y_value);
  f("z_value", o.z_value);
}

// A list without members of its own is still needed, so that the class has a name for makeObject
// and visitAs can call visit on it.
ZANTIC_MEMBERS(SlidingBoundaryDescriptor) { boundaryBaseMembers(o, f); }

ZANTIC_MEMBERS(VectorForceDescriptor) {
  boundaryBaseMembers(o, f);
  f("direction", o.direction);
  f("magnitude", o.magnitude);
}

ZANTIC_MEMBERS(PressureForceDescriptor) {
  boundaryBaseMembers(o, f);
  f("magnitude", o.magnitude);
}

ZANTIC_MEMBERS(HydrostaticForceDescriptor) {
  boundaryBaseMembers(o, f);
  f("density", o.density);
  f("height", o.height);
}

ZANTIC_MEMBERS(TorqueForceDescriptor) {
  boundaryBaseMembers(o, f);
  f("origin", o.origin);
  f("axis", o.axis);
  f("magnitude", o.magnitude);
}

ZANTIC_MEMBERS(BearingForceDescriptor) {
  boundaryBaseMembers(o, f);
  f("direction", o.direction);
  f("magnitude", o.magnitude);
}

ZANTIC_MEMBERS(FlexibleRemoteLoadDescriptor) {
  boundaryBaseMembers(o, f);
  f("direction", o.direction);
  f("force", o.force);
  f("axis", o.axis);
  f("moment", o.moment);
  f("remote_point", o.remote_point);
}

ZANTIC_MEMBERS(ConstantFluxDescriptor) {
  boundaryBaseMembers(o, f);
  f("magnitude", o.magnitude);
}

ZANTIC_MEMBERS(ConvectionDescriptor) {
  boundaryBaseMembers(o, f);
  f("coefficient", o.coefficient);
  f("environment_temperature", o.environment_temperature);
}

ZANTIC_MEMBERS(ElectricFluxDescriptor) {
  boundaryBaseMembers(o, f);
  f("magnitude", o.magnitude);
}

ZANTIC_MEMBERS(FlowVelocityDescriptor) {
  boundaryBaseMembers(o, f);
  f("magnitude", o.magnitude);
  f("permeability", o.permeability);
}

ZANTIC_MEMBERS(FixedFlowPotentialDescriptor) {
  boundaryBaseMembers(o, f);
  f("value", o.value);
}

ZANTIC_MEMBERS(ImplicitSurfacePressureDescriptor) {
  boundaryBaseMembers(o, f);
  f("structural_implicit_file", o.structural_implicit_file);
  f("mask_file", o.mask_file);
  f("pressure_field_file", o.pressure_field_file);
  f("tolerance", o.tolerance);
}

/// Internal conditions: units come before the load cases here, unlike the
/// declaration.
template <class O, class F>
void internalBaseMembers(O& o, F& f) {
  // instance_id takes the place that boundary has in the boundary conditions; the remaining three
  // names and their order are the same in both.
  f("instance_id", o.instance_id);
  f("units", o.units);
  f("load_case_id", o.load_case_id);
  f("load_case_ids", o.load_case_ids);
}

ZANTIC_MEMBERS(ConstantHeatDescriptor) {
  internalBaseMembers(o, f);
  f("magnitude", o.magnitude);
}

ZANTIC_MEMBERS(BodyLoadDescriptor) {
  internalBaseMembers(o, f);
  f("direction", o.direction);
  f("magnitude", o.magnitude);
}

ZANTIC_MEMBERS(RotationalLoadDescriptor) {
  internalBaseMembers(o, f);
  f("origin", o.origin);
  f("axis", o.axis);
  f("angular_velocity", o.angular_velocity);
  f("angular_acceleration", o.angular_acceleration);
}

/// Geometry and assembly.
ZANTIC_MEMBERS(GeometryDescriptor) {
  f("assembly", o.assembly);
  f("components", o.components);
}

ZANTIC_MEMBERS(ComponentDescriptor) {
  f("file", o.file);
  f("id", o.id);
  f("material", o.material);
  f("geometry_type", o.geometry_type);
}

// This is the class walked for an assembly node of kind Component. ComponentDescriptor above is a
// separate class with its own list and is not an assembly node in the dispatch below.
ZANTIC_MEMBERS(InstanceDescriptor) {
  f("transform", o.transform);
  f("component", o.component);
  f("instance_id", o.instance_id);
}

ZANTIC_MEMBERS(SubAssemblyDescriptor) {
  f("transform", o.transform);
  f("id", o.id);
  f("assembly", o.assembly);
}

#undef ZANTIC_MEMBERS

/// The members that an optimisation descriptor shares with the class of the
/// physics it optimises; the optimisation record itself has its own rules.
template <class O, class F>
std::enable_if_t<std::is_same_v<std::remove_const_t<O>, Zantic::LevelOptScenarioDescriptor>>
forEachSharedMember(O& o, F&& f) {
  // The linear elastic sequence without thermal_scenario. No DescriptorName exists for the
  // optimisation classes, so visit does not accept them and visitSharedAs makes the object step
  // itself.
  scenarioBaseMembers(o, f);
  f("internal_conditions", o.internal_conditions);
}
template <class O, class F>
std::enable_if_t<std::is_same_v<std::remove_const_t<O>, Zantic::ModalLevelOptScenarioDescriptor>>
forEachSharedMember(O& o, F&& f) {
  // The modal sequence without the second "metadata" record, which holds the modal settings.
  scenarioBaseMembers(o, f);
}

} // namespace visitor

namespace Zantic {

// Control circulates between this base and the visitor: visitNamedElement calls step, step picks
// an abstract step or visit, and visit calls visitNamedElement for each member. VisitorClass<Tag>
// must be specialised before the visitor class derives from this template, because the alias below
// is resolved at that moment; the visitor may still be incomplete then, as the bodies are
// instantiated later.
template <class Tag>
class ZanticInterface {
public:
  using Visitor = typename visitor::VisitorClass<Tag>::type;

  /// Object step: makeObject, then every member as a named element.
  template <class T>
  std::enable_if_t<visitor::IsDescriptorObject<std::remove_const_t<T>>::value> visit(T& object) {
    // A false result skips the members only. visitAs still runs kindRules afterwards and still
    // counts the kind as known, so false does not lead to invalidKind.
    if (!self().makeObject(visitor::DescriptorName<std::remove_const_t<T>>::value)) return;
    // The qualified call finds only the member lists declared above this class, so a new list must
    // be added before it. The auto& parameter keeps the member's own type and constness, which
    // lets step choose by type.
    visitor::forEachMember(object, [this](const char* name, auto& member) {
      self().visitNamedElement(std::string(name), member);
    });
  }

  /// The step for one member or element, chosen by its type.
  template <class T>
  void step(const T& value) {
    // The optional is tested first and its content goes through step again, so an optional vector
    // is walked like a plain vector with no extra path element. An empty optional ends here,
    // although the name it is held under has been visited.
    if constexpr (visitor::IsStdOptional<T>::value) {
      if (value) {
        // Announced before the descent, so the visitor knows the object by the time its members
        // arrive.
        self().noteCurrent(*value);
        self().step(*value);
      }
    } else if constexpr (visitor::IsAbstractType<T>::value) {
      // The enumeration returned by type() selects the overload of visitAbstractType. A null
      // pointer has no kind, so no rules run and no "type" is visited; abstractDone is still
      // called, with null, so that the visitor sees the end of the step.
      if (value)
        self().visitAbstractType(value->type(), value);
      else
        self().abstractDone(value.get());
    } else if constexpr (visitor::IsMaterialMap<T>::value) {
      // The key becomes the name of the element, as "steel" does in a validation path. The
      // material pointer then goes through step like a named member.
      for (const auto& [key, material] : value) self().visitNamedElement(key, material);
    } else if constexpr (visitor::IsStdArray<T>::value || visitor::IsStdVector<T>::value) {
      // Indices start at 0, so three elements are visited as 0, 1 and 2, and an empty container
      // visits nothing. Nested containers work because the visitor calls step on each element.
      for (std::size_t i = 0; i < value.size(); ++i) self().visitIndexedElement(i, value[i]);
    } else if constexpr (visitor::IsDescriptorObject<T>::value) {
      // An object held by value has no kind, so neither noteCurrent nor kindRules is called for it
      // from here.
      self().visit(value);
    } else {
      // Whatever no trait recognises ends here: numbers, strings and also the kinds that
      // finishAbstract visits as "type".
      self().visitLeaf(value);
    }
  }

  /// The two roots of a problem.
  void visitRoot(const std::unique_ptr<AbstractScenarioDescriptor>& scenario) {
    // Passing through step instead of dispatching directly gives the null check: an empty root
    // ends in abstractDone with null.
    self().step(scenario);
  }
  void visitRoot(const GeometryDescriptor& geometry) {
    // The geometry is a plain object and not a pointer chosen by kind, so it is announced by hand.
    // It gets no "type" element and no kindRules call.
    self().noteCurrent(geometry);
    self().visit(geometry);
  }

  /// Abstract step of a scenario that is held some other way.
  void visitScenario(const AbstractScenarioDescriptor& scenario) {
    // Reaches the same dispatch as the pointer form, so rules, "type" and abstractDone all run.
    // The reference cannot be null, and no name is visited around it: the path is whatever the
    // caller has set up.
    dispatchScenario(scenario.type(), scenario);
  }

  /// Abstract steps: the kind picks the class, whose object step and rules
  /// run; then the kind itself is visited as "type".
  template <class Ptr>
  void visitAbstractType(const PhysicsType& kind, const Ptr& scenario) {
    // The pointer must not be null; step has checked that before calling. Ptr is a template
    // parameter, so shared and unique pointers are both accepted.
    dispatchScenario(kind, *scenario);
  }

  template <class Ptr>
  void visitAbstractType(const AbstractMaterialType& kind, const Ptr& material) {
    using K = AbstractMaterialType;
    const auto& m = *material;
    // Stays false in two cases: the value lies outside the enumeration, or the object is not of
    // the class its kind names. The switch has no default, so compilers that check enumeration
    // switches can point out a kind added later without a case.
    bool known = false;
    switch (kind) {
    case K::Orthotropic: known = visitAs<OrthotropicMaterialDescriptor>(m); break;
    // The cast in visitAs also accepts derived classes, so a PenalizedMaterialDescriptor that
    // answered Isotropic would be walked as an isotropic material, without its penalty.
    case K::Isotropic: known = visitAs<IsotropicMaterialDescriptor>(m); break;
    case K::Penalized: known = visitAs<PenalizedMaterialDescriptor>(m); break;
    case K::Anisotropic: known = visitAs<AnisotropicMaterialDescriptor>(m); break;
    case K::Thermal: known = visitAs<ThermalMaterialDescriptor>(m); break;
    case K::NonlinearThermal: known = visitAs<NonlinearThermalMaterialDescriptor>(m); break;
    case K::ThermalPenalized: known = visitAs<ThermalPenalizedMaterialDescriptor>(m); break;
    case K::Electric: known = visitAs<ElectricMaterialDescriptor>(m); break;
    case K::Fluid: known = visitAs<FluidMaterialDescriptor>(m); break;
    }
    finishAbstract(known, "AbstractMaterialType", kind, &m);
  }

  template <class Ptr>
  void visitAbstractType(const BoundaryConditionType& kind, const Ptr& condition) {
    using K = BoundaryConditionType;
    const auto& c = *condition;
    // As an example, a PressureForceDescriptor that answers HydrostaticForce fails the cast and
    // leaves this false. None of its members, nor its "type", is then visited, and finishAbstract
    // reports "BoundaryConditionType".
    bool known = false;
    switch (kind) {
    case K::Fixed: known = visitAs<FixedBoundaryDescriptor>(c); break;
    case K::FixedVector: known = visitAs<FixedVectorDescriptor>(c); break;
    case K::Sliding: known = visitAs<SlidingBoundaryDescriptor>(c); break;
    case K::VectorForce: known = visitAs<VectorForceDescriptor>(c); break;
    case K::PressureForce: known = visitAs<PressureForceDescriptor>(c); break;
    case K::HydrostaticForce: known = visitAs<HydrostaticForceDescriptor>(c); break;
    case K::TorqueForce: known = visitAs<TorqueForceDescriptor>(c); break;
    case K::BearingForce: known = visitAs<BearingForceDescriptor>(c); break;
    case K::FlexibleRemoteLoad: known = visitAs<FlexibleRemoteLoadDescriptor>(c); break;
    case K::ConstantFlux: known = visitAs<ConstantFluxDescriptor>(c); break;
    case K::Convection: known = visitAs<ConvectionDescriptor>(c); break;
    case K::ElectricFlux: known = visitAs<ElectricFluxDescriptor>(c); break;
    case K::FlowVelocity: known = visitAs<FlowVelocityDescriptor>(c); break;
    case K::FixedFlowPotential: known = visitAs<FixedFlowPotentialDescriptor>(c); break;
    case K::ImplicitSurfacePressure: known = visitAs<ImplicitSurfacePressureDescriptor>(c); break;
    }
    finishAbstract(known, "BoundaryConditionType", kind, &c);
  }

  template <class Ptr>
  void visitAbstractType(const InternalConditionType& kind, const Ptr& condition) {
    using K = InternalConditionType;
    const auto& c = *condition;
    bool known = false;
    switch (kind) {
    case K::ConstantHeat: known = visitAs<ConstantHeatDescriptor>(c); break;
    case K::BodyLoad: known = visitAs<BodyLoadDescriptor>(c); break;
    case K::RotationalLoad: known = visitAs<RotationalLoadDescriptor>(c); break;
    // A kind without a class: only its "type" is visited.
    case K::AccelerationField: known = true; break;
    }
    // For AccelerationField this call is the whole visit: no noteCurrent, makeObject or kindRules
    // has come before it, so the visitor sees a "type" without an object label.
    finishAbstract(known, "InternalConditionType", kind, &c);
  }

  template <class Ptr>
  void visitAbstractType(const AssemblyNodeType& kind, const Ptr& node) {
    const auto& n = *node;
    bool known = false;
    switch (kind) {
    // The enumerator and the class differ in name: a Component node is an instance that places a
    // component, and so maps to InstanceDescriptor.
    case AssemblyNodeType::Component: known = visitAs<InstanceDescriptor>(n); break;
    case AssemblyNodeType::SubAssembly: known = visitAs<SubAssemblyDescriptor>(n); break;
    }
    finishAbstract(known, "AssemblyNodeType", kind, &n);
  }

  /// Hooks with the walkers' defaults.
  template <class T>
  void noteCurrent(const T&) {}
  // Receives the concrete class and not the base, so a visitor can overload its rules per
  // descriptor. These hooks are replaced by name hiding, through self(), so a visitor's version
  // must accept every type the walk passes to it.
  template <class T>
  void kindRules(const T&) {}
  // The pointer has the base type and may be null, when step met an empty pointer.
  template <class Base>
  void abstractDone(const Base*) {}
  template <class T>
  void visitLeaf(const T&) {}
  // The validator replaces this with a version that records a finding. When a replacement returns,
  // the walk goes on with abstractDone and then the next sibling.
  void invalidKind(const std::string& enumeration) { ZABORT("Invalid " << enumeration); }

protected:
  // Protected, so the class exists only as a base; self() relies on the object really being the
  // visitor.
  ZanticInterface() = default;

private:
  // An unchecked downcast, valid only when the class registered for Tag is the one that derives
  // from this base with the same Tag.
  Visitor& self() { return static_cast<Visitor&>(*this); }

  /// Runs the object step and the rules of class C on `object`; false when
  /// the object is not a C although its kind says so.
  template <class C, class Base>
  bool visitAs(const Base& object) {
    // The pointer form yields null on a mismatch instead of throwing. Nothing has been visited
    // when false is returned, so the caller can try another class on the same object.
    const C* concrete = dynamic_cast<const C*>(&object);
    if (!concrete) return false;
    self().noteCurrent(*concrete);
    self().visit(*concrete);
    // Runs after the members, while the frame of the enclosing element is still open. In the
    // validator makeObject has by then labelled that frame, so a finding made here carries the
    // class name in its path.
    self().kindRules(*concrete);
    return true;
  }

  /// An optimisation descriptor answers with the physics it optimises and is
  /// walked as that physics' class, over the members the two share.
  template <class C, class Base>
  bool visitSharedAs(const Base& object, const char* asName) {
    const C* concrete = dynamic_cast<const C*>(&object);
    if (!concrete) return false;
    self().noteCurrent(*concrete);
    // Only the label is that of the physics class; noteCurrent and kindRules receive the
    // optimisation class itself. A false result skips the members but not the rules, as in
    // visitAs.
    if (self().makeObject(asName)) {
      visitor::forEachSharedMember(*concrete, [this](const char* name, auto& member) {
        self().visitNamedElement(std::string(name), member);
      });
    }
    self().kindRules(*concrete);
    return true;
  }

  void dispatchScenario(const PhysicsType& kind, const AbstractScenarioDescriptor& s) {
    using K = PhysicsType;
    bool known = false;
    switch (kind) {
    case K::ElastoPlasticity: known = visitAs<ElastoPlasticScenarioDescriptor>(s); break;
    case K::LinearElasticity:
      // The second attempt runs only if the first cast failed, which leaves no trace, so an object
      // is not walked twice. A level optimisation that fails the first cast is visited as five
      // members, from scenario_name to internal_conditions, under the linear elastic name.
      known = visitAs<LinearElasticScenarioDescriptor>(s) ||
              visitSharedAs<LevelOptScenarioDescriptor>(s, "LinearElasticScenarioDescriptor");
      break;
    case K::HyperElasticity: known = visitAs<HyperElasticScenarioDescriptor>(s); break;
    case K::Modal:
      // Same fallback as for linear elasticity, with four shared members: name, boundary
      // conditions, materials and general metadata.
      known = visitAs<ModalScenarioDescriptor>(s) ||
              visitSharedAs<ModalLevelOptScenarioDescriptor>(s, "ModalScenarioDescriptor");
      break;
    case K::StaticThermal: known = visitAs<StaticThermalScenarioDescriptor>(s); break;
    case K::TransientThermal: known = visitAs<TransientThermalScenarioDescriptor>(s); break;
    case K::Electrostatic: known = visitAs<ElectrostaticScenarioDescriptor>(s); break;
    case K::DarcyFlow: known = visitAs<DarcyFlowScenarioDescriptor>(s); break;
    case K::ThermoLinearElasticity:
      known = visitAs<ThermoLinearElasticScenarioDescriptor>(s);
      break;
    case K::LinearBuckling: known = visitAs<LinearBucklingScenarioDescriptor>(s); break;
    case K::ConjugateHeatTransfer:
      known = visitAs<ConjugateHeatTransferScenarioDescriptor>(s);
      break;
    }
    finishAbstract(known, "PhysicsType", kind, &s);
  }

  template <class Kind, class Base>
  void finishAbstract(bool known, const char* enumeration, const Kind& kind, const Base* object) {
    // "type" comes after the members and the rules, so neither may depend on having seen it. It is
    // visited as a sibling of the members, and its value reaches visitLeaf through step.
    if (known)
      self().visitNamedElement(std::string("type"), kind);
    else
      self().invalidKind(enumeration);
    // Reached from both branches once the call above returns, so a visitor can close here what it
    // opened for this object, whether or not the kind was known.
    self().abstractDone(object);
  }
};

} // namespace Zantic
