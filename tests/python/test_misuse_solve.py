"""Misuse of the descriptors and the solves that used to come back as a wrong
answer or as a refusal that did not say why, each case in a child interpreter
of its own (a crash, a hang or a normal return fails): restraints that
prescribe different values on one surface, numbers a solve cannot represent,
a zero torque axis, negative tolerances and convection coefficients, buckling
without load or under tension, the optimisers' settings and free bodies, and
fields an analysis did not compute. Then answers checked by a second route:
equal overlapping restraints, the buckling load of a column at two load
scales against Euler's, and the basis order reaching the optimiser's
analysis."""
import json

import pytest

from test_misuse import run_case

# Helpers of these cases, on top of the shared ones (the bar [0, 1] x
# [0, 0.1] x [0, 0.1], its faces and descriptors).
HELPERS = r'''
def vector(at, instance_id, **values):
    c = pyzantic.FixedVectorDescriptor()
    c.boundary = face(at, instance_id)
    for name, value in values.items():
        setattr(c, name + "_value", value)
    return c

def strip(x, instance_id, z0, z1):
    m = pyzantic.MeshModel([x] * 4, [0, 0.1, 0.1, 0], [z0, z0, z1, z1], [(0, 1, 2), (0, 2, 3)])
    m.instance_id = instance_id
    return m

def temperature(boundary, value):
    c = pyzantic.FixedBoundaryDescriptor()
    c.boundary, c.value = boundary, value
    return c

def sliding(x, instance_id):
    c = pyzantic.SlidingBoundaryDescriptor()
    c.boundary = face(x, instance_id)
    return c

def sampled(sim, material, field, index=None):
    q = pyzantic.FieldQuery(f=field) if index is None else \
        pyzantic.FieldQuery(f=field, scheme=pyzantic.DiscreteIndex(index))
    return sim.sample([[0.5, 0.05, 0.05]], material, [q])

def thermal_sim():
    d = pyzantic.StaticThermalScenarioDescriptor()
    d.materials = {"al": conductor()}
    d.boundary_conditions = [fixed(0.0, "hot", 100.0), fixed(1.0, "cold", 0.0)]
    d.metadata.cell_size, d.metadata.basis_order = 0.1, 1
    sim = pyzantic.StaticThermalSimulator(bar(d.materials["al"]), d)
    sim.solve()
    return sim

def modal_sim(material=None, modes=1):
    d = pyzantic.ModalScenarioDescriptor()
    d.materials = {"steel": material or steel()}
    d.boundary_conditions = [fixed(0.0, "root")]
    d.metadata.cell_size, d.metadata.basis_order = 0.1, 1
    d.modal_metadata.desired_eigenvalues = modes
    sim = pyzantic.ModalSimulator(bar(d.materials["steel"]), d)
    sim.solve()
    return sim

# A steel column B x W x L, its foot fixed and its head loaded by P along z
# (down unless `up`); its weak-axis Euler load is pi^2 E W B^3 / 12 / (2 L)^2.
def column(P, up=False, load=True, B=0.1, W=0.2, L=1.0):
    def section(z, instance_id):
        m = pyzantic.MeshModel([0, B, B, 0], [0, 0, W, W], [z] * 4, [(0, 1, 2), (0, 2, 3)])
        m.instance_id = instance_id
        return m
    d = pyzantic.LinearBucklingScenarioDescriptor()
    d.materials = {"steel": steel()}
    foot = pyzantic.FixedBoundaryDescriptor()
    foot.boundary = section(0.0, "foot")
    d.boundary_conditions = [foot]
    if load:
        head = pyzantic.VectorForceDescriptor()
        head.boundary = section(L, "head")
        head.direction, head.magnitude = [0.0, 0.0, 1.0 if up else -1.0], P
        d.boundary_conditions = [foot, head]
    d.metadata.cell_size, d.metadata.basis_order = 0.1, 2
    meta = d.buckling_metadata
    meta.desired_eigenvalues = 1
    d.buckling_metadata = meta
    assembly = [MaterialDomain(box_model((0, 0, 0), (B, W, L), "column"), d.materials["steel"])]
    sim = pyzantic.LinearBucklingSimulator(assembly=assembly, descriptor=d)
    sim.solve()
    query = pyzantic.GlobalQuery(pyzantic.GlobalQueryType.CriticalLoadFactor,
                                 pyzantic.DiscreteIndex(0))
    return np.asarray(sim.sample(query, pyzantic.QueryResult(assembly))).ravel()[0]

# An optimiser on the beam [0, 4] x [0, 1]^2 held at x = 0 and loaded at x = 4,
# with settings changed from sound ones.
def optimise(kind, conditions=None, constraint=0.5, **settings):
    from pyzantic import OptimizationConstraint, OptimizationConstraintType, OptimizerType
    d = getattr(pyzantic, kind + "ScenarioDescriptor")()
    d.materials = {"steel": steel()}
    d.boundary_conditions = [big_fixed(0.0, "root"), big_force(4.0, "tip")] \
        if conditions is None else conditions
    d.metadata.cell_size = 0.5
    meta = d.optimization_metadata
    meta.voxelSize, meta.move_limit, meta.opt_max_iter = 0.5, 1.0, 0
    meta.optimizer_override = OptimizerType.Zantic
    meta.constraints = [] if constraint is None else [
        OptimizationConstraint(OptimizationConstraintType.MaximumVolumeFraction, constraint)]
    for name, value in settings.items():
        setattr(meta, name, value)
    domain = MaterialDomain(box_model((0, 0, 0), (4, 1, 1), "beam"), d.materials["steel"])
    return getattr(pyzantic, kind)(domain, [domain], d, None), d, domain

def report(value):
    print("VALUE " + json.dumps(value))
'''

