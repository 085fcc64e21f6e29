"""Level-set topology optimisation from Python: the problem's refusals as
ValueError with their texts, sampling before a run, the optimiser keeping its
design domain and initial design alive, and a small cantilever run with the
in-house optimiser (design files, history lines, callback records, the volume
falling to its target); a minimum-frequency constraint above the first design's
first frequency raising it, measured by modal analyses of the designs alone, and
the run refused without a load case to scale the constraint by."""
import gc
import os
import re

import pytest

import pyzantic
from pyzantic import (DiscreteIndex, Field, FieldQuery, GlobalQuery, GlobalQueryType, LevelOpt,
                      LevelOptScenarioDescriptor, MaterialDomain, ModalSimulator,
                      OptimizationConstraint, OptimizationConstraintType, OptimizerType,
                      QueryResult)


def box_model(lo, hi, instance_id=""):
    (x0, y0, z0), (x1, y1, z1) = lo, hi
    xs = [x0, x1, x1, x0, x0, x1, x1, x0]
    ys = [y0, y0, y1, y1, y0, y0, y1, y1]
    zs = [z0, z0, z0, z0, z1, z1, z1, z1]
    faces = [(0, 2, 1), (0, 3, 2), (4, 5, 6), (4, 6, 7), (0, 1, 5), (0, 5, 4),
             (1, 2, 6), (1, 6, 5), (2, 3, 7), (2, 7, 6), (3, 0, 4), (3, 4, 7)]
    model = pyzantic.MeshModel(xs, ys, zs, faces)
    model.instance_id = instance_id
    return model


def end_face(x, size=1.0):
    return pyzantic.MeshModel([x, x, x, x], [0, size, size, 0], [0, 0, size, size],
                              [(0, 1, 2), (0, 2, 3)])


def steel():
    m = pyzantic.IsotropicMaterialDescriptor()
    m.density = 7850.0
    m.youngs_modulus = 2e11
    m.poisson_ratio = 0.3
    return m


def cantilever(max_iter=2, target=0.5, edit=None, instance_id="beam"):
    """A 4 x 1 x 1 box held at x = 0 and pulled down at x = 4."""
    d = LevelOptScenarioDescriptor()
    d.materials = {"steel": steel()}
    fixed = pyzantic.FixedBoundaryDescriptor()
    fixed.boundary = end_face(0.0)
    load = pyzantic.VectorForceDescriptor()
    load.boundary = end_face(4.0)
    load.direction = [0.0, 0.0, -1.0]
    load.magnitude = 1000.0
    d.boundary_conditions = [fixed, load]
    d.metadata.cell_size = 0.25
    meta = d.optimization_metadata
    meta.voxelSize = 0.5
    meta.move_limit = 1.0
    meta.opt_max_iter = max_iter
    meta.optimizer_override = OptimizerType.Zantic
    meta.constraints = [OptimizationConstraint(OptimizationConstraintType.MaximumVolumeFraction,
                                               target)]
    if edit:
        edit(d)
    domain = MaterialDomain(box_model((0, 0, 0), (4, 1, 1), instance_id), d.materials["steel"])
    return domain, d


def set_meta(**fields):
    def edit(d):
        for name, value in fields.items():
            setattr(d.optimization_metadata, name, value)
    return edit


def mixed_ids(d):
    conditions = d.boundary_conditions
    conditions[0].load_case_ids = [0]
    d.boundary_conditions = conditions


# Each refusal starts with its heading and goes on to say why, with the key
# path of the setting at fault.
META = " at (name: Root) -> (name: optimization_metadata)"


