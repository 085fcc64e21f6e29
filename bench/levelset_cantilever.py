"""The steel cantilever (1 x 0.1 x 0.1 m, x = 0 fixed, 1000 N in -z over
x = 1, order 2) given as a triangle mesh and as an OpenVDB level set made
from that mesh, to tell the level set's geometry from the method: the level
set's own volume and the volume and area of its zero surface against the
mesh's, then per cell size the mean tip deflection of both and the volume the
analysis integrates (read off the reaction to a unit body load along y:
rho * g * V).

Run (pyopenvdb is Debian's python3-openvdb; build first):
  PYTHONPATH=build/python_interface OMP_NUM_THREADS=4 /usr/bin/python3.11 \\
      bench/levelset_cantilever.py [cell sizes ...]     (default 0.02 0.0125)
LEVELSET_VOXEL sets the voxel (default 0.0025).

Measured 2026-12-28 (voxel 0.0025, direct solver, 3 threads):
  level set volume +6.4e-4 of the mesh's; its zero surface: volume +4.2e-6,
  area +1.6e-6 (the geometry is the mesh's)
     h     tip vdb / mesh - 1   integrated volume: mesh    level set
  0.0200         -4.91e-4                        -6.8e-11   -1.19e-3
  0.0125         +8.34e-3                        -6.5e-10   -9.07e-4
So the drift is the method's: the level-set cut cells' moments are an
estimate (sub-cell volume fractions at sub-cell centres), which misses the
volume by a thousandth and gives rules that are not a measure (with the
uniform strains of the small cells' fictitious stiffness left to those rules
alone, the tip at 0.0125 moves by +1.9 % instead of +0.83 %).
"""
import os
import sys
import tempfile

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
    print(f"  {'h':>7} {'tip mesh':>14} {'tip vdb':>14} {'vdb/mesh-1':>11} {'V mesh':>10} {'V vdb':>10}")
    for h in sizes:
        tip_mesh, v_mesh = run(mesh(CORNERS, FACETS, "beam"), h)
        tip_vdb, v_vdb = run(level_set(), h)
        print(f"  {h:7.4f} {tip_mesh:14.8e} {tip_vdb:14.8e} {tip_vdb / tip_mesh - 1:+11.3e} "
              f"{v_mesh / volume - 1:+10.2e} {v_vdb / volume - 1:+10.2e}", flush=True)


if __name__ == "__main__":
    main()
