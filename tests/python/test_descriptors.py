"""Problem descriptors from Python: defaults, field round trips, shared
conditions and materials, copied containers, references to run-settings
records, the deprecated volume-fraction property, docstrings and the error
paths."""
import gc
import warnings

import pytest

import pyzantic
from pyzantic import (
    AbstractBoundaryConditionDescriptor, AbstractInternalConditionDescriptor,
    AbstractMaterialDescriptor, AbstractScenarioDescriptor, BearingForceDescriptor,
    BodyLoadDescriptor, BucklingMetadata, ConstantFluxDescriptor, ConstantHeatDescriptor,
    ConvectionDescriptor, FixedBoundaryDescriptor, FixedVectorDescriptor,
    FlexibleRemoteLoadDescriptor, HydrostaticForceDescriptor, Integrator,
    IsotropicMaterialDescriptor, LevelOptMetadata, LevelOptScenarioDescriptor,
    LinearBucklingScenarioDescriptor, LinearElasticScenarioDescriptor, MeshModel, Metadata,
    ModalLevelOptScenarioDescriptor, ModalMetadata, ModalScenarioDescriptor,
    ObjectiveFunctionType, OptimizationConstraint, OptimizationConstraintType, OptimizerType,
    OrthotropicMaterialDescriptor, PressureForceDescriptor, RotationalLoadDescriptor,
    SlidingBoundaryDescriptor, Solver, StaticThermalScenarioDescriptor, ThermalMaterialDescriptor,
    ThermalMetadata, TorqueForceDescriptor, TractionDescriptor, UnitSystem,
    VectorForceDescriptor)

VOL_FRAC_MSG = "vol_frac_cons is deprecated, use constraints instead."
Z3 = [0.0, 0.0, 0.0]


def assert_same(actual, expected):
    # repr tells 0 from 0.0 and a tuple from a list.
    assert actual == expected and repr(actual) == repr(expected)


def vol_frac(md):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        return md.vol_frac_cons


# ---------------------------------------------------------------- defaults

BC_BASE = {"units": None, "load_case_id": None, "load_case_ids": None}
IC_BASE = {"instance_id": None, "units": None, "load_case_id": None, "load_case_ids": None}
MAT_BASE = {"density": 0.0, "units": None}
METADATA_DEFAULTS = {
    "units": UnitSystem.MeterKilogramSecond, "basis_order": None,
    "max_iterations_multiplier": None, "resolution": None, "moment_order": None,
    "tolerance": None, "omega_cutoff": None, "solver_override": None,
    "integrator_override": None, "cell_size": None}
LEVELOPT_DEFAULTS = {
    "voxelSize": 0.0, "move_limit": 0.0, "opt_max_iter": 0, "fix_thickness": None,
    "enable_fixed_interfaces": None, "smooth_iter": None, "num_load_cases": None,
    "optimizer_override": None, "weights": None, "objective_functions": None,
    "output_directory": None, "constraints": []}

DEFAULTS = [
    (VectorForceDescriptor, {**BC_BASE, "direction": Z3, "magnitude": 0.0}),
    (HydrostaticForceDescriptor, {**BC_BASE, "density": 0.0, "height": 0.0}),
    (PressureForceDescriptor, {**BC_BASE, "magnitude": 0.0}),
    (TorqueForceDescriptor, {**BC_BASE, "origin": Z3, "axis": Z3, "magnitude": 0.0}),
    (BearingForceDescriptor, {**BC_BASE, "direction": Z3, "magnitude": 0.0}),
    (FixedBoundaryDescriptor, {**BC_BASE, "value": None}),
    (FixedVectorDescriptor, {**BC_BASE, "x_value": None, "y_value": None, "z_value": None}),
    (SlidingBoundaryDescriptor, BC_BASE),
    (FlexibleRemoteLoadDescriptor, {**BC_BASE, "direction": Z3, "force": 0.0, "axis": Z3,
                                    "moment": 0.0, "remote_point": Z3}),
    (ConvectionDescriptor, {**BC_BASE, "coefficient": 0.0, "environment_temperature": 0.0}),
    (ConstantFluxDescriptor, {**BC_BASE, "magnitude": 0.0}),
    (BodyLoadDescriptor, {**IC_BASE, "direction": Z3, "magnitude": 0.0}),
    (RotationalLoadDescriptor, {**IC_BASE, "origin": Z3, "axis": Z3, "angular_velocity": 0.0,
                                "angular_acceleration": 0.0}),
    (ConstantHeatDescriptor, {**IC_BASE, "magnitude": 0.0}),
    (IsotropicMaterialDescriptor, {**MAT_BASE, "youngs_modulus": 0.0, "poisson_ratio": 0.0,
                                   "yield_strength": 0.0, "tensile_strength": 0.0,
                                   "compressive_strength": 0.0}),
    (ThermalMaterialDescriptor, {**MAT_BASE, "conductivity": 0.0, "specific_heat": 0.0,
                                 "expansion_coefficient": None}),
    (OrthotropicMaterialDescriptor, {**MAT_BASE, **{k: 0.0 for k in (
        "Ex", "Ey", "Ez", "vxy", "vyz", "vxz", "Gxy", "Gyz", "Gxz")}, "transform": None}),
    (OptimizationConstraint, {"constraint_type": OptimizationConstraintType.MaximumVolumeFraction,
                              "target": 0.0}),
    (lambda: LinearElasticScenarioDescriptor().metadata, METADATA_DEFAULTS),
    (lambda: StaticThermalScenarioDescriptor().thermal_metadata,
     {"environment_temperature": 0.0}),
    (lambda: ModalScenarioDescriptor().modal_metadata, {"desired_eigenvalues": 1}),
    (lambda: LinearBucklingScenarioDescriptor().buckling_metadata, {"desired_eigenvalues": 1}),
    (lambda: LevelOptScenarioDescriptor().optimization_metadata, LEVELOPT_DEFAULTS),
    (lambda: ModalLevelOptScenarioDescriptor().optimization_metadata, LEVELOPT_DEFAULTS),
    (LinearElasticScenarioDescriptor, {"materials": {}, "boundary_conditions": [],
                                       "internal_conditions": []}),
    (ModalScenarioDescriptor, {"materials": {}, "boundary_conditions": []}),
    (StaticThermalScenarioDescriptor, {"materials": {}, "boundary_conditions": [],
                                       "internal_conditions": []}),
    (LinearBucklingScenarioDescriptor, {"materials": {}, "boundary_conditions": [],
                                        "internal_conditions": []}),
    (LevelOptScenarioDescriptor, {"materials": {}, "boundary_conditions": [],
                                  "internal_conditions": []}),
    (ModalLevelOptScenarioDescriptor, {"materials": {}, "boundary_conditions": []}),
]


