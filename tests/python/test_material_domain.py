"""Material domains from Python: a model with a material, or a model with a
material named in a scenario descriptor (converted to the scenario's units),
and the refusals."""
import pytest

import pyzantic
from pyzantic import IsotropicMaterialDescriptor, LinearElasticScenarioDescriptor, MaterialDomain, MeshModel


def tetrahedron():
    return MeshModel([0, 1, 0, 0], [0, 0, 1, 0], [0, 0, 0, 1], [(0, 2, 1), (0, 1, 3), (0, 3, 2), (1, 2, 3)])


def steel_mms():
    m = IsotropicMaterialDescriptor()
    m.youngs_modulus = 200000.0  # MPa
    m.poisson_ratio = 0.3
    m.density = 7.85e-9  # t/mm^3
    m.units = pyzantic.UnitSystem.MillimeterMegagramSecond
    return m


def scenario_with(materials, units=pyzantic.UnitSystem.MeterKilogramSecond):
    s = LinearElasticScenarioDescriptor()
    s.metadata.units = units
    s.materials = materials
    return s


@pytest.mark.parametrize("call", [
    lambda model, material: MaterialDomain(model, material),
    lambda model, material: MaterialDomain(model=model, material=material),
])
def test_model_and_material(call):
    model = tetrahedron()
    material = steel_mms()
    domain = call(model, material)
    assert isinstance(domain, MaterialDomain)
    # The domain keeps copies: the caller's objects are untouched and stay usable.
    assert material.youngs_modulus == 200000.0
    assert material.units == pyzantic.UnitSystem.MillimeterMegagramSecond
    model.addVertex([5.0, 5.0, 5.0])
    assert model.vertexCount() == 5


@pytest.mark.parametrize("call", [
    lambda model, name, scenario: MaterialDomain(model, name, scenario),
    lambda model, name, scenario: MaterialDomain(model=model, material_name=name, scenario_descriptor=scenario),
])
def test_material_from_scenario_is_converted_to_the_scenario_units(call):
    steel = steel_mms()
    scenario = scenario_with({"steel": steel})
    call(tetrahedron(), "steel", scenario)
    # 1 MPa = 1e6 Pa; 1 t/mm^3 = 1e3 kg / 1e-9 m^3 = 1e12 kg/m^3.
    assert steel.youngs_modulus == pytest.approx(2.0e11, rel=1e-12)
    assert steel.density == pytest.approx(7850.0, rel=1e-12)
    assert steel.poisson_ratio == 0.3
    assert steel.units == pyzantic.UnitSystem.MeterKilogramSecond


def test_scenario_already_in_the_material_units_changes_nothing():
    steel = steel_mms()
    scenario = scenario_with({"steel": steel}, pyzantic.UnitSystem.MillimeterMegagramSecond)
    MaterialDomain(tetrahedron(), "steel", scenario)
    MaterialDomain(tetrahedron(), "steel", scenario)
    assert steel.youngs_modulus == 200000.0
    assert steel.density == 7.85e-9


def test_missing_material_name_is_refused():
    steel = steel_mms()
    scenario = scenario_with({"steel": steel})
    with pytest.raises(RuntimeError, match="Cannot find material brass"):
        MaterialDomain(tetrahedron(), "brass", scenario)
    assert steel.youngs_modulus == 200000.0


@pytest.mark.parametrize("material, error, text", [
    (None, RuntimeError, "needs a material descriptor"),
    (IsotropicMaterialDescriptor(), ValueError, "Young's modulus"),  # 0 gives no material model
])
def test_unusable_material_is_refused(material, error, text):
    with pytest.raises(error, match=text):
        MaterialDomain(tetrahedron(), material)


def test_wrong_argument_types_raise_type_error():
    with pytest.raises(TypeError):
        MaterialDomain(tetrahedron(), "steel")
    with pytest.raises(TypeError):
        MaterialDomain("model.ply", steel_mms())
