"""Static stress analysis from Python: the steel cantilever against beam
theory through StressSimulator and its shortcuts, sampling at points,
solve statistics, the refusals before solve and for unknown materials,
validation errors as ValueError, VTK result files with unit labels, and
sliding restraints in both elastic scenarios against uniaxial tension."""
import threading
import time

import numpy as np
import pytest

import pyzantic
from pyzantic import (Field, FieldQuery, MaterialDomain, QueryResult, StressSimulator, UnitSystem)

from parts import box_model

E, NU = 2e11, 0.3


def end_face(x, instance_id):
    model = pyzantic.MeshModel([x, x, x, x], [0, 0.1, 0.1, 0], [0, 0, 0.1, 0.1], [(0, 1, 2), (0, 2, 3)])
    model.instance_id = instance_id
    return model


def steel():
    m = pyzantic.IsotropicMaterialDescriptor()
    m.density = 7850.0
    m.youngs_modulus = E
    m.poisson_ratio = NU
    return m


def cantilever(cell_size=0.05):
    d = pyzantic.LinearElasticScenarioDescriptor()
    d.materials = {"steel": steel()}
    fixed = pyzantic.FixedBoundaryDescriptor()
    fixed.boundary = end_face(0.0, "root")
    load = pyzantic.VectorForceDescriptor()
    load.boundary = end_face(1.0, "tip")
    load.direction = [0.0, 0.0, -1.0]
    load.magnitude = 1000.0
    d.boundary_conditions = [fixed, load]
    d.metadata.cell_size = cell_size
    d.metadata.basis_order = 2
    beam = MaterialDomain(box_model((0, 0, 0), (1, 0.1, 0.1), "beam"), d.materials["steel"])
    return [beam], d


@pytest.fixture(scope="module")
def solved():
    assembly, d = cantilever()
    sim = StressSimulator(assembly, d)
    stats = sim.solve()
    return sim, assembly, stats


def test_cantilever_matches_beam_theory(solved):
    sim, _, stats = solved
    assert isinstance(stats, pyzantic.SolutionStats)
    assert stats.iters >= 1 and stats.error < 1e-6
    tip = [[1.0, y, z] for y in (0, 0.025, 0.05, 0.075, 0.1) for z in (0, 0.025, 0.05, 0.075, 0.1)]
    disp, = sim.sample(tip, "steel", [FieldQuery(f=Field.Displacement)])
    mean_tip = np.asarray(disp)[:, 2].mean()
    assert mean_tip == pytest.approx(-2.0021e-4, rel=0.02)
    stress, = sim.sample([[0.5, 0.05, 0.1]], "steel", [FieldQuery(f=Field.Stress)])
    assert np.asarray(stress)[0, 0] == pytest.approx(3.0e6, rel=0.03)
    assert sim.cellCount() == len(sim.cellComplex()) > 0
    assert sim.cellSize() == pytest.approx(0.05)


def test_solution_structure_integrator_matches_beam_theory():
    assembly, d = cantilever(0.025)
    d.metadata.integrator_override = pyzantic.Integrator.ZanticLinearElasticity
    sim = StressSimulator(assembly, d)
    stats = sim.solve()
    assert stats.error < 1e-6
    tip = [[1.0, y, z] for y in (0, 0.025, 0.05, 0.075, 0.1) for z in (0, 0.025, 0.05, 0.075, 0.1)]
    disp, = sim.sample(tip, "steel", [FieldQuery(f=Field.Displacement)])
    assert np.asarray(disp)[:, 2].mean() == pytest.approx(-2.0021e-4, rel=0.02)
    # The restrained root moves not at all: the basis holds it.
    root, = sim.sample([[0.0, 0.05, 0.05]], "steel", [FieldQuery(f=Field.Displacement)])
    assert np.abs(np.asarray(root)).max() < 1e-14
    # Bending stress M (z - c) / I inside the section; the smoothed gradient
    # of cut boundary cells is biased, so the faces are not compared here.
    points = [[0.5, 0.05, 0.075], [0.5, 0.05, 0.06], [0.3, 0.04, 0.035]]
    stress, = sim.sample(points, "steel", [FieldQuery(f=Field.Stress)])
    expected = [1000 * (1 - x) * (z - 0.05) / (0.1 ** 4 / 12) for x, _, z in points]
    assert np.asarray(stress)[:, 0] == pytest.approx(expected, rel=0.03)


