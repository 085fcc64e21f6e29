"""pyzantic beside gmsh + CalculiX on the same parts, in the same run.

Cases (SI units; steel E 200 GPa, nu 0.3, rho 7850):
  tip      the clamped cantilever 1 x 0.1 x 0.1 m (x = 0 fixed, 1000 N in -z
           spread over x = 1): the area mean of u_z over the tip face (for
           CalculiX with the face's consistent nodal weights, for pyzantic
           8 x 8 Gauss points). CalculiX C3D20 on structured hexahedra and
           C3D10 on gmsh tetrahedra, pyzantic order 2 (its default solver).
  freq     the first bending frequency of the same cantilever (*FREQUENCY).
  hole     one eighth of the plate with a hole in tension (200 x 100 x 10 mm,
           hole radius 20 mm at the centre, 10 kN along x; sliding planes
           x = 0, y = 0, z = 0 on both sides): sigma_xx at the hole's root
           (0, R, z) on the mid-plane z = 0 and on the free face z = 5 mm
           (CalculiX: its nodal stress). C3D10 graded towards the hole
           (h there, growing to 8 h); pyzantic order 2.
  holepeak the hole case's peak from pyzantic alone at sizes in small steps
           (4, 5, 6, 7, 8, 10, 12, 14 cells across the hole's radius) against
           the recorded conforming reference (HOLE_REFERENCE; HOLE_OVERKILL=<h>
           recomputes it with CalculiX at that size): sampled at the root,
           and read from the displacement along the surface.
  smooth   the cantilever without its clamped edges: x = 0 a plane of
           symmetry (u_x = 0), x = 1 a plane of antisymmetry (u_y = u_z = 0),
           gravity in -z (a span of a continuous beam, mirrored at both
           ends: nothing singular): the area mean of u_z over x = 0.
Each CalculiX step is gmsh (or the structured hexahedra) plus ccx with its
default solver (SPOOLES; on one thread, see CCX_THREADS); each pyzantic
step is the whole analysis (descriptor, solve, sampling) in a child process.
Sides are interleaved by size. Times are wall times, memory the peak
resident set (/usr/bin/time -v; for CalculiX the larger of gmsh and ccx).
Below h 0.01 the C3D20 runs are the quarter beam (planes y = W/2 of
symmetry and z = H/2 of antisymmetry: the same solution, checked to 1e-10).
References: overkill CalculiX C3D20 runs on the quarter beam graded towards
the clamped edges (power 3; the last two printed to show how converged) for
tip and freq; for smooth, Richardson extrapolation of the finest three
uniform C3D20 runs; for hole, a C3D10 run at h 0.25 mm. Each table also
prints the Richardson extrapolation of its own finest three runs.
Rates: log(|e_i-1| / |e_i|) / log(h_i-1 / h_i).

Run (gmsh and calculix-ccx installed by hand with apt-get, never a
dependency; build first):
  PYTHONPATH=build/python_interface OMP_NUM_THREADS=7 taskset -c 8-14 \
      /usr/bin/python3.11 bench/calculix_compare.py [tip|freq|hole|smooth ...]
The work files go to a temporary directory (CALCULIX_COMPARE_DIR keeps them);
CALCULIX_COMPARE_QUICK=1 runs the coarse sizes only; CALCULIX_COMPARE_SOLVER=<name of a
pyzantic.Solver> sets pyzantic's solver (default: its default). It prints, per case, the
references and a table per side: h, degrees of freedom, value, error against
the reference, observed rate, wall time, peak memory (pyzantic: iterations).

Measured on this machine, 2026-12-27 (gmsh 4.8.4, CalculiX 2.20, pyzantic
order 2 on 7 threads, cores 8-14 of a shared machine; Debian packages):

tip, reference -2.00206916e-4 m (C3D20 graded 96 x 12 x 12, 189 k dofs; the
graded 96 x 8 x 8 differs by -2.1e-6, so the reference holds to ~2e-6;
the convergence benchmark's fixed -2.0021e-4 is 1.5e-5 beyond it; the C3D10
rows are from a second run, after gmsh's duplicate nodes were merged):
  side     h        dofs   error      rate  wall s  peak MB
  C3D20    0.05      1863  -3.828e-3         0.17     17
  C3D20    0.025    10995  -1.362e-3  1.49   1.06     66
  C3D20    0.0125   74115  -5.291e-4  1.36  16.95    631
  C3D20    0.00625 147555  -2.076e-4  1.35  36.97   1180  (quarter beam)
  C3D10    0.05      3030  -2.883e-3         2.78     57
  C3D10    0.025    19476  -1.270e-3  1.18   5.42     76
  C3D10    0.0125  111249  -4.879e-4  1.38  28.92    623
  pyzantic 0.05      6321  -9.490e-4         1.48    133  (38 iterations)
  pyzantic 0.025    30129  -3.449e-4  1.46  12.20    367  (25)
  pyzantic 0.0125  176529  -1.293e-4  1.42 129.82   2150  (19)
  Richardson of the finest three: C3D20 -2.00205839e-4, pyzantic -2.00204968e-4.
  bench/convergence_bench tip 2 (mean of 5 x 5 points on the tip face, same
  reference): -9.403e-4, -3.333e-4 (1.50), -1.165e-4 (1.52); clamped face's
  largest displacement 3.0e-11, 1.8e-11, 1.2e-11 of the tip deflection.

freq, reference 81.25773 Hz (C3D20 graded 96 x 8 x 8; 64 x 8 x 8 differs by
+1.8e-6):
  C3D20    0.05      1863  +2.580e-3         0.21     19
  C3D20    0.025    10995  +9.162e-4  1.49   1.75     72
  C3D20    0.0125   74115  +3.548e-4  1.37  27.58    675
  C3D20    0.00625 147555  +1.382e-4  1.36  52.39   1268  (quarter beam)
  C3D10    0.05      3075  +1.854e-3         2.83     57
  C3D10    0.025    19359  +8.122e-4  1.19   5.77     79
  C3D10    0.0125  111294  +3.159e-4  1.36  36.93    673
  pyzantic 0.05      6321  +2.443e-4         2.58    152
  pyzantic 0.025    30129  +7.613e-5  1.68  13.88    470
  pyzantic 0.0125  176529  +2.403e-5  1.66 183.53   2846

smooth, reference -9.68344703e-5 m (Richardson of the uniform C3D20 runs;
their rates are 4.0, so it holds to ~1e-8; the finest C3D20 run is part of
it; the graded 192 x 8 x 8 run, coarse inside the section, is 2.5e-7 off):
  C3D20    0.05      1863  -6.257e-5         0.15     16
  C3D20    0.025    10995  -4.003e-6  3.97   1.36     66
  C3D20    0.0125   74115  -2.362e-7  4.08  18.76    635
  C3D20    0.00625 147555  -1.394e-8  4.08  40.69   1181  (quarter beam)
  C3D10    0.05      3117  -2.187e-4         1.96     57
  C3D10    0.025    19443  -1.490e-5  3.88   4.98     76
  C3D10    0.0125  111630  -1.108e-6  3.75  27.10    626
  pyzantic 0.05      6321  -3.578e-5         1.51    132  (25 iterations)
  pyzantic 0.025    30129  -3.052e-6  3.55   9.76    361  (15)
  pyzantic 0.0125  176529  -2.131e-7  3.84  78.73   2165  (12)

hole, reference sigma_xx at the hole's root 38.0851 MPa on the mid-plane,
36.8279 MPa on the free face (C3D10 at h 0.25 mm, 181 k dofs, 38 s, 833 MB;
Peterson/Heywood's plane-stress Kt_net 2.2395 gives 37.325 MPa: the overkill
is 1.0204 x that on the mid-plane, 0.9867 x on the free face):
  side     h [m]    dofs   mid-plane  rate  free face  rate  wall s  peak MB
  C3D10    0.004     2472  -1.185e-2        -1.179e-2         1.23     64
  C3D10    0.002     5364  -3.177e-3  1.90  -4.241e-3  1.47   1.82     64
  C3D10    0.001    14514  -1.426e-3  1.16  -1.298e-3  1.71   5.11     66
  C3D10    0.0005   45633  -2.232e-4  2.68  -5.078e-4  1.35   9.87    159
  pyzantic 0.004    20325  +1.806e-2        +1.450e-2         4.71    268
  pyzantic 0.002   108003  +3.390e-3  2.41  +2.483e-3  2.55  57.98   1134
  pyzantic 0.0015  237033  +4.060e-3 -0.63  +3.506e-3 -1.20 174.38   2750

Later, with the restraint multiplier steps accelerated (Anderson mixing) and
the restraint penalty on each piece's surface mass matrix (9 solves at h
0.05), pyzantic's hole case also at 3 mm, one run each (8 threads on cores
0-7; CALCULIX_COMPARE_QUICK=1 for tip, errors against the reference above):
  tip      pyzantic 0.05: -9.49e-4 in 0.21 s (9 solves); 0.025: -3.45e-4 in
           1.00 s; C3D20 0.025: -1.36e-3 in 0.62 s, 0.0125: -5.29e-4 in
           11.6 s; C3D10 0.025: -1.26e-3 in 1.03 s.
  hole     pyzantic 4 / 3 / 2 / 1.5 mm: +1.81 / +0.76 / +0.34 / +0.41 % on the
           mid-plane (+1.45 / +0.61 / +0.25 / +0.35 % free face) in 0.78 / 1.31 /
           3.54 / 9.57 s; C3D10 4 / 2 / 1 / 0.5 mm: -1.18 / -0.40 / -0.13 /
           -0.02 % in 0.19 / 0.29 / 0.86 / 2.75 s. With the multigrid
           (CALCULIX_COMPARE_SOLVER=AMGCL_amg_rigid_body, the penalised
           answer) 3 / 2 mm: +0.54 / +0.24 % in 0.57 / 1.19 s.
So at 0.2 % and 0.1 % tip error pyzantic (h 0.05, 0.21 s) is 3.0 x and 55 x
faster than C3D20; at 1 % peak stress at the hole it needs 3 mm: 1.31 s with
its default solver, 4.5 x CalculiX's time at 2 mm (0.29 s), 0.57 s (2.0 x)
with the multigrid.

holepeak, 2026-12-28 (3 threads on a busy machine; against HOLE_REFERENCE),
the same to 1e-5 before and after uniform stress states were made exact at
cut-cell surfaces (the hole's root is not such a state):
  R/h   h mm   mid-plane  nearer  free face  nearer
  4     5.000   +2.040 %           +1.749 %
  5     4.000   +1.806 %   yes     +1.450 %   yes
  6     3.333   +0.935 %   yes     +0.762 %   yes
  7     2.857   +0.977 %   NO      +0.759 %   yes
  8     2.500   +0.546 %   yes     +0.425 %   yes
  10    2.000   +0.339 %   yes     +0.248 %   yes
  12    1.667   +0.270 %   yes     +0.206 %   yes
  14    1.429   +0.155 %   yes     +0.103 %   yes
Within 1 % from 6 cells across the radius, not yet from 4 (C3D10 graded to
the hole: -1.2 % at 4 mm, -0.40 % at 2 mm); gradient smoothing at order 2
gives -14 % at 5 mm (the nodal average flattens the peak).
Where the grid lies decides the steps: the grid is placed by the part's
box, so each size puts the hole's root at another place in its cell. With
the grid moved by (sx, sy) cells (sx, sy in -0.4 .. 0.4, a trial build), the
mid-plane error at one size spans
  R/h 4: -2.2 .. +5.7 %   6: -1.0 .. +2.9 %   8: -0.7 .. +1.7 %   10: -0.3 .. +1.1 %
a band narrowing at rate 1.8; the sequence above is one draw from it, hence
the step at 7. Not the symmetry plane's penalty: the quarter plate (x from
-PX to PX, no plane at the root) spans -2.1 .. +5.0 % at R/h 4; nor the
sampling: nodal smoothing spans -6.8 .. +0.6 %, and least-squares fits of
the stresses around the root did no better. The worst offsets put the root
at a cell face. One was a fault: with the plane 1e-3 of a cell past a grid
plane, the root's cell held a sliver and read -5.8 % beside +5.2 % across
the face; points that near a fuller neighbour now read its gradient.
The band is the basis's own width. Kirsch's exact field, put on the nodes
of the quadratic cell that holds the root, reads the root between -3.8 and
+4.0 % at R/h 4, -1.5 .. +1.9 % at 6 and -0.8 .. +1.1 % at 8 over the same
placements (bench/hole_basis_band.py). Measured again with the trial build
(the grid moved by sx, sy in -0.4, -0.2, 0, 0.2, 0.4 and -0.4, 0, 0.4
cells), mid-plane:
  R/h   quarter plate      this case (plane x = 0 at the root)
  4     -2.9 .. +4.1 %     -2.2 .. +5.7 %
  6     -1.3 .. +2.0 %     -1.0 .. +2.9 %
  8     -0.8 .. +1.1 %     -0.7 .. +1.7 %
The quarter plate's bands match the interpolant's. Here the root lies on
the material's edge in its cell, and the one-sided fit reads higher: at one
placement (the root 0.09 of a cell from the cell's face, R/h 6) this case
reads +2.27 % and the quarter plate +1.40 %. So, sampled in its cell,
within 1 % at every placement takes about 8 (quarter) to 10 (this case)
cells across the radius at order 2 on a uniform grid.
Read along the surface instead (surface_reading: the displacement over two
cells of arc either side of the root, mirrored across the plane x = 0, and
over the thickness, fitted by cubics; the free surface's plane stress from
the fitted in-surface strains), the same runs give
  R/h   mid-plane  nearer  free face  nearer
  4     +0.134 %           +0.511 %
  5     -0.001 %   yes     +0.177 %   yes
  6     +0.016 %   NO      +0.197 %   NO
  7     +0.033 %   NO      +0.141 %   yes
  8     -0.031 %   yes     +0.086 %   yes
  10    -0.011 %   yes     +0.041 %   yes
(the reference holds to about 2e-4 on the mid-plane, 5e-4 on the free
face, so "nearer" means nothing below that), and over the placements of
the trial build, mid-plane, R/h 4: -0.66 .. +0.13 %, R/h 6: -0.18 .. +0.02 %
(-0.18 .. +2.62 % at R/h 4 without the mirror: a one-sided arc
extrapolates). pyzantic's displacement along the surface is better than
the exact field's interpolant (bench/hole_basis_band.py, surface column).
The sampler itself now reads points of free and pressed faces so (fitted
over the face's own points, mirrored across sliding planes; the tables
above are from before): sampled, mid-plane
  R/h   4        5        6        7        8        10
        -0.152 % +0.072 % +0.082 % +0.092 % +0.014 % +0.016 %
and over the trial build's 15 placements -0.76 .. +0.34 % at R/h 4,
-0.06 .. +0.09 % at 6, -0.02 .. +0.05 % at 8: within 1 % at every
placement from 4 cells across the radius (the surface_reading column now
checks it by a second route). The free face's root lies on the edge of
two free faces, where no fit reaches both ways and the cell's gradient
stays (+1.75 % at R/h 4, +0.25 % at 10, as before).

What the tables say. The clamped edges (where the fixed face meets the free
faces) are singular: Williams' exponent of a clamped-free right-angled
wedge (plane strain, nu 0.3) is lambda = 0.7112, so an energy quantity
(the tip load times the mean tip deflection is the compliance; the
frequency is a Rayleigh quotient) converges on uniform meshes like
h^(2 lambda) = h^1.42 whatever the element. CalculiX's conforming C3D20
shows 1.49, 1.36, 1.35 and C3D10 1.18, 1.38 (tip; the frequency the same):
a rate of 1.8 between h 0.05, 0.025 and 0.0125 is out of reach of any
conforming quadratic element on this part. pyzantic's order 2 converges
at the same limit (1.46, 1.42; frequency 1.68, 1.66) with 3 to 4 times
smaller errors than C3D20 at the same h, from the stiff side like the
conforming elements; without the singularity (smooth) it converges at
3.6-3.8, as C3D20 (4.0) and C3D10 (3.8-3.9) do.
End to end at equal tip error: 0.1 % pyzantic h 0.05 in 1.5 s against
C3D20 h 0.0125 in 17 s and C3D10 h 0.0125 in 29 s; 0.2 %: C3D20 h 0.025
(1.1 s) is a little faster. Hole, 1 %: C3D10 h 0.002 in 1.8 s (64 MB),
pyzantic h 0.002 in 58 s (1.1 GB) (h 0.004 is +1.8 %); pyzantic's
sampled stress did not fall below +0.3 % (h 0.0015: +0.41 %) before the
surface reading.
Times vary by up to 2-3 x between runs on the shared machine (pyzantic at
h 0.0125 smooth: 29 s in one run, 79 s in the next).
"""
import json
import math
import os
import pathlib
import re
import subprocess
import sys
import tempfile
import time