@pytest.mark.parametrize("make, expected", DEFAULTS)
def test_new_objects_start_zeroed_with_optionals_none(make, expected):
    obj = make()
    for name, value in expected.items():
        assert_same(getattr(obj, name), value)


def test_new_level_opt_metadata_has_no_volume_fraction():
    assert vol_frac(LevelOptScenarioDescriptor().optimization_metadata) is None


def test_new_condition_has_an_empty_surface():
    mesh = FixedBoundaryDescriptor().boundary
    assert isinstance(mesh, MeshModel)
    assert (mesh.vertexCount(), mesh.facetCount()) == (0, 0)


# ---------------------------------------------------------------- round trips

# Distinct values for every field of one object: a field bound to the wrong
# member reads back another field's value.
BC_SET = {"units": UnitSystem.FootPoundSecond, "load_case_id": 4, "load_case_ids": [2, 7]}
IC_SET = {"instance_id": "part-1", "units": UnitSystem.InchPoundSecond, "load_case_id": 3,
          "load_case_ids": [1, 5]}
MAT_SET = {"density": 7850.0, "units": UnitSystem.CentimeterGramSecond}
ROUND_TRIPS = [
    (VectorForceDescriptor, {**BC_SET, "direction": [1.0, -2.0, 0.5], "magnitude": 12.5}),
    (HydrostaticForceDescriptor, {**BC_SET, "density": 1000.0, "height": 2.5}),
    (PressureForceDescriptor, {**BC_SET, "magnitude": 3.25}),
    (TorqueForceDescriptor, {**BC_SET, "origin": [1.0, 2.0, 3.0], "axis": [0.0, 0.0, 1.0],
                             "magnitude": 9.0}),
    (BearingForceDescriptor, {**BC_SET, "direction": [0.0, 1.0, 0.0], "magnitude": 40.0}),
    (FixedBoundaryDescriptor, {**BC_SET, "value": 293.15}),
    (FixedVectorDescriptor, {**BC_SET, "x_value": 0.1, "y_value": 0.2, "z_value": -0.3}),
    (SlidingBoundaryDescriptor, BC_SET),
    (FlexibleRemoteLoadDescriptor, {**BC_SET, "direction": [1.0, 0.0, 0.0], "force": 5.0,
                                    "axis": [0.0, 1.0, 0.0], "moment": 6.0,
                                    "remote_point": [7.0, 8.0, 9.0]}),
    (ConvectionDescriptor, {**BC_SET, "coefficient": 25.0, "environment_temperature": 300.0}),
    (ConstantFluxDescriptor, {**BC_SET, "magnitude": 1.5e3}),
    (BodyLoadDescriptor, {**IC_SET, "direction": [0.0, 0.0, -1.0], "magnitude": 9.81}),
    (RotationalLoadDescriptor, {**IC_SET, "origin": [1.0, 1.0, 0.0], "axis": [0.0, 0.0, 2.0],
                                "angular_velocity": 10.0, "angular_acceleration": 0.5}),
    (ConstantHeatDescriptor, {**IC_SET, "magnitude": 42.0}),
    (IsotropicMaterialDescriptor, {**MAT_SET, "youngs_modulus": 2.0e11, "poisson_ratio": 0.3,
                                   "yield_strength": 2.5e8, "tensile_strength": 4.0e8,
                                   "compressive_strength": 3.5e8}),
    (ThermalMaterialDescriptor, {**MAT_SET, "conductivity": 45.0, "specific_heat": 460.0,
                                 "expansion_coefficient": 1.2e-5}),
    (OrthotropicMaterialDescriptor, {**MAT_SET, "Ex": 1.0, "Ey": 2.0, "Ez": 3.0, "vxy": 0.1,
                                     "vyz": 0.2, "vxz": 0.3, "Gxy": 4.0, "Gyz": 5.0, "Gxz": 6.0,
                                     "transform": [float(i) for i in range(1, 10)]}),
    (lambda: OptimizationConstraint(),
     {"constraint_type": OptimizationConstraintType.MaximumStress, "target": 2.5e8}),
    (lambda: LinearElasticScenarioDescriptor().metadata, {
        "units": UnitSystem.MillimeterMegagramSecond, "basis_order": 2,
        "max_iterations_multiplier": 0.5, "resolution": 20000, "moment_order": 4,
        "tolerance": 1e-9, "omega_cutoff": 0.01, "solver_override": Solver.Eigen_SparseLU,
        "integrator_override": Integrator.MPCLinearElasticity, "cell_size": 0.25}),
    (lambda: StaticThermalScenarioDescriptor().thermal_metadata,
     {"environment_temperature": 295.0}),
    (lambda: ModalScenarioDescriptor().modal_metadata, {"desired_eigenvalues": 6}),
    (lambda: LinearBucklingScenarioDescriptor().buckling_metadata, {"desired_eigenvalues": 3}),
    (lambda: LevelOptScenarioDescriptor().optimization_metadata, {
        "voxelSize": 0.05, "move_limit": 0.2, "opt_max_iter": 30, "fix_thickness": 0.1,
        "enable_fixed_interfaces": True, "smooth_iter": 5, "num_load_cases": 2,
        "optimizer_override": OptimizerType.NLOpt, "weights": {0: 1.0, 1: 2.0},
        "objective_functions": {0: ObjectiveFunctionType.Compliance,
                                1: ObjectiveFunctionType.MaximumStress},
        "output_directory": "out/run1"}),
]