# Iteration bounds: without the distance factors the multigrid takes 21 and 16.
@pytest.mark.parametrize("order, cell_size, iterations", [(1, 0.0125, 17), (2, 0.025, 12)])
def test_solution_structure_multigrid_reaches_the_direct_solution(order, cell_size, iterations):
    # The coefficients of the solution-structure basis are displacements
    # divided by the distance from the clamp: the multigrid must know it, or
    # its rigid-body modes are no near-null space of K.
    displacement = {}
    for solver in (pyzantic.Solver.MKL_PardisoLDLT, pyzantic.Solver.AMGCL_amg_rigid_body):
        assembly, d = cantilever(cell_size)
        d.metadata.basis_order = order
        d.metadata.integrator_override = pyzantic.Integrator.ZanticLinearElasticity
        d.metadata.solver_override = solver
        sim = StressSimulator(assembly, d)
        stats = sim.solve()
        assert stats.error < 1e-8
        if solver == pyzantic.Solver.AMGCL_amg_rigid_body:
            assert stats.iters <= iterations
        points = [[x, 0.05, z] for x in (0.1, 0.5, 1.0) for z in (0.0, 0.05, 0.1)]
        disp, = sim.sample(points, "steel", [FieldQuery(f=Field.Displacement)])
        displacement[solver] = np.asarray(disp)
    direct = displacement[pyzantic.Solver.MKL_PardisoLDLT]
    difference = displacement[pyzantic.Solver.AMGCL_amg_rigid_body] - direct
    assert np.abs(difference).max() < 1e-7 * np.abs(direct).max()


# One answer whatever the solver: every solver runs the restraint multiplier
# steps, so the penalised answer (whose clamp gives way: the tip was 0.59 %
# off at order 1 with the iterative solvers) is held alike by all of them.
@pytest.mark.parametrize("order", [1, 2])
def test_every_solver_holds_the_clamp_and_gives_the_direct_tip(order):
    tip_points = [[1.0, y, z] for y in (0, 0.05, 0.1) for z in (0, 0.05, 0.1)]
    root_points = [[0.0, y, z] for y in (0, 0.05, 0.1) for z in (0, 0.05, 0.1)]
    tips, roots, iterations = {}, {}, {}
    for solver in (pyzantic.Solver.MKL_PardisoLDLT, pyzantic.Solver.AMGCL_amg_rigid_body,
                   pyzantic.Solver.AMGCL_ilu0_cg):
        assembly, d = cantilever(0.05)
        d.metadata.basis_order = order
        d.metadata.solver_override = solver
        sim = StressSimulator(assembly, d)
        stats = sim.solve()
        assert stats.error < 1e-8
        iterations[solver] = stats.iters
        u = np.asarray(sim.sample(tip_points + root_points, "steel",
                                  [FieldQuery(f=Field.Displacement)])[0])
        tips[solver] = u[:9, 2].mean()
        roots[solver] = np.abs(u[9:]).max()
    direct = tips[pyzantic.Solver.MKL_PardisoLDLT]
    assert direct == pytest.approx(-2.0021e-4, rel=0.11)  # beam theory, coarse cells
    for solver, tip in tips.items():
        assert tip == pytest.approx(direct, rel=1e-6), solver
        assert roots[solver] < 1e-5 * abs(direct), solver  # the clamp holds
    # A direct solve reports one iteration however many multiplier steps it ran.
    assert iterations[pyzantic.Solver.MKL_PardisoLDLT] == 1


def test_shortcuts_agree_with_each_other(solved):
    sim, assembly, _ = solved
    result = QueryResult(assembly)
    u = np.asarray(sim.displacement(result))
    s = np.asarray(sim.stress(result))
    e = np.asarray(sim.strain(result))
    vm = np.asarray(sim.von_mises_stress(result))
    n = u.shape[0]
    assert u.shape == (n, 3) and s.shape == (n, 6) and e.shape == (n, 6) and vm.shape[0] == n
    # Von Mises from the stress tuples, by hand.
    sx, sy, sz, syz, sxz, sxy = s.T
    by_hand = np.sqrt(0.5 * ((sx - sy) ** 2 + (sy - sz) ** 2 + (sz - sx) ** 2) + 3 * (syz ** 2 + sxz ** 2 + sxy ** 2))
    assert np.allclose(vm.reshape(-1), by_hand, rtol=1e-10)
    assert np.nanmin(u[:, 2]) == pytest.approx(-2.0e-4, rel=0.05)


