"""States of uniform stress on cut cells: pressure, uniform heating of a free
and of a held part, and pure tension, on parts turned off the grid's axes and
on curved parts, at both basis orders. Their exact displacements are linear,
which both bases hold, so every sampled point must give the exact stress:
the surface points of cut cells (vertices, edge midpoints and centroids of
the part's own facets, the block's faces on a 7 x 7 lattice with its edges
and corners) as well as the inside. Errors are taken against the load's
scale (the pressure, E alpha dT, the tension)."""
import json

import numpy as np
import pytest

import pyzantic
from pyzantic import Field, FieldQuery, MaterialDomain, StressSimulator

from parts import rotation

E, NU, ALPHA, DT, T_ENV = 2e11, 0.3, 1e-5, 100.0, 20.0
P = 1e6  # pressure and tension [Pa]
# Against the load's scale: well inside the 1e-4 the method promises, and far
# above the round-off (1e-13 to 1e-10) that these states reach.
TOLERANCE = 1e-5


# Off the grid's axes and off its planes.
R = rotation(0.35, 0.5, 0.2)
SHIFT = np.array([0.0123, 0.0071, 0.0037])


def placed(points):
    return np.asarray(points, float) @ R.T + SHIFT


def model(points, facets, instance_id):
    p = np.asarray(points, float)
    m = pyzantic.MeshModel(list(p[:, 0]), list(p[:, 1]), list(p[:, 2]), [tuple(map(int, f)) for f in facets])
    m.instance_id = instance_id
    return m


def box(size):
    """The box [0, size]: its corners, outward facets, and its faces as
    (corner, u, v) with u x v along the outward normal."""
    a, b, c = size
    points = np.array([[0, 0, 0], [a, 0, 0], [a, b, 0], [0, b, 0], [0, 0, c], [a, 0, c], [a, b, c], [0, b, c]],
                      float)
    facets = [(0, 2, 1), (0, 3, 2), (4, 5, 6), (4, 6, 7), (0, 1, 5), (0, 5, 4), (1, 2, 6), (1, 6, 5), (2, 3, 7),
              (2, 7, 6), (3, 0, 4), (3, 4, 7)]
    return points, facets


def rectangle(corner, u, v):
    c, u, v = (np.asarray(w, float) for w in (corner, u, v))
    return np.array([c, c + u, c + u + v, c + v]), [(0, 1, 2), (0, 2, 3)]


def box_faces(size):
    """Faces of the box as rectangles: x = 0, y = 0, z = 0 (normals inwards),
    then x = a, y = b, z = c (outwards)."""
    a, b, c = size
    low = [rectangle((0, 0, 0), (0, 0, c), (0, b, 0)), rectangle((0, 0, 0), (a, 0, 0), (0, 0, c)),
           rectangle((0, 0, 0), (0, b, 0), (a, 0, 0))]
    high = [rectangle((a, 0, 0), (0, b, 0), (0, 0, c)), rectangle((0, b, 0), (0, 0, c), (a, 0, 0)),
            rectangle((0, 0, c), (a, 0, 0), (0, b, 0))]
    return low, high


def box_surface(size, k=7):
    s = np.linspace(0.0, 1.0, k)
    points = []
    for axis in range(3):
        u, v = (axis + 1) % 3, (axis + 2) % 3
        for side in (0.0, 1.0):
            for a in s:
                for b in s:
                    p = np.zeros(3)
                    p[axis], p[u], p[v] = side * size[axis], a * size[u], b * size[v]
                    points.append(p)
    return np.array(points)


def icosphere(radius, levels):
    t = (1 + 5 ** 0.5) / 2
    v = [np.array(p, float) / np.linalg.norm(p) for p in
         [[-1, t, 0], [1, t, 0], [-1, -t, 0], [1, -t, 0], [0, -1, t], [0, 1, t], [0, -1, -t], [0, 1, -t],
          [t, 0, -1], [t, 0, 1], [-t, 0, -1], [-t, 0, 1]]]
    f = [(0, 11, 5), (0, 5, 1), (0, 1, 7), (0, 7, 10), (0, 10, 11), (1, 5, 9), (5, 11, 4), (11, 10, 2),
         (10, 7, 6), (7, 1, 8), (3, 9, 4), (3, 4, 2), (3, 2, 6), (3, 6, 8), (3, 8, 9), (4, 9, 5), (2, 4, 11),
         (6, 2, 10), (8, 6, 7), (9, 8, 1)]
    for _ in range(levels):
        middle = {}

        def mid(a, b):
            key = (min(a, b), max(a, b))
            if key not in middle:
                m = v[a] + v[b]
                v.append(m / np.linalg.norm(m))
                middle[key] = len(v) - 1
            return middle[key]

        f = [g for a, b, c in f for g in
             ((a, mid(a, b), mid(c, a)), (b, mid(b, c), mid(a, b)), (c, mid(c, a), mid(b, c)),
              (mid(a, b), mid(b, c), mid(c, a)))]
    return radius * np.array(v), f


