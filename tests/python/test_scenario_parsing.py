"""Reading JSON scenario documents from Python."""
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
        "materials": {"steel": STEEL},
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
