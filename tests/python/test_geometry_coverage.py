"""More geometry-model checks from Python: numpy inputs everywhere a sequence
of numbers is taken, writer failures naming their file, the text form of a
mesh equal to its PLY file, and refused inputs leaving the model as it was."""
import numpy as np
import pytest

import pyzantic
from pyzantic import MeshModel, Tensor

# A right tetrahedron with outward facets: volume 1/6.
TET_V = [(0, 0, 0), (1, 0, 0), (0, 1, 0), (0, 0, 1)]
TET_F = [(0, 2, 1), (0, 1, 3), (0, 3, 2), (1, 2, 3)]


def tetrahedron():
    x, y, z = zip(*TET_V)
    return MeshModel(list(x), list(y), list(z), TET_F)


@pytest.mark.parametrize("facets", [
    np.array(TET_F, dtype=np.int64),
    np.array(TET_F, dtype=np.int32),
    [np.array(f) for f in TET_F],
])
def test_numpy_facets_and_coordinates(facets):
    x, y, z = (np.array(c, dtype=float) for c in zip(*TET_V))
    m = MeshModel(x, y, z, facets)
    assert (m.vertexCount(), m.facetCount()) == (4, 4)
    assert m.volume() == pytest.approx(1.0 / 6.0, abs=1e-15)
    assert [m.facet(i) for i in range(4)] == [list(f) for f in TET_F]


def test_numpy_densities_tensors_and_vertices():
    m = tetrahedron()
    m.setDensities(np.array([0.1, 0.2, 0.3, 0.4]))
    assert [m.tensor(i).raw_data() for i in range(4)] == [[0.1], [0.2], [0.3], [0.4]]
    t = Tensor(np.array([1.0, 2.0, 3.0, 4.0]), 2, 2)
    assert (t.rows(), t.cols(), t.raw_data()) == (2, 2, [1.0, 2.0, 3.0, 4.0])
    m.setTensors([Tensor(np.full(4, float(i)), 2, 2) for i in range(4)])
    assert m.tensor(3).raw_data() == [3.0] * 4
    m.addVertex(np.array([2.0, 3.0, 4.0]))
    assert m.vertex(4) == [2.0, 3.0, 4.0]


def test_mismatched_coordinate_lists_name_the_problem():
    with pytest.raises(ValueError, match="Vertex positions not the same size"):
        MeshModel(np.zeros(3), np.zeros(3), np.zeros(2), [])


def test_refused_tensors_leave_the_old_ones():
    m = tetrahedron()
    m.setDensities([0.5] * 4)
    refusals = [
        lambda: m.setDensities([1.0] * 5),
        lambda: m.setTensors([Tensor([1.0], 1, 1)] * 3),
        lambda: m.setTensors([Tensor([1.0], 1, 1)] * 3 + [Tensor([1.0, 2.0], 2, 1)]),
    ]
    for refuse in refusals:
        with pytest.raises((ValueError, RuntimeError)):
            refuse()
        assert [m.tensor(i).raw_data() for i in range(4)] == [[0.5]] * 4


def test_mesh_writers_that_fail_name_the_file(tmp_path):
    (tmp_path / "blocker").write_text("not a folder")
    m = tetrahedron()
    for write, name in [(m.writePLY, "a.ply"), (m.writeVTU, "a.vtu")]:
        target = str(tmp_path / "blocker" / name)
        with pytest.raises(RuntimeError) as info:
            write(target)
        assert target in str(info.value)


def test_vdb_writer_that_fails_names_the_file(tmp_path):
    pyopenvdb = pytest.importorskip("pyopenvdb")
    grid = pyopenvdb.createLevelSetSphere(radius=0.5, center=(0, 0, 0), voxelSize=0.1, halfWidth=3.0)
    path = tmp_path / "ball.vdb"
    pyopenvdb.write(str(path), grids=[grid])
    model = pyzantic.VDBModel(str(path))
    (tmp_path / "blocker").write_text("not a folder")
    target = str(tmp_path / "blocker" / "out.vdb")
    with pytest.raises(RuntimeError) as info:
        model.writeVDB(target)
    assert target in str(info.value)
    with pytest.raises(RuntimeError) as info:
        pyzantic.VDBModel(str(tmp_path / "missing.vdb"))
    assert "missing.vdb" in str(info.value)


def test_text_form_is_the_written_ply_file(tmp_path):
    m = tetrahedron()
    m.writePLY(str(tmp_path / "t.ply"))
    assert str(m) == (tmp_path / "t.ply").read_text()
