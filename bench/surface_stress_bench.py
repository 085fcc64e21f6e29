"""Stress read at points on the curved faces of a thick-walled tube, quadratic
bases, against Lame's closed form, as the cells shrink: a convergence table.

A quarter of the tube (R1 = 0.5, R2 = 1, length 0.25, 256 facets over each
quarter wall) under pressure p inside, its outer face free, held by sliding
planes on its flat faces and its ends (plane strain). With A = p R1^2 /
(R2^2 - R1^2): sigma_rr = A (1 - R2^2 / r^2), sigma_tt = A (1 + R2^2 / r^2),
sigma_zz = 2 nu A. The table gives the hoop stress's largest and mean error
over 65 angles x 3 heights (on the end plane, a third up, half way) of the
inner (pressed) and the outer (free) face, and the time to sample 10 000
points on the faces against 10 000 inside.

Run with:  PYTHONPATH=build/python_interface /usr/bin/python3.11 bench/surface_stress_bench.py [cells through the wall ...]

Measured 2026-12-28 (8 threads on a shared machine), hoop stress error,
largest / mean, % (sampling 10 000 points: on the faces / inside, s):
  cells   inner face (pressed)   outer face (free)   sampling
  before: read in the cell's own polynomial
    3       -4.46 / -0.002        +1.23 / -0.044     0.015 / 0.014
    4       +3.93 / +0.052        -0.56 / -0.029     0.014 / 0.014
    6       +1.41 / +0.017        -0.48 / -0.008     0.018 / 0.014
    8       -0.87 / +0.008        +0.17 / -0.002     0.014 / 0.015
  after: read from the displacement along the face
    3       -0.97 / -0.009        -0.13 / -0.013     0.257 / 0.033
    4       -0.26 / -0.005        -0.04 / -0.005     0.202 / 0.024
    6       +0.08 / -0.001        -0.01 / -0.001     0.189 / 0.030
    8       +0.03 / -0.000        -0.01 / -0.001     0.166 / 0.031
The largest errors before sat where the face cuts a cell thinly; after,
the pressed face's step with the cells' placement along it. On one
thread a point on a face now takes about 120 us (some 60 searches of the
surface and 45 displacement evaluations; 2 us before), a point inside 8 us
(a cut cell's point asks once whether it lies on the face). The bracket
example (examples/bracket.py, cell 5 mm, its whole refined surface sampled)
runs in 2.6 s against 1.7 s before (4 threads).
"""
import math
import sys
import time

import numpy as np

import pyzantic
from pyzantic import Field, FieldQuery, MaterialDomain, StressSimulator

E, NU, P = 2e11, 0.3, 1e8
R1, R2, L = 0.5, 1.0, 0.25
SEGMENTS = 256  # over the quarter: the chords stay within 2e-5 of the circle


def quarter_tube():
    """Points and outward facets of the tube's quarter x, y >= 0, and its
    faces by name: each a list of facets."""
    theta = np.linspace(0.0, np.pi / 2, SEGMENTS + 1)
    points = np.array([[r * np.cos(t), r * np.sin(t), z] for z in (0.0, L) for r in (R1, R2) for t in theta])

    def at(zi, ri, k):
        return (2 * zi + ri) * (SEGMENTS + 1) + k

    faces = {name: [] for name in ("inner", "outer", "z0", "zL", "y0", "x0")}
    for k in range(SEGMENTS):
        for ri, name in ((1, "outer"), (0, "inner")):
            a, b, c, d = at(0, ri, k), at(0, ri, k + 1), at(1, ri, k + 1), at(1, ri, k)
            faces[name] += [(a, b, c), (a, c, d)] if ri else [(a, c, b), (a, d, c)]
        for zi, name in ((0, "z0"), (1, "zL")):
            a, b, c, d = at(zi, 0, k), at(zi, 1, k), at(zi, 1, k + 1), at(zi, 0, k + 1)
            faces[name] += [(a, b, c), (a, c, d)] if zi else [(a, c, b), (a, d, c)]
    a, b, c, d = at(0, 0, 0), at(0, 1, 0), at(1, 1, 0), at(1, 0, 0)
    faces["y0"] = [(a, b, c), (a, c, d)]
    a, b, c, d = at(0, 0, SEGMENTS), at(0, 1, SEGMENTS), at(1, 1, SEGMENTS), at(1, 0, SEGMENTS)
    faces["x0"] = [(a, c, b), (a, d, c)]
    return points, faces