def test_vtk_result_files_carry_fields_and_units(solved, tmp_path):
    vtk = pytest.importorskip("vtkmodules.vtkIOXML")
    sim, assembly, _ = solved
    result = QueryResult(assembly)
    sim.von_mises_stress(result)
    for units, length, pressure in ((UnitSystem.MeterKilogramSecond, "m", "Pa"), (UnitSystem.MillimeterMegagramSecond, "mm", "MPa")):
        path = tmp_path / f"beam_{units.name}.vtu"
        result.writeVTK(str(path), units)
        files = sorted(tmp_path.glob(f"beam_{units.name}*.vtu"))
        assert files
        reader = vtk.vtkXMLUnstructuredGridReader()
        reader.SetFileName(str(files[0]))
        reader.Update()
        grid = reader.GetOutput()
        points = grid.GetPointData()
        widths = {points.GetArrayName(i): points.GetArray(i).GetNumberOfComponents()
                  for i in range(points.GetNumberOfArrays())}
        assert widths["displacement"] == 3 and widths["stress"] == 6 and widths["von_mises_stress"] == 1
        labels = grid.GetFieldData().GetAbstractArray("units")
        text = " ".join(labels.GetValue(i) for i in range(labels.GetNumberOfValues()))
        assert length in text and pressure in text


def read_with_meshio(path):
    """The README's recipe: meshio reads every numeric array of a result file
    but has no type for VTK's string arrays, so the "units" labels are read as
    bytes."""
    meshio = pytest.importorskip("meshio")
    from meshio.vtu import _vtu
    _vtu.vtu_to_numpy_type.setdefault("String", np.dtype(np.uint8))
    mesh = meshio.read(path)
    units = bytes(mesh.field_data["units"]).decode().split("\0")[:-1]
    return mesh, units


def test_result_files_open_in_meshio(solved, tmp_path):
    sim, _, _ = solved
    surface = box_model((0, 0, 0), (1, 0.1, 0.1), "beam")
    surface.refine(0.05)
    result = QueryResult([MaterialDomain(surface, steel())])
    vm = np.asarray(sim.von_mises_stress(result)).reshape(-1)
    u = np.asarray(sim.displacement(result))
    result.writeVTK(str(tmp_path / "beam.vtu"), UnitSystem.MillimeterMegagramSecond)
    mesh, units = read_with_meshio(tmp_path / "beam_beam.vtu")
    vertices = np.array([surface.vertex(i) for i in range(surface.vertexCount())])
    assert np.array_equal(mesh.points, vertices)
    # Values as the library sampled them; the unit system only labels them.
    assert np.array_equal(mesh.point_data["von_mises_stress"].reshape(-1), vm)
    assert np.array_equal(mesh.point_data["displacement"], u)
    labels = dict(zip(mesh.point_data, units))
    assert labels["displacement"] == "mm" and labels["von_mises_stress"] == "MPa"
    # Without a failure criterion the danger level is the largest float.
    assert np.all(mesh.point_data["danger_level"] == np.finfo(np.float32).max)


def test_sampling_before_solve_is_refused():
    assembly, d = cantilever()
    sim = StressSimulator(assembly, d)
    with pytest.raises(RuntimeError, match="solve\\(\\) must be called before sampling von Mises stress"):
        sim.von_mises_stress(QueryResult(assembly))
    with pytest.raises(RuntimeError, match="solve\\(\\) must be called before sample\\(\\)"):
        sim.sample([[0.5, 0.05, 0.05]], "steel", [FieldQuery(f=Field.Displacement)])
    with pytest.raises(RuntimeError, match="solve\\(\\) must be called before cellCount"):
        sim.cellCount()


def test_unknown_material_name_is_an_index_error(solved):
    sim, _, _ = solved
    with pytest.raises(IndexError):
        sim.sample([[0.5, 0.05, 0.05]], "unobtainium", [FieldQuery(f=Field.Displacement)])


def test_simulator_has_no_constructor():
    with pytest.raises(TypeError):
        pyzantic.Simulator()


def test_invalid_descriptor_raises_value_error_and_the_process_lives():
    assembly, d = cantilever()
    d.materials["steel"].poisson_ratio = 0.7
    sim = StressSimulator(assembly, d)
    with pytest.raises(ValueError):
        sim.solve()


def test_solve_releases_the_interpreter_lock():
    # Another thread keeps running Python while solve works. Only ticks well
    # inside the solve count, and the grid is refined until the solve lasts
    # long enough to tell, so a fast machine does not make this flaky.
    for cell_size in (0.05, 0.035, 0.025):
        assembly, d = cantilever(cell_size=cell_size)
        sim = StressSimulator(assembly, d)
        stamps = []
        done = threading.Event()

        def tick():
            while not done.is_set():
                stamps.append(time.perf_counter())
                done.wait(0.002)

        t = threading.Thread(target=tick)
        t.start()
        try:
            start = time.perf_counter()
            sim.solve()
            end = time.perf_counter()
        finally:
            done.set()
            t.join()
        if end - start > 0.1:
            break
    inside = [s for s in stamps if start + 0.02 < s < end - 0.01]
    assert len(inside) >= 5, (end - start, len(inside))


