"""Geometry models from Python: meshes from files, lists and numpy arrays,
tensors, writers read back by VTK and meshio, the text form, level-set models,
closed-form volumes, and the error paths (refused inputs leave the model as it
was, failures name their file, nothing ends the interpreter)."""
import math
import struct

import numpy as np
import pytest

import pyzantic
from pyzantic import MeshModel, Tensor

# Unit cube, outward facets.
CUBE_V = [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0), (0, 0, 1), (1, 0, 1), (1, 1, 1), (0, 1, 1)]
CUBE_F = [(0, 2, 1), (0, 3, 2), (4, 5, 6), (4, 6, 7), (0, 1, 5), (0, 5, 4),
          (1, 2, 6), (1, 6, 5), (2, 3, 7), (2, 7, 6), (3, 0, 4), (3, 4, 7)]


def cube_model():
    x, y, z = zip(*CUBE_V)
    return MeshModel(list(x), list(y), list(z), CUBE_F)


def normal(v, f):
    a, b, c = (np.array(v[i], float) for i in f)
    n = np.cross(b - a, c - a)
    return n / np.linalg.norm(n)


def write_cube_files(d):
    ply = d / "cube.ply"
    ply.write_text("ply\nformat ascii 1.0\nelement vertex 8\nproperty double x\nproperty double y\n"
                   "property double z\nelement face 12\nproperty list uchar int vertex_indices\nend_header\n"
                   + "".join(f"{a} {b} {c}\n" for a, b, c in CUBE_V)
                   + "".join(f"3 {a} {b} {c}\n" for a, b, c in CUBE_F))
    stl_text = d / "cube_text.stl"
    lines = ["solid cube"]
    for f in CUBE_F:
        n = normal(CUBE_V, f)
        lines += [f"facet normal {n[0]} {n[1]} {n[2]}", "outer loop"]
        lines += [f"vertex {CUBE_V[i][0]} {CUBE_V[i][1]} {CUBE_V[i][2]}" for i in f]
        lines += ["endloop", "endfacet"]
    lines.append("endsolid cube")
    stl_text.write_text("\n".join(lines) + "\n")
    stl_bin = d / "cube_bin.stl"
    body = bytearray(b"binary cube".ljust(80, b" "))
    body += struct.pack("<I", len(CUBE_F))
    for f in CUBE_F:
        body += struct.pack("<3f", *normal(CUBE_V, f))
        for i in f:
            body += struct.pack("<3f", *CUBE_V[i])
        body += b"\0\0"
    stl_bin.write_bytes(bytes(body))
    vtu = d / "cube.vtu"
    cube_model().writeVTU(str(vtu))
    return [ply, stl_text, stl_bin, vtu]


def test_cube_from_every_source(tmp_path):
    models = [cube_model()] + [MeshModel(str(p)) for p in write_cube_files(tmp_path)]
    for model in models:
        assert (model.vertexCount(), model.facetCount()) == (8, 12)
        assert model.volume() == pytest.approx(1.0, abs=1e-12)
        for i in range(model.vertexCount()):
            assert all(c in (0.0, 1.0) for c in model.vertex(i))


def test_numpy_coordinates_and_building_by_hand():
    x, y, z = (np.array(c, dtype=float) for c in zip(*CUBE_V))
    assert MeshModel(x, y, z, CUBE_F).volume() == pytest.approx(1.0)
    m = MeshModel()
    assert (m.vertexCount(), m.facetCount()) == (0, 0)
    for v in [(0, 0, 0), [1.0, 0, 0], (0, 1, 0)]:
        m.addVertex(v)
    assert m.addFacet(0, 1, 2) == 0
    assert m.facet(0) == [0, 1, 2]
    with pytest.raises(TypeError):
        m.addVertex((1.0, 2.0))


def test_copies_are_independent():
    a = cube_model()
    b = MeshModel(a)
    b.addVertex((5, 5, 5))
    assert (a.vertexCount(), b.vertexCount()) == (8, 9)


def test_refine_keeps_the_volume():
    m = cube_model()
    m.refine(0.3)
    assert m.facetCount() > 12
    assert m.volume() == pytest.approx(1.0, abs=1e-12)
    m2 = cube_model()
    m2.refine()
    assert m2.facetCount() > m.facetCount()


def test_writers_are_read_back_by_vtk_and_meshio(tmp_path):
    import meshio
    from vtkmodules.util.numpy_support import vtk_to_numpy
    from vtkmodules.vtkIOXML import vtkXMLUnstructuredGridReader

    m = cube_model()
    m.writePLY(str(tmp_path / "out.ply"))
    m.writeVTU(str(tmp_path / "out.vtu"))
    expected_points = np.array(CUBE_V, float)
    expected_cells = sorted(tuple(sorted(f)) for f in CUBE_F)

    reader = vtkXMLUnstructuredGridReader()
    reader.SetFileName(str(tmp_path / "out.vtu"))
    reader.Update()
    grid = reader.GetOutput()
    np.testing.assert_array_equal(vtk_to_numpy(grid.GetPoints().GetData()), expected_points)
    cells = [tuple(sorted(grid.GetCell(i).GetPointId(k) for k in range(3)))
             for i in range(grid.GetNumberOfCells())]
    assert sorted(cells) == expected_cells

    for name in ("out.ply", "out.vtu"):
        mesh = meshio.read(tmp_path / name)
        np.testing.assert_allclose(mesh.points, expected_points, atol=0)
        tris = mesh.cells_dict["triangle"]
        assert sorted(tuple(sorted(t)) for t in tris) == expected_cells


