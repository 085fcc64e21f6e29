"""Static stress analysis of a steel cantilever beam with pyzantic.

The example writes its own part (a 1 m x 0.1 m x 0.1 m box mesh), fixes the
x = 0 face, hangs 1000 N in -z on the x = 1 face, solves with quadratic
bases, prints the grid, the degrees of freedom, the solver statistics, the
peak von Mises stress with its place (against beam theory's outer-fibre
stress at the root, 6 MPa; the fixed face, which keeps the root section from
contracting, adds to it at the root's corners) and the tip deflection (against beam theory,
-2.0021e-4 m), and writes the field on the beam's surface as a .vtu file for
ParaView.

Run with:  scripts/demo.sh
(or PYTHONPATH=build/python_interface /usr/bin/python3.11 examples/stress_beam.py [out_dir] [cell_size])
"""
import pathlib
import sys
import tempfile
import threading
import time

import numpy as np

import pyzantic
from pyzantic import Field, FieldQuery, MaterialDomain, QueryResult, StressSimulator, UnitSystem

L, W, H = 1.0, 0.1, 0.1
FORCE = 1000.0
REFERENCE_TIP = -2.0021e-4
# Bending stress F L (H/2) / I at the root's top and bottom fibres, I = W H^3 / 12.
REFERENCE_ROOT_STRESS = FORCE * L * (H / 2) / (W * H**3 / 12)
# Sampling points on the surface: edges at most this fraction of the box's diagonal.
SURFACE_REFINEMENT = 0.01


def box_model(instance_id):
    xs = [0, L, L, 0, 0, L, L, 0]
    ys = [0, 0, W, W, 0, 0, W, W]
    zs = [0, 0, 0, 0, H, H, H, H]
    faces = [(0, 2, 1), (0, 3, 2), (4, 5, 6), (4, 6, 7), (0, 1, 5), (0, 5, 4),
             (1, 2, 6), (1, 6, 5), (2, 3, 7), (2, 7, 6), (3, 0, 4), (3, 4, 7)]
    model = pyzantic.MeshModel(xs, ys, zs, faces)
    model.instance_id = instance_id
    return model


def end_face(x, instance_id):
    model = pyzantic.MeshModel([x] * 4, [0, W, W, 0], [0, 0, H, H], [(0, 1, 2), (0, 2, 3)])
    model.instance_id = instance_id
    return model


class Progress:
    """Elapsed time of a long phase on one line, updated while it runs."""

    def __init__(self, label):
        self.label, self.done = label, threading.Event()

    def __enter__(self):
        self.start = time.perf_counter()
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()
        return self

    def _run(self):
        frames = "|/-\\"
        i = 0
        while not self.done.wait(0.2):
            print(f"\r  {self.label} {frames[i % 4]} {time.perf_counter() - self.start:5.1f} s", end="", flush=True)
            i += 1

    def __exit__(self, *exc):
        self.done.set()
        self.thread.join()
        print(f"\r  {self.label} done in {time.perf_counter() - self.start:.2f} s   ", flush=True)


def node_count(cells, order):
    """Distinct basis nodes of the active cells (order + 1 per axis and cell)."""
    lo = np.array([c[0] for c in cells])
    hi = np.array([c[1] for c in cells])
    h = (hi - lo)[0, 0] / order
    keys = set()
    for a in range(order + 1):
        for b in range(order + 1):
            for c in range(order + 1):
                pts = np.rint((lo + np.array([a, b, c]) * h) / h).astype(np.int64)
                keys.update(map(tuple, pts))
    return len(keys)


def main():
    out_dir = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else pathlib.Path(tempfile.mkdtemp())
    out_dir.mkdir(parents=True, exist_ok=True)
    cell_size = float(sys.argv[2]) if len(sys.argv) > 2 else 0.025
    pyzantic.setupLogging(-1, False)  # warnings and errors only: the example prints its own report

    steel = pyzantic.IsotropicMaterialDescriptor()
    steel.density, steel.youngs_modulus, steel.poisson_ratio = 7850.0, 2e11, 0.3
    d = pyzantic.LinearElasticScenarioDescriptor()
    d.materials = {"steel": steel}
    fixed = pyzantic.FixedBoundaryDescriptor()
    fixed.boundary = end_face(0.0, "root")
    load = pyzantic.VectorForceDescriptor()
    load.boundary = end_face(L, "tip")
    load.direction, load.magnitude = [0.0, 0.0, -1.0], FORCE
    d.boundary_conditions = [fixed, load]
    d.metadata.cell_size = cell_size
    d.metadata.basis_order = 2
    beam = box_model("beam")
    assembly = [MaterialDomain(beam, steel)]

    print(f"Steel cantilever {L} x {W} x {H} m, {FORCE:.0f} N at the tip, cell size {cell_size} m")
    sim = StressSimulator(assembly, d)
    with Progress("assembling and solving"):
        stats = sim.solve()
    cells = sim.cellComplex()
    print(f"  active cells       {sim.cellCount()}")
    print(f"  degrees of freedom {3 * node_count(cells, 2)}")
    print(f"  solver             iterations {stats.iters}, relative residual {stats.error:.3e}")

    # A result is sampled at the points of its model: the box mesh the part was
    # given as has only its 8 corners, which would show nothing of the field.
    # A refined copy of the same surface samples it about every centimetre; the peak
    # stress of a bent beam lies on its surface, so nothing is missed inside.
    surface = pyzantic.MeshModel(beam)
    surface.refine(SURFACE_REFINEMENT)
    result = QueryResult([MaterialDomain(surface, steel)])
    with Progress(f"sampling {surface.vertexCount()} surface points"):
        vm = np.asarray(sim.von_mises_stress(result)).reshape(-1)
    peak = int(np.nanargmax(vm))
    where = ", ".join(f"{c:.3f}" for c in surface.vertex(peak))
    tip_points = [[L, y, z] for y in np.linspace(0, W, 5) for z in np.linspace(0, H, 5)]
    disp, = sim.sample(tip_points, "steel", [FieldQuery(f=Field.Displacement)])
    tip = float(np.asarray(disp)[:, 2].mean())
    print(f"  peak von Mises     {vm[peak] / 1e6:.3f} MPa at ({where}) m "
          f"(beam theory at the root's outer fibres {REFERENCE_ROOT_STRESS / 1e6:.1f} MPa)")
    print(f"  tip deflection     {tip:.5e} m (beam theory {REFERENCE_TIP:.5e} m, "
          f"{100 * (tip / REFERENCE_TIP - 1):+.2f} %)")
    out_file = out_dir / "cantilever.vtu"
    result.writeVTK(str(out_file), UnitSystem.MeterKilogramSecond)
    written = sorted(out_dir.glob("cantilever*.vtu"))
    print(f"wrote {', '.join(str(p) for p in written)} (open in ParaView)")


if __name__ == "__main__":
    main()
