"""Files that cannot be trusted, opened or written: clear Python exceptions,
never a crash, never a half-written file. File names as str, bytes or any
os.PathLike wherever one is taken.

Hostile files and failing writes run in their own interpreter, so that a
crash fails the test instead of ending the run."""
import errno
import os
import pathlib
import subprocess
import sys
import textwrap

import pytest

import pyzantic
from pyzantic import (Field, FieldQuery, MaterialDomain, MeshModel, QueryResult, UnitSystem,
                      VectorArray)

PYTHON = "/usr/bin/python3.11" if os.path.exists("/usr/bin/python3.11") else sys.executable


def run_python(code, timeout=120):
    return subprocess.run([PYTHON, "-c", textwrap.dedent(code)], capture_output=True, text=True,
                          env=dict(os.environ), timeout=timeout)


TRIANGLE = ([0.0, 1.0, 0.0], [0.0, 0.0, 1.0], [0.0, 0.0, 0.0], [[0, 1, 2]])


def test_file_error_classes_are_os_errors_and_runtime_errors():
    for cls, base in [(pyzantic.FileMissingError, FileNotFoundError),
                      (pyzantic.FilePermissionError, PermissionError),
                      (pyzantic.FileIsDirectoryError, IsADirectoryError)]:
        assert issubclass(cls, base) and issubclass(cls, pyzantic.FileError)
        assert issubclass(cls, OSError) and issubclass(cls, RuntimeError)


def test_missing_and_directory_paths_raise_the_fitting_os_error(tmp_path):
    missing = str(tmp_path / "missing.stl")
    with pytest.raises(FileNotFoundError) as info:
        MeshModel(missing)
    assert isinstance(info.value, RuntimeError)
    assert info.value.errno == errno.ENOENT
    assert str(info.value) == "CHECK FAILED:  probe.good()  Bad file: " + missing

    folder = tmp_path / "x.csv"
    folder.mkdir()
    with pytest.raises(IsADirectoryError) as info:
        MeshModel(str(folder))
    assert isinstance(info.value, RuntimeError) and str(folder) in str(info.value)

    with pytest.raises(FileNotFoundError):
        pyzantic.VDBModel(str(tmp_path / "missing.vdb"))
    # Writing into a folder that does not exist.
    with pytest.raises(FileNotFoundError) as info:
        MeshModel(*TRIANGLE).writePLY(str(tmp_path / "no" / "such" / "out.ply"))
    assert "Ply writer: Could not open output file" in str(info.value)


@pytest.mark.skipif(os.geteuid() == 0, reason="permissions do not bind root")
def test_unreadable_file_raises_permission_error(tmp_path):
    path = tmp_path / "locked.ply"
    MeshModel(*TRIANGLE).writePLY(str(path))
    path.chmod(0)
    with pytest.raises(PermissionError):
        MeshModel(str(path))


class FsPath:
    """An os.PathLike that is neither str nor pathlib.Path."""

    def __init__(self, path):
        self.path = path

    def __fspath__(self):
        return self.path


def tetra():
    return MeshModel([0.0, 1.0, 0.0, 0.0], [0.0, 0.0, 1.0, 0.0], [0.0, 0.0, 0.0, 1.0],
                     [[0, 2, 1], [0, 1, 3], [0, 3, 2], [1, 2, 3]])


def mesh_round_trip(write):
    def run(path):
        write(tetra(), path)
        back = MeshModel(path)
        return back.facetCount() == 4 and back.volume() == pytest.approx(1 / 6)
    return run


def query_result_vtu(path):
    model = tetra()
    model.instance_id = "part"
    material = pyzantic.IsotropicMaterialDescriptor()
    material.youngs_modulus, material.poisson_ratio = 1.0, 0.3
    result = QueryResult(MaterialDomain(model, material))
    result.addData(FieldQuery(f=Field.VonMisesStress), VectorArray([1.0, 2.0, 3.0, 4.0], 1))
    result.writeVTK(path, UnitSystem.MeterKilogramSecond)
    # One file per part, named after it, under the very bytes of the name given.
    name = os.fsencode(path)
    with open(name[:-len(b".vtu")] + b"_part.vtu", "rb") as written:
        text = written.read()
    return b'<VTKFile type="UnstructuredGrid"' in text and b'NumberOfPoints="4"' in text


def vdb_round_trip(path):
    seed = tmp_path_of(path) / "seed.vdb"
    write_ball(seed)
    pyzantic.VDBModel(str(seed)).writeVDB(path)
    assert os.path.getsize(os.fsencode(path)) > 0
    # The sphere of radius 1 back from the copy.
    return pyzantic.VDBModel(path).volume() == pytest.approx(4 / 3 * 3.14159265, rel=0.02)


def tmp_path_of(path):
    return pathlib.Path(os.fsdecode(os.fspath(path))).parent


def levelopt_output_directory(path):
    meta = pyzantic.LevelOptScenarioDescriptor().optimization_metadata
    meta.output_directory = path
    assert meta.output_directory == os.fsdecode(path)
    meta.output_directory = None
    return meta.output_directory is None


