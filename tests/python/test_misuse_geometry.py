"""Geometry and input misuse that used to come back as a wrong answer or a
hang, each case in a child interpreter of its own (test_misuse's runner): a
crash, a hang or a normal return where a refusal is due fails.

Boundaries beside the part or touching it only at a corner, in every
analysis; part meshes that are no solids; overlapping material domains;
grids coarser than the part; counts without a bound; files that are no
regular files; non-finite boundary vertices. The cases that must be accepted
(a boundary faceted apart from a curved part, domains that only touch, an
open mesh) check their answer against a second route or the warning they
keep."""
import importlib.util
import json

import pytest

from test_misuse import run_case

# Shared by the snippets below, after test_misuse's prelude (face, fixed,
# force, elastic, stress, thermal, modal, buckling on the bar
# [0, 1] x [0, 0.1] x [0, 0.1]).
HELPERS = r'''
BOX_FACES = [(0, 2, 1), (0, 3, 2), (4, 5, 6), (4, 6, 7), (0, 1, 5), (0, 5, 4),
             (1, 2, 6), (1, 6, 5), (2, 3, 7), (2, 7, 6), (3, 0, 4), (3, 4, 7)]

def box_arrays(lo, hi, offset=0):
    (x0, y0, z0), (x1, y1, z1) = lo, hi
    xs = [x0, x1, x1, x0, x0, x1, x1, x0]
    ys = [y0, y0, y1, y1, y0, y0, y1, y1]
    zs = [z0, z0, z0, z0, z1, z1, z1, z1]
    return xs, ys, zs, [tuple(v + offset for v in f) for f in BOX_FACES]

def mesh(xs, ys, zs, faces, instance_id="bar"):
    m = pyzantic.MeshModel(list(xs), list(ys), list(zs), [tuple(f) for f in faces])
    m.instance_id = instance_id
    return m

def on(d, models):
    return [MaterialDomain(m, d.materials["steel"]) for m in models]

def tip(d, assembly, point=(1.0, 0.05, 0.05)):
    s = pyzantic.StressSimulator(assembly, d)
    s.solve()
    disp, = s.sample([list(point)], "steel", [pyzantic.FieldQuery(f=pyzantic.Field.Displacement)])
    return float(np.asarray(disp)[0, 2])

def stderr_of(call):
    """What the library logs to standard error (warnings too) while call runs."""
    pyzantic.setupLogging(-1, False)
    sys.stderr.flush()
    saved = os.dup(2)
    with tempfile.TemporaryFile(mode="w+") as out:
        os.dup2(out.fileno(), 2)
        try:
            call()
        finally:
            os.dup2(saved, 2)
            os.close(saved)
        out.seek(0)
        return out.read()

def ring(x, n, r, phase):
    return [(x, r * math.cos(2 * math.pi * k / n + phase), r * math.sin(2 * math.pi * k / n + phase))
            for k in range(n)]

def cylinder(xs_rings, n, r=0.05, instance_id="rod"):
    """The closed rod of radius r along x, faceted with n sides; rings at xs_rings."""
    points = [p for x in xs_rings for p in ring(x, n, r, 0.0)]
    points += [(xs_rings[0], 0.0, 0.0), (xs_rings[-1], 0.0, 0.0)]
    c0, c1 = len(points) - 2, len(points) - 1
    faces, sides = [], {}
    for i in range(len(xs_rings) - 1):
        sides[i] = []
        for k in range(n):
            a, b = i * n + k, i * n + (k + 1) % n
            c, d = b + n, a + n
            sides[i] += [(a, b, c), (a, c, d)]
        faces += sides[i]
    last = (len(xs_rings) - 1) * n
    caps = ([(c0, (k + 1) % n, k) for k in range(n)],
            [(c1, last + k, last + (k + 1) % n) for k in range(n)])
    faces += caps[0] + caps[1]
    xs, ys, zs = zip(*points)
    return mesh(xs, ys, zs, faces, instance_id), points, caps, sides

def disc(x, n, r, phase):
    points = ring(x, n, r, phase) + [(x, 0.0, 0.0)]
    xs, ys, zs = zip(*points)
    return mesh(xs, ys, zs, [(n, k, (k + 1) % n) for k in range(n)], "")

def band(x0, x1, n, r, phase):
    points = ring(x0, n, r, phase) + ring(x1, n, r, phase)
    faces = [f for k in range(n) for f in ((k, (k + 1) % n, (k + 1) % n + n), (k, (k + 1) % n + n, k + n))]
    xs, ys, zs = zip(*points)
    return mesh(xs, ys, zs, faces, "")

def piece(points, faces):
    used = sorted({v for f in faces for v in f})
    index = {v: i for i, v in enumerate(used)}
    xs, ys, zs = zip(*[points[v] for v in used])
    return mesh(xs, ys, zs, [tuple(index[v] for v in f) for f in faces], "")

def restraint(model, instance_id):
    c = pyzantic.FixedBoundaryDescriptor()
    model.instance_id = instance_id
    c.boundary = model
    return c

def load(model, instance_id, magnitude=1000.0):
    c = pyzantic.VectorForceDescriptor()
    model.instance_id = instance_id
    c.boundary = model
    c.direction, c.magnitude = [0.0, 0.0, -1.0], magnitude
    return c

def corner_square():
    """A square in the plane x = 0 that meets the bar only at its corner (0, 0, 0)."""
    return face(0.0, "corner", -0.1, 0.0)

def write(name, text):
    path = os.path.join(tempfile.mkdtemp(), name)
    with open(path, "w") as f:
        f.write(text)
    return path
'''

