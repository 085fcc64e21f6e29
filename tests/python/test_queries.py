"""Queries and index schemes from Python: keyword-only field and statistical
queries, positional global queries, unsigned discrete indices, the classes
without constructors, the component refusal and the registration order."""
import pytest

import pyzantic
from pyzantic import (DiscreteIndex, Field, FieldQuery, GlobalQuery, GlobalQueryType, IndexScheme, NullIndex,
                      Query, StatisticalQuery, StatisticalQueryType)

COMPONENT_REFUSAL = "Sample component is greater than field dimension"


@pytest.mark.parametrize("make", [
    lambda: FieldQuery(f=Field.Stress),
    lambda: FieldQuery(f=Field.Stress, norm=True),
    lambda: FieldQuery(f=Field.Stress, component=0),
    lambda: FieldQuery(f=Field.Stress, component=5, scheme=DiscreteIndex(1)),
    lambda: FieldQuery(f=Field.Displacement, scheme=DiscreteIndex(0)),
    lambda: FieldQuery(f=Field.Displacement, scheme=DiscreteIndex(0), norm=True),
    lambda: FieldQuery(f=Field.VonMisesStress, component=0),
    lambda: FieldQuery(f=Field.Displacement, component=2),
    # A negative component passes the check, which compares signed values.
    lambda: FieldQuery(f=Field.Displacement, component=-1),
], ids=["whole", "norm", "component", "component+scheme", "scheme", "scheme+norm", "scalar-component",
        "last-component", "negative-component"])
def test_field_query_accepted(make):
    q = make()
    assert isinstance(q, FieldQuery) and isinstance(q, Query)


@pytest.mark.parametrize("make", [
    lambda: StatisticalQuery(f=Field.VonMisesStress, s=StatisticalQueryType.Maximum),
    lambda: StatisticalQuery(f=Field.Displacement, s=pyzantic.Mean, scheme=DiscreteIndex(0), norm=True),
    lambda: StatisticalQuery(f=Field.Displacement, component=2, s=StatisticalQueryType.Minimum),
    lambda: StatisticalQuery(f=Field.Stress, component=0, s=pyzantic.Maximum, scheme=DiscreteIndex(3)),
], ids=["field", "scheme+norm", "component", "component+scheme"])
def test_statistical_query_accepted(make):
    q = make()
    assert isinstance(q, StatisticalQuery) and isinstance(q, Query)


@pytest.mark.parametrize("make", [
    lambda: GlobalQuery(GlobalQueryType.Frequency, DiscreteIndex(2)),
    lambda: GlobalQuery(GlobalQueryType.Compliance),
    lambda: GlobalQuery(f=GlobalQueryType.CriticalLoadFactor, scheme=DiscreteIndex(0)),
], ids=["positional+scheme", "positional", "keywords"])
def test_global_query_accepted(make):
    assert isinstance(make(), GlobalQuery)


@pytest.mark.parametrize("make", [
    # Keyword-only: a field given by position is refused.
    lambda: FieldQuery(Field.Displacement),
    lambda: FieldQuery(Field.Displacement, True),
    lambda: FieldQuery(Field.Displacement, component=1),
    lambda: StatisticalQuery(Field.Stress, StatisticalQueryType.Maximum),
    # The form with a scheme has no default for the norm flag.
    lambda: StatisticalQuery(f=Field.Displacement, s=StatisticalQueryType.Mean, scheme=DiscreteIndex(0)),
    # No such keyword, and not an index scheme.
    lambda: FieldQuery(f=Field.Displacement, components=1),
    lambda: FieldQuery(f=Field.Displacement, scheme=3),
    lambda: GlobalQuery(Field.Displacement),
    # The index is unsigned 32-bit.
    lambda: DiscreteIndex(-1),
    lambda: DiscreteIndex(2 ** 32),
    # Classes without constructors.
    lambda: Query(),
    lambda: IndexScheme(),
    lambda: NullIndex(),
], ids=["field-positional", "field-norm-positional", "field-positional-component", "stat-positional",
        "stat-scheme-without-norm", "unknown-keyword", "scheme-not-a-scheme", "global-wrong-enum",
        "negative-index", "index-too-large", "Query", "IndexScheme", "NullIndex"])
def test_refused_with_type_error(make):
    with pytest.raises(TypeError):
        make()


@pytest.mark.parametrize("make", [
    lambda: FieldQuery(f=Field.Displacement, component=3),
    lambda: FieldQuery(f=Field.VonMisesStress, component=1, scheme=DiscreteIndex(0)),
    lambda: FieldQuery(f=Field.Stress, component=6),
    lambda: StatisticalQuery(f=Field.Displacement, component=3, s=StatisticalQueryType.Mean),
    lambda: StatisticalQuery(f=Field.Stress, component=7, s=pyzantic.Maximum, scheme=DiscreteIndex(1)),
])
def test_component_at_or_beyond_dimension_is_refused(make):
    with pytest.raises(RuntimeError, match=COMPONENT_REFUSAL):
        make()


def test_discrete_index_range():
    assert isinstance(DiscreteIndex(0), IndexScheme)
    assert isinstance(DiscreteIndex(i=2 ** 32 - 1), DiscreteIndex)


def test_python_class_bases():
    assert FieldQuery.__bases__ == (Query,)
    # The statistical query is a Query in Python, not a FieldQuery.
    assert StatisticalQuery.__bases__ == (Query,)
    assert GlobalQuery.__bases__ == (Query,)
    assert DiscreteIndex.__bases__ == (IndexScheme,)
    assert NullIndex.__bases__ == (IndexScheme,)


def test_field_query_defaults_to_whole_field():
    # The plain form takes norm False unless told otherwise.
    first_signature = FieldQuery.__init__.__doc__.split("2. __init__")[0]
    assert "*, f: pyzantic.Field, norm: bool = False" in first_signature
    FieldQuery(f=Field.Displacement)


def test_whole_field_query_is_not_the_norm_query():
    if not hasattr(pyzantic, "QueryResult"):
        pytest.skip("QueryResult is not bound yet")
    model = pyzantic.MeshModel([0, 1, 0, 0], [0, 0, 1, 0], [0, 0, 0, 1],
                               [(0, 2, 1), (0, 1, 3), (0, 3, 2), (1, 2, 3)])
    material = pyzantic.IsotropicMaterialDescriptor()
    # A domain refuses a material without a usable stiffness.
    material.youngs_modulus = 1.0
    material.poisson_ratio = 0.3
    result = pyzantic.QueryResult(pyzantic.MaterialDomain(model, material))
    result.addData(FieldQuery(f=Field.Displacement), pyzantic.VectorArray([0.5] * 12, 3))
    assert result.hasData(FieldQuery(f=Field.Displacement, norm=False))
    assert not result.hasData(FieldQuery(f=Field.Displacement, norm=True))


def test_registration_order():
    names = list(vars(pyzantic))
    group = ["Query", "FieldQuery", "GlobalQueryType", "GlobalQuery", "StatisticalQueryType", "StatisticalQuery",
             "IndexScheme", "DiscreteIndex", "NullIndex", "VectorArray"]
    if "QueryResult" in names:
        group.append("QueryResult")
    positions = [names.index(n) for n in group]
    assert positions == sorted(positions)
    # Nothing else comes in between, apart from the exported statistics.
    between = names[positions[0]:positions[-1] + 1]
    assert [n for n in between if n not in group] == ["Maximum", "Minimum", "Mean"]
    assert names.index("Field") < positions[0]
    assert positions[-1] < names.index("UnitSystem")
