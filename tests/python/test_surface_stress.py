"""Stress at points on curved faces, free and pressed, quadratic bases: a
quarter of a thick-walled tube under pressure inside, its outer face free,
held by sliding planes on its flat faces and its ends (plane strain), on the
grid's axes and turned off them. Lamé's closed form, A = p R1^2 / (R2^2 - R1^2):
sigma_rr = A (1 - R2^2 / r^2), sigma_tt = A (1 + R2^2 / r^2), sigma_zz =
2 nu A. Every sampled point of both faces counts, those on the sliding planes and
in their corners too."""
import numpy as np
import pytest

from pyzantic import Field, FieldQuery

from parts import bench_module, rotation

tube = bench_module("surface_stress_bench")
P, R1, R2, L, lame = tube.P, tube.R1, tube.R2, tube.L, tube.lame


# Read in their cells' polynomials these points were off by up to 3.5e-3 /
# 3.2e-3 p on the outer (free) face (on the axes, four / six cells through
# the wall; 3.7e-3 / 1.7e-3 p turned), and the inner (pressed) face's hoop
# stress by up to 2.6 / 1.4 %, largest where the face cuts a cell thinly.
# On the inner face the facets' corners leave the normal half a facet's
# angle to either side, so its hoop and radial stresses are held there.
@pytest.mark.parametrize("cells", [4, 6])
@pytest.mark.parametrize("turn", [np.eye(3), rotation(0.35, 0.5, 0.2)], ids=["on the axes", "turned"])
def test_curved_faces_read_lame_at_every_point(turn, cells):
    sim, shift = tube.solved_tube(turn, cells)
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