@pytest.mark.parametrize("edit, instance_id, message, reason", [
    (None, "", "Model instance_id not defined", "the model of assembly[0] has none"),
    (set_meta(num_load_cases=2), "beam", "Number of load cases does not match boundary conditions",
     "optimization_metadata.num_load_cases is 2, the boundary conditions form 1 load case"),
    (mixed_ids, "beam", "Number of load cases does not match boundary conditions",
     "the boundary conditions form 0 load cases"),
    (set_meta(move_limit=0.0), "beam", "Errors found in LevelOpt metadata",
     "Move limit must be positive." + META),
    (set_meta(smooth_iter=0), "beam", "Errors found in LevelOpt metadata",
     "Smoothing period smooth_iter must be positive." + META),
    (set_meta(constraints=[]), "beam", "Errors found in LevelOpt metadata",
     "Constraints must include a maximum volume fraction constraint." + META),
])
def test_problems_are_refused_as_value_errors(edit, instance_id, message, reason):
    domain, d = cantilever(edit=edit, instance_id=instance_id)
    with pytest.raises(ValueError, match=f"^{re.escape(message)}") as raised:
        LevelOpt(domain, [domain], d, None)
    assert reason in str(raised.value)


def test_sampling_before_a_run_and_out_of_range():
    domain, d = cantilever(max_iter=3)
    opt = LevelOpt(domain, [domain], d, None)
    assert opt.getDesigns() == []
    query = FieldQuery(f=Field.BoundaryVelocity, scheme=DiscreteIndex(3))
    with pytest.raises(RuntimeError, match="optimize\\(\\) must be called before sample\\(\\)"):
        opt.sample(query)
    with pytest.raises(ValueError, match="Iteration 4 not computed!"):
        opt.sample(FieldQuery(f=Field.BoundaryVelocity, scheme=DiscreteIndex(4)))
    with pytest.raises(ValueError, match="Iteration number not specified in query"):
        opt.sample(GlobalQuery(GlobalQueryType.VolumeFraction))


def test_the_optimiser_keeps_its_domain_and_initial_design_alive():
    domain, d = cantilever()
    opt = LevelOpt(domain, [domain], d, box_model((0, 0, 0), (2, 1, 1)))
    del domain
    gc.collect()
    with pytest.raises(RuntimeError, match="optimize\\(\\) must be called before sample\\(\\)"):
        opt.sample(FieldQuery(f=Field.BoundaryVelocity, scheme=DiscreteIndex(0)))


def compliance_available():
    domain, d = cantilever()
    plain = pyzantic.LinearElasticScenarioDescriptor()
    plain.materials = d.materials
    plain.boundary_conditions = d.boundary_conditions
    plain.metadata.cell_size = 0.5
    sim = pyzantic.StressSimulator([domain], plain)
    sim.solve()
    try:
        sim.sample(GlobalQuery(GlobalQueryType.Compliance), pyzantic.QueryResult(domain))
    except RuntimeError:
        return False
    return True


needs_compliance = pytest.mark.skipif(
    not compliance_available(),
    reason="the linear elastic analysis of this build answers no compliance")


@needs_compliance
def test_small_cantilever_run(tmp_path):
    n = 2
    out = tmp_path / "run"
    domain, d = cantilever(max_iter=n, target=0.5, edit=set_meta(output_directory=str(out)))
    opt = LevelOpt(domain, [domain], d, None)
    records = []
    opt.optimize(lambda infos, design: records.append(
        ([(i.iteration, i.load_case, i.compliance, i.volume_fraction) for i in infos],
         design.vertexCount())))

    for i in range(n + 1):
        assert (out / f"design{i}.ply").is_file()
    lines = (out / "iteration_history.txt").read_text().splitlines()
    assert len(lines) == n + 1
    number = r"[-+0-9.e]+"
    for i, line in enumerate(lines):
        assert re.fullmatch(
            rf"iter, {i}, load case, 0, compliance, {number}, max von Mises stress, {number}, "
            rf"max displacement, {number}, volume_fraction, {number}", line), line
    assert len(records) == n + 1
    for i, (infos, vertices) in enumerate(records):
        assert [info[:2] for info in infos] == [(i, 0)]
        assert vertices > 0
    fractions = [infos[0][3] for infos, _ in records]
    assert fractions[0] == pytest.approx(1.0, abs=0.02)
    assert fractions[-1] < fractions[0]
    assert len(opt.getDesigns()) == n + 1
    vf = opt.sample(GlobalQuery(GlobalQueryType.VolumeFraction, DiscreteIndex(n)))
    assert vf.get(0, 0) == pytest.approx(fractions[-1])