def test_str_is_the_ply_text(tmp_path):
    m = cube_model()
    text = str(m)
    assert text.startswith("ply\nformat ascii 1.0\n")
    (tmp_path / "s.ply").write_text(text)
    again = MeshModel(str(tmp_path / "s.ply"))
    assert (again.vertexCount(), again.facetCount()) == (8, 12)


def test_tensors_on_a_mesh():
    m = cube_model()
    m.setDensities([0.5] * 8)
    assert m.tensor(3).raw_data() == [0.5]
    m.setTensors([Tensor([float(i), 0, 0], 3, 1) for i in range(8)])
    t = m.tensor(5)
    assert (t.rows(), t.cols(), t.raw_data()) == (3, 1, [5.0, 0.0, 0.0])
    # The callback sees every vertex; store x + 2y + 3z.
    m.projectField(lambda p: Tensor([p[0] + 2 * p[1] + 3 * p[2]], 1, 1))
    for i in range(8):
        x, y, z = m.vertex(i)
        assert m.tensor(i).raw_data() == [x + 2 * y + 3 * z]


def test_tensor_shape():
    t = Tensor([1, 2, 3, 4, 5, 6], 2, 3)
    assert (t.rows(), t.cols()) == (2, 3)
    with pytest.raises(RuntimeError, match="Dimension of tensor data must equal the number of rows \\* cols"):
        Tensor([1, 2, 3], 2, 2)


def test_error_paths(tmp_path):
    m = cube_model()
    with pytest.raises(IndexError):
        m.vertex(8)
    with pytest.raises(IndexError):
        m.facet(12)
    with pytest.raises(RuntimeError, match="Vertex out of bounds: 8"):
        m.addFacet(0, 1, 8)
    assert m.facetCount() == 12
    with pytest.raises(ValueError):
        MeshModel([0, 1], [0, 1, 2], [0, 0, 0], [])
    with pytest.raises(IndexError):
        MeshModel([0, 1, 0], [0, 0, 1], [0, 0, 0], [(0, 1, 3)])
    with pytest.raises(RuntimeError):
        m.setDensities([1.0] * 7)
    with pytest.raises(RuntimeError):
        m.tensor(100)
    with pytest.raises(RuntimeError, match="Extension obj not supported for mesh input"):
        (tmp_path / "a.obj").write_text("x")
        MeshModel(str(tmp_path / "a.obj"))
    with pytest.raises(RuntimeError, match="Bad file"):
        MeshModel(str(tmp_path / "missing.ply"))
    with pytest.raises(RuntimeError, match="blocker"):
        (tmp_path / "blocker").write_text("x")
        m.writePLY(str(tmp_path / "blocker" / "out.ply"))
    with pytest.raises(TypeError):
        pyzantic.Model()


def test_vdb_model_from_an_openvdb_file(tmp_path):
    pyopenvdb = pytest.importorskip("pyopenvdb")
    radius, voxel = 1.0, 0.05
    grid = pyopenvdb.createLevelSetSphere(radius=radius, center=(0, 0, 0), voxelSize=voxel, halfWidth=3.0)
    grid.name = "sphere"
    path = tmp_path / "sphere.vdb"
    pyopenvdb.write(str(path), grids=[grid])

    model = pyzantic.VDBModel(str(path))
    assert model.volume() == pytest.approx(4.0 / 3.0 * math.pi * radius ** 3, rel=0.02)
    mesh = model.tessellate()
    assert isinstance(mesh, MeshModel)
    assert mesh.volume() == pytest.approx(model.volume(), rel=0.02)
    mesh.writePLY(str(tmp_path / "surface.ply"))
    assert MeshModel(str(tmp_path / "surface.ply")).facetCount() == mesh.facetCount()

    model.writeVDB(str(tmp_path / "again.vdb"))
    assert pyzantic.VDBModel(str(tmp_path / "again.vdb")).volume() == pytest.approx(model.volume(), rel=1e-3)
    with pytest.raises(TypeError):
        pyzantic.VDBModel(grid)  # no Python class for OpenVDB grids is registered
    assert "VDBModel object at" in str(model)


# Numpy inputs, refused inputs that leave the model as it was, writers that
# fail naming their file, and the text form.

# A right tetrahedron with outward facets: volume 1/6, area 3/2 + sqrt(3)/2.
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


# Closed forms, and the faults Python meets: an inward mesh, bad refinement
# tolerances, unreadable level-set files.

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
    assert model(TET_V, TET_F).volume() == pytest.approx(1.0 / 6.0, abs=1e-15)
    assert box((0, 0, 0), (1, 2, 3)).volume() == pytest.approx(6.0, abs=1e-14)
    assert box((-0.5, 2, 1), (0.25, 2.5, 4)).volume() == pytest.approx(0.75 * 0.5 * 3, abs=1e-14)


def test_inward_mesh_volume_raises_with_the_text():
    inward = model(TET_V, [(a, c, b) for a, b, c in TET_F])
    with pytest.raises(RuntimeError, match="Invalid mesh because it has negative volume"):
        inward.volume()
    # The module is still usable afterwards.
    assert model(TET_V, TET_F).volume() == pytest.approx(1.0 / 6.0)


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
