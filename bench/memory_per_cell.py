"""Peak memory per active cell of a static solve, the figure behind the grid
budget (MemoryBudget::bytesPerCell): a 1 x 0.1 x 0.1 m steel cantilever with
the default solver at three cell sizes per basis order, each in a fresh
interpreter; the import's own footprint, measured alone in the same run, is
subtracted.

Run with:  PYTHONPATH=build/python_interface /usr/bin/python3.11 bench/memory_per_cell.py
"""
import os
import subprocess
import sys

CHILD = r'''
import resource, sys
import pyzantic
from pyzantic import MaterialDomain
pyzantic.setupLogging(-2, False)
sys.path.insert(0, sys.argv[3])
from parts import box_model
h, order = float(sys.argv[1]), int(sys.argv[2])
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
    sim = pyzantic.StressSimulator([MaterialDomain(box_model((0, 0, 0), (1, .1, .1), "b"), steel)], d)
    sim.solve()
    cells = sim.cellCount()
else:
    cells = 0
print(cells, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024)
'''


def run(h, order):
    tests = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "python")
    out = subprocess.run(["/usr/bin/python3.11", "-c", CHILD, str(h), str(order), tests],
                         capture_output=True, text=True, check=True).stdout.split()
    return int(out[0]), int(out[1])


def main():
    _, base = run(0, 1)
    print(f"import alone: {base / 2**20:.0f} MiB", flush=True)
    print(f"{'order':>5} {'cell size':>9} {'cells':>8} {'peak MiB':>9} {'bytes/cell':>10}")
    for order, sizes in ((1, (0.02, 0.0125, 0.01)), (2, (0.04, 0.025, 0.02))):
        for h in sizes:
            cells, peak = run(h, order)
            print(f"{order:>5} {h:>9} {cells:>8} {peak / 2**20:>9.0f} {(peak - base) / cells:>10.0f}",
                  flush=True)


if __name__ == "__main__":
    sys.exit(main())
