"""A restraint on a curved face that cuts the cells: a thick-walled tube
clamped on its inner face, under pressure on its outer one, its ends on
sliding planes (plane strain). Lamé's closed form: u_r = A r + B / r with
u_r(R1) = 0 and sigma_rr(R2) = -p."""
import math

import numpy as np
import pytest

import pyzantic
from pyzantic import Field, FieldQuery, MaterialDomain, QueryResult, StressSimulator

from parts import bench_module

E, NU, PRESSURE = 2e11, 0.3, 1e8


def lame(r, r1, r2):
    lam, mu = E * NU / ((1 + NU) * (1 - 2 * NU)), E / (2 * (1 + NU))
    a = -PRESSURE / (2 * (lam + mu) + 2 * mu * r1 ** 2 / r2 ** 2)
    return a * r - a * r1 ** 2 / r


def clamped_tube(order, load):
    """The tube of the heat-flow benchmark, clamped on its inner face, its
    ends on sliding planes, with `load` on its outer face; solved at five
    cells through the wall."""
    tube = bench_module("thermal_flux_bench")
    m = pyzantic.IsotropicMaterialDescriptor()
    m.density, m.youngs_modulus, m.poisson_ratio = 7850.0, E, NU
    d = pyzantic.LinearElasticScenarioDescriptor()
    d.materials = {"steel": m}
    clamp = pyzantic.FixedBoundaryDescriptor()
    clamp.boundary = tube.model(*tube.wall(tube.R1, True), "inner")
    load.boundary = tube.model(*tube.wall(tube.R2, True), "outer")

    def plane(z, name):
        s = pyzantic.SlidingBoundaryDescriptor()
        s.boundary = tube.model([-2, 2, 2, -2], [-2, -2, 2, 2], [z] * 4, [(0, 1, 2), (0, 2, 3)], name)
        return s

    d.boundary_conditions = [clamp, load, plane(0.0, "z0"), plane(tube.L, "zL")]
    d.metadata.cell_size = (tube.R2 - tube.R1) / 5
    d.metadata.basis_order = order
    assembly = [MaterialDomain(tube.tube(), m)]
    sim = StressSimulator(assembly, d)
    sim.solve()
    return tube, sim, assembly


# Held against every basis, the clamped arcs locked the linear bases' cut
# cells: at five cells through the wall u_r was -3.5 % off at the outer face,
# -7.5 % at mid-wall and -28 % half a cell from the clamp (order 2: -0.02 %
# there); held in each piece's mean, -0.11 / -0.23 / -0.80 % (order 2: 0.003 %).
@pytest.mark.parametrize("order, far, near", [(1, 5e-3, 2e-2), (2, 2e-4, 5e-4)])
def test_tube_clamped_inside_follows_lame(order, far, near):
    load = pyzantic.PressureForceDescriptor()
    load.magnitude = PRESSURE
    tube, sim, _ = clamped_tube(order, load)
    r1, r2 = tube.R1, tube.R2
    h = (r2 - r1) / 5
    a = np.linspace(0.0, 2 * math.pi, 64, endpoint=False) + 0.01
    for r, tolerance in ((r2, far), (0.5 * (r1 + r2), far), (r1 + 0.5 * h, near)):
        points = [[r * math.cos(t), r * math.sin(t), 0.5 * tube.L] for t in a]
        (u,) = sim.sample(points, "steel", [FieldQuery(f=Field.Displacement)])
        u = np.asarray(u).reshape(-1, 3)
        radial = (u[:, 0] * np.cos(a) + u[:, 1] * np.sin(a)).mean()
        assert radial / lame(r, r1, r2) == pytest.approx(1.0, abs=tolerance), f"r = {r}"


@pytest.mark.parametrize("order", [1, 2])
def test_curved_clamp_reacts_the_whole_load(order):
    # The reaction is the whole penalty's force of the answer plus the
    # multiplier, which holds the clamp's pieces in their means only: read
    # as the whole penalty's force of the sum of the iterates, the force
    # still balanced but the torque about the tube's axis was 1.2e-2 of
    # F R2 at order 1 (6.6e-4 when the clamp was held against every basis;
    # now 1.4e-5, and 7e-7 at ten cells through the wall).
    force = 1e6
    load = pyzantic.VectorForceDescriptor()
    load.direction, load.magnitude = [1.0, 0.0, 0.0], force
    tube, sim, assembly = clamped_tube(order, load)

    def total(kind):
        query = pyzantic.GlobalQuery(getattr(pyzantic.GlobalQueryType, kind))
        return np.asarray(sim.sample(query, QueryResult(assembly))).ravel()[:3]

    applied, moment = total("TotalAppliedForce"), total("TotalAppliedMoment")
    assert applied == pytest.approx([force, 0.0, 0.0], abs=1e-9 * force)
    assert total("TotalReactionForce") == pytest.approx(-applied, abs=1e-6 * force)
    assert total("TotalReactionMoment") == pytest.approx(-moment, abs=1e-4 * force * tube.R2)