def log_file(path):
    # A log file stays open for the rest of the process: its own interpreter.
    result = run_python(f"""
        import pyzantic
        pyzantic.setupLogging(-9, False)
        pyzantic.addLogFile(__import__("pathlib").Path({os.fsdecode(path)!r}), 0)
        """)
    assert result.returncode == 0, result.stderr
    return "Logging to" in open(os.fspath(path)).read()


# Every binding that takes a file or directory name, with what it does with it.
FILE_NAME_BINDINGS = {
    "MeshModel(filename) and writePLY": (".ply", mesh_round_trip(MeshModel.writePLY)),
    "MeshModel(filename) and writeVTU": (".vtu", mesh_round_trip(MeshModel.writeVTU)),
    "QueryResult.writeVTK": (".vtu", query_result_vtu),
    "VDBModel(filename) and writeVDB": (".vdb", vdb_round_trip),
    "LevelOptMetadata.output_directory": ("", levelopt_output_directory),
    "addLogFile": (".log", log_file),
}

# The spellings of a file name that `open` takes.
PATH_KINDS = {
    "pathlib.Path": pathlib.Path,
    "os.PathLike": lambda p: FsPath(str(p)),
    "bytes": lambda p: os.fsencode(p),
    "str": str,
    # A name that is not UTF-8 reaches the system as the bytes it stands for.
    "undecodable str": lambda p: os.fsdecode(os.fsencode(p)[:-4] + b"\xe9" + os.fsencode(p)[-4:]),
}


@pytest.mark.parametrize("binding", list(FILE_NAME_BINDINGS))
@pytest.mark.parametrize("kind", list(PATH_KINDS))
def test_every_file_name_argument_takes_str_bytes_and_os_pathlike(tmp_path, binding, kind):
    if binding == "addLogFile" and kind in ("bytes", "os.PathLike", "undecodable str"):
        pytest.skip("one spelling is enough for a binding that needs its own interpreter")
    suffix, use = FILE_NAME_BINDINGS[binding]
    path = PATH_KINDS[kind](tmp_path / f"sub{suffix}")
    assert use(path)


@pytest.mark.parametrize("kind", list(PATH_KINDS)[:3])
def test_file_errors_name_a_path_given_as_os_pathlike(tmp_path, kind):
    missing = tmp_path / "missing.stl"
    with pytest.raises(FileNotFoundError, match=str(missing)):
        MeshModel(PATH_KINDS[kind](missing))
    # Neither a path nor a grid: the binding's own refusal.
    with pytest.raises(TypeError):
        MeshModel(3.5)
    with pytest.raises(TypeError):
        pyzantic.VDBModel(None)
    with pytest.raises(ValueError, match="NUL"):
        tetra().writePLY(PATH_KINDS[kind](str(tmp_path / "a.ply") + "\0.txt"))


def test_paths_with_nul_characters_are_refused(tmp_path):
    target = tmp_path / "a.ply"
    with pytest.raises(ValueError, match="NUL"):
        MeshModel(*TRIANGLE).writePLY(str(target) + "\0.txt")
    with pytest.raises(ValueError, match="NUL"):
        MeshModel(str(target) + "\0.ply")
    assert not target.exists() and list(tmp_path.iterdir()) == []


def test_messages_quoting_bytes_that_are_not_utf8_reach_python_escaped(tmp_path):
    path = tmp_path / "bad.ply"
    path.write_bytes(b"ply\nformat ascii 1.0\nelement vertex 1\nproperty flo\xffat x\nend_header\n0\n")
    with pytest.raises(RuntimeError) as info:
        MeshModel(str(path))
    assert "\\xff" in str(info.value)
    with pytest.raises(ValueError) as info:
        pyzantic.parseScenarioString(b'{"type": "\xff"}')
    assert "\\xff" in str(info.value)


def test_binary_stl_whose_size_disagrees_with_its_count_is_refused(tmp_path):
    path = tmp_path / "zeros.stl"
    path.write_bytes(bytes(4096))
    with pytest.raises(RuntimeError, match="disagrees with the file size"):
        MeshModel(str(path))


def test_refine_refuses_a_tolerance_past_the_facet_budget():
    mesh = MeshModel(*TRIANGLE)
    with pytest.raises(ValueError, match="budget"):
        mesh.refine(1e-7)
    assert mesh.facetCount() == 1
    with pytest.raises(ValueError):
        mesh.refine(0.0)


VTU = """<?xml version="1.0"?>
<VTKFile type="UnstructuredGrid" version="0.1" byte_order="LittleEndian" header_type="UInt32">
  <UnstructuredGrid>
    <Piece NumberOfPoints="{points}" NumberOfCells="1">
      <Points>
        <DataArray type="Float64" Name="Points" NumberOfComponents="{components}" format="ascii">
          0 0 0 1 0 0 0 1 0
        </DataArray>
      </Points>
      <Cells>
        <DataArray type="Int64" Name="connectivity" format="ascii">0 1 2</DataArray>
        <DataArray type="Int64" Name="offsets" format="ascii">3</DataArray>
        <DataArray type="UInt8" Name="types" format="ascii">5</DataArray>
      </Cells>
    </Piece>
  </UnstructuredGrid>
</VTKFile>
"""