def test_inertial_relief_of_a_free_bar_from_a_scenario_document():
    # A free bar pulled at x = 0 and dragged by its own inertia:
    # sigma_xx = F/A (1 - x/L). Relief is a metadata key of scenario documents.
    import json
    force, width = 1.0e4, 0.2
    face = {"positions": [[0, 0, 0], [0, width, 0], [0, width, width], [0, 0, width]],
            "cells": [[0, 1, 2], [0, 2, 3]]}
    document = {
        "type": "LinearElasticity", "scenario_name": "free bar",
        "boundary_conditions": [{"type": "vector_force", "boundary": face, "direction": [-1, 0, 0],
                                 "magnitude": force}],
        "internal_conditions": [],
        "materials": {"steel": {"type": "Isotropic", "density": 7850, "youngs_modulus": E,
                                "poisson_ratio": NU, "failure_criterion": "VonMises",
                                "yield_strength": 2.5e8, "tensile_strength": 4e8,
                                "compressive_strength": 4.5e8}},
        "metadata": {"units": "m", "cell_size": 0.1, "basis_order": 2, "inertial_relief_on": True},
    }
    d = pyzantic.parseScenarioString(json.dumps(document))
    bar = MaterialDomain(box_model((0, 0, 0), (1, width, width), "bar"), d.materials["steel"])
    sim = StressSimulator([bar], d)
    sim.solve()
    points = [[x, 0.1, 0.1] for x in (0.15, 0.5, 0.85)]
    stress, = sim.sample(points, "steel", [FieldQuery(f=Field.Stress)])
    expected = [force / width ** 2 * (1 - x) for x, _, _ in points]
    assert np.asarray(stress)[:, 0] == pytest.approx(expected, abs=0.02 * force / width ** 2)


def sliding_bar(integrator, cell_size=0.025):
    """The 1 x 0.1 x 0.1 m bar on sliding planes x = 0, y = 0 and z = 0,
    pulled by 1000 N along x on its x = 1 face: uniaxial tension exactly."""
    d = pyzantic.LinearElasticScenarioDescriptor()
    d.materials = {"steel": steel()}
    planes = [
        ([0, 0, 0, 0], [0, 0.1, 0.1, 0], [0, 0, 0.1, 0.1], "x0"),
        ([0, 1, 1, 0], [0, 0, 0, 0], [0, 0, 0.1, 0.1], "y0"),
        ([0, 1, 1, 0], [0, 0, 0.1, 0.1], [0, 0, 0, 0], "z0"),
    ]
    conditions = []
    for xs, ys, zs, name in planes:
        sliding = pyzantic.SlidingBoundaryDescriptor()
        sliding.boundary = pyzantic.MeshModel(xs, ys, zs, [(0, 1, 2), (0, 2, 3)])
        sliding.boundary.instance_id = name
        conditions.append(sliding)
    load = pyzantic.VectorForceDescriptor()
    load.boundary = end_face(1.0, "tip")
    load.direction, load.magnitude = [1.0, 0.0, 0.0], 1000.0
    d.boundary_conditions = conditions + [load]
    d.metadata.cell_size = cell_size
    d.metadata.basis_order = 1
    d.metadata.integrator_override = integrator
    beam = MaterialDomain(box_model((0, 0, 0), (1, 0.1, 0.1), "bar"), d.materials["steel"])
    return [beam], d


def test_sliding_planes_hold_only_the_normal_displacement_in_both_scenarios():
    # u_x = F x / (E A), u_y = -nu F y / (E A), u_z = -nu F z / (E A).
    sigma = 1000.0 / 0.01
    points = [[1.0, 0.05, 0.05], [0.5, 0.1, 0.1], [0.0, 0.1, 0.0], [0.25, 0.0, 0.1]]
    exact = np.array([[sigma * x / E, -NU * sigma * y / E, -NU * sigma * z / E] for x, y, z in points])
    tips = {}
    for integrator in (pyzantic.Integrator.ZanticLinearElasticity,
                       pyzantic.Integrator.MPCLinearElasticity):
        assembly, d = sliding_bar(integrator)
        sim = StressSimulator(assembly, d)
        assert sim.solve().error < 1e-6
        disp, = sim.sample(points, "steel", [FieldQuery(f=Field.Displacement)])
        u = np.asarray(disp)
        # Within 0.3 % of the largest displacement (the restraints of the
        # multi-point-constraint scenario are penalties).
        assert np.abs(u - exact).max() < 3e-3 * sigma / E, (integrator, u, exact)
        tips[integrator] = u[0, 0]
    assert tips[pyzantic.Integrator.ZanticLinearElasticity] == pytest.approx(
        tips[pyzantic.Integrator.MPCLinearElasticity], rel=3e-3)
    # The solution structure holds linear fields exactly.
    assert tips[pyzantic.Integrator.ZanticLinearElasticity] == pytest.approx(sigma / E, rel=1e-9)


