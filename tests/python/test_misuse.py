"""Misuse that used to come back as a wrong answer, each case in a child
interpreter of its own: boundaries beside the part (every analysis and both
optimisers), non-finite and unphysical descriptor values, solves that are no
solution, grids larger than the memory, unknown material names, non-finite
vertices, malformed voxel text files and complex arrays. Each must raise the
named exception with the named text; a crash, a hang or a normal return
fails. Also the material a domain copied, used alike by the solve and the
sampling, against the closed form of a bar in tension."""
import json
import os
import subprocess
import sys
import textwrap

import numpy as np
import pytest

import pyzantic
from pyzantic import Field, FieldQuery, MaterialDomain, StressSimulator

from parts import box_model

# Shared by every child: parts, conditions and the descriptors of each kind,
# all on the bar [0, 1] x [0, 0.1] x [0, 0.1] with coarse cells.
PRELUDE = r'''
import json, math, os, sys, tempfile
import numpy as np
import pyzantic
from pyzantic import MaterialDomain
pyzantic.setupLogging(-2, False)
sys.path.insert(0, os.environ["MISUSE_TESTS"])
from parts import box_model

def face(x, instance_id="", lo=0.0, hi=0.1):
    m = pyzantic.MeshModel([x] * 4, [lo, hi, hi, lo], [lo, lo, hi, hi], [(0, 1, 2), (0, 2, 3)])
    m.instance_id = instance_id
    return m

def steel(E=2e11, nu=0.3):
    m = pyzantic.IsotropicMaterialDescriptor()
    m.density, m.youngs_modulus, m.poisson_ratio = 7850.0, E, nu
    return m

def conductor(k=50.0):
    m = pyzantic.ThermalMaterialDescriptor()
    m.density, m.conductivity, m.specific_heat = 2700.0, k, 900.0
    return m

def fixed(x, instance_id="", value=None):
    c = pyzantic.FixedBoundaryDescriptor()
    c.boundary = face(x, instance_id)
    if value is not None:
        c.value = value
    return c

def force(x, instance_id="", direction=(0.0, 0.0, -1.0), magnitude=1000.0):
    c = pyzantic.VectorForceDescriptor()
    c.boundary = face(x, instance_id)
    c.direction, c.magnitude = list(direction), magnitude
    return c

def bar(material):
    return [MaterialDomain(box_model((0, 0, 0), (1, 0.1, 0.1), "bar"), material)]

def elastic(conditions=None, integrator=None, cell=0.05, material=None):
    d = pyzantic.LinearElasticScenarioDescriptor()
    d.materials = {"steel": material or steel()}
    d.boundary_conditions = conditions or [fixed(0.0, "root"), force(1.0, "tip")]
    d.metadata.cell_size, d.metadata.basis_order = cell, 1
    if integrator:
        d.metadata.integrator_override = getattr(pyzantic.Integrator, integrator)
    return d

def stress(d, assembly=None):
    return pyzantic.StressSimulator(assembly or bar(d.materials["steel"]), d).solve()

def thermal(conditions=None, integrator=None, material=None):
    d = pyzantic.StaticThermalScenarioDescriptor()
    d.materials = {"al": material or conductor()}
    d.boundary_conditions = conditions or [fixed(0.0, "hot", 100.0), fixed(1.0, "cold", 0.0)]
    d.metadata.cell_size, d.metadata.basis_order = 0.05, 1
    if integrator:
        d.metadata.integrator_override = getattr(pyzantic.Integrator, integrator)
    return pyzantic.StaticThermalSimulator(bar(d.materials["al"]), d).solve()

def modal(conditions):
    d = pyzantic.ModalScenarioDescriptor()
    d.materials = {"steel": steel()}
    d.boundary_conditions = conditions
    d.metadata.cell_size, d.metadata.basis_order = 0.05, 1
    d.modal_metadata.desired_eigenvalues = 2
    return pyzantic.ModalSimulator(bar(d.materials["steel"]), d).solve()

def buckling(conditions):
    d = pyzantic.LinearBucklingScenarioDescriptor()
    d.materials = {"steel": steel()}
    d.boundary_conditions = conditions
    d.metadata.cell_size, d.metadata.basis_order = 0.05, 1
    meta = d.buckling_metadata
    meta.desired_eigenvalues = 1
    d.buckling_metadata = meta
    return pyzantic.LinearBucklingSimulator(bar(d.materials["steel"]), d).solve()

def optimiser(kind, conditions):
    from pyzantic import OptimizationConstraint, OptimizationConstraintType, OptimizerType
    d = getattr(pyzantic, kind + "ScenarioDescriptor")()
    d.materials = {"steel": steel()}
    d.boundary_conditions = conditions
    d.metadata.cell_size = 0.25
    meta = d.optimization_metadata
    meta.voxelSize, meta.move_limit, meta.opt_max_iter = 0.5, 1.0, 1
    meta.optimizer_override = OptimizerType.Zantic
    meta.constraints = [OptimizationConstraint(OptimizationConstraintType.MaximumVolumeFraction, 0.5)]
    domain = MaterialDomain(box_model((0, 0, 0), (4, 1, 1), "beam"), d.materials["steel"])
    getattr(pyzantic, kind)(domain, [domain], d, None).optimize()

def big_face(x, instance_id=""):
    return face(x, instance_id, 0.0, 1.0)

def big_fixed(x, instance_id=""):
    c = pyzantic.FixedBoundaryDescriptor()
    c.boundary = big_face(x, instance_id)
    return c

def big_force(x, instance_id=""):
    c = pyzantic.VectorForceDescriptor()
    c.boundary = big_face(x, instance_id)
    c.direction, c.magnitude = [0.0, 0.0, -1.0], 1000.0
    return c

def voxel_file(text):
    path = os.path.join(tempfile.mkdtemp(), "part.txt")
    with open(path, "w") as f:
        f.write(text)
    return path
'''

