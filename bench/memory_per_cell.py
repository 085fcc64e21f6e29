"""Peak memory of a static solve per active cell and per 10^6 degrees of
freedom, the figures behind the grid budget (MemoryBudget::bytesPerCell):
a 1 x 0.1 x 0.1 m steel cantilever (fixed at x = 0, 1000 N on the x = 1 face,
as examples/stress_beam.py) at three cell sizes per basis order, each in a
fresh interpreter. Bytes per cell subtract the import's own footprint,
measured alone in the same run; GB per 10^6 DOFs are the whole process's
peak (end to end) over the degrees of freedom.

With --phases each case also prints the resident memory and the peak so far
at the boundaries of the solve's phases (read from the library's log as it
is written), with the wall time of the timed ones: grid and cell queries,
basis grid, element cache, matrix pattern, assembly, solver set-up, solve,
gradient recovery, reactions and result grid, sampling.

With --baseline DIR every case runs a second time, right after the first,
with the pyzantic module of DIR (another build's python_interface), and the
ratio of the peaks is printed: a before/after comparison on the same machine
state.

Run with:
  PYTHONPATH=build/python_interface /usr/bin/python3.11 bench/memory_per_cell.py
      [--solver N] [--tolerance T] [--phases] [--baseline DIR] [ORDER:CELL_SIZE ...]
e.g. the 10^6-DOF order-1 figure with the multigrid solver (type 4):
  ... bench/memory_per_cell.py --solver 4 --phases 1:0.00315
"""
import argparse
import os
import subprocess
import sys
import time

CHILD = r'''
import resource, sys
import pyzantic
from pyzantic import MaterialDomain
pyzantic.setupLogging(1, False)
sys.path.insert(0, sys.argv[3])
from parts import box_model
h, order, solver, tolerance = float(sys.argv[1]), int(sys.argv[2]), int(sys.argv[4]), float(sys.argv[5])
def mark(text):
    print("@@ " + text, file=sys.stderr, flush=True)
if h > 0:
    steel = pyzantic.IsotropicMaterialDescriptor()
    steel.density, steel.youngs_modulus, steel.poisson_ratio = 7850.0, 2e11, 0.3
    def face(x):
        return pyzantic.MeshModel([x] * 4, [0, .1, .1, 0], [0, 0, .1, .1], [(0, 1, 2), (0, 2, 3)])
    d = pyzantic.LinearElasticScenarioDescriptor()
    d.materials = {"steel": steel}
    fixed = pyzantic.FixedBoundaryDescriptor(); fixed.boundary = face(0.0)
    load = pyzantic.VectorForceDescriptor(); load.boundary = face(1.0)
    load.direction, load.magnitude = [0.0, 0.0, -1.0], 1000.0
    d.boundary_conditions = [fixed, load]
    d.metadata.cell_size, d.metadata.basis_order = h, order
    if solver >= 0:
        d.metadata.solver_override = pyzantic.Solver(solver)
    if tolerance > 0:
        d.metadata.tolerance = tolerance
    beam = box_model((0, 0, 0), (1, .1, .1), "b")
    sim = pyzantic.StressSimulator([MaterialDomain(beam, steel)], d)
    stats = sim.solve()
    mark("solved in %d iterations" % stats.iters)
    surface = pyzantic.MeshModel(beam)
    surface.refine(0.01)
    sim.von_mises_stress(pyzantic.QueryResult([MaterialDomain(surface, steel)]))
    mark("sampled")
    cells = sim.cellCount()
else:
    cells = 0
print(cells, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024)
'''

# Log lines that end a phase, and the name the table gives the phase.
PHASES = (
    ("(Generating solution grid)", "grid and cell queries"),
    ("Number of nodes:", "basis grid"),
    ("(Creating domain quadrature cache)", "element cache"),
    ("(Initializing matrix)", "matrix pattern"),
    ("(Assembling linear system)", "assembly"),
    ("(Setting up solver)", "solver set-up"),
    ("(Solving linear system)", "solve"),
    ("(Assembling gradient)", "gradient recovery"),
    ("@@ solved", "reactions, result grid"),
    ("@@ sampled", "sampling"),
)