import numpy as np

E, NU, RHO = 2e11, 0.3, 7850.0
L, W, H = 1.0, 0.1, 0.1
FORCE = 1000.0
GRAVITY = 9.81
# The eighth plate: x in [0, PX], y in [0, PY], z in [0, PZ], hole of radius R
# around the z axis; the full plate's 10 kN is 2.5 kN on the eighth's end face.
PX, PY, PZ, R = 0.1, 0.05, 0.005, 0.02
PLATE_FORCE = 2500.0
PY_EXE = "/usr/bin/python3.11"
# ccx on one thread: its threaded SPOOLES (Debian's calculix-ccx 2.20) now
# and then returns a wrong solution (the smooth case at h 0.025 on 3
# threads: u_z -9.50e-5 or -9.68e-5 instead of -9.692e-5 in 2 of 9 runs of
# the same input; never on one thread), and is hardly faster on the shared
# machine (74 k degrees of freedom: 20 s on 1 thread, 12 s on 3, 20 s on 7).
CCX_THREADS = os.environ.get("CCX_THREADS", "1")


# ---------------------------------------------------------------- running
def timed(cmd, cwd, env=None):
    """Runs cmd under /usr/bin/time -v; returns (wall s, peak MB, stdout)."""
    t0 = time.perf_counter()
    p = subprocess.run(["/usr/bin/time", "-v"] + cmd, cwd=cwd, env=env, capture_output=True,
                       text=True)
    wall = time.perf_counter() - t0
    m = re.search(r"Maximum resident set size \(kbytes\): (\d+)", p.stderr)
    if p.returncode != 0:
        raise RuntimeError(f"{cmd[0]} failed ({p.returncode}):\n{p.stdout[-3000:]}\n{p.stderr[-3000:]}")
    return wall, int(m.group(1)) / 1024.0, p.stdout