def model(points, facets, instance_id):
    """The facets over only the points they use."""
    used = sorted({v for f in facets for v in f})
    index = {v: k for k, v in enumerate(used)}
    p = points[used]
    m = pyzantic.MeshModel(list(p[:, 0]), list(p[:, 1]), list(p[:, 2]),
                           [tuple(index[v] for v in f) for f in facets])
    m.instance_id = instance_id
    return m


def solved_tube(turn, cells):
    """The quarter tube turned by `turn` and shifted off the grid's planes,
    solved at `cells` cells through the wall; with the shift."""
    points, faces = quarter_tube()
    shift = np.array([0.0123, 0.0071, 0.0037])
    placed = points @ turn.T + shift
    m = pyzantic.IsotropicMaterialDescriptor()
    m.density, m.youngs_modulus, m.poisson_ratio = 7850.0, E, NU
    d = pyzantic.LinearElasticScenarioDescriptor()
    d.materials = {"steel": m}
    load = pyzantic.PressureForceDescriptor()
    load.magnitude = P
    load.boundary = model(placed, faces["inner"], "inner")
    conditions = [load]
    for name in ("z0", "zL", "y0", "x0"):
        s = pyzantic.SlidingBoundaryDescriptor()
        s.boundary = model(placed, faces[name], name)
        conditions.append(s)
    d.boundary_conditions = conditions
    d.metadata.cell_size = (R2 - R1) / cells
    d.metadata.basis_order = 2
    every = [f for name in faces for f in faces[name]]
    sim = StressSimulator([MaterialDomain(model(placed, every, "tube"), m)], d)
    sim.solve()
    return sim, shift


def lame(r):
    """sigma_rr, sigma_tt, sigma_zz at radius r."""
    a = P * R1 ** 2 / (R2 ** 2 - R1 ** 2)
    return a * (1 - R2 ** 2 / r ** 2), a * (1 + R2 ** 2 / r ** 2), 2 * NU * a


def hoop_errors(sim, shift, r):
    angles = np.linspace(0.0, np.pi / 2, 65)
    local = np.array([[r * np.cos(t), r * np.sin(t), z] for t in angles for z in (0.0, L / 3, L / 2)])
    (stress,) = sim.sample([list(map(float, p)) for p in local + shift], "steel", [FieldQuery(f=Field.Stress)])
    s = np.asarray(stress)
    c, n = local[:, 0] / r, local[:, 1] / r
    hoop = n * n * s[:, 0] + c * c * s[:, 1] - 2 * c * n * s[:, 5]
    return hoop / lame(r)[1] - 1


def sampling_seconds(sim, shift, count=10000):
    rng = np.random.default_rng(7)
    t, z = rng.uniform(0, np.pi / 2, count), rng.uniform(0, L, count)
    seconds = []
    for r in (np.where(rng.random(count) < 0.5, R1, R2), rng.uniform(R1 + 0.02, R2 - 0.02, count)):
        points = np.c_[r * np.cos(t), r * np.sin(t), z] + shift
        start = time.perf_counter()
        sim.sample([list(map(float, p)) for p in points], "steel", [FieldQuery(f=Field.Stress)])
        seconds.append(time.perf_counter() - start)
    return seconds


def main():
    sizes = [int(c) for c in sys.argv[1:]] or [3, 4, 6, 8]
    pyzantic.setupLogging(-1, False)
    print(f"quarter tube R1 = {R1}, R2 = {R2}, order 2: hoop stress error, largest / mean, %")
    print(f"{'cells':>6} {'inner face':>18} {'outer face':>18} {'sample s: faces / inside':>26}")
    for cells in sizes:
        sim, shift = solved_tube(np.eye(3), cells)
        row = f"{cells:>6}"
        for r in (R1, R2):
            e = 100 * hoop_errors(sim, shift, r)
            row += f" {e[np.argmax(np.abs(e))]:+8.2f} / {e.mean():+6.3f}"
        faces, inside = sampling_seconds(sim, shift)
        print(row + f" {faces:12.3f} / {inside:.3f}", flush=True)


if __name__ == "__main__":
    main()
