"""Heat flow through the curved fixed-temperature faces of a thick-walled tube,
against its closed form, as the cells shrink: a convergence table.

The tube (radii R1 = 0.5 and R2 = 1, length 0.1, ends insulated) is held at
T1 = 100 inside and T2 = 0 outside; the heat flow is Q = 2 pi k L (T1 - T2) /
ln(R2 / R1). The table gives Q read three ways: from the heat flux sampled on
the inner and on the outer face (mean radial flux times the face's area), and
from the thermal compliance k |grad T|^2 over the volume, which is Q (T1 - T2)
for fixed temperatures without sources; with the error of each and its rate
between consecutive cell sizes.

Run with:  PYTHONPATH=build/python_interface /usr/bin/python3.11 bench/thermal_flux_bench.py [order] [cells through the wall ...]

Measured 2026-12-28 (direct solver, 4-6 threads on a shared machine), error
of Q read from the inner face / the outer face / the compliance:
  cells        order 1                         order 2
  before: nodal averages of the gradient; order 2 without the conductance
  share of small cut cells (its conductance indefinite)
   5    -39.10 / +1.72 / +5.506 %        -5.37 / +2.74 / +0.000 %
  10     -4.93 / +1.69 / +0.054 %        -2.83 / +1.31 / -0.271 %
  20     -2.06 / +0.93 / +0.013 %        -1.48 / +0.63 / -0.096 %
  after: the nodes' linear fit; the share at order 2
   5    -42.79 / -5.10 / +5.506 %        -0.95 / +0.27 / +0.000 %
  10     -3.69 / +0.08 / +0.054 %        -0.21 / +0.02 / +0.000 %
  20     -0.94 / +0.27 / +0.013 %        -0.09 / -0.02 / +0.000 %
  40     -0.40 / -0.22 / +0.003 %        -0.14 / +0.01 / +0.000 %
At order 2 the inner (concave, held) face's sampled flux stopped converging
near 0.1 %, while the heat flow itself (the compliance) is exact to 5e-6.
Two causes. The tube's own facets: with 512 of them the outer face read
0.08 % less at 20 cells than with 2048 or 8192 (which agree to 1e-5), so the
walls now have 2048. And the nodal projection of the gradient, first order
at a held curved face: over 256 x 5 points of the inner face its largest
error was 1.30 / 0.82 / 0.41 % at 10 / 20 / 40 cells (mean -0.23 / -0.12 /
-0.045 %). Quadratic bases now sample the basis's own gradient, as their
stresses do (largest error 0.87 / 0.28 / 0.078 / 0.031 % at 5 / 10 / 20 / 40
cells, mean -0.012 / -0.002 / -0.0005 / -0.0008 %). With both, order 2:
   5    +0.016 / -0.013 / +0.000 %
  10    -0.022 / +0.003 / +0.000 %
  20    -0.005 / +0.001 / +0.000 %
  40    +0.000 / -0.000 / -0.000 %
(rates 2.1 and 3.9 on the inner face from 10 cells on; at 5 cells it is
already within 0.02 %.)
Order 1 with 2048 facets: inner face -43.5 / -4.55 / -0.94 / -0.42 % at 5 /
10 / 20 / 40 cells, compliance +5.7 / +0.071 / +0.013 / +0.003 %. The error
was the solution's: the multiplier steps held the restraint against every
basis of the cut cells, and a trilinear field constant on a circular arc in
a cell has no gradient there (a triquadratic one can: x^2 + y^2 - R^2), so
the held cells locked (at 5 cells the temperature a cell deep was 7.5 % of
the range off). Held in each piece's mean (mpc::heldPenalty) the compliance
reads +0.174 / +0.044 / +0.011 / +0.003 % (rate 2.0) and the inner face
-6.15 / -2.86 / -1.23 / -0.60 %: the nodal fit's gradient is first order at
the face (a cell inside it is within 0.1 %). The flux at points on a fixed
face is now the face's reaction (the residual of the nodes' equations
without the restraint over the face's integral of conductivity times
basis), sampled at 256 x 5 points of each face (64 x 5 before):
  cells        order 1                         order 2
   5    +0.448 / +0.175 / +0.174 %       +0.021 / +0.007 / +0.000 %
  10    +0.107 / +0.070 / +0.044 %       +0.006 / +0.001 / +0.000 %
  20    -0.057 / +0.023 / +0.011 %       +0.003 / +0.001 / +0.000 %
  40    -0.004 / +0.015 / +0.003 %       +0.000 / -0.000 / +0.000 %
(order 1 inner face: largest error over its points 1.61 / 0.86 / 0.51 /
0.28 %; from the nodal fit 8.5 % at 5 cells and 2.3 % at 20.)
"""
import math
import sys
import time

import numpy as np

import pyzantic
from pyzantic import MaterialDomain, QueryResult, StaticThermalSimulator