# ---------------------------------------------------------------- meshes
def read_msh22(path):
    """Nodes (id -> row) and the 10-node tetrahedra of a gmsh 2.2 file, the
    tetrahedra's mid-edge nodes put in CalculiX's order by position."""
    lines = pathlib.Path(path).read_text().split("\n")
    i = lines.index("$Nodes")
    n = int(lines[i + 1])
    raw = np.array([l.split() for l in lines[i + 2:i + 2 + n]], dtype=float)
    ids = raw[:, 0].astype(np.int64)
    xyz = raw[:, 1:4]
    index = np.full(ids.max() + 1, -1, dtype=np.int64)
    index[ids] = np.arange(n)
    j = lines.index("$Elements")
    m = int(lines[j + 1])
    tets = []
    for l in lines[j + 2:j + 2 + m]:
        f = l.split()
        if f[1] == "11":
            ntags = int(f[2])
            tets.append([int(v) for v in f[3 + ntags:]])
    tets = index[np.array(tets, dtype=np.int64)]
    # gmsh's parallel HXT mesher now and then leaves coincident duplicate
    # nodes (16 in the box at h 0.0125 with 7 threads): a crack that makes the
    # part softer than the exact solution. Merge them.
    key = np.round(xyz / 1e-10).astype(np.int64)
    _, first, inverse = np.unique(key, axis=0, return_index=True, return_inverse=True)
    if len(first) < len(xyz):
        print(f"    ({path.name if hasattr(path, 'name') else path}: merged "
              f"{len(xyz) - len(first)} duplicate nodes)", file=sys.stderr, flush=True)
        xyz = xyz[first]
        tets = inverse.ravel()[tets]
    # C3D10: mid nodes of edges (0,1) (1,2) (2,0) (0,3) (1,3) (2,3).
    edges = [(0, 1), (1, 2), (2, 0), (0, 3), (1, 3), (2, 3)]
    mids = xyz[tets[:, 4:]]  # (ne, 6, 3)
    out = tets.copy()
    for k, (a, b) in enumerate(edges):
        c = 0.5 * (xyz[tets[:, a]] + xyz[tets[:, b]])
        d = np.linalg.norm(mids - c[:, None, :], axis=2)
        out[:, 4 + k] = tets[np.arange(len(tets)), 4 + np.argmin(d, axis=1)]
    return xyz, out