CHILD = r'''
try:
    exec(compile(SNIPPET, "<case>", "exec"))
except BaseException as e:
    print("RAISED " + json.dumps({"types": [c.__name__ for c in type(e).__mro__],
                                   "text": e.args[0] if isinstance(e, KeyError) else str(e),
                                   "attrs": {k: v for k, v in vars(e).items()
                                                             if isinstance(v, (int, float))}}))
else:
    print("RETURNED")
'''

MISS = "no active cell of the part"
FINITE = "Must be a finite number, found"

# name: (snippet, exception class name, texts the message holds)
CASES = {
    # Boundaries beside the part (x = 2 lies outside the bar [0, 1]).
    "static restraint misses (solution structure)": (
        "stress(elastic([fixed(2.0, 'away'), force(1.0, 'tip')], 'ZanticLinearElasticity'))",
        "RuntimeError", ['boundary condition 0 (fixed, instance_id "away")', MISS]),
    "static restraint misses (multi-point constraints)": (
        "stress(elastic([fixed(2.0, 'away'), force(1.0, 'tip')], 'MPCLinearElasticity'))",
        "RuntimeError", ['boundary condition 0 (fixed, instance_id "away")', MISS]),
    "static load misses, no instance_id": (
        "stress(elastic([fixed(0.0, 'root'), force(2.0)], 'MPCLinearElasticity'))",
        "RuntimeError", ["boundary condition 1 (vector_force)", MISS]),
    "thermal restraints miss, both named": (
        "thermal([fixed(5.0, 'hot', 100.0), fixed(-1.0, 'cold', 0.0)], 'MPCStaticThermal')",
        "RuntimeError", ['boundary condition 0 (fixed, instance_id "hot"); boundary condition 1 '
                         '(fixed, instance_id "cold") touch', MISS]),
    "modal restraint misses": (
        "modal([fixed(2.0, 'away')])", "RuntimeError", ['instance_id "away"', MISS]),
    "buckling load misses": (
        "buckling([fixed(0.0, 'root'), force(3.0, 'head')])",
        "RuntimeError", ['boundary condition 1 (vector_force, instance_id "head")', MISS]),
    "compliance optimiser restraint misses": (
        "optimiser('LevelOpt', [big_fixed(9.0, 'away'), big_force(4.0, 'tip')])",
        "RuntimeError", ['instance_id "away"', MISS]),
    "frequency optimiser restraint misses": (
        "optimiser('ModalLevelOpt', [big_fixed(-3.0, 'away')])",
        "RuntimeError", ['instance_id "away"', MISS]),
    # Non-finite and unphysical descriptor values.
    "NaN load magnitude": (
        "stress(elastic([fixed(0.0), force(1.0, magnitude=float('nan'))]))",
        "ValueError", [FINITE + " nan at", "(name: magnitude)"]),
    "infinite load direction": (
        "stress(elastic([fixed(0.0), force(1.0, direction=(0, 0, float('-inf')))]))",
        "ValueError", [FINITE + " -inf at", "(name: direction) -> (index: 2)"]),
    "zero load direction": (
        "stress(elastic([fixed(0.0), force(1.0, direction=(0, 0, 0))]))",
        "ValueError", ["Must not be the zero vector at",
                       "(index: 1, type: VectorForceDescriptor)"]),
    "NaN fixed temperature": (
        "thermal([fixed(0.0, 'hot', float('nan')), fixed(1.0, 'cold', 0.0)])",
        "ValueError", [FINITE + " nan at", "(name: value)"]),
    "negative conductivity": (
        "thermal(material=conductor(-50.0))",
        "ValueError", ["Thermal conductivity must not be negative at", "(name: al"]),
    "NaN conductivity": (
        "thermal(material=conductor(float('nan')))",
        "ValueError", [FINITE + " nan at", "(name: thermal_conductivity)"]),
    # The material domain refuses elastic constants out of range as it is built.
    "NaN Young's modulus": (
        "stress(elastic(material=steel(E=float('nan'))))",
        "ValueError", ["Young's modulus must be positive and finite, got nan"]),
    "zero Young's modulus": (
        "stress(elastic(material=steel(E=0.0)))",
        "ValueError", ["Young's modulus must be positive and finite, got 0"]),
    "Poisson's ratio of one half": (
        "stress(elastic(material=steel(nu=0.5)))",
        "ValueError", ["Poisson ratio must lie strictly between -1 and 0.5, got 0.5"]),
    "negative density": (
        "m = steel(); m.density = -1.0; stress(elastic(material=m))",
        "ValueError", ["Density must not be negative at"]),
    "negative specific heat": (
        "m = conductor(); m.specific_heat = -900.0; thermal(material=m)",
        "ValueError", ["Specific heat must not be negative at"]),
    "domain material unlike the scenario's": (
        "m = steel(); m.density = -7850.0; d = elastic(); stress(d, bar(m))",
        "ValueError", ["Density must not be negative at", 'assembly[0] (instance_id "bar")']),
    "NaN cell size": (
        "stress(elastic(cell=float('nan')))", "ValueError", [FINITE + " nan at", "(name: cell_size)"]),
    "infinite tolerance": (
        "d = elastic(); d.metadata.tolerance = float('inf'); stress(d)",
        "ValueError", [FINITE + " inf at", "(name: tolerance)"]),
    # A solve stopped long before it converged is no solution.
    "solve stopped after a handful of iterations": (
        "d = elastic(); d.metadata.max_iterations_multiplier = 1e-9; "
        "d.metadata.solver_override = pyzantic.Solver.AMGCL_cg; stress(d)",
        "SolverError", ["did not give a solution: relative residual", "RuntimeError"]),
    # Grids larger than the memory, refused before they are laid.
    "cell size far too small": (
        "stress(elastic(cell=0.0005))", "MemoryError",
        ["cell size 0.0005", "active cells", "GiB", "are available"]),
    "resolution far too large": (
        "d = elastic(); d.metadata.cell_size = None; d.metadata.resolution = 10**8; stress(d)",
        "MemoryError", ["target resolution 100000000", "GiB"]),
    "resolution of the integer limit": (
        "d = elastic(); d.metadata.cell_size = None; d.metadata.resolution = 2**31 - 1; stress(d)",
        "MemoryError", ["target resolution 2147483647", "GiB"]),
    # Clear texts.
    "unknown material name": (
        "d = elastic(); s = pyzantic.StressSimulator(bar(d.materials['steel']), d); s.solve(); "
        "s.sample([[0.5, 0.05, 0.05]], 'stel', [pyzantic.FieldQuery(f=pyzantic.Field.Displacement)])",
        "KeyError", ['Unknown material "stel"; the scenario\'s materials are "steel"']),
    "NaN vertex": (
        "m = box_model((0, 0, 0), (1, 0.1, 0.1), 'bar')\n"
        "xs = [0, 1, 1, 0, 0, 1, float('nan'), 0]\n"
        "m = pyzantic.MeshModel(xs, [0, 0, .1, .1, 0, 0, .1, .1], [0, 0, 0, 0, .1, .1, .1, .1],"
        " [(0, 2, 1), (0, 3, 2), (4, 5, 6), (4, 6, 7), (0, 1, 5), (0, 5, 4), (1, 2, 6), (1, 6, 5),"
        " (2, 3, 7), (2, 7, 6), (3, 0, 4), (3, 4, 7)])\n"
        "d = elastic(); stress(d, [MaterialDomain(m, d.materials['steel'])])",
        "ValueError", ["non-finite vertex coordinate (vertex 6: nan"]),
    "complex vertex array": (
        "pyzantic.MeshModel(np.array([0, 1, 0], complex), [0., 0., 1.], [0., 0., 0.], [(0, 1, 2)])",
        "TypeError", ["incompatible"]),
    "complex sample points": (
        "d = elastic(); s = pyzantic.StressSimulator(bar(d.materials['steel']), d); s.solve(); "
        "s.sample(np.array([[0.5, 0.05, 0.05j]]), 'steel',"
        " [pyzantic.FieldQuery(f=pyzantic.Field.Displacement)])",
        "TypeError", ["incompatible"]),
}


