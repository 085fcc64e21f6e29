"""How closely quadratic cells on a uniform grid can read the peak at a hole.

The exact plane-stress field of a hole of radius R in a large plate under
remote tension S along x (Kirsch) puts 3 S at the hole's root (0, R). Its
nodal interpolant in the 9-node quadratic cell that holds the root, on a
square grid of cell size h, reads the root's sigma_xx off the interpolant's
gradient, as a sampler of the cell's polynomial does. The reading depends on
where the root sits in its cell: this prints, per R/h, the band over a 9 x 9
table of placements (the root at fractions 0.05 ... 0.95 of the cell along x
and y), for

  raw        sigma_xx from the whole interpolated gradient;
  free face  E eps_xx, the stress of a traction-free surface (sigma_yy =
             sigma_xy = 0 imposed at the root) from the in-surface strain;
  surface    the same from the displacement along the hole: its tangential
             and normal parts at 41 points over 2 cells of arc either side
             of the root, each in the cell holding it, fitted by quartics in
             the arc length s; eps_tt = d u_t / ds + u_n / R.

No pyzantic: it shows the error a quadratic cell's polynomial makes at the
root when it holds the exact field's nodal values, at each cell size. Run:
  /usr/bin/python3.11 bench/hole_basis_band.py [R/h ...]

Measured 2026-12-28 (pure arithmetic, so machine-independent):
  R/h   raw band            free face band      surface band
  4     -3.83 .. +3.98 %    -3.35 .. +3.19 %    -1.87 .. +0.55 %
  5     -2.28 .. +2.71 %    -1.94 .. +2.06 %    -0.91 .. +0.37 %
  6     -1.54 .. +1.93 %    -1.26 .. +1.43 %    -0.50 .. +0.23 %
  7     -1.11 .. +1.44 %    -0.88 .. +1.05 %    -0.31 .. +0.15 %
  8     -0.84 .. +1.11 %    -0.65 .. +0.80 %    -0.20 .. +0.10 %
  10    -0.52 .. +0.72 %    -0.40 .. +0.51 %    -0.10 .. +0.06 %
  12    -0.36 .. +0.50 %    -0.27 .. +0.35 %    -0.06 .. +0.04 %
  14    -0.26 .. +0.37 %    -0.19 .. +0.26 %    -0.03 .. +0.02 %
The raw and free-face bands narrow as h^2, the surface band faster; none is
within 1 % at R/h 4. pyzantic's order-2 solution of the 3-D plate, sampled
at the root, spans a band as wide as the raw one; read along the surface it
does better than this interpolant (bench/calculix_compare.py, holepeak).
"""
import sys

import numpy as np

NU = 0.3
E = 1.0
MU = E / (2.0 * (1.0 + NU))
KAPPA = (3.0 - NU) / (1.0 + NU)  # plane stress
S = 1.0
R = 1.0
PEAK = 3.0 * S


def displacement(x, y):
    """Kirsch's displacement (u_x, u_y) under remote sigma_xx = S."""
    r = np.hypot(x, y)
    t = np.arctan2(y, x)
    c2, s2 = np.cos(2.0 * t), np.sin(2.0 * t)
    k = S / (4.0 * MU)
    ur = k * (r * ((KAPPA - 1.0) / 2.0 + c2) + R * R / r * (1.0 + (KAPPA + 1.0) * c2) -
              R**4 / r**3 * c2)
    ut = -k * (r + R * R / r * (KAPPA - 1.0) + R**4 / r**3) * s2
    return np.array([ur * np.cos(t) - ut * np.sin(t), ur * np.sin(t) + ut * np.cos(t)])


def lagrange(xi):
    return np.array([0.5 * xi * (xi - 1.0), 1.0 - xi * xi, 0.5 * xi * (xi + 1.0)])


def lagrange_derivative(xi):
    return np.array([xi - 0.5, -2.0 * xi, xi + 0.5])


def interpolant(h, x0, y0, p):
    """The interpolant's displacement and gradient at p, in the cell of the
    grid (origin x0, y0) that holds p."""
    cx = x0 + np.floor((p[0] - x0) / h) * h
    cy = y0 + np.floor((p[1] - y0) / h) * h
    xi, eta = 2.0 * (p[0] - cx) / h - 1.0, 2.0 * (p[1] - cy) / h - 1.0
    u, g = np.zeros(2), np.zeros((2, 2))
    for a in range(3):
        for b in range(3):
            node = displacement(cx + 0.5 * a * h, cy + 0.5 * b * h)
            u += node * lagrange(xi)[a] * lagrange(eta)[b]
            g += np.outer(node, [lagrange_derivative(xi)[a] * lagrange(eta)[b] * 2.0 / h,
                                 lagrange(xi)[a] * lagrange_derivative(eta)[b] * 2.0 / h])
    return u, g


def surface_strain(h, fx, fy, span=2.0, degree=4, count=41):
    """Hoop strain at the root from the interpolant's displacement along the hole."""
    x0, y0 = -fx * h, R - fy * h
    s = np.linspace(-span * h, span * h, count)
    tangential, normal = [], []
    for theta in 0.5 * np.pi + s / R:
        n = np.array([np.cos(theta), np.sin(theta)])
        u, _ = interpolant(h, x0, y0, R * n)
        tangential.append(u @ np.array([-n[1], n[0]]))
        normal.append(u @ n)
    ct = np.polyfit(s / h, tangential, degree)
    cn = np.polyfit(s / h, normal, degree)
    return np.polyval(np.polyder(ct), 0.0) / h + np.polyval(cn, 0.0) / R


def readings(h, fx, fy):
    _, g = interpolant(h, -fx * h, R - fy * h, np.array([0.0, R]))
    exx, eyy = g[0, 0], g[1, 1]
    raw = E / (1.0 - NU * NU) * (exx + NU * eyy)
    return raw / PEAK - 1.0, E * exx / PEAK - 1.0, E * surface_strain(h, fx, fy) / PEAK - 1.0


def main(ratios):
    fractions = np.linspace(0.05, 0.95, 9)
    print("R/h   raw band            free face band      surface band")
    for k in ratios:
        table = np.array([readings(R / k, fx, fy) for fx in fractions for fy in fractions])
        lo, hi = 100.0 * table.min(axis=0), 100.0 * table.max(axis=0)
        print(f"{k:<5} " + "    ".join(f"{a:+.2f} .. {b:+.2f} %" for a, b in zip(lo, hi)))


if __name__ == "__main__":
    main([int(a) for a in sys.argv[1:]] or [4, 5, 6, 7, 8, 10, 12, 14])