def gmsh_mesh(geo_text, work, name):
    geo = work / f"{name}.geo"
    geo.write_text(geo_text)
    wall, mb, _ = timed(["gmsh", "-3", "-format", "msh22", "-o", f"{name}.msh", geo.name, "-nt",
                         os.environ.get("OMP_NUM_THREADS", "1")], work)
    t0 = time.perf_counter()
    xyz, tets = read_msh22(work / f"{name}.msh")
    return xyz, tets, wall + time.perf_counter() - t0, mb


def box_tets(h, work):
    geo = f"""SetFactory("OpenCASCADE");
Box(1) = {{0, 0, 0, {L}, {W}, {H}}};
Mesh.MeshSizeMin = {h}; Mesh.MeshSizeMax = {h};
Mesh.MeshSizeFromCurvature = 0;
Mesh.ElementOrder = 2;
Mesh.Algorithm3D = 10;
"""
    return gmsh_mesh(geo, work, f"box_tet_{h}")


def plate_tets(h, work):
    # h at the hole, growing with the distance from it (to 8 h).
    geo = f"""SetFactory("OpenCASCADE");
Box(1) = {{0, 0, 0, {PX}, {PY}, {PZ}}};
Cylinder(2) = {{0, 0, -0.001, 0, 0, {PZ + 0.002}, {R}}};
BooleanDifference(3) = {{ Volume{{1}}; Delete; }}{{ Volume{{2}}; Delete; }};
Field[1] = MathEval;
Field[1].F = "Min({8 * h}, {h} + 0.3 * (Sqrt(x*x + y*y) - {R}))";
Background Field = 1;
Mesh.MeshSizeExtendFromBoundary = 0;
Mesh.MeshSizeFromPoints = 0;
Mesh.MeshSizeFromCurvature = 0;
Mesh.ElementOrder = 2;
Mesh.Algorithm3D = 10;
"""
    return gmsh_mesh(geo, work, f"plate_tet_{h}")


def graded(n, a, b, power, ends):
    """n cells on [a, b], sizes shrinking like a power law towards the ends
    named ('lo', 'hi' or both)."""
    s = np.linspace(0.0, 1.0, n + 1)
    if ends == "lo":
        t = s**power
    elif ends == "hi":
        t = 1.0 - (1.0 - s)**power
    elif ends == "both":
        t = np.where(s < 0.5, 0.5 * (2 * s)**power, 1.0 - 0.5 * (2 * (1 - s))**power)
    else:
        t = s
    return a + (b - a) * t


def box_hexes(xs, ys, zs):
    """C3D20 on the tensor grid xs x ys x zs: node coordinates and connectivity."""
    nx, ny, nz = len(xs) - 1, len(ys) - 1, len(zs) - 1

    def lattice(c):  # grid lines and their midpoints
        out = np.empty(2 * len(c) - 1)
        out[0::2] = c
        out[1::2] = 0.5 * (c[:-1] + c[1:])
        return out

    X, Y, Z = lattice(xs), lattice(ys), lattice(zs)
    I, J, K = np.meshgrid(np.arange(2 * nx + 1), np.arange(2 * ny + 1), np.arange(2 * nz + 1),
                          indexing="ij")
    used = (I % 2 + J % 2 + K % 2) <= 1
    ids = np.full(I.shape, -1, dtype=np.int64)
    ids[used] = np.arange(used.sum())
    xyz = np.c_[X[I[used]], Y[J[used]], Z[K[used]]]
    ci, cj, ck = np.meshgrid(2 * np.arange(nx), 2 * np.arange(ny), 2 * np.arange(nz), indexing="ij")
    ci, cj, ck = ci.ravel(), cj.ravel(), ck.ravel()
    # Offsets of the 20 nodes in the doubled lattice, CalculiX's order.
    off = [(0, 0, 0), (2, 0, 0), (2, 2, 0), (0, 2, 0), (0, 0, 2), (2, 0, 2), (2, 2, 2), (0, 2, 2),
           (1, 0, 0), (2, 1, 0), (1, 2, 0), (0, 1, 0), (1, 0, 2), (2, 1, 2), (1, 2, 2), (0, 1, 2),
           (0, 0, 1), (2, 0, 1), (2, 2, 1), (0, 2, 1)]
    conn = np.stack([ids[ci + a, cj + b, ck + c] for a, b, c in off], axis=1)
    return xyz, conn


# ---------------------------------------------------------------- CalculiX
def face_weights(xyz, conn, axis, value):
    """Consistent nodal weights of a uniform unit traction on the plane
    x[axis] = value (serendipity faces: tri6 corners 0 and mids A/3; quad8
    corners -A/12 and mids A/3): node indices, weights."""
    tol = 1e-9
    on = np.abs(xyz[:, axis] - value) < tol
    nv = 4 if conn.shape[1] == 10 else 8
    w = np.zeros(len(xyz))
    other = [a for a in range(3) if a != axis]
    mask = on[conn]
    count = mask.sum(axis=1)
    need = 6 if nv == 4 else 8
    for e in np.nonzero(count == need)[0]:
        nodes = conn[e][mask[e]]
        local = np.nonzero(mask[e])[0]
        corners = nodes[local < nv]
        mids = nodes[local >= nv]
        p = xyz[corners][:, other]
        if nv == 4:
            area = 0.5 * abs(np.cross(p[1] - p[0], p[2] - p[0]))
            w[mids] += area / 3.0
        else:
            area = np.ptp(p[:, 0]) * np.ptp(p[:, 1])
            w[corners] += -area / 12.0
            w[mids] += area / 3.0
    idx = np.nonzero(w != 0.0)[0]
    return idx, w[idx]


def write_inp(path, xyz, conn, body):
    etype = "C3D10" if conn.shape[1] == 10 else "C3D20"
    with open(path, "w") as f:
        f.write("*NODE\n")
        np.savetxt(f, np.c_[np.arange(1, len(xyz) + 1), xyz], fmt="%d,%.13g,%.13g,%.13g")
        f.write(f"*ELEMENT, TYPE={etype}, ELSET=EALL\n")
        c = conn + 1
        for row in np.c_[np.arange(1, len(c) + 1), c]:
            # at most 16 entries a line
            s = ",".join(map(str, row[:16]))
            if len(row) > 16:
                s += ",\n" + ",".join(map(str, row[16:]))
            f.write(s + "\n")
        f.write(f"*MATERIAL, NAME=STEEL\n*ELASTIC\n{E},{NU}\n*DENSITY\n{RHO}\n"
                "*SOLID SECTION, ELSET=EALL, MATERIAL=STEEL\n")
        f.write(body)


def nset(name, nodes):
    lines = [f"*NSET, NSET={name}"]
    ids = np.asarray(nodes) + 1
    for k in range(0, len(ids), 16):
        lines.append(",".join(map(str, ids[k:k + 16])))
    return "\n".join(lines) + "\n"


def cloads(nodes, weights, dof, total):
    return "*CLOAD\n" + "".join(f"{n + 1},{dof},{total * w:.13g}\n" for n, w in zip(nodes, weights))


def run_ccx(work, name):
    env = dict(os.environ)
    env["OMP_NUM_THREADS"] = env["CCX_NPROC_EQUATION_SOLVER"] = CCX_THREADS
    wall, mb, _ = timed(["ccx", "-i", name], work, env)
    return wall, mb, (work / f"{name}.dat").read_text()