@pytest.mark.parametrize("make, values", ROUND_TRIPS)
def test_every_field_keeps_what_was_assigned(make, values):
    obj = make()
    for name, value in values.items():
        setattr(obj, name, value)
    for name, value in values.items():
        assert_same(getattr(obj, name), value)


@pytest.mark.parametrize("make, name, value", [
    (lambda: LinearElasticScenarioDescriptor().metadata, "cell_size", 0.5),
    (lambda: LevelOptScenarioDescriptor().optimization_metadata, "weights", {0: 1.0}),
    (FixedVectorDescriptor, "y_value", 0.0),
    (OrthotropicMaterialDescriptor, "transform", [1.0] * 9),
    (BodyLoadDescriptor, "load_case_ids", [1]),
])
def test_assigning_none_empties_an_optional(make, name, value):
    obj = make()
    setattr(obj, name, value)
    assert_same(getattr(obj, name), value)
    setattr(obj, name, None)
    assert getattr(obj, name) is None


def test_fixed_vector_with_only_x_leaves_the_other_axes_free():
    bc = FixedVectorDescriptor()
    bc.x_value = 0.0
    assert (bc.x_value, bc.y_value, bc.z_value) == (0.0, None, None)


def test_array_fields_take_any_sequence_of_numbers():
    bc = TorqueForceDescriptor()
    bc.origin = (1, 2, 3)
    mat = OrthotropicMaterialDescriptor()
    mat.transform = range(9)
    assert_same(bc.origin, [1.0, 2.0, 3.0])
    assert_same(mat.transform, [float(i) for i in range(9)])


def test_constraint_constructor_takes_type_and_target_by_position_or_keyword():
    by_position = OptimizationConstraint(OptimizationConstraintType.MinimumFrequency, 150.0)
    by_keyword = OptimizationConstraint(target=0.4,
                                        constraint_type=OptimizationConstraintType.MaximumStress)
    assert (by_position.constraint_type, by_position.target) == (
        OptimizationConstraintType.MinimumFrequency, 150.0)
    assert (by_keyword.constraint_type, by_keyword.target) == (
        OptimizationConstraintType.MaximumStress, 0.4)


# ---------------------------------------------------------------- classes

@pytest.mark.parametrize("cls, base", [
    (TractionDescriptor, AbstractBoundaryConditionDescriptor),
    (VectorForceDescriptor, TractionDescriptor),
    (HydrostaticForceDescriptor, TractionDescriptor),
    (PressureForceDescriptor, TractionDescriptor),
    (TorqueForceDescriptor, TractionDescriptor),
    (BearingForceDescriptor, TractionDescriptor),
    (FixedBoundaryDescriptor, AbstractBoundaryConditionDescriptor),
    (FixedVectorDescriptor, AbstractBoundaryConditionDescriptor),
    (SlidingBoundaryDescriptor, AbstractBoundaryConditionDescriptor),
    (FlexibleRemoteLoadDescriptor, AbstractBoundaryConditionDescriptor),
    (ConvectionDescriptor, AbstractBoundaryConditionDescriptor),
    (ConstantFluxDescriptor, AbstractBoundaryConditionDescriptor),
    (BodyLoadDescriptor, AbstractInternalConditionDescriptor),
    (RotationalLoadDescriptor, AbstractInternalConditionDescriptor),
    (ConstantHeatDescriptor, AbstractInternalConditionDescriptor),
    (IsotropicMaterialDescriptor, AbstractMaterialDescriptor),
    (ThermalMaterialDescriptor, AbstractMaterialDescriptor),
    (OrthotropicMaterialDescriptor, AbstractMaterialDescriptor),
    (LinearElasticScenarioDescriptor, AbstractScenarioDescriptor),
    (ModalScenarioDescriptor, AbstractScenarioDescriptor),
    (StaticThermalScenarioDescriptor, AbstractScenarioDescriptor),
    (LinearBucklingScenarioDescriptor, AbstractScenarioDescriptor),
    (LevelOptScenarioDescriptor, AbstractScenarioDescriptor),
    (ModalLevelOptScenarioDescriptor, AbstractScenarioDescriptor),
])
def test_each_class_derives_directly_from_its_base(cls, base):
    assert cls.__bases__ == (base,)


@pytest.mark.parametrize("cls", [
    AbstractBoundaryConditionDescriptor, TractionDescriptor, AbstractInternalConditionDescriptor,
    AbstractMaterialDescriptor, AbstractScenarioDescriptor, Metadata, ThermalMetadata,
    ModalMetadata, BucklingMetadata, LevelOptMetadata,
])
def test_classes_without_constructor_refuse_construction(cls):
    with pytest.raises(TypeError, match="No constructor defined"):
        cls()