def test_an_oblique_sliding_surface_is_refused_by_the_solution_structure_scenario():
    assembly, d = sliding_bar(pyzantic.Integrator.ZanticLinearElasticity)
    slope = pyzantic.SlidingBoundaryDescriptor()
    # The end plane x = 0.01 z: tilted by 0.01 rad about y.
    slope.boundary = pyzantic.MeshModel([0, 0, 0.001, 0.001], [0, 0.1, 0.1, 0], [0, 0, 0.1, 0.1],
                                        [(0, 1, 2), (0, 2, 3)])
    slope.boundary.instance_id = "slope"
    d.boundary_conditions = [slope] + list(d.boundary_conditions)[1:]
    sim = StressSimulator(assembly, d)
    with pytest.raises(RuntimeError, match=r'Sliding boundary condition 0 \(instance_id "slope"\) '
                                           r"does not lie in planes normal to the x, y or z axis"):
        sim.solve()


@pytest.mark.parametrize("order", [1, 2])
def test_level_set_cantilever_integrates_its_volume_and_matches_the_mesh(tmp_path, order):
    # The level set of the cantilever's own box: its cut cells' moments are
    # those of the voxels' interpolation, whose zero surface is the box, so
    # the analysis integrates the box's volume (read off the reaction to a
    # unit body load along y) and, at order 2, bends as the mesh does (at
    # order 1 on two cells through the depth the tip is 10 % off beam theory
    # either way, and the level set's extra layer of empty cells beyond the
    # end moves it by 2 %).
    pyopenvdb = pytest.importorskip("pyopenvdb")
    corners = np.array([[0, 0, 0], [1, 0, 0], [1, .1, 0], [0, .1, 0], [0, 0, .1], [1, 0, .1], [1, .1, .1],
                        [0, .1, .1]], np.float32)
    facets = np.array([(0, 2, 1), (0, 3, 2), (4, 5, 6), (4, 6, 7), (0, 1, 5), (0, 5, 4), (1, 2, 6), (1, 6, 5),
                       (2, 3, 7), (2, 7, 6), (3, 0, 4), (3, 4, 7)], np.uint32)
    grid = pyopenvdb.FloatGrid.createLevelSetFromPolygons(
        corners, triangles=facets, transform=pyopenvdb.createLinearTransform(voxelSize=0.0125), halfWidth=3.0)
    grid.name = "beam"
    pyopenvdb.write(str(tmp_path / "beam.vdb"), grids=[grid])
    level_set = pyzantic.VDBModel(str(tmp_path / "beam.vdb"))
    level_set.instance_id = "beam"

    def run(model):
        assembly, d = cantilever()
        d.metadata.basis_order = order
        weight = pyzantic.BodyLoadDescriptor()
        weight.direction, weight.magnitude = [0.0, 1.0, 0.0], 1.0
        d.internal_conditions = [weight]
        assembly = [MaterialDomain(model, d.materials["steel"])]
        sim = StressSimulator(assembly, d)
        sim.solve()
        tip = [[1.0, 0.025 * i, 0.025 * j] for i in range(5) for j in range(5)]
        disp, = sim.sample(tip, "steel", [FieldQuery(f=Field.Displacement)])
        reaction = np.asarray(sim.sample(pyzantic.GlobalQuery(pyzantic.GlobalQueryType.TotalReactionForce),
                                         QueryResult(assembly))).ravel()
        return np.asarray(disp)[:, 2].mean(), -reaction[1] / 7850.0

    tip, volume = run(level_set)
    assert volume == pytest.approx(0.01, rel=2e-5)
    if order == 2:
        tip_mesh, _ = run(box_model((0, 0, 0), (1, 0.1, 0.1), "beam"))
        assert tip == pytest.approx(tip_mesh, rel=3e-3)