def dat_block(text, key):
    """Rows of numbers following the header line containing key."""
    rows = []
    lines = text.split("\n")
    for i, l in enumerate(lines):
        if key in l:
            for m in lines[i + 1:]:
                f = m.split()
                try:
                    row = [float(v) for v in f]
                except ValueError:
                    row = None
                if not row:
                    if rows:
                        break
                    continue
                rows.append(row)
            break
    return np.array(rows)


def ccx_cantilever(mesh, case, work, tag):
    """mesh: (xyz, conn, mesh seconds, mesh MB). A mesh of y <= W / 2 only is
    the half beam, with the plane of symmetry y = W / 2 held in y."""
    xyz, conn, tmesh, mbmesh = mesh
    name = f"{case}_{tag}"
    root = np.nonzero(np.abs(xyz[:, 0]) < 1e-9)[0]
    body = ""
    if xyz[:, 1].max() < 0.75 * W:
        body += nset("YSYM", np.nonzero(np.abs(xyz[:, 1] - 0.5 * W) < 1e-9)[0])
        body += "*BOUNDARY\nYSYM,2,2\n"
    if xyz[:, 2].max() < 0.75 * H:
        # The loads and restraints are antisymmetric about z = H / 2: the
        # plane keeps u_z and holds u_x and u_y.
        body += nset("ZANTI", np.nonzero(np.abs(xyz[:, 2] - 0.5 * H) < 1e-9)[0])
        body += "*BOUNDARY\nZANTI,1,2\n"
    if case == "tip":
        face, w = face_weights(xyz, conn, 0, L)
        body += nset("ROOT", root) + nset("FACE", face)
        body += "*BOUNDARY\nROOT,1,3\n*STEP\n*STATIC\n"
        body += cloads(face, w, 3, -FORCE / (W * H))
        body += "*NODE PRINT, NSET=FACE\nU\n*END STEP\n"
    elif case == "freq":
        body += nset("ROOT", root)
        body += "*BOUNDARY\nROOT,1,3\n*STEP\n*FREQUENCY\n4\n*END STEP\n"
    elif case == "smooth":
        end = np.nonzero(np.abs(xyz[:, 0] - L) < 1e-9)[0]
        face, w = face_weights(xyz, conn, 0, 0.0)
        # The two planes take every rigid motion: x = 0 u_x and the rotations
        # about y and z, x = L u_y, u_z and the rotation about x.
        body += nset("SYM", root) + nset("ANTI", end) + nset("FACE", face)
        body += "*BOUNDARY\nSYM,1,1\nANTI,2,3\n*STEP\n*STATIC\n"
        body += f"*DLOAD\nEALL,GRAV,{GRAVITY},0.,0.,-1.\n"
        body += "*NODE PRINT, NSET=FACE\nU\n*END STEP\n"
    write_inp(work / f"{name}.inp", xyz, conn, body)
    wall, mb, dat = run_ccx(work, name)
    if case == "freq":
        value = dat_block(dat, "MODE NO")[0, 3]  # cycles per time
    else:
        u = dat_block(dat, "displacements")
        uz = dict(zip(u[:, 0].astype(int) - 1, u[:, 3]))
        value = sum(wi * uz[n] for n, wi in zip(face, w)) / w.sum()
    return dict(value=value, dofs=3 * len(xyz), wall=tmesh + wall, mb=max(mbmesh, mb))


def frd_stress(path):
    """Nodal stresses (sxx, syy, szz, sxy, syz, szx) of an ASCII .frd file."""
    out, inside = {}, False
    for line in open(path):
        if line.startswith(" -4"):
            inside = line.split()[1] == "STRESS"
        elif inside and line.startswith(" -1"):
            out[int(line[3:13]) - 1] = [float(line[13 + 12 * k:25 + 12 * k]) for k in range(6)]
        elif line.startswith(" -3"):
            inside = False
    return out


def ccx_plate(h, work):
    xyz, conn, tmesh, mbmesh = plate_tets(h, work)
    name = f"hole_{h}"
    tol = 1e-9
    sx = np.nonzero(np.abs(xyz[:, 0]) < tol)[0]
    sy = np.nonzero(np.abs(xyz[:, 1]) < tol)[0]
    sz = np.nonzero(np.abs(xyz[:, 2]) < tol)[0]
    end, w = face_weights(xyz, conn, 0, PX)
    r = np.hypot(xyz[:, 0], xyz[:, 1])
    root = np.nonzero((np.abs(xyz[:, 0]) < tol) & (np.abs(r - R) < 1e-7))[0]
    body = nset("SX", sx) + nset("SY", sy) + nset("SZ", sz) + nset("HOLE", root)
    body += "*BOUNDARY\nSX,1,1\nSY,2,2\nSZ,3,3\n*STEP\n*STATIC\n"
    body += cloads(end, w, 1, PLATE_FORCE / (PY * PZ))
    body += "*EL FILE\nS\n*END STEP\n"
    write_inp(work / f"{name}.inp", xyz, conn, body)
    wall, mb, _ = run_ccx(work, name)
    s = frd_stress(work / f"{name}.frd")  # extrapolated to the nodes, averaged
    z = xyz[root, 2]
    mid = s[root[np.argmin(z)]][0]
    face = s[root[np.argmax(z)]][0]
    return dict(value=mid, face=face, dofs=3 * len(xyz), wall=tmesh + wall, mb=max(mbmesh, mb),
                size=h)