CONFLICT = "Restraints prescribe different values on the same surface: "
ZERO = "Must not be the zero vector at"
META = "Errors found in LevelOpt metadata\n"
AT_META = " at (name: Root) -> (name: optimization_metadata)"
FRACTION = "Volume fraction constraint must be a fraction of total volume between 0 and 1."

# name: (snippet, exception class name, texts the message holds)
REFUSALS = {
    # Restraints in conflict: the solve averaged them.
    "fixed and u_x = 1e-3 on one face (multi-point constraints)": (
        "stress(elastic([fixed(0.0, 'root'), vector(0.0, 'pull', x=1e-3), force(1.0, 'tip')],"
        " 'MPCLinearElasticity'))",
        "ValueError", [CONFLICT + 'boundary condition 0 (fixed, instance_id "root") (u = 0) and '
                       'boundary condition 1 (fixed_vector, instance_id "pull") (u_x = 0.001)']),
    "fixed and u_x = 1e-3 on one face (solution structure)": (
        "stress(elastic([fixed(0.0, 'root'), vector(0.0, 'pull', x=1e-3), force(1.0, 'tip')],"
        " 'ZanticLinearElasticity'))",
        "ValueError", [CONFLICT + 'boundary condition 0 (fixed, instance_id "root") (u = 0) and '
                       'boundary condition 1 (fixed_vector, instance_id "pull") (u_x = 0.001)']),
    "u_x = +1e-3 and -1e-3 on one face": (
        "stress(elastic([fixed(1.0, 'end'), vector(0.0, 'a', x=1e-3, y=0.0, z=0.0),"
        " vector(0.0, 'b', x=-1e-3, y=0.0, z=0.0)], 'MPCLinearElasticity'))",
        "ValueError", ['instance_id "a") (u_x = 0.001, u_y = 0, u_z = 0) and',
                       'instance_id "b") (u_x = -0.001, u_y = 0, u_z = 0)']),
    "sliding and a normal displacement on one face": (
        "stress(elastic([fixed(1.0, 'end'), sliding(0.0, 'slide'),"
        " vector(0.0, 'push', x=1e-3, y=0.0, z=0.0)], 'MPCLinearElasticity'))",
        "ValueError", [CONFLICT + 'boundary condition 1 (sliding, instance_id "slide") (u.n = 0)']),
    "fixed temperatures 100 and 0 on one face": (
        "thermal([fixed(0.0, 'hot', 100.0), fixed(0.0, 'cold', 0.0), fixed(1.0, 'end', 0.0)],"
        " 'MPCStaticThermal')",
        "ValueError", [CONFLICT + 'boundary condition 0 (fixed, instance_id "hot") (value 100) and '
                       'boundary condition 1 (fixed, instance_id "cold") (value 0)']),
    "fixed temperatures 100 and 0 on half-overlapping faces": (
        "thermal([temperature(strip(0.0, 'low', 0.0, 0.06), 100.0),"
        " temperature(strip(0.0, 'high', 0.04, 0.1), 0.0), fixed(1.0, 'end', 0.0)])",
        "ValueError", ['(fixed, instance_id "low") (value 100) and', '"high") (value 0) overlap']),
    # Numbers a solve cannot represent.
    "Young's modulus 1e-300": (
        "stress(elastic(material=steel(E=1e-300)))",
        "ValueError", ["Young's modulus 1e-300 is outside the range a solve can represent",
                       "(name: steel, type: IsotropicMaterialDescriptor)"]),
    "conductivity 1e+200": (
        "thermal(material=conductor(1e200))",
        "ValueError", ["Thermal conductivity 1e+200 is outside the range a solve can represent"]),
    "a solution beyond the doubles' range": (
        "stress(elastic([fixed(0.0, 'root'), force(1.0, 'tip', magnitude=1e300)],"
        " material=steel(E=1e-90)))",
        "SolverError", ["did not give a solution", "RuntimeError"]),
    # Zero vectors and signs.
    "zero torque axis": (
        "c = pyzantic.TorqueForceDescriptor(); c.boundary = face(1.0, 'tip');"
        " c.origin, c.axis, c.magnitude = [1.0, 0.05, 0.05], [0.0, 0.0, 0.0], 10.0;"
        " stress(elastic([fixed(0.0, 'root'), c]))",
        "ValueError", [ZERO, "(index: 1, type: TorqueForceDescriptor)"]),
    "zero bearing direction": (
        "c = pyzantic.BearingForceDescriptor(); c.boundary = face(1.0, 'tip');"
        " c.direction, c.magnitude = [0.0, 0.0, 0.0], 10.0;"
        " stress(elastic([fixed(0.0, 'root'), c]))",
        "ValueError", [ZERO, "bearing_force direction is zero",
                       "(index: 1, type: BearingForceDescriptor)"]),
    "negative tolerance": (
        "d = elastic(); d.metadata.tolerance = -1e-8; stress(d)",
        "ValueError", ["tolerance must not be negative at", "(name: metadata, type: Metadata)"]),
    "negative convection coefficient": (
        "c = pyzantic.ConvectionDescriptor(); c.boundary = face(1.0, 'air');"
        " c.coefficient, c.environment_temperature = -10.0, 20.0;"
        " thermal([fixed(0.0, 'hot', 100.0), c])",
        "ValueError", ["Convection coefficient must not be negative at",
                       "(index: 1, type: ConvectionDescriptor)"]),
    # Buckling needs a compressive load.
    "buckling under tension only": (
        "column(1000.0, up=True)", "RuntimeError", ["only stretches the part (tension)"]),
    "buckling without load": (
        "column(1000.0, load=False)", "RuntimeError",
        ["The linear buckling analysis has no load", "the static stress is zero everywhere"]),
    # The optimisers' refusals say why, with key paths.
    "volume target 1.5": (
        "optimise('LevelOpt', constraint=1.5)", "ValueError", [META + FRACTION + AT_META]),
    "volume target -0.2 (frequency optimiser)": (
        "optimise('ModalLevelOpt', [big_fixed(0.0, 'root')], constraint=-0.2)",
        "ValueError", [META + FRACTION + AT_META]),
    "deprecated volume target 2": (
        "optimise('LevelOpt', vol_frac_cons=2.0)", "ValueError", [META + FRACTION + AT_META]),
    "negative iterations": (
        "optimise('LevelOpt', opt_max_iter=-1)", "ValueError",
        [META + "Maximum number of optimization iterations must be zero or larger." + AT_META]),
    "no volume constraint": (
        "optimise('LevelOpt', constraint=None)", "ValueError",
        [META + "Constraints must include a maximum volume fraction constraint." + AT_META]),
    "voxel size 0": (
        "optimise('LevelOpt', voxelSize=0.0)", "ValueError",
        [META + "Level set size must be positive." + AT_META]),
    # 4 / (0.001 x the cell 0.5) = 8000 voxels across the beam's length.
    "voxel size 0.001 (compliance optimiser)": (
        "optimise('LevelOpt', voxelSize=0.001)[0].optimize()", "ValueError",
        ["optimization_metadata.voxelSize 0.001 gives a level-set voxel of 0.0005 (voxelSize x "
         "cell size 0.5), 8000 voxels across the design domain's largest extent 4; at most 1024 "
         "are allowed: raise voxelSize to at least 0.0078125"]),
    "voxel size 0.001 (frequency optimiser)": (
        "optimise('ModalLevelOpt', [big_fixed(0.0, 'root')], voxelSize=0.001)[0].optimize()",
        "ValueError", ["8000 voxels across the design domain's largest extent 4; at most 1024"]),
    "move limit -1": (
        "optimise('ModalLevelOpt', [big_fixed(0.0, 'root')], move_limit=-1.0)", "ValueError",
        [META + "Move limit must be positive." + AT_META]),
    "negative smoothing steps": (
        "optimise('LevelOpt', smooth_iter=-2)", "ValueError",
        [META + "Smoothing period smooth_iter must be positive." + AT_META]),
    "free body (compliance optimiser)": (
        "optimise('LevelOpt', [big_force(4.0, 'tip')])[0].optimize()", "ValueError",
        ["Errors found in linear elastic scenario\n"
         "User must specify restraints for stress scenarios. at "]),
    "free body (frequency optimiser)": (
        "optimise('ModalLevelOpt', [])", "ValueError",
        ["Number of load cases does not match boundary conditions: optimization_metadata."
         "num_load_cases is 1 (unset), the boundary conditions form 0 load cases "
         "(no boundary condition is given"]),
    # Fields and modes that were not computed; no mass.
    "displacement of a thermal solve": (
        "sampled(thermal_sim(), 'al', pyzantic.Field.Displacement)", "ValueError",
        ["The field displacement was not computed by the StaticThermal analysis, which computes "
         "temperature, heat_flux"]),
    "a mode beyond those computed": (
        "sampled(modal_sim(modes=1), 'steel', pyzantic.Field.Displacement, 3)", "ValueError",
        ["Mode 3 not computed! The modal analysis computed 1 mode"]),
    "density 0 in a modal analysis": (
        "m = steel(); m.density = 0.0; modal_sim(m)", "ValueError",
        ['Density must be positive in a modal analysis: the material of assembly[0] '
         '(instance_id "bar") has density 0']),
}


