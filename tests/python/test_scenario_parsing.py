"""Reading JSON scenario documents from Python: the class returned for each
physics kind, documents equal to the problems built in Python, every planted
fault reported once in document order with its key path, and a boundary read
from a mesh file named by the file's stem."""
import json

import pytest

import pyzantic

SQUARE = {"positions": [[0, 0, 0], [1, 0, 0], [0, 1, 0], [1, 1, 0]], "cells": [[0, 1, 2], [1, 3, 2]]}
STEEL = {"type": "Isotropic", "density": 7850, "failure_criterion": "VonMises", "youngs_modulus": 2.1e11,
         "poisson_ratio": 0.3, "yield_strength": 2.5e8, "tensile_strength": 4e8,
         "compressive_strength": 4.5e8}


def linear_elastic(**metadata):
    return {
        "type": "LinearElasticity",
        "scenario_name": "bracket",
        "boundary_conditions": [
            {"type": "Fixed", "boundary": SQUARE},
            {"type": "vector_force", "boundary": SQUARE, "direction": [0, 0, -1], "magnitude": 1500},
        ],
        "materials": {"steel": dict(STEEL)},  # a copy: tests spoil their document
        "internal_conditions": [],
        "metadata": {"units": "mm", "resolution": 200, **metadata},
    }


def build_in_python():
    square = pyzantic.MeshModel([0, 1, 0, 1], [0, 0, 1, 1], [0, 0, 0, 0], [(0, 1, 2), (1, 3, 2)])
    fixed = pyzantic.FixedBoundaryDescriptor()
    fixed.boundary = square
    force = pyzantic.VectorForceDescriptor()
    force.boundary = square
    force.direction = [0, 0, -1]
    force.magnitude = 1500
    steel = pyzantic.IsotropicMaterialDescriptor()
    steel.density, steel.youngs_modulus, steel.poisson_ratio = 7850, 2.1e11, 0.3
    steel.yield_strength, steel.tensile_strength, steel.compressive_strength = 2.5e8, 4e8, 4.5e8
    d = pyzantic.LinearElasticScenarioDescriptor()
    d.boundary_conditions = [fixed, force]
    d.materials = {"steel": steel}
    d.metadata.units = pyzantic.UnitSystem.MillimeterMegagramSecond
    d.metadata.resolution = 200
    return d


def fields(obj):
    out = {}
    for name in dir(obj):
        if name.startswith("_"):
            continue
        value = getattr(obj, name)
        if callable(value):
            continue
        if isinstance(value, pyzantic.MeshModel):
            value = ([value.vertex(i) for i in range(value.vertexCount())],
                     [value.facet(i) for i in range(value.facetCount())])
        elif isinstance(value, pyzantic.Metadata):
            value = fields(value)
        elif isinstance(value, list):
            value = [fields(v) if hasattr(v, "__dict__") or type(v).__module__ == "pyzantic" else v
                     for v in value]
        elif isinstance(value, dict):
            value = {k: fields(v) for k, v in value.items()}
        out[name] = value
    return out


def test_document_becomes_the_same_descriptor_as_built_in_python():
    parsed = pyzantic.parseScenarioString(json.dumps(linear_elastic()))
    built = build_in_python()
    assert type(parsed) is type(built) is pyzantic.LinearElasticScenarioDescriptor
    assert [type(c) for c in parsed.boundary_conditions] == [type(c) for c in built.boundary_conditions]
    assert [type(m) for m in parsed.materials.values()] == [type(m) for m in built.materials.values()]
    assert fields(parsed) == fields(built)


def test_other_kinds_return_their_own_classes():
    modal = {"type": "Modal", "scenario_name": "plate", "internal_conditions": [], "materials": {"steel": STEEL}, "boundary_conditions": [],
             "metadata": {"units": "m", "resolution": 50, "desired_eigenvalues": 4}}
    assert type(pyzantic.parseScenarioString(json.dumps(modal))) is pyzantic.ModalScenarioDescriptor


def test_every_error_is_reported_at_once():
    document = linear_elastic(resolution="fine", basis_order=2.5)
    document["materials"]["steel"]["poisson_ratio"] = None
    with pytest.raises(ValueError) as info:
        pyzantic.parseScenarioString(json.dumps(document))
    report = str(info.value)
    assert "Root -> metadata -> resolution" in report
    assert "Root -> metadata -> basis_order" in report
    assert "poisson_ratio" in report


def test_syntax_errors_raise_value_error():
    with pytest.raises(ValueError):
        pyzantic.parseScenarioString('{"type": "LinearElasticity", "metadata": {')
    with pytest.raises(TypeError):
        pyzantic.parseScenarioString()


# Each physics kind, planted faults, boundaries read from mesh files, and
# whole problems of other kinds compared member by member.

