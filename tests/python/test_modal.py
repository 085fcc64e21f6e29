"""Natural frequencies from Python: the clamped steel cantilever against
beam theory through ModalSimulator, mode shapes sampled at points, unsigned
mode bounds and the refused queries as ValueError, refusals before solve,
and the descriptor kept alive by the simulator."""
import gc
import math

import numpy as np
import pytest

import pyzantic
from pyzantic import (DiscreteIndex, Field, FieldQuery, GlobalQuery, GlobalQueryType, MaterialDomain,
                      ModalSimulator, QueryResult)

from parts import box_model


def cantilever(cell_size=0.05, order=2, modes=4):
    d = pyzantic.ModalScenarioDescriptor()
    steel = pyzantic.IsotropicMaterialDescriptor()
    steel.density = 7850.0
    steel.youngs_modulus = 2e11
    steel.poisson_ratio = 0.3
    d.materials = {"steel": steel}
    root = pyzantic.FixedBoundaryDescriptor()
    root.boundary = pyzantic.MeshModel([0, 0, 0, 0], [0, 0.1, 0.1, 0], [0, 0, 0.1, 0.1],
                                       [(0, 1, 2), (0, 2, 3)])
    d.boundary_conditions = [root]
    d.metadata.cell_size = cell_size
    d.metadata.basis_order = order
    d.modal_metadata.desired_eigenvalues = modes
    beam = MaterialDomain(box_model((0, 0, 0), (1, 0.1, 0.1), "beam"), d.materials["steel"])
    return [beam], d


@pytest.fixture(scope="module")
def solved():
    assembly, d = cantilever()
    sim = ModalSimulator(assembly, d)
    stats = sim.solve()
    return sim, assembly, stats


def test_cantilever_matches_beam_theory(solved):
    sim, assembly, stats = solved
    assert isinstance(sim, pyzantic.Simulator)
    assert stats.iters >= 1 and stats.error < 1e-6
    result = QueryResult(assembly)
    f = [np.asarray(sim.frequency(result, k)).item() for k in range(4)]
    # Euler-Bernoulli gives 81.54 Hz; the clamped face lowers it slightly.
    assert f[0] == pytest.approx(81.3, rel=0.02) and f[1] == pytest.approx(81.3, rel=0.02)
    assert 5.5 < f[2] / f[0] < 6.5 and 5.5 < f[3] / f[0] < 6.5
    # The same value through the inherited sample and a global query.
    again = sim.sample(GlobalQuery(f=GlobalQueryType.Frequency, scheme=DiscreteIndex(i=0)), result)
    assert np.asarray(again).item() == f[0]


def test_mode_shapes_at_points(solved):
    sim, assembly, _ = solved
    result = QueryResult(assembly)
    shape = np.asarray(sim.displacement(result, 0))
    assert shape.ndim == 2 and shape.shape[1] == 3
    magnitude = np.linalg.norm(shape, axis=1)
    # Scaled to a largest nodal magnitude of 1: the free end moves most.
    assert np.nanmax(magnitude) <= 1.0 + 1e-9
    assert np.nanmax(magnitude) > 0.9
    # A bending mode: the root barely moves.
    ends, = sim.sample([[1.0, 0.05, 0.05], [0.0, 0.05, 0.05]], "steel",
                       [FieldQuery(f=Field.Displacement, scheme=DiscreteIndex(i=0))])
    tip, root = np.asarray(ends)
    assert np.linalg.norm(tip) > 0.9 and np.linalg.norm(root) < 0.01


@pytest.mark.parametrize("mode", [4, 5, 3_000_000_000, 2 ** 32, 2 ** 40])
def test_modes_not_computed_are_value_errors(solved, mode):
    sim, assembly, _ = solved
    result = QueryResult(assembly)
    with pytest.raises(ValueError, match=f"^Mode {mode} not computed!$"):
        sim.frequency(result, mode)
    with pytest.raises(ValueError, match=f"^Mode {mode} not computed!$"):
        sim.displacement(result, mode)


def test_negative_mode_is_a_type_error(solved):
    sim, assembly, _ = solved
    with pytest.raises(TypeError):
        sim.frequency(QueryResult(assembly), -1)


def test_query_without_a_mode_is_a_value_error(solved):
    sim, assembly, _ = solved
    with pytest.raises(ValueError, match="Mode not specified in query"):
        sim.sample(FieldQuery(f=Field.Displacement), QueryResult(assembly))


def test_more_modes_than_unknowns_is_a_value_error():
    assembly, d = cantilever(cell_size=0.5, order=1, modes=100000)
    with pytest.raises(ValueError, match="nev must satisfy 1 <= nev <= n - 1"):
        ModalSimulator(assembly, d).solve()


def test_unrestrained_model_is_a_runtime_error():
    assembly, d = cantilever(cell_size=0.1, order=1, modes=2)
    d.boundary_conditions = []
    with pytest.raises(RuntimeError, match="free to move as a rigid body"):
        ModalSimulator(assembly, d).solve()


def test_sampling_before_solve_is_refused():
    assembly, d = cantilever(cell_size=0.1, order=1, modes=1)
    sim = ModalSimulator(assembly, d)
    with pytest.raises(RuntimeError, match="solve\\(\\) must be called before sampling displacement"):
        sim.displacement(QueryResult(assembly), 0)
    with pytest.raises(RuntimeError, match="solve\\(\\) must be called before sample\\(\\)"):
        sim.sample(GlobalQuery(f=GlobalQueryType.Frequency, scheme=DiscreteIndex(i=0)), QueryResult(assembly))


def test_the_simulator_keeps_its_descriptor_alive():
    assembly, d = cantilever(cell_size=0.1, order=1, modes=2)
    sim = ModalSimulator(assembly, d)
    del d
    gc.collect()
    sim.solve()
    f = np.asarray(sim.frequency(QueryResult(assembly), 0)).item()
    assert math.isfinite(f) and f > 0