def test_optimisation_descriptors_have_only_their_own_fields():
    assert not hasattr(ModalLevelOptScenarioDescriptor(), "internal_conditions")
    for descriptor in (ModalLevelOptScenarioDescriptor(), LevelOptScenarioDescriptor()):
        for absent in ("thermal_metadata", "modal_metadata", "buckling_metadata"):
            assert not hasattr(descriptor, absent)


def test_classes_register_in_module_order():
    names = [
        "UnitSystem", "Metadata", "ThermalMetadata", "ModalMetadata", "BucklingMetadata",
        "LevelOptMetadata", "ObjectiveFunctionType", "OptimizationConstraintType",
        "OptimizationConstraint", "OptimizerType", "Solver",
        "AbstractBoundaryConditionDescriptor", "TractionDescriptor", "VectorForceDescriptor",
        "HydrostaticForceDescriptor", "PressureForceDescriptor", "TorqueForceDescriptor",
        "BearingForceDescriptor", "FixedBoundaryDescriptor", "FixedVectorDescriptor",
        "SlidingBoundaryDescriptor", "FlexibleRemoteLoadDescriptor", "ConvectionDescriptor",
        "ConstantFluxDescriptor", "AbstractInternalConditionDescriptor", "BodyLoadDescriptor",
        "RotationalLoadDescriptor", "ConstantHeatDescriptor", "AbstractMaterialDescriptor",
        "IsotropicMaterialDescriptor", "ThermalMaterialDescriptor",
        "OrthotropicMaterialDescriptor", "AbstractScenarioDescriptor",
        "LinearElasticScenarioDescriptor", "ModalScenarioDescriptor",
        "StaticThermalScenarioDescriptor", "LinearBucklingScenarioDescriptor",
        "LevelOptScenarioDescriptor", "ModalLevelOptScenarioDescriptor",
    ]
    order = [n for n in vars(pyzantic) if n in names]
    assert order == names


# ---------------------------------------------------------------- shared objects

def test_a_condition_in_two_descriptors_is_one_object():
    load = VectorForceDescriptor()
    first, second = LinearElasticScenarioDescriptor(), LevelOptScenarioDescriptor()
    first.boundary_conditions = [load]
    second.boundary_conditions = [FixedBoundaryDescriptor(), load]

    first.boundary_conditions[0].magnitude = 250.0
    held = second.boundary_conditions[1]
    assert held is load and type(held) is VectorForceDescriptor
    assert held.magnitude == 250.0


def test_a_material_in_two_descriptors_is_one_material():
    steel = IsotropicMaterialDescriptor()
    elastic, modal = LinearElasticScenarioDescriptor(), ModalScenarioDescriptor()
    elastic.materials = {"steel": steel}
    modal.materials = {"steel": steel, "pcm": ThermalMaterialDescriptor()}

    steel.youngs_modulus = 2.1e11
    assert elastic.materials["steel"] is steel
    assert modal.materials["steel"].youngs_modulus == 2.1e11
    assert type(modal.materials["pcm"]) is ThermalMaterialDescriptor


def test_an_internal_condition_outlives_its_python_name():
    descriptor = StaticThermalScenarioDescriptor()
    heat = ConstantHeatDescriptor()
    heat.magnitude = 5.0
    descriptor.internal_conditions = [heat]
    del heat
    gc.collect()
    held = descriptor.internal_conditions[0]
    assert type(held) is ConstantHeatDescriptor and held.magnitude == 5.0


# ---------------------------------------------------------------- copies

def summary(value):
    # Constraint records have no equality of their own.
    if isinstance(value, list):
        return [summary(v) for v in value]
    if isinstance(value, dict):
        return {k: summary(v) for k, v in value.items()}
    if isinstance(value, OptimizationConstraint):
        return (value.constraint_type, value.target)
    return value


def _append_condition(value):
    value.append(SlidingBoundaryDescriptor())


def _add_entry(value):
    value[99] = 1.0


CONTAINERS = [
    # (owner, field, a new value, how a script might change a list or dict)
    (LinearElasticScenarioDescriptor, "boundary_conditions", lambda: [FixedBoundaryDescriptor()],
     _append_condition),
    (LevelOptScenarioDescriptor, "internal_conditions", lambda: [BodyLoadDescriptor()],
     lambda v: v.clear()),
    (ModalScenarioDescriptor, "materials", lambda: {"al": IsotropicMaterialDescriptor()},
     lambda v: v.clear()),
    (lambda: LevelOptScenarioDescriptor().optimization_metadata, "weights",
     lambda: {0: 1.0, 1: 2.0}, _add_entry),
    (lambda: LevelOptScenarioDescriptor().optimization_metadata, "objective_functions",
     lambda: {3: ObjectiveFunctionType.MaximumStress}, lambda v: v.pop(3)),
    (lambda: LevelOptScenarioDescriptor().optimization_metadata, "constraints",
     lambda: [OptimizationConstraint(OptimizationConstraintType.MaximumVolumeFraction, 0.3)],
     lambda v: v.append(OptimizationConstraint())),
    (ConstantFluxDescriptor, "load_case_ids", lambda: [1, 2], lambda v: v.append(3)),
    (BodyLoadDescriptor, "direction", lambda: [0.0, 0.0, -1.0], lambda v: v.__setitem__(2, 5.0)),
]


@pytest.mark.parametrize("make, name, make_value, change", CONTAINERS)
def test_containers_change_only_by_assignment(make, name, make_value, change):
    owner = make()
    read = getattr(owner, name)
    if read is not None:
        change(read)
    assert summary(getattr(owner, name)) == summary(getattr(make(), name))

    value = make_value()
    setattr(owner, name, value)
    expected = summary(value)
    change(value)
    assert summary(getattr(owner, name)) == expected
    change(getattr(owner, name))
    assert summary(getattr(owner, name)) == expected