OFF = "does not lie on the part's surface: none of its area lies within "
NO_AREA = "touches the part only at points or along edges"
NOT_SOLID = 'Invalid mesh: the part "bar" is not a solid: '
OVERLAP = "The material domains of the assembly overlap: "

# Writes a 10^3-voxel block of one value with Debian's OpenVDB binding and
# reads it back as a part.
VDB_GRID = """import pyopenvdb
grid = pyopenvdb.FloatGrid({background}); grid.name = {name!r}
if {fog}: grid.gridClass = pyopenvdb.GridClass.FOG_VOLUME
grid.fill((0, 0, 0), (9, 9, 9), {value})
path = os.path.join(tempfile.mkdtemp(), 'part.vdb'); pyopenvdb.write(path, grids=[grid])
pyzantic.VDBModel(path)"""
HAS_PYOPENVDB = importlib.util.find_spec("pyopenvdb") is not None

# name: (snippet, expected): expected is (exception class name, texts the
# message holds) or "returns" for a snippet that checks its own answer.
CASES = {
    # Boundaries beside the part, or touching it without an area.
    "restraint 1 cm off the clamped face (multi-point constraints)": (
        "stress(elastic([fixed(-0.01, 'root'), force(1.0, 'tip')], 'MPCLinearElasticity'))",
        ("RuntimeError", ['boundary condition 0 (fixed, instance_id "root") ' + OFF,
                          "within 0.005 (0.1 of the cell size 0.05) of it; its nearest point lies "
                          "0.01 off"])),
    "restraint 1 cm off the clamped face (solution structure)": (
        "stress(elastic([fixed(-0.01, 'root'), force(1.0, 'tip')], 'ZanticLinearElasticity'))",
        ("RuntimeError", ['boundary condition 0 (fixed, instance_id "root") ' + OFF])),
    "restraint square touching the part at one corner": (
        "c = pyzantic.FixedBoundaryDescriptor(); c.boundary = corner_square()\n"
        "stress(elastic([c, force(1.0, 'tip')], 'MPCLinearElasticity'))",
        ("RuntimeError", ['boundary condition 0 (fixed, instance_id "corner") ' + NO_AREA])),
    "load 1 cm beyond the tip": (
        "stress(elastic([fixed(0.0, 'root'), force(1.01, 'tip')]))",
        ("RuntimeError", ['boundary condition 1 (vector_force, instance_id "tip") ' + OFF])),
    "fixed temperature 2 cm off the end": (
        "thermal([fixed(0.0, 'hot', 100.0), fixed(1.02, 'cold', 0.0)], 'MPCStaticThermal')",
        ("RuntimeError", ['boundary condition 1 (fixed, instance_id "cold") ' + OFF])),
    "modal restraint 2 cm off the root": (
        "modal([fixed(-0.02, 'root')])",
        ("RuntimeError", ['boundary condition 0 (fixed, instance_id "root") ' + OFF])),
    "buckling foot 2 cm below the column": (
        "buckling([fixed(-0.02, 'foot'), force(1.0, 'head', direction=(-1, 0, 0))])",
        ("RuntimeError", ['boundary condition 0 (fixed, instance_id "foot") ' + OFF])),
    # Boundaries faceted apart from a curved part lie on it: the rod of 48
    # sides held by a disc of 20 and loaded on a band of 24 sides bends as when
    # held and loaded on its own facets.
    "boundaries faceted apart from a curved part fit it": (
        "rod, points, caps, sides = cylinder([0.0, 0.9, 1.0], 48)\n"
        "d = elastic([restraint(disc(0.0, 20, 0.05, 0.1), 'cap'),"
        " load(band(0.9, 1.0, 24, 0.05, 0.05), 'band')], cell=0.025)\n"
        "apart = tip(d, on(d, [rod]), (1.0, 0.0, 0.0))\n"
        "d = elastic([restraint(piece(points, caps[0]), 'cap'),"
        " load(piece(points, sides[1]), 'band')], cell=0.025)\n"
        "own = tip(d, on(d, [rod]), (1.0, 0.0, 0.0))\n"
        "assert own < 0 and abs(apart / own - 1) < 1e-3, (apart, own)",
        "returns"),
    # Part meshes that are no solids.
    "box of zero thickness": (
        "d = elastic(); stress(d, on(d, [mesh(*box_arrays((0, 0, 0), (1, 0.1, 0)))]))",
        ("ValueError", [NOT_SOLID + "it encloses no volume"])),
    "half the facets turned inside out": (
        "xs, ys, zs, faces = box_arrays((0, 0, 0), (1, 0.1, 0.1))\n"
        "faces = [(a, c, b) if i % 2 else (a, b, c) for i, (a, b, c) in enumerate(faces)]\n"
        "d = elastic(); stress(d, on(d, [mesh(xs, ys, zs, faces)]))",
        ("ValueError", [NOT_SOLID, "edges join facets of opposite orientation",
                        "some facets are turned inside out"])),
    "every facet listed twice": (
        "xs, ys, zs, faces = box_arrays((0, 0, 0), (1, 0.1, 0.1))\n"
        "d = elastic(); stress(d, on(d, [mesh(xs, ys, zs, faces + faces)]))",
        ("ValueError", [NOT_SOLID + "12 facets repeat another (facet 12 has the corners of "
                        "facet 0)"])),
    "two overlapping boxes in one mesh": (
        "xa, ya, za, fa = box_arrays((0, 0, 0), (0.6, 0.1, 0.1))\n"
        "xb, yb, zb, fb = box_arrays((0.4, 0, 0), (1, 0.1, 0.1), offset=8)\n"
        "d = elastic(); stress(d, on(d, [mesh(xa + xb, ya + yb, za + zb, fa + fb)]))",
        ("ValueError", [NOT_SOLID, "facets do not have the solid behind them and space in front",
                        "the surface overlaps itself"])),
    "open mesh keeps its warning and is solved": (
        "xs, ys, zs, faces = box_arrays((0, 0, 0), (1, 0.1, 0.1))\n"
        "d = elastic()\n"
        "log = stderr_of(lambda: stress(d, on(d, [mesh(xs, ys, zs, faces[:2] + faces[4:])])))\n"
        "assert 'the mesh is not closed: 4 boundary edges' in log, log",
        "returns"),
    # Overlapping material domains.
    "the same domain twice": (
        "d = elastic(); b = box_model((0, 0, 0), (1, 0.1, 0.1), 'bar'); stress(d, on(d, [b, b]))",
        ("RuntimeError", [OVERLAP + 'material domain 0 (instance_id "bar") and material domain 1 '
                          '(instance_id "bar") overlap (both hold ('])),
    "two half-overlapping domains": (
        "d = elastic()\n"
        "stress(d, on(d, [box_model((0, 0, 0), (0.6, 0.1, 0.1), 'left'),"
        " box_model((0.4, 0, 0), (1, 0.1, 0.1), 'right')]))",
        ("RuntimeError", [OVERLAP + 'material domain 0 (instance_id "left") and material domain 1 '
                          '(instance_id "right") overlap'])),
    "domains that only touch bend as one": (
        "d = elastic()\n"
        "halves = tip(d, on(d, [box_model((0, 0, 0), (0.5, 0.1, 0.1), 'left'),"
        " box_model((0.5, 0, 0), (1, 0.1, 0.1), 'right')]))\n"
        "whole = tip(d, on(d, [box_model((0, 0, 0), (1, 0.1, 0.1), 'bar')]))\n"
        "assert whole < 0 and abs(halves / whole - 1) < 1e-6, (halves, whole)",
        "returns"),
    # A grid coarser than the part.
    "cell of 2 m on the 1 m beam": (
        "log = stderr_of(lambda: stress(elastic(cell=2.0)))\n"
        "assert 'fewer than three cells across its largest extent: cell size 2, the part' \"'s\" "
        "' extent 1 (1 x 0.1 x 0.1)' in log, log",
        "returns"),
    # Counts that set the work.
    "moment order 50": (
        "d = elastic(); d.metadata.moment_order = 50; stress(d)",
        ("ValueError", ["moment_order must lie between 1 and 8, got 50", "(name: metadata"])),
    # Files that are no regular files, and file texts that name the file.
    "mesh file that is a named pipe": (
        "path = os.path.join(tempfile.mkdtemp(), 'part.ply'); os.mkfifo(path)\n"
        "pyzantic.MeshModel(path)",
        ("FileError", ["part.ply: not a regular file (a pipe, a device or a socket)"])),
    "mesh file linked to the zero device": (
        "path = os.path.join(tempfile.mkdtemp(), 'part.stl'); os.symlink('/dev/zero', path)\n"
        "pyzantic.MeshModel(path)",
        ("FileError", ["part.stl: not a regular file"])),
    "PLY face naming a vertex beyond the list": (
        "path = write('bad.ply', 'ply\\nformat ascii 1.0\\nelement vertex 3\\n"
        "property float x\\nproperty float y\\nproperty float z\\nelement face 1\\n"
        "property list uchar int vertex_indices\\nend_header\\n0 0 0\\n1 0 0\\n0 1 0\\n3 0 1 7\\n')\n"
        "pyzantic.MeshModel(path)",
        ("RuntimeError", ["Vertex out of bounds: 7 in face 0 of ", "bad.ply, which has 3 vertices"])),
    # Level sets that enclose nothing.
    "OpenVDB fog volume": (
        VDB_GRID.format(name="density", background=0.0, value=1.0, fog=True),
        ("RuntimeError", ['part.vdb: its grid "density" is a fog volume (densities, zero '
                          'outside), not a level set: it has no interior (no value below zero)'])),
    "OpenVDB grid with no value below zero": (
        VDB_GRID.format(name="outside", background=0.5, value=0.25, fog=False),
        ("RuntimeError", ['part.vdb: its grid "outside" has no interior: no value is below zero, '
                          'so the level set encloses nothing'])),
    # Non-finite boundary vertices.
    "NaN restraint vertex": (
        "r = pyzantic.MeshModel([0, 0, 0, 0], [0, .1, .1, 0], [0, 0, float('nan'), .1],"
        " [(0, 1, 2), (0, 2, 3)]); r.instance_id = 'root'\n"
        "stress(elastic([restraint(r, 'root'), force(1.0, 'tip')]))",
        ("ValueError", ['The boundary of boundary condition 0 (fixed, instance_id "root") has a '
                        'non-finite vertex coordinate (vertex 2: 0, 0.1, nan)'])),
    "infinite restraint vertex": (
        "r = pyzantic.MeshModel([0, 0, 0, 0], [0, .1, float('inf'), 0], [0, 0, .1, .1],"
        " [(0, 1, 2), (0, 2, 3)])\n"
        "stress(elastic([restraint(r, 'root'), force(1.0, 'tip')], 'MPCLinearElasticity'))",
        ("ValueError", ['boundary condition 0 (fixed, instance_id "root") has a non-finite vertex '
                        'coordinate (vertex 2: 0, inf, 0.1)'])),
}


@pytest.mark.parametrize("name", [
    pytest.param(name, marks=pytest.mark.skipif(
        "OpenVDB" in name and not HAS_PYOPENVDB, reason="needs python3-openvdb (pyopenvdb)"))
    for name in CASES])
def test_geometry_misuse(name):
    snippet, expected = CASES[name]
    try:
        done = run_case(HELPERS + snippet)
    except Exception as e:  # subprocess.TimeoutExpired
        pytest.fail(f"{name}: {type(e).__name__}: {e}")
    assert done.returncode == 0, f"{name}: the child ended with {done.returncode}\n{done.stderr}"
    lines = [line for line in done.stdout.splitlines() if line.startswith(("RAISED", "RETURNED"))]
    assert lines, f"{name}: no report\n{done.stdout}\n{done.stderr}"
    if expected == "returns":
        assert lines[-1] == "RETURNED", f"{name}: {lines[-1]}"
        return
    assert lines[-1] != "RETURNED", f"{name}: returned normally"
    report = json.loads(lines[-1][len("RAISED "):])
    kind, texts = expected
    assert kind in report["types"], f"{name}: {report}"
    for text in texts:
        assert text in report["text"], f"{name}: {text!r} not in {report['text']!r}"