@pytest.mark.parametrize("points, components, fault", [
    ("3", "3", None),
    ("-1", "3", 'NumberOfPoints "-1" of piece 0 is not a count'),
    ("3", "4294967295", "NumberOfComponents 4294967295 is not between 1 and 65536"),
    ("3000000000", "3", "values where its counts need"),
])
def test_hostile_vtu_files_raise_a_clear_error_in_a_subprocess(tmp_path, points, components, fault):
    path = tmp_path / "hostile.vtu"
    path.write_text(VTU.format(points=points, components=components))
    result = run_python(f"""
        import pyzantic
        try:
            print("facets", pyzantic.MeshModel({str(path)!r}).facetCount())
        except RuntimeError as e:
            print("refused:", e)
        """, timeout=60)
    assert result.returncode == 0, result.stderr
    if fault is None:
        assert "facets 1" in result.stdout
    else:
        assert "refused: ABORT: Cannot read VTK grid file " + str(path) in result.stdout
        assert fault in result.stdout


def write_ball(path):
    pyopenvdb = pytest.importorskip("pyopenvdb")
    grid = pyopenvdb.createLevelSetSphere(radius=1.0, center=(0, 0, 0), voxelSize=0.1, halfWidth=3.0)
    grid.name = "ball"
    pyopenvdb.write(str(path), grids=[grid])
    return path.read_bytes()


def test_corrupted_vdb_files_raise_a_clear_error_in_a_subprocess(tmp_path):
    seed = write_ball(tmp_path / "seed.vdb")
    files = []
    # Cuts, and bytes changed through the header, the topology and the
    # compressed leaf data, each with a few values that make sizes lie.
    for i, at in enumerate([len(seed) // 7 * k for k in range(1, 7)]):
        for j, value in enumerate([b"\xff\xff\xff\x7f", b"\x00\x00\x00\x80", b"\xff"]):
            corrupt = seed[:at] + value + seed[at + len(value):]
            files.append(tmp_path / f"bad_{i}_{j}.vdb")
            files[-1].write_bytes(corrupt)
        files.append(tmp_path / f"cut_{i}.vdb")
        files[-1].write_bytes(seed[:at])
    result = run_python(f"""
        import pyzantic
        for name in {[str(f) for f in files]!r}:
            try:
                pyzantic.VDBModel(name).volume()
                print("read", name)
            except RuntimeError as e:
                print("refused", name, "|", e)
        """, timeout=600)
    assert result.returncode == 0, result.stderr[-2000:]
    lines = result.stdout.splitlines()
    assert len(lines) == len(files)
    for line, name in zip(lines, files):
        assert str(name) in line
        if line.startswith("refused"):
            assert str(name) in line.split("|", 1)[1]
    assert any(line.startswith("refused") for line in lines)


LIMITED_WRITE = """
    import os, resource, signal, pyzantic
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    mesh = pyzantic.MeshModel({mesh!r})
    mesh.refine(0.01)
    level_set = pyzantic.VDBModel({vdb!r})
    targets = {targets!r}
    resource.setrlimit(resource.RLIMIT_FSIZE, (100000, 100000))
    for kind, target in targets:
        try:
            if kind == "ply":
                mesh.writePLY(target)
            elif kind == "vtu":
                mesh.writeVTU(target)
            else:
                level_set.writeVDB(target)
            print(kind, "written")
        except OSError as e:
            print(kind, "failed", isinstance(e, RuntimeError), e.errno)
"""


def test_failed_writes_leave_the_old_file_intact(tmp_path):
    mesh = tmp_path / "tri.ply"
    MeshModel(*TRIANGLE).writePLY(str(mesh))
    big_vdb = tmp_path / "big.vdb"
    pyopenvdb = pytest.importorskip("pyopenvdb")
    grid = pyopenvdb.createLevelSetSphere(radius=1.0, center=(0, 0, 0), voxelSize=0.01, halfWidth=3.0)
    pyopenvdb.write(str(big_vdb), grids=[grid])
    assert big_vdb.stat().st_size > 200000

    old = b"the previous results\n"
    targets = []
    for kind in ("ply", "vtu", "vdb"):
        target = tmp_path / f"out.{kind}"
        target.write_bytes(old)
        targets.append((kind, str(target)))
    result = run_python(LIMITED_WRITE.format(mesh=str(mesh), targets=targets, vdb=str(big_vdb)))
    assert result.returncode == 0, result.stderr[-2000:]
    for kind in ("ply", "vtu", "vdb"):
        assert f"{kind} failed True {errno.EFBIG}" in result.stdout, result.stdout
        assert (tmp_path / f"out.{kind}").read_bytes() == old
    assert sorted(p.name for p in tmp_path.iterdir()) == sorted(
        ["tri.ply", "big.vdb", "out.ply", "out.vtu", "out.vdb"])