def test_constraint_records_read_back_are_copies():
    md = LevelOptScenarioDescriptor().optimization_metadata
    given = OptimizationConstraint(OptimizationConstraintType.MaximumStress, 1.0e8)
    md.constraints = [given]
    given.target = 5.0
    read = md.constraints
    read[0].target = 7.0
    assert md.constraints[0].target == 1.0e8
    # A list read before a new one is assigned stays readable on its own.
    md.constraints = []
    gc.collect()
    assert read[0].target == 7.0
    assert md.constraints == []
    md.constraints = [given]
    assert md.constraints[0].target == 5.0


@pytest.mark.parametrize("make, name", [
    (lambda: LinearElasticScenarioDescriptor().metadata, "units"),
    (FixedBoundaryDescriptor, "units"),
    (IsotropicMaterialDescriptor, "units"),
])
def test_enumeration_values_read_back_do_not_follow_the_field(make, name):
    owner = make()
    setattr(owner, name, UnitSystem.FootPoundSecond)
    read = getattr(owner, name)
    setattr(owner, name, UnitSystem.InchPoundSecond)
    assert read == UnitSystem.FootPoundSecond


# ---------------------------------------------------------------- records

@pytest.mark.parametrize("make, record, name, value", [
    (LinearElasticScenarioDescriptor, "metadata", "resolution", 12000),
    (StaticThermalScenarioDescriptor, "thermal_metadata", "environment_temperature", 310.0),
    (ModalScenarioDescriptor, "modal_metadata", "desired_eigenvalues", 8),
    (LinearBucklingScenarioDescriptor, "buckling_metadata", "desired_eigenvalues", 4),
    (LevelOptScenarioDescriptor, "optimization_metadata", "opt_max_iter", 25),
    (ModalLevelOptScenarioDescriptor, "optimization_metadata", "move_limit", 0.3),
])
def test_records_are_changed_in_place_through_the_descriptor(make, record, name, value):
    descriptor = make()
    setattr(getattr(descriptor, record), name, value)
    assert getattr(getattr(descriptor, record), name) == value


def test_a_record_keeps_its_descriptor_alive():
    metadata = LinearElasticScenarioDescriptor().metadata
    gc.collect()
    metadata.cell_size = 0.5
    assert metadata.cell_size == 0.5 and metadata.units == UnitSystem.MeterKilogramSecond


def test_assigning_a_record_copies_it():
    source, target = LevelOptScenarioDescriptor(), ModalLevelOptScenarioDescriptor()
    source.optimization_metadata.opt_max_iter = 40
    source.optimization_metadata.weights = {2: 0.5}
    target.optimization_metadata = source.optimization_metadata
    source.optimization_metadata.opt_max_iter = 1
    assert target.optimization_metadata.opt_max_iter == 40
    assert target.optimization_metadata.weights == {2: 0.5}


# ---------------------------------------------------------------- deprecated property

def test_volume_fraction_warns_on_every_read_and_write():
    md = LevelOptScenarioDescriptor().optimization_metadata
    for _ in range(2):
        with pytest.warns(DeprecationWarning) as record:
            md.vol_frac_cons = 0.4
        assert [str(w.message) for w in record] == [VOL_FRAC_MSG]
        with pytest.warns(DeprecationWarning) as record:
            assert md.vol_frac_cons == 0.4
        assert [str(w.message) for w in record] == [VOL_FRAC_MSG]
    with pytest.warns(DeprecationWarning, match=VOL_FRAC_MSG):
        md.vol_frac_cons = None
    assert vol_frac(md) is None


def test_volume_fraction_write_turned_into_error_stores_nothing():
    md = LevelOptScenarioDescriptor().optimization_metadata
    with warnings.catch_warnings():
        warnings.simplefilter("error", DeprecationWarning)
        with pytest.raises(DeprecationWarning, match=VOL_FRAC_MSG):
            md.vol_frac_cons = 0.7
    assert vol_frac(md) is None


# ---------------------------------------------------------------- surfaces

def triangle(offset=0.0):
    return MeshModel([offset, 1.0, 0.0], [0.0, 0.0, 1.0], [0.0, 0.0, 0.0], [(0, 1, 2)])


def test_boundary_reads_as_the_conditions_own_mesh():
    bc = PressureForceDescriptor()
    assert bc.boundary is bc.boundary
    mesh = bc.boundary
    for v in ([0.0, 0.0, 0.0], [1.0, 0.0, 0.0], [0.0, 1.0, 0.0]):
        mesh.addVertex(v)
    mesh.addFacet(0, 1, 2)
    assert (bc.boundary.vertexCount(), bc.boundary.facetCount()) == (3, 1)
    del bc
    gc.collect()
    assert mesh.vertex(1) == [1.0, 0.0, 0.0]


def test_assigning_a_boundary_copies_the_mesh():
    bc = ConvectionDescriptor()
    earlier = bc.boundary
    surface = triangle(offset=-2.0)
    bc.boundary = surface
    surface.addVertex([5.0, 5.0, 5.0])
    assert bc.boundary is not surface
    assert bc.boundary.vertexCount() == 3 and bc.boundary.vertex(0) == [-2.0, 0.0, 0.0]
    # A mesh read earlier is the condition's mesh and shows what it now holds.
    assert earlier.vertexCount() == 3


def test_conditions_sharing_a_surface_source_hold_separate_meshes():
    surface = triangle()
    first, second = FixedBoundaryDescriptor(), FixedVectorDescriptor()
    first.boundary = surface
    second.boundary = surface
    first.boundary.addVertex([3.0, 3.0, 3.0])
    assert (first.boundary.vertexCount(), second.boundary.vertexCount()) == (4, 3)