SQUARE_PLY = ("ply\nformat ascii 1.0\nelement vertex 4\nproperty double x\nproperty double y\n"
              "property double z\nelement face 2\nproperty list uchar int vertex_indices\nend_header\n"
              "0 0 0\n1 0 0\n0 1 0\n1 1 0\n3 0 1 2\n3 1 3 2\n")


def document(kind, **metadata):
    return json.dumps({"type": kind, "scenario_name": "s", "boundary_conditions": [], "materials": {},
                       "internal_conditions": [], "metadata": {"units": "m", **metadata}})


# Kinds without a class of their own in the module come back as the base class.
KINDS = [
    ("LinearElasticity", {}, "LinearElasticScenarioDescriptor"),
    ("Modal", {"desired_eigenvalues": 3}, "ModalScenarioDescriptor"),
    ("StaticThermal", {"environment_temperature": 300}, "StaticThermalScenarioDescriptor"),
    ("LinearBuckling", {"desired_eigenvalues": 2}, "LinearBucklingScenarioDescriptor"),
    ("ThermoLinearElasticity", {}, "AbstractScenarioDescriptor"),
    ("Electrostatic", {}, "AbstractScenarioDescriptor"),
    ("DarcyFlow", {}, "AbstractScenarioDescriptor"),
    ("TransientThermal", {"environment_temperature": 300, "sample_interval": 1, "end_time": 2,
                          "delta_t": 0.5}, "AbstractScenarioDescriptor"),
]


@pytest.mark.parametrize("kind, metadata, cls", KINDS)
def test_each_kind_returns_its_bound_class(kind, metadata, cls):
    read = pyzantic.parseScenarioString(document(kind, **metadata))
    assert type(read) is getattr(pyzantic, cls)
    assert read.metadata.units == pyzantic.UnitSystem.MeterKilogramSecond


def test_kind_metadata_is_read_into_its_record():
    modal = pyzantic.parseScenarioString(document("Modal", desired_eigenvalues=7))
    assert modal.modal_metadata.desired_eigenvalues == 7
    buckling = pyzantic.parseScenarioString(document("LinearBuckling", desired_eigenvalues=5))
    assert buckling.buckling_metadata.desired_eigenvalues == 5


def test_planted_faults_are_all_reported_in_document_order():
    text = json.dumps({
        "type": "LinearElasticity", "scenario_name": "faulty",
        "boundary_conditions": [{"boundary": {"positions": [[0, 0, 0], [1, 0, 0], [0, 1, 0]],
                                              "cells": [[0, 1, 2]]}}],
        "materials": {},
        "internal_conditions": [{"type": "body_load", "direction": [0, 0, -1], "magnitude": "9.81"}],
        "metadata": {"units": "m", "resolution": True, "num_load_cases": 2 ** 32 + 1},
    })
    with pytest.raises(ValueError) as info:
        pyzantic.parseScenarioString(text)
    report = str(info.value)
    header = "There was an Error converting from Json:"
    assert report.count(header) == 4
    expected = [
        ("Expected there to a be a key 'type'", "Root -> boundary_conditions -> [0] -> "),
        ("Expected 'int32_t', found boolean", "Root -> metadata -> resolution -> true"),
        ("Expected 'int32_t', found an integer outside its range", "Root -> metadata -> num_load_cases -> "),
        ("Expected 'double', found string", "Root -> internal_conditions -> [0] -> magnitude -> "),
    ]
    # The reader takes the conditions, then the metadata, then the internal conditions.
    entries = [e for e in report.split(header) if e.strip()]
    assert len(entries) == len(expected)
    for entry, (message, path) in zip(entries, expected):
        assert f"message: {message}\n" in entry
        assert f"primitive: {path}" in entry


def test_boundary_from_a_mesh_file_is_named_by_its_stem(tmp_path, monkeypatch):
    (tmp_path / "lid_face.ply").write_text(SQUARE_PLY)
    monkeypatch.chdir(tmp_path)
    text = json.dumps({"type": "LinearElasticity", "scenario_name": "s", "internal_conditions": [],
                       "boundary_conditions": [{"type": "Fixed", "boundary": "lid_face.ply"}],
                       "materials": {}, "metadata": {"units": "m"}})
    read = pyzantic.parseScenarioString(text)
    mesh = read.boundary_conditions[0].boundary
    assert mesh.model_name == "lid_face"
    assert (mesh.vertexCount(), mesh.facetCount()) == (4, 2)
    assert mesh.facet(1) == [1, 3, 2]

    missing = text.replace("lid_face.ply", "no_such_face.ply")
    with pytest.raises(ValueError, match="no_such_face.ply"):
        pyzantic.parseScenarioString(missing)


def square():
    return pyzantic.MeshModel([0, 1, 0, 1], [0, 0, 1, 1], [0, 0, 0, 0], [(0, 1, 2), (1, 3, 2)])


