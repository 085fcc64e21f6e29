"""Frequency-driven level-set optimisation from Python: a steel plate clamped
at one end, optimised under a volume limit of half the plate, raises its
lowest natural frequency (checked with separate modal analyses of the first
and the last design); its history lines, design files and volume fraction;
stress and frequency constraints refused by name; the problem's refusals as
ValueError; designs returned as independent MeshModel copies; the optimiser
keeping its design domain alive and leaving the interpreter free while it
works."""
import gc
import re
import threading

import numpy as np
import pytest

import pyzantic
from pyzantic import (DiscreteIndex, Field, FieldQuery, GlobalQuery, GlobalQueryType,
                      MaterialDomain, ModalLevelOpt, ModalLevelOptScenarioDescriptor,
                      ModalSimulator, OptimizationConstraint, OptimizationConstraintType,
                      OptimizerType, QueryResult)

from parts import box_model

LENGTH, WIDTH, THICKNESS = 2.0, 1.0, 0.25
CELL = 0.125
TARGET = 0.5
# The volume is measured on the level set of the design, a voxel of 1/16 of
# the plate thickness: a fraction within 0.02 of its target meets it.
VOLUME_TOLERANCE = 0.02


def steel():
    m = pyzantic.IsotropicMaterialDescriptor()
    m.density = 7850.0
    m.youngs_modulus = 2e11
    m.poisson_ratio = 0.3
    return m


def clamp():
    """The end face x = 0 held fixed."""
    fixed = pyzantic.FixedBoundaryDescriptor()
    fixed.boundary = pyzantic.MeshModel([0, 0, 0, 0], [0, WIDTH, WIDTH, 0],
                                        [0, 0, THICKNESS, THICKNESS], [(0, 1, 2), (0, 2, 3)])
    return fixed


def plate(max_iter=3, constraints=None, edit=None, instance_id="plate"):
    d = ModalLevelOptScenarioDescriptor()
    d.materials = {"steel": steel()}
    d.boundary_conditions = [clamp()]
    d.metadata.cell_size = CELL
    meta = d.optimization_metadata
    meta.voxelSize = 0.5
    meta.move_limit = 1.0
    meta.opt_max_iter = max_iter
    meta.optimizer_override = OptimizerType.Zantic
    meta.constraints = constraints or [
        OptimizationConstraint(OptimizationConstraintType.MaximumVolumeFraction, TARGET)]
    if edit:
        edit(d)
    domain = MaterialDomain(box_model((0, 0, 0), (LENGTH, WIDTH, THICKNESS), instance_id),
                            d.materials["steel"])
    return domain, d


def lowest_frequency(design):
    """The lowest frequency of a design mesh, from a modal analysis of its own."""
    d = pyzantic.ModalScenarioDescriptor()
    d.materials = {"steel": steel()}
    d.boundary_conditions = [clamp()]
    d.metadata.cell_size = CELL
    d.modal_metadata.desired_eigenvalues = 2
    design.instance_id = "check"
    assembly = [MaterialDomain(design, d.materials["steel"])]
    sim = ModalSimulator(assembly, d)
    sim.solve()
    return np.asarray(sim.frequency(QueryResult(assembly), 0)).item()


def global_value(opt, quantity, iteration):
    return np.asarray(opt.sample(GlobalQuery(quantity, DiscreteIndex(iteration)))).item()


@pytest.fixture(scope="module")
def run(tmp_path_factory):
    n = 3
    out = tmp_path_factory.mktemp("modal_levelopt")

    def edit(d):
        d.optimization_metadata.output_directory = str(out)

    domain, d = plate(max_iter=n, edit=edit)
    opt = ModalLevelOpt(domain, [domain], d, None)
    stats = opt.optimize()
    return opt, n, out, stats


def test_the_lowest_frequency_rises_under_the_volume_limit(run):
    opt, n, _, stats = run
    assert stats.error <= 1e-6
    designs = opt.getDesigns()
    assert len(designs) == n + 1
    first, last = lowest_frequency(designs[0]), lowest_frequency(designs[-1])
    # The whole plate: beam theory gives 1.875^2 / (2 pi L^2) sqrt(E t^2 / (12 rho)) = 51.0 Hz.
    assert first == pytest.approx(51.0, rel=0.1)
    assert last > 1.2 * first
    # The run's own record of its analyses says the same.
    assert global_value(opt, GlobalQueryType.Frequency, 0) == pytest.approx(first, rel=1e-6)
    assert global_value(opt, GlobalQueryType.Frequency, n) == pytest.approx(last, rel=1e-6)
    fractions = [global_value(opt, GlobalQueryType.VolumeFraction, i) for i in range(n + 1)]
    assert fractions[0] == pytest.approx(1.0, abs=VOLUME_TOLERANCE)
    assert fractions[-1] <= TARGET + VOLUME_TOLERANCE


def test_history_lines_and_design_files(run):
    opt, n, out, _ = run
    for i in range(n + 1):
        assert (out / f"design{i}.ply").is_file()
    assert not (out / f"design{n + 1}.ply").exists()
    lines = (out / "iteration_history.txt").read_text().splitlines()
    assert len(lines) == n + 1
    for i, line in enumerate(lines):
        match = re.fullmatch(rf"iter, {i}, volume_fraction, ([-+0-9.e]+)", line)
        assert match, line
        # Six significant digits of the recorded fraction.
        recorded = global_value(opt, GlobalQueryType.VolumeFraction, i)
        assert float(match.group(1)) == pytest.approx(recorded, rel=1e-5)


