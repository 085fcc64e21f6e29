"""Steady heat conduction from Python: a bar held at 100 and 0 at its ends
through StaticThermalSimulator (temperature and heat flux against the linear
profile, the thermal compliance), a heat source between cold ends against the parabola, a
descriptor the script no longer holds, and the refusals before solve."""
import gc

import numpy as np
import pytest

import pyzantic
from pyzantic import MaterialDomain, QueryResult, StaticThermalSimulator

from parts import bench_module, box_model

K = 50.0


def end_face(x):
    return pyzantic.MeshModel([x, x, x, x], [0, 0.1, 0.1, 0], [0, 0, 0.1, 0.1], [(0, 1, 2), (0, 2, 3)])


def fixed(x, value):
    c = pyzantic.FixedBoundaryDescriptor()
    c.boundary = end_face(x)
    c.value = value
    return c


def conductor():
    m = pyzantic.ThermalMaterialDescriptor()
    m.density = 2700.0
    m.conductivity = K
    m.specific_heat = 900.0
    return m


def bar(t0=100.0, t1=0.0, order=1):
    d = pyzantic.StaticThermalScenarioDescriptor()
    d.materials = {"aluminium": conductor()}
    d.boundary_conditions = [fixed(0.0, t0), fixed(1.0, t1)]
    d.metadata.cell_size = 0.1
    d.metadata.basis_order = order
    domain = MaterialDomain(box_model((0, 0, 0), (1, 0.1, 0.1), "bar"), d.materials["aluminium"])
    return [domain], d


def axis_points(xs):
    model = pyzantic.MeshModel([float(x) for x in xs], [0.05] * len(xs), [0.05] * len(xs), [])
    return QueryResult(MaterialDomain(model, conductor()))


XS = [0.05, 0.25, 0.5, 0.8, 0.95]


def test_fixed_ends_give_the_linear_profile_and_the_conducted_flux():
    assembly, d = bar()
    sim = StaticThermalSimulator(assembly, d)
    assert isinstance(sim, pyzantic.Simulator)
    stats = sim.solve()
    assert isinstance(stats, pyzantic.SolutionStats)
    result = axis_points(XS)
    T = np.asarray(sim.temperature(result)).reshape(-1)
    q = np.asarray(sim.heat_flux(result))
    assert T.shape == (len(XS),) and q.shape == (len(XS), 3)
    assert np.allclose(T, 100.0 * (1.0 - np.asarray(XS)), atol=0.5)
    assert np.allclose(q[:, 0], K * 100.0, rtol=0.01)
    assert np.allclose(q[:, 1:], 0.0, atol=50.0)
    # The inherited point sampling agrees with the shortcut.
    at, = sim.sample([[x, 0.05, 0.05] for x in XS], "aluminium",
                     [pyzantic.FieldQuery(f=pyzantic.Field.Temperature)])
    assert np.allclose(np.asarray(at).reshape(-1), T, atol=1e-9)
    # Thermal compliance: k |grad T|^2 over the volume, and a structural
    # quantity is refused.
    compliance = sim.sample(pyzantic.GlobalQuery(pyzantic.GlobalQueryType.ThermalCompliance), result)
    assert np.asarray(compliance).reshape(-1)[0] == pytest.approx(K * 100.0 ** 2 * 0.01, rel=0.005)
    with pytest.raises(RuntimeError, match="compliance not supported for this scenario"):
        sim.sample(pyzantic.GlobalQuery(pyzantic.GlobalQueryType.Compliance), result)


def test_heat_source_between_cold_ends_gives_the_parabola():
    assembly, d = bar(0.0, 0.0, order=2)
    source = pyzantic.ConstantHeatDescriptor()
    source.magnitude = 1e4
    d.internal_conditions = [source]
    sim = StaticThermalSimulator(assembly, d)
    sim.solve()
    x = np.asarray(XS)
    T = np.asarray(sim.temperature(axis_points(XS))).reshape(-1)
    assert np.allclose(T, 1e4 * x * (1.0 - x) / (2.0 * K), atol=0.125)