# ---------------------------------------------------------------- pyzantic
def pyzantic_child(case, h):
    """The whole analysis of one case at one size; prints a JSON line."""
    import pyzantic
    from pyzantic import Field, FieldQuery, MaterialDomain, QueryResult

    pyzantic.setupLogging(-1, False)

    def quad(p, instance_id):
        m = pyzantic.MeshModel([q[0] for q in p], [q[1] for q in p], [q[2] for q in p],
                               [(0, 1, 2), (0, 2, 3)])
        m.instance_id = instance_id
        return m

    # The example's box, tip faces and node count (the same beam).
    sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "examples"))
    from stress_beam import box_model, end_face, node_count

    def box():
        return box_model("part")

    steel = pyzantic.IsotropicMaterialDescriptor()
    steel.density, steel.youngs_modulus, steel.poisson_ratio = RHO, E, NU

    def describe(d):
        d.materials = {"steel": steel}
        d.metadata.cell_size = h
        d.metadata.basis_order = 2
        if os.environ.get("CALCULIX_COMPARE_SOLVER"):
            d.metadata.solver_override = getattr(pyzantic.Solver,
                                                 os.environ["CALCULIX_COMPARE_SOLVER"])

    # Gauss-Legendre points for area means of a face.
    g, gw = np.polynomial.legendre.leggauss(8)

    def face_mean(sim, x):
        pts = [[x, 0.5 * W * (1 + a), 0.5 * H * (1 + b)] for a in g for b in g]
        wts = np.array([wa * wb for wa in gw for wb in gw]) / 4.0
        u, = sim.sample(pts, "steel", [FieldQuery(f=Field.Displacement)])
        return float(np.dot(np.asarray(u)[:, 2], wts))

    t0 = time.perf_counter()
    extra = {}
    if case in ("tip", "smooth"):
        d = pyzantic.LinearElasticScenarioDescriptor()
        describe(d)
        if case == "tip":
            fixed = pyzantic.FixedBoundaryDescriptor()
            fixed.boundary = end_face(0.0, "root")
            load = pyzantic.VectorForceDescriptor()
            load.boundary = end_face(L, "tip")
            load.direction, load.magnitude = [0.0, 0.0, -1.0], FORCE
            d.boundary_conditions = [fixed, load]
        else:
            sym = pyzantic.SlidingBoundaryDescriptor()
            sym.boundary = end_face(0.0, "sym")
            anti = pyzantic.FixedVectorDescriptor()
            anti.boundary = end_face(L, "anti")
            anti.y_value, anti.z_value = 0.0, 0.0
            grav = pyzantic.BodyLoadDescriptor()
            grav.direction, grav.magnitude = [0.0, 0.0, -1.0], GRAVITY
            d.boundary_conditions = [sym, anti]
            d.internal_conditions = [grav]
        part = box()
        sim = pyzantic.StressSimulator([MaterialDomain(part, steel)], d)
        stats = sim.solve()
        value = face_mean(sim, L if case == "tip" else 0.0)
        extra["iters"] = int(stats.iters)
    elif case == "freq":
        d = pyzantic.ModalScenarioDescriptor()
        describe(d)
        fixed = pyzantic.FixedBoundaryDescriptor()
        fixed.boundary = end_face(0.0, "root")
        d.boundary_conditions = [fixed]
        d.modal_metadata.desired_eigenvalues = 2
        part = box()
        assembly = [MaterialDomain(part, steel)]
        sim = pyzantic.ModalSimulator(assembly, d)
        sim.solve()
        value = float(np.asarray(sim.frequency(QueryResult(assembly), 0)).ravel()[0])
    elif case == "hole":
        d = pyzantic.LinearElasticScenarioDescriptor()
        describe(d)
        part, z0 = eighth_plate()
        planes = []
        for pts, iid in ((
            [(0, R, 0), (0, PY, 0), (0, PY, PZ), (0, R, PZ)], "sx"),
                         ([(R, 0, 0), (PX, 0, 0), (PX, 0, PZ), (R, 0, PZ)], "sy")):
            s = pyzantic.SlidingBoundaryDescriptor()
            s.boundary = quad(pts, iid)
            planes.append(s)
        s = pyzantic.SlidingBoundaryDescriptor()
        s.boundary = z0
        planes.append(s)
        load = pyzantic.VectorForceDescriptor()
        load.boundary = quad([(PX, 0, 0), (PX, PY, 0), (PX, PY, PZ), (PX, 0, PZ)], "end")
        load.direction, load.magnitude = [1.0, 0.0, 0.0], PLATE_FORCE
        d.boundary_conditions = planes + [load]
        sim = pyzantic.StressSimulator([MaterialDomain(part, steel)], d)
        stats = sim.solve()
        pts = [[0.0, R, 0.0], [0.0, R, PZ]]
        s, = sim.sample(pts, "steel", [FieldQuery(f=Field.Stress)])
        s = np.asarray(s)
        value, extra["face"] = float(s[0, 0]), float(s[1, 0])
        extra["ncomp"] = int(s.shape[1])
        extra["iters"] = int(stats.iters)
    wall = time.perf_counter() - t0
    if case == "hole":
        # Outside the timed analysis: CalculiX's side reads its nodal stress only.
        extra["surface"], extra["surface_face"] = (surface_reading(sim, h, z) for z in (0.0, PZ))
    cells = sim.cellComplex()
    print(json.dumps(dict(value=value, dofs=3 * node_count(cells, 2), wall=wall, **extra)))


def surface_reading(sim, h, z0, degree=3):
    """sigma_xx at the hole's root (0, R, z0) read from the displacement along
    the hole's surface: its tangential, normal and axial parts at points over
    two cells of arc either side of the root (those beyond the plane x = 0
    mirrored, as the sliding plane makes the field) and over the thickness,
    fitted by polynomials of total degree 3 in the arc length s and z. The
    surface is free, so sigma_tt = E / (1 - nu^2) (eps_tt + nu eps_zz) with
    eps_tt = d u_t / ds + u_n / R."""
    from pyzantic import Field, FieldQuery

    arc = np.linspace(-2.0 * h, 2.0 * h, 33)
    heights = np.linspace(max(0.0, z0 - 2.0 * h), min(PZ, z0 + 2.0 * h), 17)
    s, z = (a.ravel() for a in np.meshgrid(arc, heights, indexing="ij"))
    theta = 0.5 * math.pi + s / R
    x, y = R * np.cos(theta), R * np.sin(theta)
    u, = sim.sample(np.column_stack([np.abs(x), y, z]).tolist(), "steel",
                    [FieldQuery(f=Field.Displacement)])
    u = np.asarray(u).reshape(-1, 3)
    u[x < 0.0, 0] *= -1.0
    tangential = -u[:, 0] * np.sin(theta) + u[:, 1] * np.cos(theta)
    normal = u[:, 0] * np.cos(theta) + u[:, 1] * np.sin(theta)
    powers = [(a, b) for a in range(degree + 1) for b in range(degree + 1 - a)]
    basis = np.column_stack([(s / h)**a * ((z - z0) / h)**b for a, b in powers])

    def fit(v):
        return dict(zip(powers, np.linalg.lstsq(basis, v, rcond=None)[0]))

    ct, cn, cz = fit(tangential), fit(normal), fit(u[:, 2])
    hoop = ct[(1, 0)] / h + cn[(0, 0)] / R
    axial = cz[(0, 1)] / h
    return float(E / (1.0 - NU * NU) * (hoop + NU * axial))


