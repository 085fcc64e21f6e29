"""Stresses sampled in the thin part of a cut cell: a stepped cantilever whose
step face lies a thousandth of a cell beyond a grid plane leaves slivers of
the upper block in the cells past that plane. Their points must read what
the same bar reads with the step face a thousandth of a cell before the
plane, where no sliver exists (the two bars differ by 2e-3 of a cell)."""
import numpy as np
import pytest

import pyzantic
from pyzantic import Field, FieldQuery, MaterialDomain, StressSimulator

LX, W, H1, H2, H = 1.0, 0.2, 0.2, 0.5, 0.05


def model(xs, ys, zs, facets, instance_id):
    m = pyzantic.MeshModel(list(map(float, xs)), list(map(float, ys)), list(map(float, zs)),
                           [tuple(map(int, f)) for f in facets])
    m.instance_id = instance_id
    return m


def stepped_bar(a):
    """The L-shaped profile (a lower beam 0..LX of height H1, an upper block
    0..a up to H2) in the x-z plane, extruded over y in [0, W]."""
    profile = [(0, 0), (LX, 0), (LX, H1), (a, H1), (a, H2), (0, H2), (0, H1)]
    n = len(profile)
    xs = [p[0] for p in profile] * 2
    zs = [p[1] for p in profile] * 2
    ys = [0.0] * n + [W] * n
    facets = []
    for i in range(n):
        j = (i + 1) % n
        facets += [(i, j, n + j), (i, n + j, n + i)]
    cap = [(0, 1, 2), (0, 2, 3), (0, 3, 6), (6, 3, 4), (6, 4, 5)]
    facets += [c[::-1] for c in cap] + [tuple(v + n for v in c) for c in cap]
    p = np.array([xs, ys, zs]).T
    if sum(np.dot(p[f[0]], np.cross(p[f[1]], p[f[2]])) for f in facets) < 0:
        facets = [f[::-1] for f in facets]
    return model(xs, ys, zs, facets, "bar")


def quad(corners, instance_id):
    c = np.array(corners, dtype=float)
    return model(c[:, 0], c[:, 1], c[:, 2], [(0, 1, 2), (0, 2, 3)], instance_id)


def solved(a):
    steel = pyzantic.IsotropicMaterialDescriptor()
    steel.density, steel.youngs_modulus, steel.poisson_ratio = 7850.0, 2e11, 0.3
    d = pyzantic.LinearElasticScenarioDescriptor()
    d.materials = {"steel": steel}
    d.metadata.cell_size = H
    d.metadata.basis_order = 2
    root = pyzantic.FixedBoundaryDescriptor()
    root.boundary = quad([(0, 0, 0), (0, W, 0), (0, W, H2), (0, 0, H2)], "root")
    tip = pyzantic.VectorForceDescriptor()
    tip.boundary = quad([(LX, 0, 0), (LX, W, 0), (LX, W, H1), (LX, 0, H1)], "tip")
    tip.direction, tip.magnitude = [0.0, 0.0, -1.0], 1e4
    d.boundary_conditions = [root, tip]
    sim = StressSimulator([MaterialDomain(stepped_bar(a), steel)], d)
    sim.solve()
    return sim


def stress(sim, points):
    s, = sim.sample([list(map(float, p)) for p in points], "steel", [FieldQuery(f=Field.Stress)])
    return np.asarray(s)


@pytest.fixture(scope="module")
def grid_plane():
    """A grid plane x = const near the middle of the bar (the bounding box,
    hence the grid, is the same for every step position)."""
    lo = np.array([cell[0] for cell in solved(0.52).cellComplex()])
    planes = np.unique(np.round(lo[:, 0], 12))
    return float(planes[np.argmin(abs(planes - 0.5))])


def test_a_sliver_beyond_a_grid_plane_reads_the_stress_of_the_bar_without_it(grid_plane):
    gap = 1e-3 * H
    # Points of the upper block half a gap before its step face, in both bars.
    heights = np.linspace(H1 + 0.3 * H, H2 - 0.3 * H, 7)
    def points(face):
        return [(face - 0.5 * gap, y, z) for z in heights for y in (0.3 * W, 0.5 * W)]
    sliver = solved(grid_plane + gap)
    clear = solved(grid_plane - gap)
    scale = np.abs(stress(clear, [(0.1, 0.5 * W, 0.5 * H1)])).max()
    with_sliver = stress(sliver, points(grid_plane + gap))
    without = stress(clear, points(grid_plane - gap))
    assert np.all(np.isfinite(with_sliver))
    difference = np.abs(with_sliver - without).max(axis=1) / scale
    # Each sliver's own polynomial read up to 30 times the scale here; near
    # the re-entrant corner at (a, H1) the two bars' corners lie in cells cut
    # apart, two cells above it the field is smooth.
    assert difference.max() < 0.1, difference
    assert difference[4:].max() < 1e-2, difference
