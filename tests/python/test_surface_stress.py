"""Stress at points on a free curved face, quadratic bases: a quarter of a
thick-walled tube under pressure inside, its outer face free, held by
sliding planes on its flat faces and its ends (plane strain), on the grid's
axes and turned off them. Lamé's closed form, A = p R1^2 / (R2^2 - R1^2):
sigma_rr = A (1 - R2^2 / r^2), sigma_tt = A (1 + R2^2 / r^2), sigma_zz =
2 nu A. Every sampled point of the outer face counts, those on the sliding
planes and in their corners too."""
import numpy as np
import pytest

import pyzantic
from pyzantic import Field, FieldQuery, MaterialDomain, StressSimulator

E, NU, P = 2e11, 0.3, 1e8
R1, R2, L = 0.5, 1.0, 0.25
SEGMENTS = 256  # over the quarter: the chords stay within 2e-5 of the circle


def rotation(a, b, c):
    ca, sa, cb, sb, cc, sc = np.cos(a), np.sin(a), np.cos(b), np.sin(b), np.cos(c), np.sin(c)
    rz = np.array([[ca, -sa, 0], [sa, ca, 0], [0, 0, 1]])
    ry = np.array([[cb, 0, sb], [0, 1, 0], [-sb, 0, cb]])
    rx = np.array([[1, 0, 0], [0, cc, -sc], [0, sc, cc]])
    return rz @ ry @ rx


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
    used = sorted({v for f in facets for v in f})
    index = {v: k for k, v in enumerate(used)}
    p = points[used]
    m = pyzantic.MeshModel(list(p[:, 0]), list(p[:, 1]), list(p[:, 2]),
                           [tuple(index[v] for v in f) for f in facets])
    m.instance_id = instance_id
    return m


def solved_tube(turn, cells):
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
    a = P * R1 ** 2 / (R2 ** 2 - R1 ** 2)
    return a * (1 - R2 ** 2 / r ** 2), a * (1 + R2 ** 2 / r ** 2), 2 * NU * a


# Read in their cells' polynomials these points were off by up to 3.5e-3 /
# 3.2e-3 p on the outer (free) face (on the axes, four / six cells through
# the wall; 3.7e-3 / 1.7e-3 p turned), and the inner (pressed) face's hoop
# stress by up to 2.6 / 1.4 %, largest where the face cuts a cell thinly.
# On the inner face the facets' corners leave the normal half a facet's
# angle to either side, so its hoop and radial stresses are held there.
@pytest.mark.parametrize("cells", [4, 6])
@pytest.mark.parametrize("turn", [np.eye(3), rotation(0.35, 0.5, 0.2)], ids=["on the axes", "turned"])
def test_curved_faces_read_lame_at_every_point(turn, cells):
    sim, shift = solved_tube(turn, cells)
    angles = np.linspace(0.0, np.pi / 2, 33)
    heights = (0.0, 0.3 * L, 0.5 * L, L)
    for r in (R2, R1):
        local = np.array([[r * np.cos(t), r * np.sin(t), z] for t in angles for z in heights])
        samples = [list(map(float, p)) for p in local @ turn.T + shift]
        (stress,) = sim.sample(samples, "steel", [FieldQuery(f=Field.Stress)])
        exact = np.diag(lame(r))
        tensor = hoop = radial = 0.0
        for x, s in zip(local, np.asarray(stress)):
            S = np.array([[s[0], s[5], s[4]], [s[5], s[1], s[3]], [s[4], s[3], s[2]]])
            S = turn.T @ S @ turn  # back to the tube's own axes
            n = np.array([x[0], x[1], 0.0]) / r
            frame = np.array([n, [-n[1], n[0], 0.0], [0.0, 0.0, 1.0]])
            error = frame @ S @ frame.T - exact
            tensor = max(tensor, np.abs(error).max() / P)
            radial = max(radial, abs(error[0, 0]) / P)
            hoop = max(hoop, abs(error[1, 1] / exact[1, 1]))
        if r == R2:
            assert tensor < 1e-3
        else:
            assert radial < 1e-3 and hoop < 0.01