def outcome(name, snippet):
    try:
        done = run_case(HELPERS + "\n" + snippet)
    except Exception as e:  # a hang is a failure like a crash
        pytest.fail(f"{name}: {e}")
    assert done.returncode == 0, f"{name}: the child ended with {done.returncode}\n{done.stderr}"
    lines = done.stdout.splitlines()
    values = [json.loads(line[len("VALUE "):]) for line in lines if line.startswith("VALUE ")]
    ends = [line for line in lines if line.startswith(("RAISED", "RETURNED"))]
    assert ends, f"{name}: no report\n{done.stdout}\n{done.stderr}"
    return ends[-1], values


@pytest.mark.parametrize("name", list(REFUSALS))
def test_misuse_is_refused_saying_why(name):
    snippet, expected, texts = REFUSALS[name]
    end, _ = outcome(name, snippet)
    assert end != "RETURNED", f"{name}: returned normally"
    report = json.loads(end[len("RAISED "):])
    assert expected in report["types"], f"{name}: {report}"
    if expected == "SolverError":
        assert "RuntimeError" in report["types"]
        texts = [t for t in texts if t != "RuntimeError"]
    for text in texts:
        assert text in report["text"], f"{name}: {text!r} not in {report['text']!r}"


# name: (snippet reporting values, check of the values)
def equal_restraints(values):
    # Equal values may overlap: the same clamp given twice holds as once.
    once, twice = values
    assert twice == pytest.approx(once, rel=1e-3) and once < -1e-5