def made(cls, **values):
    obj = getattr(pyzantic, cls)()
    for name, value in values.items():
        setattr(obj, name, value)
    return obj


def on_square(cls, **values):
    return made(cls, boundary=square(), **values)


def members(value):
    """Everything a descriptor holds, as plain Python values."""
    if isinstance(value, pyzantic.MeshModel):
        return ([value.vertex(i) for i in range(value.vertexCount())],
                [value.facet(i) for i in range(value.facetCount())])
    if isinstance(value, (list, tuple)):
        return [members(v) for v in value]
    if isinstance(value, dict):
        return {k: members(v) for k, v in value.items()}
    if type(value).__module__ == "pyzantic" and not hasattr(type(value), "__members__"):
        out = {"class": type(value).__name__}
        for name in dir(value):
            if not name.startswith("_") and not callable(getattr(value, name)):
                out[name] = members(getattr(value, name))
        return out
    return value


def thermal_case():
    text = {"type": "StaticThermal", "scenario_name": "heat sink",
            "boundary_conditions": [
                {"type": "fixed", "boundary": SQUARE, "value": 350},
                {"type": "Convection", "boundary": SQUARE, "coefficient": 25, "environment_temperature": 293.15},
                {"type": "constant_flux", "boundary": SQUARE, "magnitude": 1000}],
            "materials": {"copper": {"type": "Thermal", "density": 8960, "thermal_conductivity": 401,
                                     "specific_heat": 385}},
            "metadata": {"units": "m", "resolution": 60, "environment_temperature": 293.15},
            "internal_conditions": [{"type": "constant_heat", "magnitude": 5e4}]}
    d = pyzantic.StaticThermalScenarioDescriptor()
    d.boundary_conditions = [
        on_square("FixedBoundaryDescriptor", value=350),
        on_square("ConvectionDescriptor", coefficient=25, environment_temperature=293.15),
        on_square("ConstantFluxDescriptor", magnitude=1000)]
    d.materials = {"copper": made("ThermalMaterialDescriptor", density=8960, conductivity=401,
                                  specific_heat=385)}
    d.internal_conditions = [made("ConstantHeatDescriptor", magnitude=5e4)]
    d.metadata.units = pyzantic.UnitSystem.MeterKilogramSecond
    d.metadata.resolution = 60
    d.thermal_metadata.environment_temperature = 293.15
    return text, d


def buckling_case():
    steel_text = {"type": "Isotropic", "density": 7850, "failure_criterion": "VonMises",
                  "youngs_modulus": 2.1e11, "poisson_ratio": 0.3, "yield_strength": 2.5e8,
                  "tensile_strength": 4e8, "compressive_strength": 4.5e8}
    text = {"type": "LinearBuckling", "scenario_name": "column",
            "boundary_conditions": [
                {"type": "fixed", "boundary": SQUARE},
                {"type": "VectorForce", "boundary": SQUARE, "direction": [0, 0, -1], "magnitude": 1e4}],
            "materials": {"steel": steel_text},
            "internal_conditions": [{"type": "body_load", "direction": [0, 0, -1], "magnitude": 9.81}],
            "metadata": {"units": "m", "resolution": 100, "desired_eigenvalues": 4}}
    d = pyzantic.LinearBucklingScenarioDescriptor()
    d.boundary_conditions = [on_square("FixedBoundaryDescriptor"),
                             on_square("VectorForceDescriptor", direction=[0, 0, -1], magnitude=1e4)]
    d.materials = {"steel": made("IsotropicMaterialDescriptor", density=7850,
                                 youngs_modulus=2.1e11, poisson_ratio=0.3, yield_strength=2.5e8,
                                 tensile_strength=4e8, compressive_strength=4.5e8)}
    d.internal_conditions = [made("BodyLoadDescriptor", direction=[0, 0, -1], magnitude=9.81)]
    d.metadata.units = pyzantic.UnitSystem.MeterKilogramSecond
    d.metadata.resolution = 100
    d.buckling_metadata.desired_eigenvalues = 4
    return text, d


@pytest.mark.parametrize("case", [thermal_case, buckling_case])
def test_document_equals_the_problem_built_in_python(case):
    text, built = case()
    parsed = pyzantic.parseScenarioString(json.dumps(text))
    assert members(parsed) == members(built)


def test_an_unknown_key_is_warned_about_with_its_path_and_the_default_kept(capfd):
    capfd.readouterr()
    read = pyzantic.parseScenarioString(json.dumps(linear_elastic(basis_ordr=2)))
    warned = [line for line in capfd.readouterr().err.splitlines() if "Unknown key" in line]
    assert len(warned) == 1
    assert warned[0].endswith("Unknown key ignored: Root -> metadata -> basis_ordr")
    assert read.metadata.basis_order is None
    assert read.metadata.resolution == 200