R1, R2, L, K, T1, T2 = 0.5, 1.0, 0.1, 50.0, 100.0, 0.0
Q_EXACT = 2 * math.pi * K * L * (T1 - T2) / math.log(R2 / R1)
SEGMENTS = 2048


def model(x, y, z, facets, instance_id):
    m = pyzantic.MeshModel(list(map(float, x)), list(map(float, y)), list(map(float, z)),
                           [tuple(map(int, f)) for f in facets])
    m.instance_id = instance_id
    return m


def wall(radius, outward):
    """The cylinder of the radius from z = 0 to L; its facets face out or in."""
    a = np.linspace(0.0, 2 * math.pi, SEGMENTS, endpoint=False)
    x = np.concatenate([radius * np.cos(a)] * 2)
    y = np.concatenate([radius * np.sin(a)] * 2)
    z = np.concatenate([np.zeros(SEGMENTS), np.full(SEGMENTS, L)])
    facets = []
    for i in range(SEGMENTS):
        j = (i + 1) % SEGMENTS
        quad = [(i, j, SEGMENTS + j), (i, SEGMENTS + j, SEGMENTS + i)]
        facets += quad if outward else [t[::-1] for t in quad]
    return x, y, z, facets


def tube():
    """The closed tube: both walls and the two annular ends."""
    xo, yo, zo, fo = wall(R2, True)
    xi, yi, zi, fi = wall(R1, False)
    n = 2 * SEGMENTS
    x, y, z = np.concatenate([xo, xi]), np.concatenate([yo, yi]), np.concatenate([zo, zi])
    facets = fo + [tuple(v + n for v in f) for f in fi]
    for i in range(SEGMENTS):  # outer i, inner i + n; bottom faces -z, top +z
        j = (i + 1) % SEGMENTS
        facets += [(i, n + j, j), (i, n + i, n + j)]
        top = [(SEGMENTS + i, SEGMENTS + j, n + SEGMENTS + j), (SEGMENTS + i, n + SEGMENTS + j, n + SEGMENTS + i)]
        facets += top
    return model(x, y, z, facets, "tube")


def fixed(radius, value):
    c = pyzantic.FixedBoundaryDescriptor()
    c.boundary = model(*wall(radius, True), f"wall {radius}")
    c.value = value
    return c


def heat_flows(cells, order):
    m = pyzantic.ThermalMaterialDescriptor()
    m.density, m.conductivity, m.specific_heat = 2700.0, K, 900.0
    d = pyzantic.StaticThermalScenarioDescriptor()
    d.materials = {"metal": m}
    d.boundary_conditions = [fixed(R1, T1), fixed(R2, T2)]
    d.metadata.cell_size = (R2 - R1) / cells
    d.metadata.basis_order = order
    part = tube()
    sim = StaticThermalSimulator([MaterialDomain(part, m)], d)
    start = time.perf_counter()
    sim.solve()
    seconds = time.perf_counter() - start
    flows = []
    a = np.linspace(0.0, 2 * math.pi, 256, endpoint=False) + 0.01
    zs = np.linspace(0.1 * L, 0.9 * L, 5)
    for radius in (R1, R2):
        px = np.concatenate([radius * np.cos(a)] * len(zs))
        py = np.concatenate([radius * np.sin(a)] * len(zs))
        pz = np.repeat(zs, len(a))
        points = QueryResult(MaterialDomain(model(px, py, pz, [], "points"), m))
        q = np.asarray(sim.heat_flux(points))
        radial = (q[:, 0] * px + q[:, 1] * py) / radius
        flows.append(radial.mean() * 2 * math.pi * radius * L)
    result = QueryResult(MaterialDomain(part, m))
    compliance = np.asarray(sim.sample(pyzantic.GlobalQuery(pyzantic.GlobalQueryType.ThermalCompliance), result)).reshape(-1)[0]
    flows.append(compliance / (T1 - T2))
    return flows, seconds


def main():
    order = int(sys.argv[1]) if len(sys.argv) > 1 else 1
    sizes = [int(c) for c in sys.argv[2:]] or [5, 10, 20, 40]
    pyzantic.setupLogging(-1, False)
    print(f"tube R1 = {R1}, R2 = {R2}, order {order}: Q exact {Q_EXACT:.6f}")
    print(f"{'cells':>6} {'inner face':>12} {'rate':>5} {'outer face':>12} {'rate':>5} {'compliance':>12} {'rate':>5} {'solve s':>8}")
    last = None
    for cells in sizes:
        flows, seconds = heat_flows(cells, order)
        errors = [q / Q_EXACT - 1 for q in flows]
        row = f"{cells:>6}"
        for k, e in enumerate(errors):
            rate = "" if last is None or e == 0 else f"{math.log2(abs(last[k] / e)):.2f}"
            row += f" {100 * e:+11.3f}% {rate:>5}"
        print(row + f" {seconds:8.1f}", flush=True)
        last = errors


if __name__ == "__main__":
    main()