def status(pid):
    """VmRSS and VmHWM of a live process, in bytes."""
    out = {}
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith(("VmRSS:", "VmHWM:")):
                    key, value = line.split(":")
                    out[key] = int(value.split()[0]) * 1024
    except OSError:
        pass
    return out


def run(h, order, args, module):
    """(cells, nodes, peak bytes, [(phase, rss, hwm)]) of one case in a fresh interpreter."""
    tests = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "python")
    env = dict(os.environ)
    if module:
        env["PYTHONPATH"] = module
    child = subprocess.Popen(["/usr/bin/python3.11", "-c", CHILD, str(h), str(order), tests,
                              str(args.solver), str(args.tolerance)],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)
    nodes, phases, tail = 0, [], []
    for line in child.stderr:
        s = status(child.pid)
        tail = (tail + [line])[-20:]
        if "Number of nodes:" in line:
            nodes = int(line.rsplit(":", 1)[1])
        for key, name in PHASES:
            if key in line:
                wall = line.rsplit("/", 1)[1].split("s (Wall)")[0] if "(Wall)" in line else ""
                phases.append((name, s.get("VmRSS", 0), s.get("VmHWM", 0), wall.strip()))
    out, _ = child.communicate()
    if child.returncode != 0:
        sys.exit(f"case h={h} order={order} failed:\n" + "".join(tail))
    cells, peak = (int(v) for v in out.split())
    return cells, nodes, peak, phases


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("cases", nargs="*", help="ORDER:CELL_SIZE (default: three sizes per order)")
    parser.add_argument("--solver", type=int, default=-1, help="solver type (default: the scenario's)")
    parser.add_argument("--tolerance", type=float, default=0.0,
                        help="solver tolerance (default: the scenario's; memory does not depend on it)")
    parser.add_argument("--phases", action="store_true", help="memory at each phase boundary")
    parser.add_argument("--baseline", help="python_interface directory of a baseline build")
    args = parser.parse_args()
    cases = [(int(c.split(":")[0]), float(c.split(":")[1])) for c in args.cases] or \
        [(1, h) for h in (0.02, 0.0125, 0.01)] + [(2, h) for h in (0.04, 0.025, 0.02)]
    modules = [("", None)] + ([("baseline", args.baseline)] if args.baseline else [])
    base = {}
    for label, module in modules:
        base[label] = run(0, 1, args, module)[2]
        print(f"import alone{' (' + label + ')' if label else ''}: {base[label] / 2**20:.0f} MiB",
              flush=True)
    print(f"{'build':>8} {'order':>5} {'cell size':>9} {'cells':>8} {'DOFs':>9} {'peak MiB':>9} "
          f"{'bytes/cell':>10} {'GB/1e6 DOFs':>11}")
    for order, h in cases:
        peaks = {}
        for label, module in modules:
            started = time.perf_counter()
            cells, nodes, peak, phases = run(h, order, args, module)
            peaks[label] = peak
            dofs = 3 * nodes
            print(f"{label or 'this':>8} {order:>5} {h:>9} {cells:>8} {dofs:>9} {peak / 2**20:>9.0f} "
                  f"{(peak - base[label]) / cells:>10.0f} {peak / 1e9 / (dofs / 1e6):>11.2f}"
                  f"   ({time.perf_counter() - started:.0f} s)", flush=True)
            if args.phases:
                for name, rss, hwm, wall in phases:
                    took = f", {float(wall):.2f} s" if wall else ""
                    print(f"{'':>14}after {name:<24} resident {rss / 1e9:6.3f} GB, "
                          f"peak so far {hwm / 1e9:6.3f} GB{took}", flush=True)
        if args.baseline:
            print(f"{'':>14}peak / baseline peak: {peaks[''] / peaks['baseline']:.3f}", flush=True)


if __name__ == "__main__":
    sys.exit(main())