def quarter_cylinder(radius, length, n=12):
    """The quarter y, z >= 0 of a cylinder along x: its facets, the two end
    caps (both facing +x: outwards at x = length) and its flat faces z = 0
    and y = 0."""
    arc = [(radius * np.cos(t), radius * np.sin(t)) for t in np.linspace(0.0, np.pi / 2, n + 1)]
    section = [(0.0, 0.0)] + arc  # point 0 the axis
    m = len(section)
    points = np.array([[x, y, z] for x in (0.0, length) for y, z in section])
    facets = []
    for i in range(1, m - 1):
        facets.append((0, i + 1, i))  # x = 0, outward -x
        facets.append((m, m + i, m + i + 1))  # x = length, outward +x
        facets.append((i, i + 1, m + i + 1))  # curved side
        facets.append((i, m + i + 1, m + i))
    facets += [(0, 1, m + 1), (0, m + 1, m)]  # z = 0 (arc starts at angle 0: y = r, z = 0)
    facets += [(0, m, 2 * m - 1), (0, 2 * m - 1, m - 1)]  # y = 0
    cap = [(0, i, i + 1) for i in range(1, m - 1)]  # along +x
    caps = [(points[:m], cap), (points[m:], cap)]
    flat = [rectangle((0, 0, 0), (length, 0, 0), (0, radius, 0)),  # z = 0
            rectangle((0, 0, 0), (0, 0, radius), (length, 0, 0))]  # y = 0
    return points, facets, caps, flat


def facet_points(points, facets):
    out = list(points)
    for a, b, c in facets:
        out.append((points[a] + points[b] + points[c]) / 3.0)
        out.append(0.5 * (points[a] + points[b]))
    return np.array(out)


def steel():
    m = pyzantic.IsotropicMaterialDescriptor()
    m.density, m.youngs_modulus, m.poisson_ratio = 7850.0, E, NU
    return m


def descriptor(order, h, free):
    if free:
        # Inertial relief holds a free part; it is a key of scenario documents.
        d = pyzantic.parseScenarioString(json.dumps({
            "type": "LinearElasticity", "scenario_name": "free", "materials": {},
            "boundary_conditions": [], "internal_conditions": [],
            "metadata": {"units": "m", "inertial_relief_on": True}}))
    else:
        d = pyzantic.LinearElasticScenarioDescriptor()
    d.materials = {"steel": steel()}
    d.metadata.cell_size = h
    d.metadata.basis_order = order
    return d


def sliding(surface, name):
    s = pyzantic.SlidingBoundaryDescriptor()
    s.boundary = model(*surface, name)
    return s


def pressure(surface, p, name):
    s = pyzantic.PressureForceDescriptor()
    s.boundary = model(*surface, name)
    s.magnitude = p
    return s


def heated(points, facets, order, h):
    d = pyzantic.StaticThermalScenarioDescriptor()
    m = pyzantic.ThermalMaterialDescriptor()
    m.density, m.conductivity, m.specific_heat, m.expansion_coefficient = 7850.0, 50.0, 500.0, ALPHA
    d.materials = {"heat": m}
    fixed = pyzantic.FixedBoundaryDescriptor()
    fixed.boundary = model(points, facets, "skin")
    fixed.value = T_ENV + DT
    d.boundary_conditions = [fixed]
    d.metadata.cell_size, d.metadata.basis_order = h, order
    meta = d.thermal_metadata
    meta.environment_temperature = T_ENV
    d.thermal_metadata = meta
    return pyzantic.StaticThermalSimulator([MaterialDomain(model(points, facets, "part"), m)], d)


def on(surface):
    points, facets = surface
    return placed(points), facets


def axial(value):
    """Uniaxial stress `value` along the parts' local x, in Voigt order."""
    s = R @ np.diag([value, 0.0, 0.0]) @ R.T
    return np.array([s[0, 0], s[1, 1], s[2, 2], s[1, 2], s[0, 2], s[0, 1]])


HYDROSTATIC = np.array([-P, -P, -P, 0.0, 0.0, 0.0])
BLOCK = (0.1, 0.1, 0.1)
BAR = (0.3, 0.06, 0.06)


def block_under_pressure(order, h):
    """Held by symmetry planes on its three faces through the corner, under
    pressure on the other three: sigma = -p I, u = -p (1 - 2 nu) / E x."""
    points, facets = box(BLOCK)
    low, high = box_faces(BLOCK)
    d = descriptor(order, h, free=False)
    d.boundary_conditions = ([sliding(on(f), f"sym{k}") for k, f in enumerate(low)] +
                             [pressure(on(f), P, f"p{k}") for k, f in enumerate(high)])
    u = lambda x: -P * (1 - 2 * NU) / E * (x - SHIFT)
    return d, placed(points), facets, None, placed(box_surface(BLOCK)), HYDROSTATIC, P, u


def sphere_under_pressure(order, h):
    points, facets = icosphere(0.05, 2)
    points = points + SHIFT
    d = descriptor(order, h, free=True)
    d.boundary_conditions = [pressure((points, facets), P, "skin")]
    return d, points, facets, None, facet_points(points, facets), HYDROSTATIC, P, None


