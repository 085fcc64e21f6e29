"""Compliance from Python: the default (multi-point-constraint) analysis of
the steel cantilever reports the tip load times the mean tip deflection
(u^T K u, no factor one half) and matches beam theory; the solution-structure
analysis reports half of it (the strain energy); global queries an analysis
does not answer raise RuntimeError."""
import numpy as np
import pytest

import pyzantic
from pyzantic import (FieldQuery, Field, GlobalQuery, GlobalQueryType, MaterialDomain, QueryResult,
                      StressSimulator)

from parts import box_model

E, NU, P = 2e11, 0.3, 1000.0


def end_face(x, instance_id):
    model = pyzantic.MeshModel([x, x, x, x], [0, 0.1, 0.1, 0], [0, 0, 0.1, 0.1], [(0, 1, 2), (0, 2, 3)])
    model.instance_id = instance_id
    return model


def build(integrator=None):
    steel = pyzantic.IsotropicMaterialDescriptor()
    steel.density, steel.youngs_modulus, steel.poisson_ratio = 7850.0, E, NU
    d = pyzantic.LinearElasticScenarioDescriptor()
    d.materials = {"steel": steel}
    fixed = pyzantic.FixedBoundaryDescriptor()
    fixed.boundary = end_face(0.0, "root")
    load = pyzantic.VectorForceDescriptor()
    load.boundary = end_face(1.0, "tip")
    load.direction = [0.0, 0.0, -1.0]
    load.magnitude = P
    d.boundary_conditions = [fixed, load]
    d.metadata.cell_size = 0.05
    d.metadata.basis_order = 2
    if integrator is not None:
        d.metadata.integrator_override = integrator
    assembly = [MaterialDomain(box_model((0, 0, 0), (1, 0.1, 0.1), "beam"), steel)]
    sim = StressSimulator(assembly, d)
    sim.solve()
    return sim, assembly


@pytest.fixture(scope="module")
def cantilever():
    return build()


def compliance_of(sim, assembly):
    answer = np.asarray(sim.sample(GlobalQuery(f=GlobalQueryType.Compliance), QueryResult(assembly)))
    assert answer.size == 1
    return float(answer.reshape(-1)[0])


def test_compliance_is_load_times_tip_deflection(cantilever):
    sim, assembly = cantilever
    compliance = [compliance_of(sim, assembly)]
    tip = [[1.0, y, z] for y in np.linspace(0, 0.1, 9) for z in np.linspace(0, 0.1, 9)]
    disp, = sim.sample(tip, "steel", [FieldQuery(f=Field.Displacement)])
    mean_tip = np.asarray(disp)[:, 2].mean()
    # f^T u with the load spread evenly over the tip face.
    assert compliance[0] == pytest.approx(-P * mean_tip, rel=0.01)
    # Beam theory: P^2 L^3 / (3 E I), I = 0.1^4 / 12.
    assert compliance[0] == pytest.approx(P * P / (3 * E * 0.1 ** 4 / 12), rel=0.03)


def test_unanswered_global_query_raises(cantilever):
    sim, assembly = cantilever
    with pytest.raises(RuntimeError, match="This query type not supported for this scenario"):
        sim.sample(GlobalQuery(f=GlobalQueryType.Frequency), QueryResult(assembly))


def test_solution_structure_compliance_is_the_strain_energy(cantilever):
    sim, assembly = build(pyzantic.Integrator.ZanticLinearElasticity)
    assert compliance_of(sim, assembly) == pytest.approx(0.5 * compliance_of(*cantilever), rel=0.03)