def eighth_plate(n=96):
    """The eighth plate's closed mesh (rays from the hole's quarter circle,
    n segments, to the outline, the corner (PX, PY) among them), and its
    z = 0 face as a model."""
    import pyzantic

    corner = math.atan2(PY, PX)
    angles = sorted(set([0.5 * math.pi * i / n for i in range(n + 1)] + [corner]))
    circle, outline = [], []
    for a in angles:
        c, s = math.cos(a), math.sin(a)
        if a == 0.5 * math.pi:
            c, s = 0.0, 1.0
        circle.append((R * c, R * s))
        t = min(PX / c if c > 1e-15 else math.inf, PY / s if s > 1e-15 else math.inf)
        p = (min(t * c, PX), min(t * s, PY))
        if abs(a - corner) < 1e-15:
            p = (PX, PY)
        if a == 0.5 * math.pi:
            p = (0.0, PY)
        outline.append(p)
    verts, index = [], {}

    def v(p):
        if p not in index:
            index[p] = len(verts)
            verts.append(p)
        return index[p]

    tris, bottom = [], []
    m = len(angles)
    for i in range(m - 1):
        for z, up in ((0.0, False), (PZ, True)):
            a, b = v((*circle[i], z)), v((*circle[i + 1], z))
            c, d = v((*outline[i + 1], z)), v((*outline[i], z))
            # counter-clockwise seen from +z: circle_i, outline_i, outline_i+1, circle_i+1
            t = [(a, d, c), (a, c, b)]
            if not up:
                t = [(x, z_, y) for x, y, z_ in t]
            tris += t
            if not up:
                bottom += t
        # hole wall (normal towards the axis) and outer wall
        a0, b0 = v((*circle[i], 0.0)), v((*circle[i + 1], 0.0))
        a1, b1 = v((*circle[i], PZ)), v((*circle[i + 1], PZ))
        tris += [(a0, a1, b1), (a0, b1, b0)]
        c0, d0 = v((*outline[i], 0.0)), v((*outline[i + 1], 0.0))
        c1, d1 = v((*outline[i], PZ)), v((*outline[i + 1], PZ))
        tris += [(c0, d0, d1), (c0, d1, c1)]
    # the planes y = 0 (from the circle's first point) and x = 0 (its last)
    p0, p1 = v((R, 0.0, 0.0)), v((PX, 0.0, 0.0))
    q0, q1 = v((R, 0.0, PZ)), v((PX, 0.0, PZ))
    tris += [(p0, p1, q1), (p0, q1, q0)]
    p0, p1 = v((0.0, R, 0.0)), v((0.0, PY, 0.0))
    q0, q1 = v((0.0, R, PZ)), v((0.0, PY, PZ))
    tris += [(p0, q1, p1), (p0, q0, q1)]
    X = np.array(verts)
    part = pyzantic.MeshModel(list(X[:, 0]), list(X[:, 1]), list(X[:, 2]), tris)
    part.instance_id = "plate"
    used = sorted({i for t in bottom for i in t})
    remap = {o: k for k, o in enumerate(used)}
    Xb = X[used]
    z0 = pyzantic.MeshModel(list(Xb[:, 0]), list(Xb[:, 1]), list(Xb[:, 2]),
                            [tuple(remap[i] for i in t) for t in bottom])
    z0.instance_id = "sz"
    return part, z0


def run_pyzantic(case, h):
    env = dict(os.environ)
    _, mb, out = timed([PY_EXE, os.path.abspath(__file__), "--child", case, repr(h)], None, env)
    r = json.loads(out.strip().split("\n")[-1])
    r["mb"] = mb
    return r


# ---------------------------------------------------------------- tables
def richardson(runs, sizes):
    """Limit of the finest three runs converging at their own observed rate
    (sizes halving, or any constant ratio)."""
    if len(runs) < 3:
        return None
    u1, u2, u3 = (r["value"] for r in runs[-3:])
    if (u2 - u1) * (u3 - u2) <= 0 or abs(u3 - u2) >= abs(u2 - u1):
        return None
    return u3 - (u3 - u2)**2 / ((u3 - u2) - (u2 - u1))


def table(title, sizes, runs, reference, unit_scale=1.0, extra=None):
    print(f"\n{title}")
    print(f"  reference {reference * unit_scale:.8e}")
    rich = richardson(runs, sizes)
    if rich is not None:
        print(f"  Richardson of the finest three: {rich * unit_scale:.8e} "
              f"({rich / reference - 1:+.2e} from the reference)")
    head = f"  {'h':>8} {'dofs':>8} {'value':>15} {'error':>10} {'rate':>6} {'wall s':>8} {'peak MB':>8}"
    if extra:
        head += f" {extra:>10}"
    print(head)
    prev = None
    for h, r in zip(sizes, runs):
        err = r["value"] / reference - 1.0
        rate = ""
        if prev is not None and err != 0.0:
            rate = f"{math.log(abs(prev[1]) / abs(err)) / math.log(prev[0] / h):6.2f}"
        line = (f"  {h:8.5f} {r['dofs']:8d} {r['value'] * unit_scale:15.8e} {err:+10.3e} {rate:>6} "
                f"{r['wall']:8.2f} {r['mb']:8.0f}")
        if extra:
            line += f" {r.get(extra, ''):>10}"
        if "note" in r:
            line += f"  ({r['note']})"
        print(line)
        prev = (h, err)
    sys.stdout.flush()


def interleave(sides):
    """sides: list of (sizes, run function); runs them alternately by index."""
    results = [[] for _ in sides]
    for i in range(max(len(s[0]) for s in sides)):
        for k, (sizes, fn) in enumerate(sides):
            if i < len(sizes):
                results[k].append(fn(sizes[i]))
                print(f"    ... side {k} h {sizes[i]}: {results[k][-1]}", file=sys.stderr, flush=True)
    return results


def hex_uniform(h, quarter=False):
    f = 0.5 if quarter else 1.0
    return box_hexes(np.linspace(0, L, round(L / h) + 1), np.linspace(0, f * W, round(f * W / h) + 1),
                     np.linspace(0, f * H, round(f * H / h) + 1))


def hex_step(case, work, h):
    # Below 0.01 the quarter beam (the same solution; 1/4 of the degrees of
    # freedom): the whole one would not fit SPOOLES into the memory.
    quarter = h < 0.01
    r = ccx_cantilever(with_time(lambda: hex_uniform(h, quarter)), case, work, f"hex{h}")
    if quarter:
        r["note"] = "quarter"
    return r


def hex_graded_quarter(nx, ny, power, x_ends):
    """The quarter beam y <= W / 2, z <= H / 2 graded towards its free edges
    y = 0 and z = 0 (and along x towards x_ends): ny cells across each."""
    return box_hexes(graded(nx, 0, L, power, x_ends), graded(ny, 0, 0.5 * W, power, "lo"),
                     graded(ny, 0, 0.5 * H, power, "lo"))


def with_time(fn):
    t0 = time.perf_counter()
    xyz, conn = fn()
    return xyz, conn, time.perf_counter() - t0, 0.0


def cantilever_case(case, work, hex_sizes, tet_sizes, pz_sizes, overkill):
    tag = {"tip": "mean tip deflection u_z [m]", "freq": "first frequency [Hz]",
           "smooth": "mean u_z on x = 0 [m]"}[case]
    # The reference: C3D20 graded towards the restrained face's edges (and,
    # for the smooth variant, uniform: nothing is singular there).
    refs = []
    for nx, ny, pw in overkill:
        x_ends = "both" if case != "smooth" else None
        r = ccx_cantilever(with_time(lambda: hex_graded_quarter(nx, ny, pw, x_ends)), case, work,
                           f"ref{nx}_{ny}_{pw}")
        refs.append(r)
        print(f"  overkill C3D20, quarter beam graded {nx} x {ny} x {ny} (power {pw}): "
              f"{r['value']:.10e}, "
              f"{r['dofs']} dofs, {r['wall']:.1f} s, {r['mb']:.0f} MB", flush=True)
    reference = refs[-1]["value"]
    if len(refs) > 1:
        print(f"  reference: the last overkill run, {reference:.10e}; the last two differ by "
              f"{refs[-1]['value'] / refs[-2]['value'] - 1:+.2e}", flush=True)
    hexes, tets, pz = interleave([
        (hex_sizes, lambda h: hex_step(case, work, h)),
        (tet_sizes, lambda h: ccx_cantilever(box_tets(h, work), case, work, f"tet{h}")),
        (pz_sizes, lambda h: run_pyzantic(case, h)),
    ])
    if case == "smooth" and richardson(hexes, hex_sizes) is not None:
        # Nothing is singular here: the uniform C3D20 runs converge at rate 4,
        # and their extrapolation is closer than the graded runs, which are
        # coarse inside the section.
        reference = richardson(hexes, hex_sizes)
        print(f"  reference: Richardson of the finest three C3D20 runs, {reference:.10e}")
    table(f"{case}: {tag}, CalculiX C3D20 (structured hexahedra, mesh + ccx)", hex_sizes, hexes,
          reference)
    table(f"{case}: {tag}, CalculiX C3D10 (gmsh, mesh + ccx)", tet_sizes, tets, reference)
    table(f"{case}: {tag}, pyzantic order 2 (whole analysis)", pz_sizes, pz, reference,
          extra="iters" if case != "freq" else None)


