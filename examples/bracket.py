"""Static stress analysis of a steel shelf bracket, in millimetres.

An L-bracket of 6 mm plate: a flange 60 mm high and 40 mm wide, screwed to
a wall through a 10 mm bolt hole, and an arm at the flange's foot reaching
80 mm out from the wall. The example builds the part's triangle mesh with
numpy, fixes the bracket at the bolt hole's surface, hangs 200 N on the
arm's end face, solves in the mm-Mg-s unit system (`MillimeterMegagramSecond`:
lengths in mm, forces in N, stresses in MPa, densities in Mg/mm^3), prints
the peak von Mises stress and where it is, checks the bending stress half
way along the arm against beam theory, and writes the field on the part's
surface as a .vtu file for ParaView.

Run with:  PYTHONPATH=build/python_interface /usr/bin/python3.11 examples/bracket.py [out_dir] [cell_size_mm]
"""
import pathlib
import sys
import tempfile
import time

import numpy as np

import pyzantic
from pyzantic import Field, FieldQuery, MaterialDomain, QueryResult, StressSimulator, UnitSystem

MM = UnitSystem.MillimeterMegagramSecond
T = 6.0  # plate thickness
WIDTH = 40.0  # of flange and arm (y)
HOLE_HEIGHT = 40.0  # of the bolt hole's centre above the arm's underside (z)
HOLE_RADIUS = 5.0
FLANGE_HEIGHT = HOLE_HEIGHT + WIDTH / 2  # the hole sits in a square pad at the flange's top
REACH = 80.0  # of the arm's end face from the wall (x), flange included
FORCE = 200.0  # N, downwards on the arm's end face


def bracket_mesh(n=16):
    """The bracket's closed triangle mesh: vertices, facets, and the facets of
    the hole's surface and of the arm's end face.

    Both plates are extrusions along x of parts of one outline in the wall's
    plane: the flange is the whole outline less the hole (x from 0 to T), the
    arm the outline's strip z < T (x from T to REACH). Faces that meet are
    split alike along their common edges, so the mesh is closed. Outline
    points are (z, y) pairs; n is the number of segments across the width.
    """
    h = WIDTH / n
    ys = np.linspace(0.0, WIDTH, n + 1)
    pad_lo = HOLE_HEIGHT - WIDTH / 2
    zs_strip = np.linspace(0.0, T, 3)
    zs_rest = np.linspace(T, pad_lo, max(2, round((pad_lo - T) / h)) + 1)
    zs_pad = np.linspace(pad_lo, FLANGE_HEIGHT, n + 1)

    def grid(zs):  # counter-clockwise triangles of the rectangle zs x ys
        return [t for i in range(len(zs) - 1) for j in range(n)
                for t in (((zs[i], ys[j]), (zs[i + 1], ys[j]), (zs[i + 1], ys[j + 1])),
                          ((zs[i], ys[j]), (zs[i + 1], ys[j + 1]), (zs[i], ys[j + 1])))]

    # The pad around the hole: its square boundary (n segments a side,
    # counter-clockwise) joined to the hole's circle along rays from the centre.
    s = np.linspace(-1.0, 1.0, n + 1)[:-1]
    one = np.ones(n)
    unit = np.concatenate([np.c_[one, s], np.c_[-s, one], np.c_[-one, -s], np.c_[s, -one]])
    centre = np.array([HOLE_HEIGHT, WIDTH / 2])
    square = centre + unit * WIDTH / 2
    circle = centre + unit / np.linalg.norm(unit, axis=1)[:, None] * HOLE_RADIUS
    pad = []
    for k in range(4 * n):
        k1 = (k + 1) % (4 * n)
        pad += [(circle[k], square[k], square[k1]), (circle[k], square[k1], circle[k1])]

    strip, flange_rest = grid(zs_strip), grid(zs_rest) + pad

    def face(tris, x, facing_minus_x):
        # (z, y) -> (x, y, z); counter-clockwise in (z, y) faces -x.
        return [[(x, p[1], p[0]) for p in (t if facing_minus_x else t[::-1])] for t in tris]

    def wall(loop, x0, x1, nx):
        # The loop's edges swept from x0 to x1; a counter-clockwise loop faces outwards.
        xs = np.linspace(x0, x1, nx + 1)
        out = []
        for p, q in zip(loop, loop[1:] + loop[:1]):
            for i in range(nx):
                p0, p1 = (xs[i], p[1], p[0]), (xs[i + 1], p[1], p[0])
                q0, q1 = (xs[i], q[1], q[0]), (xs[i + 1], q[1], q[0])
                out += [[p0, p1, q1], [p0, q1, q0]]
        return out

    def loop(zs, z_top):  # counter-clockwise boundary of the rectangle [0, z_top] x [0, WIDTH]
        return ([(z, 0.0) for z in zs] + [(z_top, y) for y in ys[1:]] +
                [(z, WIDTH) for z in zs[::-1][1:]] + [(0.0, y) for y in ys[::-1][1:-1]])

    zs_all = np.concatenate([zs_strip, zs_rest[1:], zs_pad[1:]])
    parts = {
        "back": face(strip + flange_rest, 0.0, True),  # against the wall
        "front": face(flange_rest, T, False),
        "flange sides": wall(loop(zs_all, FLANGE_HEIGHT), 0.0, T, 1),
        "hole": wall([tuple(p) for p in circle[::-1]], 0.0, T, 2),  # clockwise: faces into the hole
        "arm sides": wall(loop(zs_strip, T), T, REACH, max(1, round((REACH - T) / h))),
        "end": face(strip, REACH, False),
    }
    corners = np.array([t for tris in parts.values() for t in tris], dtype=float).reshape(-1, 3)
    vertices, index = np.unique(np.round(corners, 9), axis=0, return_inverse=True)
    facets = index.reshape(-1, 3)
    # Closed and consistently oriented: every directed edge once, never twice.
    directed = np.concatenate([facets[:, [0, 1]], facets[:, [1, 2]], facets[:, [2, 0]]])
    assert len(np.unique(directed, axis=0)) == len(directed), "an edge is used twice in one direction"
    assert len(np.unique(np.sort(directed, axis=1), axis=0)) * 2 == len(directed), "the mesh is not closed"
    first = np.cumsum([0] + [len(t) for t in parts.values()])
    span = {name: facets[first[i]:first[i + 1]] for i, name in enumerate(parts)}
    return vertices, facets, span["hole"], span["end"]