def run_case(snippet):
    env = dict(os.environ)
    env["MISUSE_TESTS"] = os.path.dirname(os.path.abspath(__file__))
    code = PRELUDE + "\nSNIPPET = " + repr(textwrap.dedent(snippet)) + "\n" + CHILD
    return subprocess.run(["/usr/bin/python3.11", "-c", code], capture_output=True, text=True,
                          env=env, timeout=120)


@pytest.mark.parametrize("name", list(CASES))
def test_misuse_raises_a_clear_error(name):
    snippet, expected, texts = CASES[name]
    try:
        done = run_case(snippet)
    except subprocess.TimeoutExpired:
        pytest.fail(f"{name}: the child was still running after 120 s")
    assert done.returncode == 0, f"{name}: the child ended with {done.returncode}\n{done.stderr}"
    lines = [line for line in done.stdout.splitlines() if line.startswith(("RAISED", "RETURNED"))]
    assert lines, f"{name}: no report\n{done.stdout}\n{done.stderr}"
    assert lines[-1] != "RETURNED", f"{name}: returned normally"
    report = json.loads(lines[-1][len("RAISED "):])
    assert expected in report["types"], f"{name}: {report}"
    # A SolverError is a RuntimeError carrying the solve's statistics.
    if expected == "SolverError":
        assert report["attrs"]["iterations"] >= 0 and not report["attrs"]["error"] <= 1e-3
        texts = [t for t in texts if t != "RuntimeError"]
        assert "RuntimeError" in report["types"]
    shown = report["text"]
    for text in texts:
        assert text in shown, f"{name}: {text!r} not in {shown!r}"