# ---------------------------------------------------------------- wrong types

WRONG_TYPES = [
    (lambda: LinearElasticScenarioDescriptor().metadata, "resolution", "fine"),
    (lambda: LinearElasticScenarioDescriptor().metadata, "resolution", 2.5),
    (lambda: LinearElasticScenarioDescriptor().metadata, "units", 1),
    (lambda: LinearElasticScenarioDescriptor().metadata, "solver_override",
     Integrator.MPCLinearElasticity),
    (lambda: LevelOptScenarioDescriptor().optimization_metadata, "weights", {"a": 1.0}),
    (lambda: LevelOptScenarioDescriptor().optimization_metadata, "constraints", [0.3]),
    (lambda: LevelOptScenarioDescriptor().optimization_metadata, "vol_frac_cons", "half"),
    (LinearElasticScenarioDescriptor, "metadata", LevelOptScenarioDescriptor().optimization_metadata),
    (LinearElasticScenarioDescriptor, "boundary_conditions", [IsotropicMaterialDescriptor()]),
    (LinearElasticScenarioDescriptor, "internal_conditions", [FixedBoundaryDescriptor()]),
    (ModalScenarioDescriptor, "materials", {"steel": VectorForceDescriptor()}),
    (ModalScenarioDescriptor, "materials", {1: IsotropicMaterialDescriptor()}),
    (VectorForceDescriptor, "direction", [1.0, 2.0]),
    (VectorForceDescriptor, "direction", [1.0, 2.0, 3.0, 4.0]),
    (VectorForceDescriptor, "magnitude", "big"),
    (VectorForceDescriptor, "units", "SI"),
    (VectorForceDescriptor, "boundary", None),
    (VectorForceDescriptor, "boundary", FixedBoundaryDescriptor()),
    (BodyLoadDescriptor, "instance_id", 3),
    (BodyLoadDescriptor, "load_case_ids", [1, "two"]),
    (OrthotropicMaterialDescriptor, "transform", [1.0] * 8),
    (lambda: OptimizationConstraint(), "constraint_type", 2),
]


@pytest.mark.parametrize("make, name, value", WRONG_TYPES)
def test_wrong_types_raise_type_error_and_keep_the_field(make, name, value):
    obj = make()
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        before = getattr(obj, name)
        with pytest.raises(TypeError):
            setattr(obj, name, value)
        after = getattr(obj, name)
    if isinstance(before, (Metadata, MeshModel)):
        assert after is before
    else:
        assert_same(after, before)


def test_constraint_constructor_rejects_wrong_arguments():
    with pytest.raises(TypeError):
        OptimizationConstraint(0.5)
    with pytest.raises(TypeError):
        OptimizationConstraint(kind=OptimizationConstraintType.MaximumStress, target=1.0)


# ---------------------------------------------------------------- docstrings

