"""The result container from Python: QueryResult over one material domain or
an assembly, adding and reading data by query and output step, the refusals
(missing data, short arrays), the empty-array skip, and VTK files with unit
labels."""
import numpy as np
import pytest

import pyzantic
from pyzantic import (DiscreteIndex, Field, FieldQuery, GlobalQuery, GlobalQueryType, MaterialDomain, QueryResult,
                      StatisticalQuery, StatisticalQueryType, UnitSystem, VectorArray)

TETRA = ([0, 1, 0, 0], [0, 0, 1, 0], [0, 0, 0, 1], [(0, 2, 1), (0, 1, 3), (0, 3, 2), (1, 2, 3)])


def material():
    m = pyzantic.IsotropicMaterialDescriptor()
    m.youngs_modulus = 1.0
    m.poisson_ratio = 0.3
    return m


def tetra_domain(instance_id=""):
    model = pyzantic.MeshModel(*TETRA)
    model.instance_id = instance_id
    return MaterialDomain(model, material())


def point_domain():
    return MaterialDomain(pyzantic.MeshModel([2.0], [3.0], [4.0], []), material())


def values(array):
    return np.asarray(array).copy()


def test_class_docstring_and_constructors():
    assert QueryResult.__doc__.startswith("This class describes a query result.")
    assert isinstance(QueryResult(tetra_domain()), QueryResult)
    assert isinstance(QueryResult(model=tetra_domain()), QueryResult)
    assert isinstance(QueryResult(assembly=[tetra_domain(), tetra_domain()]), QueryResult)
    with pytest.raises(TypeError):
        QueryResult([tetra_domain(), "not a domain"])


@pytest.mark.parametrize("query", [
    FieldQuery(f=Field.Displacement),
    FieldQuery(f=Field.Displacement, norm=True),
    FieldQuery(f=Field.Stress, component=2),
    StatisticalQuery(f=Field.VonMisesStress, s=StatisticalQueryType.Maximum),
    GlobalQuery(GlobalQueryType.Compliance),
    GlobalQuery(GlobalQueryType.Frequency, DiscreteIndex(0)),
], ids=["field", "norm", "component", "stat", "global", "indexed-global"])
def test_new_result_has_no_data(query):
    assert not QueryResult(tetra_domain()).hasData(query)


def test_point_data_round_trip_on_a_one_point_domain():
    result = QueryResult(point_domain())
    q = FieldQuery(f=Field.Displacement)
    result.addData(q, VectorArray([1.0, 2.0, 3.0], 3))
    assert result.hasData(q)
    out = result.getData(q)
    assert (out.n_tuples(), out.dimension()) == (1, 3)
    assert values(out).tolist() == [[1.0, 2.0, 3.0]]


def test_global_value_round_trip_and_output_steps():
    result = QueryResult(tetra_domain())
    mode1 = GlobalQuery(GlobalQueryType.Frequency, DiscreteIndex(1))
    result.addData(mode1, VectorArray([40.0], 1))
    assert result.hasData(mode1)
    assert values(result.getData(mode1)).tolist() == [[40.0]]
    # Same text, other step: nothing stored there.
    assert not result.hasData(GlobalQuery(GlobalQueryType.Frequency, DiscreteIndex(0)))


def test_assembly_splits_points_in_order_and_joins_them_back():
    result = QueryResult([tetra_domain("a"), tetra_domain("b")])
    data = np.arange(24, dtype=float)
    q = FieldQuery(f=Field.Displacement)
    result.addData(q, VectorArray(data.tolist(), 3))
    assert values(result.getData(q)).ravel().tolist() == data.tolist()
    # A whole-array value comes back once per domain.
    stat = StatisticalQuery(f=Field.Displacement, s=StatisticalQueryType.Maximum)
    result.addData(stat, VectorArray([23.0], 1))
    assert values(result.getData(stat)).ravel().tolist() == [23.0, 23.0]


def test_missing_data_is_refused():
    with pytest.raises(RuntimeError, match="No such data: displacement-norm"):
        QueryResult(tetra_domain()).getData(FieldQuery(f=Field.Displacement, norm=True))


def test_array_shorter_than_the_points_is_refused():
    result = QueryResult(tetra_domain())
    q = FieldQuery(f=Field.VonMisesStress)
    with pytest.raises(RuntimeError, match="the domains need 4"):
        result.addData(q, VectorArray([1.0, 2.0, 3.0], 1))
    assert not result.hasData(q)


def test_empty_array_is_skipped(capfd):
    result = QueryResult(tetra_domain())
    q = GlobalQuery(GlobalQueryType.Compliance)
    result.addData(q, VectorArray([], 1))
    assert not result.hasData(q)
    assert "Skipping empty data array: compliance" in capfd.readouterr().err


@pytest.mark.parametrize("unit_system, labels", [
    (UnitSystem.MeterKilogramSecond, ["m", "Pa"]),
    (UnitSystem.MillimeterMegagramSecond, ["mm", "MPa"]),
])
def test_write_vtk_labels_units_and_keeps_values(tmp_path, unit_system, labels):
    from vtkmodules.vtkIOXML import vtkXMLUnstructuredGridReader
    from vtkmodules.util.numpy_support import vtk_to_numpy

    result = QueryResult(tetra_domain("part"))
    result.addData(FieldQuery(f=Field.Displacement), VectorArray([0.5] * 12, 3))
    result.addData(FieldQuery(f=Field.VonMisesStress), VectorArray([1.0, 2.0, 3.0, 4.0], 1))
    result.writeVTK(str(tmp_path / "out.vtu"), unit_system)
    path = tmp_path / "out_part.vtu"
    assert path.exists()

    reader = vtkXMLUnstructuredGridReader()
    reader.SetFileName(str(path))
    reader.Update()
    grid = reader.GetOutput()
    units = grid.GetFieldData().GetAbstractArray("units")
    assert [units.GetValue(i) for i in range(units.GetNumberOfValues())] == labels
    assert vtk_to_numpy(grid.GetPointData().GetArray("von_mises_stress")).tolist() == [1.0, 2.0, 3.0, 4.0]
