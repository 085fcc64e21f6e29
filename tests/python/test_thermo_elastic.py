"""Thermo-elastic stress from Python: a StressSimulator built with a
StaticThermalSimulator solves the thermal analysis when it has not been
solved, keeps it alive, and lengthens a bar free to expand by
alpha * dT * L without stress; refusals name the missing thermal domain."""
import gc

import numpy as np
import pytest

import pyzantic
from pyzantic import (Field, FieldQuery, MaterialDomain, StaticThermalSimulator, StressSimulator)

from parts import box_model

ALPHA, T_ENV, T_HOT, L, W = 1e-5, 20.0, 120.0, 1.0, 0.1


def rectangle(corner, a, b):
    pts = [np.asarray(corner, float), np.add(corner, a), np.add(np.add(corner, a), b), np.add(corner, b)]
    xs, ys, zs = ([float(p[i]) for p in pts] for i in range(3))
    return pyzantic.MeshModel(xs, ys, zs, [(0, 1, 2), (0, 2, 3)])


def thermal_simulator(instance_id="bar"):
    d = pyzantic.StaticThermalScenarioDescriptor()
    m = pyzantic.ThermalMaterialDescriptor()
    m.density, m.conductivity, m.specific_heat, m.expansion_coefficient = 2700.0, 50.0, 900.0, ALPHA
    d.materials = {"al": m}
    ends = []
    for x in (0.0, L):
        fixed = pyzantic.FixedBoundaryDescriptor()
        fixed.boundary = rectangle((x, -0.01, -0.01), (0, W + 0.02, 0), (0, 0, W + 0.02))
        fixed.value = T_HOT
        ends.append(fixed)
    d.boundary_conditions = ends
    d.metadata.cell_size = 0.05
    meta = d.thermal_metadata
    meta.environment_temperature = T_ENV
    d.thermal_metadata = meta
    domain = MaterialDomain(box_model((0, 0, 0), (L, W, W), instance_id), d.materials["al"])
    return StaticThermalSimulator([domain], d)


def assembly_of(heat):
    m = pyzantic.ThermalMaterialDescriptor()
    m.conductivity = 50.0
    return MaterialDomain(box_model((0.3, 0.03, 0.03), (0.7, 0.07, 0.07), "bar"), m)


def stress_descriptor():
    d = pyzantic.LinearElasticScenarioDescriptor()
    steel = pyzantic.IsotropicMaterialDescriptor()
    steel.density, steel.youngs_modulus, steel.poisson_ratio = 7850.0, 2e11, 0.3
    d.materials = {"steel": steel}
    planes = [rectangle((0, 0, 0), (0, W, 0), (0, 0, W)), rectangle((0, 0, 0), (0, 0, W), (L, 0, 0)),
              rectangle((0, 0, 0), (L, 0, 0), (0, W, 0))]
    conditions = []
    for plane in planes:
        sliding = pyzantic.SlidingBoundaryDescriptor()
        sliding.boundary = plane
        conditions.append(sliding)
    d.boundary_conditions = conditions
    d.metadata.cell_size = 0.05
    return d, [MaterialDomain(box_model((0, 0, 0), (L, W, W), "bar"), d.materials["steel"])]


def test_stress_simulator_solves_its_thermal_simulator_and_keeps_it_alive():
    d, assembly = stress_descriptor()
    heat = thermal_simulator()
    sim = StressSimulator(assembly, d, heat)
    del heat, d
    gc.collect()
    stats = sim.solve()
    assert stats.error < 1e-6
    u, s, t = sim.sample([[L - 1e-6, 0.05, 0.05], [0.5, 0.03, 0.07]], "steel",
                         [FieldQuery(f=Field.Displacement), FieldQuery(f=Field.Stress),
                          FieldQuery(f=Field.Temperature)])
    assert np.asarray(u)[0, 0] == pytest.approx(ALPHA * (T_HOT - T_ENV) * L, rel=0.01)
    assert np.abs(np.asarray(s)).max() < 0.01 * 2e11 * ALPHA * (T_HOT - T_ENV)
    assert np.asarray(t)[:, 0] == pytest.approx([T_HOT, T_HOT], abs=0.5)


def test_solved_thermal_simulator_is_used_as_it_is():
    d, assembly = stress_descriptor()
    heat = thermal_simulator()
    heat.solve()
    before = np.asarray(heat.temperature(pyzantic.QueryResult(assembly_of(heat))))
    sim = StressSimulator(assembly, d, heat)
    sim.solve()
    sim.solve()
    after = np.asarray(heat.temperature(pyzantic.QueryResult(assembly_of(heat))))
    assert np.array_equal(before, after)
    result = pyzantic.QueryResult(MaterialDomain(box_model((0.2, 0.02, 0.02), (0.8, 0.08, 0.08), "bar"),
                                                 d.materials["steel"]))
    u = np.asarray(sim.displacement(result))
    assert u.shape == (8, 3)
    assert np.abs(u[:, 0] - ALPHA * (T_HOT - T_ENV) * np.array([0.2, 0.8, 0.8, 0.2] * 2)).max() < 2e-5


def test_thermal_domain_of_another_instance_is_refused():
    d, assembly = stress_descriptor()
    sim = StressSimulator(assembly, d, thermal_simulator("other"))
    with pytest.raises(RuntimeError, match="No instance id found\\?"):
        sim.solve()
