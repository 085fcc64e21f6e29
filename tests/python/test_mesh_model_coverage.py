"""MeshModel and VDBModel faults as Python meets them: an inward mesh, bad
refinement tolerances and unreadable level-set files raise, never end the
interpreter; the closed forms of a box and a tetrahedron hold from Python."""
import math

import pytest

import pyzantic
from pyzantic import MeshModel

# Corner tetrahedron (0,0,0), (1,0,0), (0,1,0), (0,0,1): volume 1/6,
# area 3/2 + sqrt(3)/2.
TET_V = [(0, 0, 0), (1, 0, 0), (0, 1, 0), (0, 0, 1)]
TET_OUT = [(0, 2, 1), (0, 1, 3), (0, 3, 2), (1, 2, 3)]


def model(vertices, facets):
    x, y, z = zip(*vertices)
    return MeshModel(list(x), list(y), list(z), facets)


def box(lo, hi):
    # Corners numbered by bits (x, y, z); two outward triangles per face.
    v = [(hi[0] if i & 1 else lo[0], hi[1] if i & 2 else lo[1], hi[2] if i & 4 else lo[2]) for i in range(8)]
    quads = [(0, 2, 3, 1), (4, 5, 7, 6), (0, 1, 5, 4), (2, 6, 7, 3), (0, 4, 6, 2), (1, 3, 7, 5)]
    f = []
    for a, b, c, d in quads:
        f += [(a, b, c), (a, c, d)]
    return model(v, f)


def test_volumes_of_known_solids():
    assert model(TET_V, TET_OUT).volume() == pytest.approx(1.0 / 6.0, abs=1e-15)
    assert box((0, 0, 0), (1, 2, 3)).volume() == pytest.approx(6.0, abs=1e-14)
    assert box((-0.5, 2, 1), (0.25, 2.5, 4)).volume() == pytest.approx(0.75 * 0.5 * 3, abs=1e-14)


def test_inward_mesh_volume_raises_with_the_text():
    inward = model(TET_V, [(a, c, b) for a, b, c in TET_OUT])
    with pytest.raises(RuntimeError, match="Invalid mesh because it has negative volume"):
        inward.volume()
    # The module is still usable afterwards.
    assert model(TET_V, TET_OUT).volume() == pytest.approx(1.0 / 6.0)


@pytest.mark.parametrize("tolerance", [0.0, -0.1, math.inf, -math.inf, math.nan])
def test_refine_refuses_tolerances_that_are_not_positive_and_finite(tolerance):
    m = box((0, 0, 0), (1, 2, 3))
    with pytest.raises(ValueError):
        m.refine(tolerance)
    assert m.facetCount() == 12


def test_refine_splits_long_edges_and_keeps_the_volume():
    m = box((0, 0, 0), (1, 2, 3))
    m.refine(0.5)
    assert m.facetCount() > 12
    assert m.volume() == pytest.approx(6.0, rel=1e-12)
    # The tolerance is relative to the box diagonal, sqrt(14) here: no edge is
    # longer than 0.5 * sqrt(14) once refinement has settled.
    longest = 0.0
    for i in range(m.facetCount()):
        f = m.facet(i)
        p = [m.vertex(k) for k in f]
        for a in range(3):
            longest = max(longest, math.dist(p[a], p[(a + 1) % 3]))
    assert longest <= 0.5 * math.sqrt(14.0) * (1 + 1e-12)
    assert longest > 0.25 * math.sqrt(14.0)


def test_missing_vdb_file_raises_naming_it(tmp_path):
    with pytest.raises(RuntimeError, match="missing.vdb"):
        pyzantic.VDBModel(str(tmp_path / "missing.vdb"))


@pytest.mark.parametrize("content", [b"", b"not a vdb file at all\n" * 10])
def test_broken_vdb_file_raises_naming_it(tmp_path, content):
    path = tmp_path / "broken.vdb"
    path.write_bytes(content)
    with pytest.raises(RuntimeError, match="broken.vdb"):
        pyzantic.VDBModel(str(path))