def mesh_model(vertices, facets, instance_id):
    """A MeshModel of the given facets, with only the vertices they use."""
    used, local = np.unique(facets, return_inverse=True)
    x, y, z = vertices[used].T
    model = pyzantic.MeshModel(x.tolist(), y.tolist(), z.tolist(), [tuple(f) for f in local.reshape(-1, 3).tolist()])
    model.instance_id = instance_id
    return model


def main():
    out_dir = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else pathlib.Path(tempfile.mkdtemp())
    out_dir.mkdir(parents=True, exist_ok=True)
    cell_size = float(sys.argv[2]) if len(sys.argv) > 2 else 4.0
    pyzantic.setupLogging(-1, False)  # warnings and errors only: the example prints its own report

    vertices, facets, hole, end = bracket_mesh()
    part = mesh_model(vertices, facets, "bracket")
    exact = (FLANGE_HEIGHT * WIDTH * T + (REACH - T) * T * WIDTH) - np.pi * HOLE_RADIUS**2 * T

    steel = pyzantic.IsotropicMaterialDescriptor()
    steel.units = MM
    steel.density, steel.youngs_modulus, steel.poisson_ratio = 7.85e-9, 210000.0, 0.3  # Mg/mm^3, MPa
    d = pyzantic.LinearElasticScenarioDescriptor()
    d.metadata.units = MM
    d.metadata.cell_size = cell_size
    d.metadata.basis_order = 2
    d.materials = {"steel": steel}
    bolt = pyzantic.FixedBoundaryDescriptor()
    bolt.units = MM
    bolt.boundary = mesh_model(vertices, hole, "bolt hole")
    load = pyzantic.VectorForceDescriptor()
    load.units = MM
    load.boundary = mesh_model(vertices, end, "arm end")
    load.direction, load.magnitude = [0.0, 0.0, -1.0], FORCE
    d.boundary_conditions = [bolt, load]
    assembly = [MaterialDomain(part, steel)]

    print(f"Steel L-bracket, {T:g} mm plate, {FORCE:g} N on the arm's end, cell size {cell_size:g} mm")
    print(f"  part mesh          {part.facetCount()} facets, volume {part.volume():.0f} mm^3 "
          f"(the drawing's {exact:.0f} mm^3)")
    sim = StressSimulator(assembly, d)
    start = time.perf_counter()
    stats = sim.solve()
    print(f"  solved             {sim.cellCount()} cells in {time.perf_counter() - start:.1f} s "
          f"(iterations {stats.iters}, relative residual {stats.error:.1e})")

    # The result is sampled at the points of its model: a refined copy of the
    # part's surface (edges under 1 % of its size) shows the field, and the
    # peak stress of a bent plate lies on its surface. The peak sits where the
    # fixed hole meets the flange's face: a fully fixed edge concentrates
    # stress without bound, so that value grows as the cells shrink (a real
    # bolt holds the hole less stiffly).
    surface = pyzantic.MeshModel(part)
    surface.refine(0.01)
    result = QueryResult([MaterialDomain(surface, steel)])
    vm = np.asarray(sim.von_mises_stress(result)).reshape(-1)
    peak = int(np.nanargmax(vm))
    where = ", ".join(f"{c:.1f}" for c in surface.vertex(peak))
    print(f"  peak von Mises     {vm[peak]:.1f} MPa at ({where}) mm")
    # Half way along the arm, the bending moment is the load times the lever
    # arm to the end face, whatever the flange does: beam theory's top-fibre
    # stress is 6 F (REACH - x) / (WIDTH T^2).
    x = (T + REACH) / 2
    stress, = sim.sample([[x, WIDTH / 2, T]], "steel", [FieldQuery(f=Field.Stress)])
    beam = 6 * FORCE * (REACH - x) / (WIDTH * T**2)
    print(f"  arm's top at x = {x:g} mm: bending stress {np.asarray(stress)[0, 0]:.1f} MPa "
          f"(beam theory {beam:.1f} MPa)")
    out_file = out_dir / "shelf.vtu"
    result.writeVTK(str(out_file), MM)
    print(f"wrote {', '.join(str(p) for p in sorted(out_dir.glob('shelf*.vtu')))} (open in ParaView)")


if __name__ == "__main__":
    main()