def hole_case(work, tet_sizes, pz_sizes, overkill_h):
    ref = ccx_plate(overkill_h, work)
    print(f"  overkill C3D10 at h {overkill_h} at the hole: sigma_xx mid-plane "
          f"{ref['value'] / 1e6:.4f} MPa, free face {ref['face'] / 1e6:.4f} MPa, {ref['dofs']} dofs, "
          f"{ref['wall']:.1f} s, {ref['mb']:.0f} MB", flush=True)
    # Peterson (Heywood's fit) for a finite-width plate, d / W = 0.4, on the
    # net section: Kt_n = 2 + 0.284 (1 - d/W) - 0.6 (1 - d/W)^2 + 1.32 (1 - d/W)^3.
    q = 1.0 - 2 * R / (2 * PY)
    ktn = 2.0 + 0.284 * q - 0.6 * q**2 + 1.32 * q**3
    net = PLATE_FORCE / ((PY - R) * PZ)
    print(f"  Peterson/Heywood plane stress: Kt_net {ktn:.4f}, sigma_max {ktn * net / 1e6:.4f} MPa "
          f"(net stress {net / 1e6:.4f} MPa); overkill mid-plane / that: "
          f"{ref['value'] / (ktn * net):.4f}, free face: {ref['face'] / (ktn * net):.4f}", flush=True)
    tets, pz = interleave([(tet_sizes, lambda h: ccx_plate(h, work)),
                           (pz_sizes, lambda h: run_pyzantic("hole", h))])
    for side, sizes, runs in (("CalculiX C3D10 graded to the hole (mesh + ccx)", tet_sizes, tets),
                              ("pyzantic order 2 (whole analysis)", pz_sizes, pz)):
        table(f"hole: sigma_xx at the hole's root, mid-plane [MPa], {side}", sizes, runs,
              ref["value"], 1e-6)
        face = [dict(r, value=r["face"]) for r in runs]
        table(f"hole: sigma_xx at the hole's root, free face [MPa], {side}", sizes, face,
              ref["face"], 1e-6)


# The hole case's reference: C3D10 graded towards the hole at h 0.25 mm (181 k
# degrees of freedom; 0.5 mm differs by -2.2e-4 on the mid-plane, -5.1e-4 on
# the free face). HOLE_OVERKILL=<h> recomputes it at that size instead.
HOLE_REFERENCE = {"mid-plane": 38.0851e6, "free face": 36.8279e6}


def hole_peak_case(work, pz_sizes):
    """pyzantic's peak stress at the hole under refinement in small steps,
    against the conforming reference: the error at each size and whether it
    came nearer than at the size before."""
    reference = dict(HOLE_REFERENCE)
    if os.environ.get("HOLE_OVERKILL"):
        h = float(os.environ["HOLE_OVERKILL"])
        ref = ccx_plate(h, work)
        reference = {"mid-plane": ref["value"], "free face": ref["face"]}
        print(f"  overkill C3D10 at h {h}: mid-plane {ref['value'] / 1e6:.4f} MPa, free face "
              f"{ref['face'] / 1e6:.4f} MPa, {ref['dofs']} dofs, {ref['wall']:.1f} s", flush=True)
    runs = [run_pyzantic("hole", h) for h in pz_sizes]
    for where, key, how in (("mid-plane", "value", "sampled"), ("free face", "face", "sampled"),
                            ("mid-plane", "surface", "read along the surface"),
                            ("free face", "surface_face", "read along the surface")):
        print(f"\nhole: sigma_xx at the hole's root, {where}, {how}, pyzantic order 2; reference "
              f"{reference[where] / 1e6:.4f} MPa")
        print(f"  {'h [mm]':>7} {'R/h':>5} {'dofs':>8} {'value MPa':>10} {'error':>9} {'nearer':>6} "
              f"{'wall s':>7} {'iters':>6}")
        prev = None
        for h, r in zip(pz_sizes, runs):
            err = r[key] / reference[where] - 1.0
            nearer = "" if prev is None else ("yes" if abs(err) < abs(prev) else "NO")
            print(f"  {h * 1e3:7.3f} {R / h:5.1f} {r['dofs']:8d} {r[key] / 1e6:10.4f} {err:+9.3%} "
                  f"{nearer:>6} {r['wall']:7.2f} {r.get('iters', ''):>6}")
            prev = err
    sys.stdout.flush()


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--child":
        pyzantic_child(sys.argv[2], float(sys.argv[3]))
        return
    cases = sys.argv[1:] or ["tip", "freq", "hole", "smooth"]
    keep = os.environ.get("CALCULIX_COMPARE_DIR")
    work = pathlib.Path(keep or tempfile.mkdtemp(prefix="calculix_compare_"))
    work.mkdir(parents=True, exist_ok=True)
    print(f"threads {os.environ.get('OMP_NUM_THREADS', '(default)')}, work files in {work}")
    quick = os.environ.get("CALCULIX_COMPARE_QUICK") == "1"
    for case in cases:
        print(f"\n=== {case} ===", flush=True)
        if case in ("tip", "smooth", "freq"):
            overkill = {"tip": [(64, 8, 3.0), (96, 8, 3.0), (96, 12, 3.0)],
                        "freq": [(64, 8, 3.0), (96, 8, 3.0)],
                        "smooth": [(96, 8, 3.0), (192, 8, 3.0)]}[case]
            cantilever_case(case, work, [0.05, 0.025, 0.0125] + ([] if quick else [0.00625]),
                            [0.05, 0.025] + ([] if quick else [0.0125]),
                            [0.05, 0.025] + ([] if quick else [0.0125]),
                            [(32, 4, 3.0), (48, 6, 3.0)] if quick else overkill)
        elif case == "holepeak":
            hole_peak_case(work, [R / k for k in (4, 5, 6, 7, 8, 10)] +
                           ([] if quick else [R / k for k in (12, 14)]))
        elif case == "hole":
            hole_case(work, [0.004, 0.002, 0.001] + ([] if quick else [0.0005]),
                      [0.004, 0.003, 0.002] + ([] if quick else [0.0015]),
                      0.0007 if quick else 0.00025)


if __name__ == "__main__":
    main()
