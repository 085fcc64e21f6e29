"""Small parts shared by the analysis tests: closed box meshes, and the
parts of the benchmarks."""
import importlib.util
import os

import numpy as np

import pyzantic


def box_model(lo, hi, instance_id):
    """The closed, outward-oriented surface of the box [lo, hi]."""
    (x0, y0, z0), (x1, y1, z1) = lo, hi
    xs = [x0, x1, x1, x0, x0, x1, x1, x0]
    ys = [y0, y0, y1, y1, y0, y0, y1, y1]
    zs = [z0, z0, z0, z0, z1, z1, z1, z1]
    faces = [(0, 2, 1), (0, 3, 2), (4, 5, 6), (4, 6, 7), (0, 1, 5), (0, 5, 4),
             (1, 2, 6), (1, 6, 5), (2, 3, 7), (2, 7, 6), (3, 0, 4), (3, 4, 7)]
    model = pyzantic.MeshModel(xs, ys, zs, faces)
    model.instance_id = instance_id
    return model


def rotation(a, b, c):
    """The turn by c about x, then b about y, then a about z."""
    ca, sa, cb, sb, cc, sc = np.cos(a), np.sin(a), np.cos(b), np.sin(b), np.cos(c), np.sin(c)
    rz = np.array([[ca, -sa, 0], [sa, ca, 0], [0, 0, 1]])
    ry = np.array([[cb, 0, sb], [0, 1, 0], [-sb, 0, cb]])
    rx = np.array([[1, 0, 0], [0, cc, -sc], [0, sc, cc]])
    return rz @ ry @ rx


def bench_module(name):
    """The benchmark bench/<name>.py as a module, for its parts and runs."""
    path = os.path.join(os.environ.get("ZANTIC_SOURCE_DIR", "."), "bench", name + ".py")
    spec = importlib.util.spec_from_file_location(name, path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module