# The bar [0, L] x [0, A^(1/2)]^2 held on x = 0 (sliding, so free to contract)
# and pulled by F on x = L: stress F / A whatever E, end displacement F L / (E A).
F, L, S = 1.0e4, 1.0, 0.1


def pulled_bar(steel_material):
    d = pyzantic.LinearElasticScenarioDescriptor()
    d.materials = {"steel": steel_material}
    root = pyzantic.SlidingBoundaryDescriptor()
    root.boundary = pyzantic.MeshModel([0] * 4, [0, S, S, 0], [0, 0, S, S], [(0, 1, 2), (0, 2, 3)])
    corner = pyzantic.FixedVectorDescriptor()
    corner.boundary = pyzantic.MeshModel([0, 0, 0], [0, 0.02, 0], [0, 0, 0.02], [(0, 1, 2)])
    corner.x_value, corner.y_value, corner.z_value = 0.0, 0.0, 0.0
    pull = pyzantic.VectorForceDescriptor()
    pull.boundary = pyzantic.MeshModel([L] * 4, [0, S, S, 0], [0, 0, S, S], [(0, 1, 2), (0, 2, 3)])
    pull.direction, pull.magnitude = [1.0, 0.0, 0.0], F
    d.boundary_conditions = [root, corner, pull]
    d.metadata.cell_size, d.metadata.basis_order = 0.05, 2
    d.metadata.integrator_override = pyzantic.Integrator.MPCLinearElasticity
    return d


def test_material_changed_after_the_domain_was_built_is_not_seen_by_solve_or_sampling():
    steel = pyzantic.IsotropicMaterialDescriptor()
    steel.density, steel.youngs_modulus, steel.poisson_ratio = 7850.0, 2e11, 0.3
    d = pulled_bar(steel)
    assembly = [MaterialDomain(box_model((0, 0, 0), (L, S, S), "bar"), steel)]
    steel.youngs_modulus = 4e11  # after the domain took its copy
    sim = StressSimulator(assembly, d)
    sim.solve()
    mid = [[0.5 * L, 0.05, 0.05]]
    stress, = sim.sample(mid, "steel", [FieldQuery(f=Field.Stress)])
    end = [[L, y, z] for y in (0.02, 0.05, 0.08) for z in (0.02, 0.05, 0.08)]
    disp, = sim.sample(end, "steel", [FieldQuery(f=Field.Displacement)])
    area = S * S
    assert np.asarray(stress)[0, 0] == pytest.approx(F / area, rel=0.02)
    # The domain's copy (E = 2e11) is the material of both the solve and the
    # sampling: F L / (E A) with that E, not with the changed one.
    assert np.asarray(disp)[:, 0].mean() == pytest.approx(F * L / (2e11 * area), rel=0.02)
