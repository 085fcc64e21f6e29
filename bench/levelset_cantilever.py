"""The steel cantilever (1 x 0.1 x 0.1 m, x = 0 fixed, 1000 N in -z over
x = 1, order 2) given as a triangle mesh and as an OpenVDB level set made
from that mesh, to tell the level set's geometry from the method: the level
set's own volume and the volume and area of its zero surface against the
mesh's, then per cell size the mean tip deflection of both and the volume the
analysis integrates (read off the reaction to a unit body load along y:
rho * g * V), with the time of each whole run (mesh and level set, the mesh
the baseline of the same run).

Run (pyopenvdb is Debian's python3-openvdb; build first):
  PYTHONPATH=build/python_interface OMP_NUM_THREADS=4 /usr/bin/python3.11 \\
      bench/levelset_cantilever.py [cell sizes ...]     (default 0.02 0.0125)
LEVELSET_VOXEL sets the voxel (default 0.0025).

Measured 2026-12-28 (voxel 0.0025, direct solver, 4 threads), with the
cut cells' former moment estimate (sub-cell volume fractions put at the
sub-cell centres) and with the exact moments of the level set's
piecewise-linear interpolation on sub-cells bounded by the voxel-centre
planes:
  level set volume +6.4e-4 of the mesh's; its zero surface: volume +4.2e-6,
  area +1.6e-6 (the geometry is the mesh's)
                  tip vdb / mesh - 1       integrated volume - 1
     h            estimate    exact        mesh      estimate   exact
  0.0200         -4.92e-4   -8.4e-6      -6.7e-11   -1.19e-3   +4.24e-6
  0.0125         +8.34e-3   -9.8e-5      -6.5e-10   -9.07e-4   +4.24e-6
The drift was the method's: the estimate missed the volume by a thousandth
and misplaced material by up to a sub-cell. The exact moments integrate the
zero surface's own volume (the float grid holds -1e-7 on the faces, so its
zero surface lies 1e-7 outside them: +4.2e-6). Sub-cells that straddle a
voxel-centre plane would cut the corners the trilinear values keep: equal
sub-cells of a voxel, off the voxel lattice, still lost 8.4e-4 / 1.1e-3 of
the volume at the beam's edges (tip +2.6e-3 / +3.8e-3). Time (same session,
4 threads, a loaded machine): the set-up of the level set's cell rules
(from the grid to the assembly) 0.14 -> 0.42 s at h = 0.02 and 0.48 ->
0.65 s at 0.0125 (the mesh's 0.15 / 0.46 s); whole runs, as printed,
mesh 2.3 / 10.2 s and level set 2.7 / 10.1 s (before: 2.8 / 10.6 s).
"""
import os
import sys
import tempfile
import time

import numpy as np

import pyopenvdb
import pyzantic
from pyzantic import (BodyLoadDescriptor, Field, FieldQuery, GlobalQuery, GlobalQueryType,
                      MaterialDomain, StressSimulator)

E, NU, RHO = 2e11, 0.3, 7850.0
VOXEL = float(os.environ.get("LEVELSET_VOXEL", "0.0025"))
CORNERS = np.array([[0, 0, 0], [1, 0, 0], [1, .1, 0], [0, .1, 0], [0, 0, .1], [1, 0, .1], [1, .1, .1],
                    [0, .1, .1]], float)
FACETS = [(0, 2, 1), (0, 3, 2), (4, 5, 6), (4, 6, 7), (0, 1, 5), (0, 5, 4), (1, 2, 6), (1, 6, 5), (2, 3, 7),
          (2, 7, 6), (3, 0, 4), (3, 4, 7)]


def mesh(points, facets, instance_id):
    m = pyzantic.MeshModel(list(points[:, 0]), list(points[:, 1]), list(points[:, 2]), facets)
    m.instance_id = instance_id
    return m


def face(x, instance_id):
    return mesh(np.array([[x, 0, 0], [x, .1, 0], [x, .1, .1], [x, 0, .1]], float), [(0, 1, 2), (0, 2, 3)],
                instance_id)