def test_outputs_that_cannot_be_written_leave_the_run_going(tmp_path):
    # The folder cannot be made, even by root: a regular file stands as its parent.
    blocker = tmp_path / "blocker"
    blocker.write_text("x")
    n = 1

    def edit(d):
        d.optimization_metadata.output_directory = str(blocker / "run")

    domain, d = plate(max_iter=n, edit=edit)
    opt = ModalLevelOpt(domain, [domain], d, None)
    opt.optimize()
    assert len(opt.getDesigns()) == n + 1
    fractions = [global_value(opt, GlobalQueryType.VolumeFraction, i) for i in range(n + 1)]
    assert fractions[0] == pytest.approx(1.0, abs=VOLUME_TOLERANCE)
    assert global_value(opt, GlobalQueryType.Frequency, n) > 0.0
    assert blocker.read_text() == "x"


def test_boundary_fields_of_the_last_design(run):
    opt, n, _, _ = run
    velocity = np.asarray(opt.sample(FieldQuery(f=Field.BoundaryVelocity, scheme=DiscreteIndex(0))))
    sensitivity = np.asarray(
        opt.sample(FieldQuery(f=Field.BoundarySensitivity, scheme=DiscreteIndex(n))))
    assert velocity.shape == sensitivity.shape and velocity.size > 0
    assert np.all(np.isfinite(velocity)) and np.any(velocity != 0.0)
    with pytest.raises(ValueError, match=f"^Iteration {n + 1} not computed!$"):
        opt.sample(FieldQuery(f=Field.BoundaryVelocity, scheme=DiscreteIndex(n + 1)))
    with pytest.raises(ValueError, match="^This query is not supported for this scenario: global$"):
        opt.sample(GlobalQuery(GlobalQueryType.Compliance, DiscreteIndex(0)))


def test_designs_are_independent_copies(run):
    opt, n, _, _ = run
    designs = opt.getDesigns()
    assert all(isinstance(design, pyzantic.MeshModel) for design in designs)
    counts = [design.vertexCount() for design in designs]
    designs[0].addVertex([9.0, 9.0, 9.0])
    designs[0].instance_id = "changed"
    del designs[1]
    gc.collect()
    assert designs[0].vertexCount() == counts[0] + 1
    assert [design.vertexCount() for design in designs[1:]] == counts[2:]
    again = opt.getDesigns()
    assert [design.vertexCount() for design in again] == counts
    assert again[0].instance_id == "plate"


@pytest.mark.parametrize("kind, text", [
    (OptimizationConstraintType.MinimumFrequency, "frequency"),
    (OptimizationConstraintType.MaximumStress, "maximum_stress"),
])
def test_stress_and_frequency_constraints_are_refused(kind, text):
    volume = OptimizationConstraint(OptimizationConstraintType.MaximumVolumeFraction, TARGET)
    domain, d = plate(constraints=[volume, OptimizationConstraint(kind, 100.0)])
    opt = ModalLevelOpt(domain, [domain], d, None)
    with pytest.raises(ValueError, match=f"^Constraint type not supported: {text}$"):
        opt.optimize()
    assert opt.getDesigns() == []


def set_meta(**fields):
    def edit(d):
        for name, value in fields.items():
            setattr(d.optimization_metadata, name, value)
    return edit


# Each refusal starts with its heading and goes on to say why, with the key
# path of the setting at fault.
META = " at (name: Root) -> (name: optimization_metadata)"


@pytest.mark.parametrize("edit, instance_id, message, reason", [
    (None, "", "Model instance_id not defined", "the model of assembly[0] has none"),
    (set_meta(num_load_cases=2), "plate", "Number of load cases does not match boundary conditions",
     "optimization_metadata.num_load_cases is 2, the boundary conditions form 1 load case"),
    (set_meta(smooth_iter=0), "plate", "Errors found in LevelOpt metadata",
     "Smoothing period smooth_iter must be positive." + META),
    (set_meta(constraints=[]), "plate", "Errors found in LevelOpt metadata",
     "Constraints must include a maximum volume fraction constraint." + META),
])
def test_problems_are_refused_as_value_errors(edit, instance_id, message, reason):
    domain, d = plate(edit=edit, instance_id=instance_id)
    with pytest.raises(ValueError, match=f"^{re.escape(message)}") as raised:
        ModalLevelOpt(domain, [domain], d, None)
    assert reason in str(raised.value)


def test_the_optimiser_keeps_its_domain_alive_and_releases_the_interpreter():
    domain, d = plate(max_iter=1)
    opt = ModalLevelOpt(domain, [domain], d, box_model((0, 0, 0), (LENGTH, WIDTH, THICKNESS), ""))
    del domain
    gc.collect()
    with pytest.raises(RuntimeError, match=r"^optimize\(\) must be called before sample\(\)$"):
        opt.sample(FieldQuery(f=Field.BoundaryVelocity, scheme=DiscreteIndex(0)))

    ticks = []
    done = threading.Event()

    def count():
        while not done.is_set():
            ticks.append(1)
            done.wait(0.001)

    counter = threading.Thread(target=count)
    counter.start()
    try:
        opt.optimize()
    finally:
        done.set()
        counter.join()
    assert len(ticks) > 10
    assert len(opt.getDesigns()) == 2
    assert global_value(opt, GlobalQueryType.VolumeFraction, 1) < 1.0