def free_heated(shape):
    def case(order, h):
        if shape == "sphere":
            points, facets = icosphere(0.05, 2)
            points = points + SHIFT
            surface = facet_points(points, facets)
        else:
            points, facets = box(BLOCK)
            points, surface = placed(points), placed(box_surface(BLOCK))
        d = descriptor(order, h, free=True)
        d.boundary_conditions = []
        thermal = heated(points, facets, order, h)
        return d, points, facets, thermal, surface, np.zeros(6), E * ALPHA * DT, None
    return case


def bar_held_heated(order, h):
    """Between sliding planes at both ends, on sliding planes y = 0 and
    z = 0: sigma_xx = -E alpha dT, u = (1 + nu) alpha dT (0, y, z)."""
    points, facets = box(BAR)
    low, high = box_faces(BAR)
    d = descriptor(order, h, free=False)
    d.boundary_conditions = [sliding(on(f), f"s{k}") for k, f in enumerate(low + high[:1])]
    thermal = heated(placed(points), facets, order, h)
    u = lambda x: (1 + NU) * ALPHA * DT * R @ (np.array([0.0, 1.0, 1.0]) * (R.T @ (x - SHIFT)))
    return (d, placed(points), facets, thermal, placed(box_surface(BAR)), axial(-E * ALPHA * DT),
            E * ALPHA * DT, u)


def bar_in_tension(order, h):
    """On sliding planes x = 0, y = 0, z = 0, pulled on x = L: sigma_xx = t."""
    points, facets = box(BAR)
    low, high = box_faces(BAR)
    d = descriptor(order, h, free=False)
    d.boundary_conditions = ([sliding(on(f), f"s{k}") for k, f in enumerate(low)] +
                             [pressure(on(high[0]), -P, "pull")])
    u = lambda x: P / E * R @ (np.array([1.0, -NU, -NU]) * (R.T @ (x - SHIFT)))
    return d, placed(points), facets, None, placed(box_surface(BAR)), axial(P), P, u


def quarter_cylinder_case(loading):
    """The quarter cylinder turned off the axes, on sliding planes at its
    flat faces and its x = 0 end; heated with its x = L end held too, or
    pulled there."""
    def case(order, h):
        points, facets, caps, flat = quarter_cylinder(0.05, 0.2)
        d = descriptor(order, h, free=False)
        conditions = [sliding(on(caps[0]), "end0")] + [sliding(on(f), f"flat{k}") for k, f in enumerate(flat)]
        thermal = None
        if loading == "heated":
            conditions.append(sliding(on(caps[1]), "end1"))
            thermal = heated(placed(points), facets, order, h)
            exact, scale = axial(-E * ALPHA * DT), E * ALPHA * DT
            u = lambda x: (1 + NU) * ALPHA * DT * R @ (np.array([0.0, 1.0, 1.0]) * (R.T @ (x - SHIFT)))
        else:
            conditions.append(pressure(on(caps[1]), -P, "pull"))
            exact, scale = axial(P), P
            u = lambda x: P / E * R @ (np.array([1.0, -NU, -NU]) * (R.T @ (x - SHIFT)))
        d.boundary_conditions = conditions
        return d, placed(points), facets, thermal, placed(facet_points(points, facets)), exact, scale, u
    return case


CASES = {
    "pressure, block on symmetry planes": block_under_pressure,
    "pressure, free sphere": sphere_under_pressure,
    "heating, free block": free_heated("block"),
    "heating, free sphere": free_heated("sphere"),
    "heating, bar held by sliding planes": bar_held_heated,
    "heating, quarter cylinder held by sliding planes": quarter_cylinder_case("heated"),
    "tension, bar on sliding planes": bar_in_tension,
    "tension, quarter cylinder on sliding planes": quarter_cylinder_case("pulled"),
}


@pytest.mark.parametrize("order,h", [(1, 0.02), (2, 0.025)])
@pytest.mark.parametrize("name", list(CASES))
def test_uniform_stress_is_exact_at_every_surface_point(name, order, h):
    d, points, facets, thermal, surface, exact, scale, displacement = CASES[name](order, h)
    domain = MaterialDomain(model(points, facets, "part"), d.materials["steel"])
    sim = StressSimulator([domain], d, thermal) if thermal else StressSimulator([domain], d)
    sim.solve()
    inside = [points.mean(axis=0)]
    samples = [list(map(float, p)) for p in np.vstack([surface, inside])]
    stress, u = sim.sample(samples, "steel", [FieldQuery(f=Field.Stress), FieldQuery(f=Field.Displacement)])
    error = np.abs(np.asarray(stress) - exact).max(axis=1) / scale
    assert np.isfinite(error).all()
    worst = int(np.argmax(error))
    assert error.max() < TOLERANCE, (error.max(), samples[worst])
    if displacement is not None:
        expected = np.array([displacement(np.asarray(x)) for x in samples])
        assert np.abs(np.asarray(u) - expected).max() < TOLERANCE * np.abs(expected).max()