def test_descriptor_dropped_by_the_script_stays_alive():
    def build():
        assembly, d = bar()
        return StaticThermalSimulator(assembly, d)

    sim = build()
    gc.collect()
    sim.solve()
    T = np.asarray(sim.temperature(axis_points([0.5]))).reshape(-1)
    assert T[0] == pytest.approx(50.0, abs=0.5)


def test_sampling_before_solve_is_refused():
    assembly, d = bar()
    sim = StaticThermalSimulator(assembly, d)
    with pytest.raises(RuntimeError, match="solve\\(\\) must be called before sampling temperature"):
        sim.temperature(axis_points([0.5]))
    with pytest.raises(RuntimeError, match="solve\\(\\) must be called before sampling heat flux"):
        sim.heat_flux(axis_points([0.5]))


@pytest.mark.parametrize("order, faces, whole", [(1, 2e-3, 2e-3), (2, 1e-3, 2e-4)])
def test_tube_held_at_two_temperatures_conducts_the_closed_form_heat_flow(order, faces, whole):
    # A thick-walled tube held at 100 inside and 0 outside (curved fixed
    # faces that cut the cells): Q = 2 pi k L (T1 - T2) / ln(R2 / R1), read
    # from the thermal compliance k |grad T|^2 = Q (T1 - T2) and from the flux
    # sampled on each face. With the penalty alone the compliance was 0.74 %
    # off at 10 cells through the wall; at order 2 with nodal averages of the
    # gradient the faces' flux was -2.8 % and +1.3 %, with the nodes' linear
    # fit -0.20 % on the inner face (the basis's own gradient: -0.02 %), and
    # with an indefinite conductance (no fictitious share at slivers) the
    # compliance -0.27 %. At order 1 the inner face read -4.6 % from the
    # linear fit (-2.9 % once the cut cells no longer locked); the faces'
    # reaction gives +0.11 %.
    tube = bench_module("thermal_flux_bench")
    (inner, outer, from_compliance), _ = tube.heat_flows(10, order)
    assert from_compliance == pytest.approx(tube.Q_EXACT, rel=whole)
    if faces is not None:
        assert inner == pytest.approx(tube.Q_EXACT, rel=faces)
        assert outer == pytest.approx(tube.Q_EXACT, rel=faces)


def test_coarse_tube_with_linear_bases_keeps_its_slope_at_the_held_faces():
    # Five cells through the wall, linear bases: held against every basis
    # the cut cells could only take the fixed temperature on the circular
    # faces by losing their slope (compliance +5.7 %, the temperature a cell
    # inside the inner face 7.5 % of the range off the closed form); held in
    # each piece's mean, +0.17 % and 0.24 %.
    tube = bench_module("thermal_flux_bench")
    m = pyzantic.ThermalMaterialDescriptor()
    m.density, m.conductivity, m.specific_heat = 2700.0, tube.K, 900.0
    d = pyzantic.StaticThermalScenarioDescriptor()
    d.materials = {"metal": m}
    d.boundary_conditions = [tube.fixed(tube.R1, tube.T1), tube.fixed(tube.R2, tube.T2)]
    h = (tube.R2 - tube.R1) / 5
    d.metadata.cell_size = h
    d.metadata.basis_order = 1
    part = tube.tube()
    sim = StaticThermalSimulator([MaterialDomain(part, m)], d)
    sim.solve()
    r = tube.R1 + h
    a = np.linspace(0.0, 2 * np.pi, 64, endpoint=False) + 0.01
    points = QueryResult(MaterialDomain(
        tube.model(r * np.cos(a), r * np.sin(a), np.full(a.size, 0.5 * tube.L), [], "points"), m))
    T = np.asarray(sim.temperature(points)).reshape(-1)
    exact = tube.T1 - (tube.T1 - tube.T2) * np.log(r / tube.R1) / np.log(tube.R2 / tube.R1)
    assert np.abs(T - exact).max() < 0.01 * (tube.T1 - tube.T2)
    result = QueryResult(MaterialDomain(part, m))
    compliance = np.asarray(sim.sample(
        pyzantic.GlobalQuery(pyzantic.GlobalQueryType.ThermalCompliance), result)).reshape(-1)[0]
    assert compliance / (tube.T1 - tube.T2) == pytest.approx(tube.Q_EXACT, rel=5e-3)