def area(model):
    v = np.array([model.vertex(i) for i in range(model.vertexCount())])
    f = np.array([model.facet(i) for i in range(model.facetCount())])
    return 0.5 * np.linalg.norm(np.cross(v[f[:, 1]] - v[f[:, 0]], v[f[:, 2]] - v[f[:, 0]]), axis=1).sum()


def run(part, h):
    steel = pyzantic.IsotropicMaterialDescriptor()
    steel.density, steel.youngs_modulus, steel.poisson_ratio = RHO, E, NU
    d = pyzantic.LinearElasticScenarioDescriptor()
    d.materials = {"steel": steel}
    d.metadata.cell_size, d.metadata.basis_order = h, 2
    fixed = pyzantic.FixedBoundaryDescriptor()
    fixed.boundary = face(0.0, "root")
    load = pyzantic.VectorForceDescriptor()
    load.boundary = face(1.0, "tip")
    load.direction, load.magnitude = [0.0, 0.0, -1.0], 1000.0
    weight = BodyLoadDescriptor()
    weight.direction, weight.magnitude = [0.0, 1.0, 0.0], 1.0
    d.boundary_conditions, d.internal_conditions = [fixed, load], [weight]
    assembly = [MaterialDomain(part, steel)]
    sim = StressSimulator(assembly, d)
    sim.solve()
    tip = [[1.0, 0.025 * i, 0.025 * j] for i in range(5) for j in range(5)]
    u, = sim.sample(tip, "steel", [FieldQuery(f=Field.Displacement)])
    reaction = np.asarray(sim.sample(GlobalQuery(GlobalQueryType.TotalReactionForce),
                                     pyzantic.QueryResult(assembly))).ravel()
    return float(np.asarray(u)[:, 2].mean()), -reaction[1] / RHO


def main():
    pyzantic.setupLogging(-1, False)
    sizes = [float(a) for a in sys.argv[1:]] or [0.02, 0.0125]
    grid = pyopenvdb.FloatGrid.createLevelSetFromPolygons(
        np.ascontiguousarray(CORNERS, dtype=np.float32), triangles=np.ascontiguousarray(FACETS, dtype=np.uint32),
        transform=pyopenvdb.createLinearTransform(voxelSize=VOXEL), halfWidth=3.0)
    grid.name = "beam"
    path = os.path.join(tempfile.mkdtemp(prefix="levelset_cantilever_"), "beam.vdb")
    pyopenvdb.write(path, grids=[grid])

    def level_set():
        m = pyzantic.VDBModel(path)
        m.instance_id = "beam"
        return m

    volume, surface = 0.01, 0.42
    zero = level_set().tessellate()
    print(f"voxel {VOXEL}: level set volume {level_set().volume() / volume - 1:+.2e} of the mesh's; "
          f"its zero surface: volume {zero.volume() / volume - 1:+.2e}, area {area(zero) / surface - 1:+.2e}")
    print(f"  {'h':>7} {'tip mesh':>14} {'tip vdb':>14} {'vdb/mesh-1':>11} {'V mesh':>10} {'V vdb':>10}"
          f" {'t mesh':>7} {'t vdb':>7}")
    for h in sizes:
        start = time.perf_counter()
        tip_mesh, v_mesh = run(mesh(CORNERS, FACETS, "beam"), h)
        t_mesh = time.perf_counter() - start
        start = time.perf_counter()
        tip_vdb, v_vdb = run(level_set(), h)
        t_vdb = time.perf_counter() - start
        print(f"  {h:7.4f} {tip_mesh:14.8e} {tip_vdb:14.8e} {tip_vdb / tip_mesh - 1:+11.3e} "
              f"{v_mesh / volume - 1:+10.2e} {v_vdb / volume - 1:+10.2e} {t_mesh:6.2f}s {t_vdb:6.2f}s",
              flush=True)


if __name__ == "__main__":
    main()