def buckling_scales(values):
    # The factor times the load is the critical load whatever the load's size
    # (it drifted by 165 % from 1000 N to 1e-9 N), and Euler's for the weak axis.
    import math
    heavy, light = values
    euler = math.pi ** 2 * 2e11 * 0.2 * 0.1 ** 3 / 12 / (2 * 1.0) ** 2
    assert light == pytest.approx(heavy, rel=1e-6)
    assert heavy == pytest.approx(euler, rel=0.01)


def basis_order_reaches_the_analysis(values):
    # The first compliance (frequency) of each run is its analysis of the
    # whole beam: the plain analysis at the same order answers it, and the
    # orders differ.
    (opt1, plain1), (opt2, plain2) = values
    assert opt1 == pytest.approx(plain1, rel=1e-4)
    assert opt2 == pytest.approx(plain2, rel=1e-4)
    assert abs(opt2 - opt1) > 0.01 * opt1


def restraints_meeting_at_an_edge(values):
    # Different values on two faces that only share an edge are no conflict.
    (error, tip), = values
    assert error < 1e-6 and tip < 0.0


ANSWERS = {
    "different restraints on faces sharing an edge": (
        "side = pyzantic.FixedVectorDescriptor()\n"
        "side.boundary = pyzantic.MeshModel([0, 1, 1, 0], [0, 0, 0, 0], [0, 0, 0.1, 0.1],"
        " [(0, 1, 2), (0, 2, 3)])\n"
        "side.x_value = 1e-4\n"
        "d = elastic([fixed(0.0, 'root'), side, force(1.0, 'tip')], 'MPCLinearElasticity', cell=0.1)\n"
        "sim = pyzantic.StressSimulator(bar(d.materials['steel']), d); stats = sim.solve()\n"
        "u, = sim.sample([[1.0, 0.05, 0.05]], 'steel',"
        " [pyzantic.FieldQuery(f=pyzantic.Field.Displacement)])\n"
        "report([stats.error, float(np.asarray(u)[0, 2])])",
        restraints_meeting_at_an_edge),
    "the same clamp twice": (
        "tips = []\n"
        "for conditions in ([fixed(0.0, 'root')], [fixed(0.0, 'root'), fixed(0.0, 'again')]):\n"
        "    d = elastic(conditions + [force(1.0, 'tip')], 'MPCLinearElasticity', cell=0.1)\n"
        "    sim = pyzantic.StressSimulator(bar(d.materials['steel']), d); sim.solve()\n"
        "    u, = sim.sample([[1.0, 0.05, 0.05]], 'steel',"
        " [pyzantic.FieldQuery(f=pyzantic.Field.Displacement)])\n"
        "    tips.append(float(np.asarray(u)[0, 2]))\n"
        "report(tips[0]); report(tips[1])",
        equal_restraints),
    "buckling at 1000 N and at 1e-9 N": (
        "report(column(1000.0) * 1000.0); report(column(1e-9) * 1e-9)", buckling_scales),
    "basis order 2 in the compliance optimiser": (
        "for order in (1, 2):\n"
        "    opt, d, domain = optimise('LevelOpt')\n"
        "    d.metadata.basis_order = order\n"
        "    opt = pyzantic.LevelOpt(domain, [domain], d, None)\n"
        "    first = []\n"
        "    opt.optimize(lambda infos, design: first.append(infos[0].compliance))\n"
        "    plain = pyzantic.LinearElasticScenarioDescriptor()\n"
        "    plain.materials, plain.boundary_conditions = d.materials, d.boundary_conditions\n"
        "    plain.metadata.cell_size, plain.metadata.basis_order = 0.5, order\n"
        "    sim = pyzantic.StressSimulator([domain], plain); sim.solve()\n"
        "    c = sim.sample(pyzantic.GlobalQuery(pyzantic.GlobalQueryType.Compliance),"
        " pyzantic.QueryResult(domain)).get(0, 0)\n"
        "    report([first[0], c])",
        basis_order_reaches_the_analysis),
    "basis order 2 in the frequency optimiser": (
        "for order in (1, 2):\n"
        "    opt, d, domain = optimise('ModalLevelOpt', [big_fixed(0.0, 'root')])\n"
        "    d.metadata.basis_order = order\n"
        "    opt = pyzantic.ModalLevelOpt(domain, [domain], d, None)\n"
        "    opt.optimize()\n"
        "    first = opt.sample(pyzantic.GlobalQuery(pyzantic.GlobalQueryType.Frequency,"
        " pyzantic.DiscreteIndex(0))).get(0, 0)\n"
        "    design = opt.getDesigns()[0]\n"
        "    design.instance_id = 'check'\n"
        "    plain = pyzantic.ModalScenarioDescriptor()\n"
        "    plain.materials, plain.boundary_conditions = d.materials, [big_fixed(0.0, 'root')]\n"
        "    plain.metadata.cell_size, plain.metadata.basis_order = 0.5, order\n"
        "    plain.modal_metadata.desired_eigenvalues = 2\n"
        "    assembly = [MaterialDomain(design, d.materials['steel'])]\n"
        "    sim = pyzantic.ModalSimulator(assembly, plain); sim.solve()\n"
        "    report([first, float(np.asarray(sim.frequency(pyzantic.QueryResult(assembly), 0)))])",
        basis_order_reaches_the_analysis),
}


@pytest.mark.parametrize("name", list(ANSWERS))
def test_sound_use_gets_the_right_answer(name):
    snippet, check = ANSWERS[name]
    end, values = outcome(name, snippet)
    assert end == "RETURNED", f"{name}: {end}"
    check(values)