@needs_compliance
def test_outputs_that_cannot_be_written_leave_the_run_going(tmp_path):
    # The folder cannot be made, even by root: a regular file stands as its parent.
    blocker = tmp_path / "blocker"
    blocker.write_text("x")
    n = 1
    domain, d = cantilever(max_iter=n, edit=set_meta(output_directory=str(blocker / "run")))
    opt = LevelOpt(domain, [domain], d, None)
    opt.optimize()
    assert len(opt.getDesigns()) == n + 1
    vf = opt.sample(GlobalQuery(GlobalQueryType.VolumeFraction, DiscreteIndex(n)))
    assert 0.0 < vf.get(0, 0) <= 1.02
    assert blocker.read_text() == "x"


@needs_compliance
def test_from_a_design_at_its_target_the_compliance_falls():
    domain, d = cantilever(max_iter=3, target=0.5)
    initial = box_model((0, 0, 0), (4, 1, 0.5))
    opt = LevelOpt(domain, [domain], d, initial)
    compliances = []
    opt.optimize(lambda infos, design: compliances.append(infos[0].compliance))
    assert compliances[-1] < compliances[0]


@needs_compliance
def test_an_exception_in_the_callback_ends_the_run():
    domain, d = cantilever(max_iter=3)
    opt = LevelOpt(domain, [domain], d, None)

    class Stop(Exception):
        pass

    def stop(infos, design):
        raise Stop("enough")

    with pytest.raises(Stop, match="enough"):
        opt.optimize(stop)


def first_frequency(model, d):
    """The first frequency of `model` under the problem's restraints, from a
    modal analysis of its own."""
    modal = pyzantic.ModalScenarioDescriptor()
    modal.materials = d.materials
    modal.boundary_conditions = [d.boundary_conditions[0]]
    modal.metadata.cell_size = d.metadata.cell_size
    modal.metadata.tolerance = 1e-5
    modal.modal_metadata.desired_eigenvalues = 2
    model.instance_id = "beam"
    domain = MaterialDomain(model, d.materials["steel"])
    sim = ModalSimulator([domain], modal)
    sim.solve()
    return sim.frequency(QueryResult([domain]), 0).get(0, 0)


def with_frequency_constraint(target):
    def edit(d):
        meta = d.optimization_metadata
        meta.optimizer_override = OptimizerType.NLOpt
        meta.move_limit = 0.5
        meta.constraints = meta.constraints + [
            OptimizationConstraint(OptimizationConstraintType.MinimumFrequency, target)]
    return edit


@needs_compliance
def test_a_frequency_constraint_above_the_first_frequency_raises_it():
    _, d = cantilever()
    initial = box_model((0, 0, 0), (4, 1, 0.5))
    f0 = first_frequency(box_model((0, 0, 0), (4, 1, 0.5)), d)
    # A slender beam: Euler-Bernoulli gives 25.5 Hz for its first bending mode.
    assert f0 == pytest.approx(25.5, rel=0.1)
    domain, d = cantilever(max_iter=3, target=0.5, edit=with_frequency_constraint(1.3 * f0))
    opt = LevelOpt(domain, [domain], d, initial)
    opt.optimize()
    designs = opt.getDesigns()
    assert len(designs) == 4
    first, last = first_frequency(designs[0], d), first_frequency(designs[-1], d)
    assert first == pytest.approx(f0, rel=0.05)
    assert last > 1.2 * first


def test_a_frequency_constraint_without_load_cases_is_refused():
    def no_load_cases(d):
        d.boundary_conditions = []
        d.optimization_metadata.num_load_cases = 0
        with_frequency_constraint(30.0)(d)
    domain, d = cantilever(edit=no_load_cases)
    opt = LevelOpt(domain, [domain], d, None)
    message = ("The MinimumFrequency constraint needs a load case: with num_load_cases 0 there "
               "is no first frequency to scale it by")
    with pytest.raises(ValueError, match=f"^{re.escape(message)}$"):
        opt.optimize()
    assert opt.getDesigns() == []
