"""Linear buckling from Python: a clamped-free steel column through
LinearBucklingSimulator against Euler's critical load, its load factors and
mode shapes sampled per mode, the same factor after a static solve with the
block multigrid, the refusal of sampling before solve, and a static solve
that misses its tolerance raising RuntimeError."""
import math

import numpy as np
import pytest

import pyzantic
from pyzantic import (DiscreteIndex, Field, FieldQuery, GlobalQuery, GlobalQueryType,
                      LinearBucklingSimulator, MaterialDomain, QueryResult)

from parts import box_model

E, B, L, P = 2e11, 0.1, 2.0, 1000.0


def section(z, instance_id):
    model = pyzantic.MeshModel([0, B, B, 0], [0, 0, B, B], [z, z, z, z], [(0, 1, 2), (0, 2, 3)])
    model.instance_id = instance_id
    return model


def column(modes=2):
    steel = pyzantic.IsotropicMaterialDescriptor()
    steel.density = 7850.0
    steel.youngs_modulus = E
    steel.poisson_ratio = 0.3
    d = pyzantic.LinearBucklingScenarioDescriptor()
    d.materials = {"steel": steel}
    foot = pyzantic.FixedBoundaryDescriptor()
    foot.boundary = section(0.0, "foot")
    head = pyzantic.VectorForceDescriptor()
    head.boundary = section(L, "head")
    head.direction = [0.0, 0.0, -1.0]
    head.magnitude = P
    d.boundary_conditions = [foot, head]
    d.metadata.cell_size = 0.1
    d.metadata.basis_order = 2
    metadata = d.buckling_metadata
    metadata.desired_eigenvalues = modes
    d.buckling_metadata = metadata
    assembly = [MaterialDomain(box_model((0, 0, 0), (B, B, L), "column"), steel)]
    return assembly, d


def euler_factor():
    return math.pi ** 2 * E * (B ** 4 / 12.0) / (2 * L) ** 2 / P


@pytest.fixture(scope="module")
def solved():
    assembly, d = column()
    sim = LinearBucklingSimulator(assembly=assembly, descriptor=d)
    stats = sim.solve()
    return sim, assembly, stats


def test_critical_load_factor_matches_euler(solved):
    sim, assembly, stats = solved
    assert isinstance(sim, pyzantic.Simulator)
    assert stats.iters == 1 and stats.error < 1e-6
    result = QueryResult(assembly)
    factors = [np.asarray(sim.sample(GlobalQuery(GlobalQueryType.CriticalLoadFactor, DiscreteIndex(m)),
                                     result)).ravel()[0] for m in range(2)]
    assert factors[0] == pytest.approx(euler_factor(), rel=0.03)
    assert factors[1] >= factors[0] * 0.999


def test_multigrid_static_solve_keeps_the_buckling_matrix():
    # The block multigrid keeps a static analysis's stiffness as node blocks;
    # the buckling analysis after it still needs it whole.
    assembly, d = column(modes=1)
    d.metadata.solver_override = pyzantic.Solver.AMGCL_amg_rigid_body
    sim = LinearBucklingSimulator(assembly=assembly, descriptor=d)
    sim.solve()
    factor = np.asarray(sim.sample(GlobalQuery(GlobalQueryType.CriticalLoadFactor, DiscreteIndex(0)),
                                   QueryResult(assembly))).ravel()[0]
    assert factor == pytest.approx(euler_factor(), rel=0.03)


def test_mode_shapes_sampled_at_points(solved):
    sim, _, _ = solved
    axis = [[B / 2, B / 2, z] for z in (0.0, 0.5, 1.0, 1.5, 2.0)]
    first, second = sim.sample(axis, "steel", [FieldQuery(f=Field.Displacement, scheme=DiscreteIndex(0)),
                                               FieldQuery(f=Field.Displacement, scheme=DiscreteIndex(1))])
    for shape in (np.asarray(first), np.asarray(second)):
        assert shape.shape == (5, 3)
        lateral = np.linalg.norm(shape[:, :2], axis=1)
        # Clamped foot, free head: the sway grows as 1 - cos(pi z / 2L) up to the head.
        assert lateral[0] == pytest.approx(0.0, abs=0.02)
        expected = 1 - np.cos(np.pi * np.array([p[2] for p in axis]) / (2 * L))
        np.testing.assert_allclose(lateral / lateral[-1], expected, atol=0.03)
        assert lateral[-1] <= 1.0 + 1e-9


def test_sampling_before_solve_raises():
    assembly, d = column()
    sim = LinearBucklingSimulator(assembly, d)
    with pytest.raises(RuntimeError, match=r"solve\(\) must be called before sample\(\)"):
        sim.sample(GlobalQuery(GlobalQueryType.CriticalLoadFactor, DiscreteIndex(0)), QueryResult(assembly))
    with pytest.raises(RuntimeError, match="solve\\(\\) must be called before cellCount"):
        sim.cellCount()


def test_static_solve_outside_tolerance_raises():
    assembly, d = column(modes=1)
    d.metadata.tolerance = 1e-300
    sim = LinearBucklingSimulator(assembly, d)
    with pytest.raises(RuntimeError, match="^Linear elasticity simulation not successful$"):
        sim.solve()