MEMBER_DOCS = [
    (Metadata, "units", ""),
    (Metadata, "basis_order", "The order of basis function approximation to use. We support linear (=\n1) and quadratic (= 2)."),
    (Metadata, "max_iterations_multiplier", "max_iterations_multiplier is used to control the maximum number of\niterations of a solver from the AMG family of solvers. Use a value\nless than 1 to reduce the maximum number of iterations and reduce the\nsolver runtime."),
    (Metadata, "resolution", "resolution is the number of finite elements to compute over. Note that\nZantic will only approximate the target number of cells. Either this\nmember or the `cell_size` must be set, or else Zantic will throw an\nerror."),
    (Metadata, "moment_order", "moment_order is the order of moments computed for integration. Use\nlower for faster runtime, at an accuracy cost. This number must be at\nleast 2 and can be as high as 6-7. The default is 3."),
    (Metadata, "tolerance", "The tolerance of the linear solver. Use a smaller tolerance for more\naccurate simulations and longer runtime. Use a larger tolerance for\nless accurate simulations and shorter runtime. Default is 1e-8."),
    (Metadata, "omega_cutoff", ""),
    (Metadata, "solver_override", "For some integrator types, there are multiple sparse linear solvers\navailable. Please see the user's manual for information about the\navailable options. The default is AMGCL_amg."),
    (Metadata, "integrator_override", "For some physics types, there may be multiple integrator\nimplementations available. This field allows you to override the\ndefault solver."),
    (Metadata, "cell_size", "The exact simulation cell size to use.\n\n.. warning::\n    Setting the cell_size overrides the resolution."),
    (ThermalMetadata, "environment_temperature", "The temperature of the environment."),
    (ModalMetadata, "desired_eigenvalues", "The number of eigenvalues or natural frequencies to calculate."),
    (BucklingMetadata, "desired_eigenvalues", "The number of eigenvalues or critical load factors to calculate."),
    (LevelOptMetadata, "voxelSize", "Cell size for topology optimization level set."),
    (LevelOptMetadata, "move_limit", "Move limit for level set."),
    (LevelOptMetadata, "vol_frac_cons", ".. deprecated::\n    2.0.2 Add an ``OptimizationConstraint`` with a ``constraint_type``\n    of ``OptimizationConstraintType::MaximumVolumeFraction`` to\n    ``constraints`` instead."),
    (LevelOptMetadata, "opt_max_iter", "Maximum number of iterations."),
    (LevelOptMetadata, "fix_thickness", "The thickness of material that must be retained around a boundary\ncondition or interface between components."),
    (LevelOptMetadata, "enable_fixed_interfaces", "Make interfaces between components a fixed part of the design domain\nwhen true, or allow these interfaces to be optimized away when false."),
    (LevelOptMetadata, "smooth_iter", "Smooth output after this number of iterations."),
    (LevelOptMetadata, "num_load_cases", "The number of load cases that apply to this topology optimization\nscenario."),
    (LevelOptMetadata, "optimizer_override", ""),
    (LevelOptMetadata, "weights", "A mapping between load_case_id identifying a collection of boundary\nconditions as a load case, and the weight that load case should be\ngiven in the optimization."),
    (LevelOptMetadata, "objective_functions", "A mapping between load_case_id identifying a collection of boundary\nconditions as a load case, and the objective function used for that\nload case."),
    (LevelOptMetadata, "output_directory", "Directory for per-iteration optimization output."),
    (LevelOptMetadata, "constraints", "A collection of optimization constraints."),
    (OptimizationConstraint, "constraint_type", ""),
    (OptimizationConstraint, "target", ""),
    (AbstractScenarioDescriptor, "materials", "The mapping of a material identifier, usually the material name, to\nthe material."),
    (AbstractScenarioDescriptor, "boundary_conditions", "The collection of boundary conditions to be applied."),
    (AbstractScenarioDescriptor, "metadata", "Metadata about the simulation to be performed."),
    (LinearElasticScenarioDescriptor, "internal_conditions", "The collection of the internal conditions, such as a gravity load, to\nbe applied."),
    (ModalScenarioDescriptor, "modal_metadata", ""),
    (StaticThermalScenarioDescriptor, "thermal_metadata", ""),
    (StaticThermalScenarioDescriptor, "internal_conditions", ""),
    (LinearBucklingScenarioDescriptor, "internal_conditions", "The collection of the internal conditions, such as a gravity load, to\nbe applied."),
    (LinearBucklingScenarioDescriptor, "buckling_metadata", ""),
    (LevelOptScenarioDescriptor, "internal_conditions", "The collection of the internal conditions, such as a gravity load, to\nbe applied."),
    (LevelOptScenarioDescriptor, "optimization_metadata", ""),
    (ModalLevelOptScenarioDescriptor, "optimization_metadata", ""),
    (AbstractBoundaryConditionDescriptor, "boundary", "The boundary where the boundary condition is applied."),
    (AbstractBoundaryConditionDescriptor, "units", "The unit system. If not set, then the default value is\n``MeterKilogramSecond``."),
    (AbstractBoundaryConditionDescriptor, "load_case_id", ".. deprecated::\n    1.1.18 Use ``load_case_ids`` instead, which is the identifiers of\n    all the load cases to which a boundary condition belongs."),
    (AbstractBoundaryConditionDescriptor, "load_case_ids", "The identifiers of all the load cases to which this boundary condition\nbelongs."),
    (VectorForceDescriptor, "direction", "The direction of the force."),
    (VectorForceDescriptor, "magnitude", "The magnitude of the force."),
    (HydrostaticForceDescriptor, "density", "The density of the liquid in which the body is submerged."),
    (HydrostaticForceDescriptor, "height", "The height the liquid rises above the ``z=0`` plane."),
    (PressureForceDescriptor, "magnitude", "The magnitude of the pressure load."),
    (TorqueForceDescriptor, "origin", "The origin of the axis of rotation of the torque."),
    (TorqueForceDescriptor, "axis", "The axis of rotation of the torque load."),
    (TorqueForceDescriptor, "magnitude", "The magnitude of the torque load."),
    (BearingForceDescriptor, "direction", "The direction of the force."),
    (BearingForceDescriptor, "magnitude", "The magnitude is the total force applied over the entire surface."),
    (FixedBoundaryDescriptor, "value", "The value of the boundary condition."),
    (FixedVectorDescriptor, "x_value", "The value of the boundary condition in the x-direction."),
    (FixedVectorDescriptor, "y_value", "The value of the boundary condition in the y-direction."),
    (FixedVectorDescriptor, "z_value", "The value of the boundary condition in the z-direction."),
    (FlexibleRemoteLoadDescriptor, "direction", "The direction of the force."),
    (FlexibleRemoteLoadDescriptor, "force", "The magnitude of the force"),
    (FlexibleRemoteLoadDescriptor, "axis", "The axis of rotation of the moment load."),
    (FlexibleRemoteLoadDescriptor, "moment", "The magnitude of the moment load."),
    (FlexibleRemoteLoadDescriptor, "remote_point", "The location where force and moment are applied."),
    (ConvectionDescriptor, "coefficient", "The coefficient of convection."),
    (ConvectionDescriptor, "environment_temperature", "The temperature of the surrounding medium."),
    (ConstantFluxDescriptor, "magnitude", "The magnitude of the flux."),
    (AbstractInternalConditionDescriptor, "instance_id", "The instance id of the ``Model`` that this internal condition is\napplied to. If not set, then this internal condition is applied to\nevery instance."),
    (AbstractInternalConditionDescriptor, "units", "The unit system. If not set, then the default value is\n``MeterKilogramSecond``."),
    (AbstractInternalConditionDescriptor, "load_case_id", ".. deprecated::\n    1.1.18 Use ``load_case_ids`` instead, which is the identifiers of\n    all the load cases to which an internal condition belongs."),
    (AbstractInternalConditionDescriptor, "load_case_ids", "The identifiers of all the load cases to which this internal condition\nbelongs."),
    (BodyLoadDescriptor, "direction", "The direction of the acceleration."),
    (BodyLoadDescriptor, "magnitude", "The magnitude of the acceleration."),
    (RotationalLoadDescriptor, "origin", "The origin of the axis of rotation of the rotational load."),
    (RotationalLoadDescriptor, "axis", "The axis of rotation of the rotational load."),
    (RotationalLoadDescriptor, "angular_velocity", "The angular velocity."),
    (RotationalLoadDescriptor, "angular_acceleration", "The angular acceleration."),
    (ConstantHeatDescriptor, "magnitude", "The magnitude of the body heat flux."),
    (AbstractMaterialDescriptor, "density", "The material density."),
    (AbstractMaterialDescriptor, "units", "The unit system. If not set, then the default value is\n``MeterKilogramSecond``."),
    (IsotropicMaterialDescriptor, "youngs_modulus", "The Young's modulus of the material."),
    (IsotropicMaterialDescriptor, "poisson_ratio", "The Poisson ratio of the material."),
    (IsotropicMaterialDescriptor, "yield_strength", "The yield strength of the material."),
    (IsotropicMaterialDescriptor, "tensile_strength", "The ultimate strength in tension of the material."),
    (IsotropicMaterialDescriptor, "compressive_strength", "The ultimate strength in compression of the material."),
    (ThermalMaterialDescriptor, "conductivity", "The thermal conductivity."),
    (ThermalMaterialDescriptor, "specific_heat", "The specific heat of the material."),
    (ThermalMaterialDescriptor, "expansion_coefficient", "The coefficient of thermal expansion (optional)."),
    (OrthotropicMaterialDescriptor, "Ex", "The elastic modulus in the x-direction"),
    (OrthotropicMaterialDescriptor, "Ey", "The elastic modulus in the y-direction"),
    (OrthotropicMaterialDescriptor, "Ez", "The elastic modulus in the z-direction"),
    (OrthotropicMaterialDescriptor, "vxy", "The poisson ratio in the xy plane."),
    (OrthotropicMaterialDescriptor, "vyz", "The poisson ratio in the yz plane."),
    (OrthotropicMaterialDescriptor, "vxz", "The poisson ratio in the xz plane."),
    (OrthotropicMaterialDescriptor, "Gxy", "The shear modulus in the xy plane."),
    (OrthotropicMaterialDescriptor, "Gyz", "The shear modulus in the yz plane."),
    (OrthotropicMaterialDescriptor, "Gxz", "The shear modulus in the xz plane."),
    (OrthotropicMaterialDescriptor, "transform", "A transformation matrix to change the material orientation."),
]
CLASS_DOCS = [
    (Metadata, None),
    (ThermalMetadata, None),
    (ModalMetadata, None),
    (BucklingMetadata, None),
    (LevelOptMetadata, None),
    (OptimizationConstraint, None),
    (AbstractScenarioDescriptor, None),
    (LinearElasticScenarioDescriptor, "Describes a linear elastic scenario to be simulated."),
    (ModalScenarioDescriptor, None),
    (StaticThermalScenarioDescriptor, None),
    (LinearBucklingScenarioDescriptor, "Describes a linear buckling scenario to be simulated."),
    (LevelOptScenarioDescriptor, "Describes a level set optimization."),
    (ModalLevelOptScenarioDescriptor, "Describes a level set optimization that maximizes the minimum\nfrequency."),
    (AbstractBoundaryConditionDescriptor, None),
    (TractionDescriptor, None),
    (VectorForceDescriptor, "Describes a vector force applied uniformly over the specified\nboundary."),
    (HydrostaticForceDescriptor, "Simulates a body submerged in liquid."),
    (PressureForceDescriptor, "Describes a pressure load (force per unit area) applied normal to the\nboundary."),
    (TorqueForceDescriptor, "Describes a torque load applied to the boundary."),
    (BearingForceDescriptor, "Describes a load at the contact between two curved surfaces. The\ncontact pressure is not uniform. It is scaled by the angle of the\ncontact relative to the angle of the force."),
    (FixedBoundaryDescriptor, "This class describes a fixed solution quantity (also known as a\nDirichlet boundary condition). In order to set the value to fix the\nsolution, set the ``value`` member. Note that not all scenarios\nsupport inhomogeneous Dirichlet conditions."),
    (FixedVectorDescriptor, "Describes a fixed vector quantity.\n\nA fixed vector boundary condition can represent fixing displacement at\nsome non-zero value, or it can represent partial restraints, also\nknown as axis-aligned sliding restraints.\n\nDisplacement is a three dimensional field, and each displacement\ncomponent can optionally be specified. Any axis not specified will not\nbe restrained."),
    (SlidingBoundaryDescriptor, "Describes a sliding boundary condition, which prevents displacement in\nthe direction normal to the specified surface, and permits\ndisplacement tangential to the surface."),
    (FlexibleRemoteLoadDescriptor, "Describes a remote force and moment applied at a remote point."),
    (ConvectionDescriptor, "Describes the convective transfer of heat from a surrounding medium."),
    (ConstantFluxDescriptor, "Describes a constant flux per unit surface area."),
    (AbstractInternalConditionDescriptor, None),
    (BodyLoadDescriptor, "Describes body load caused by linear acceleration."),
    (RotationalLoadDescriptor, "Describes a rotational load on a body."),
    (ConstantHeatDescriptor, "Describes the uniform generation of heat within a body."),
    (AbstractMaterialDescriptor, "An abstract description of a material."),
    (IsotropicMaterialDescriptor, "Describes an isotropic material, which has the same behavior no matter\nthe direction of the forces applied."),
    (ThermalMaterialDescriptor, "Describes the thermal properties of an isotropic material."),
    (OrthotropicMaterialDescriptor, None),
]


@pytest.mark.parametrize("cls, member, doc", MEMBER_DOCS)
def test_member_docstrings(cls, member, doc):
    assert cls.__dict__[member].__doc__ == doc


@pytest.mark.parametrize("cls, doc", CLASS_DOCS)
def test_class_docstrings(cls, doc):
    # None: no text of its own is given, the class still says what it is.
    if doc is None:
        assert cls.__doc__ and cls.__doc__.strip()
    else:
        assert cls.__doc__ == doc
