"""The enumerations bound in Python: members, codes, operators and texts."""
import pytest

import pyzantic

# name: (members in registration order, arithmetic, exported, codes of the
# library enumeration that have no Python member)
ENUMS = {
    "Geometry": ([("VDB", 4), ("Mesh", 0)], True, False, [1, 2, 3, 5]),
    "Integrator": ([("ZanticModal", 0), ("ZanticLinearElasticity", 1),
                    ("MPCLinearElasticity", 5), ("MFEMMPCLinearElasticity", 10),
                    ("MPCStaticThermal", 3), ("MFEMMPCStaticThermal", 14),
                    ("LinearBuckling", 18)], True, False,
                   [2, 4, 6, 7, 8, 9, 11, 12, 13, 15, 16, 17, 19, 20, 21, 22]),
    "Physics": ([("LinearElasticity", 1), ("Modal", 3), ("StaticThermal", 4),
                 ("LinearBuckling", 9)], True, False, [0, 2, 5, 6, 7, 8, 10]),
    "Field": ([("Displacement", 0), ("Strain", 1), ("Stress", 2), ("PlasticStrain", 3),
               ("EquivalentPlasticStrain", 4), ("TopologicalSensitivity", 5),
               ("StrainEnergyDensity", 6), ("VonMisesStress", 7), ("Temperature", 9),
               ("HeatFlux", 10), ("BoundaryVelocity", 15), ("BoundarySensitivity", 16)],
              True, False, [8, 11, 12, 13, 14, 17]),
    "GlobalQueryType": ([("Frequency", 0), ("Compliance", 1), ("ThermalCompliance", 2),
                         ("CriticalLoadFactor", 3), ("VolumeFraction", 4),
                         ("TotalReactionForce", 5), ("ReactionForce", 6),
                         ("TotalReactionMoment", 7), ("TotalAppliedForce", 8),
                         ("TotalAppliedMoment", 9)], True, False, []),
    "StatisticalQueryType": ([("Maximum", 0), ("Minimum", 1), ("Mean", 2)], True, True, []),
    "UnitSystem": ([("MeterKilogramSecond", 0), ("CentimeterGramSecond", 1),
                    ("MillimeterMegagramSecond", 2), ("FootPoundSecond", 3),
                    ("InchPoundSecond", 4)], True, True, []),
    "ObjectiveFunctionType": ([("Compliance", 0), ("MaximumStress", 1)], False, False, []),
    "OptimizationConstraintType": ([("MaximumVolumeFraction", 0), ("MaximumStress", 1),
                                    ("MinimumFrequency", 2)], False, False, []),
    "OptimizerType": ([("Zantic", 0), ("NLOpt", 1)], False, False, []),
    "Solver": ([("AMGCL_cg", 0), ("AMGCL_ilu0_cg", 1), ("AMGCL_damped_jacobi_cg", 2),
                ("AMGCL_amg", 3), ("AMGCL_amg_rigid_body", 4), ("Eigen_SparseLU", 7),
                ("MKL_PardisoLDLT", 8), ("MKL_PardisoLLT", 9), ("MKL_PardisoLU", 10)],
               False, False, [5, 6, 11]),
}

PARDISO = ("{} is proprietary direct solver provided by Intel through MKL. "
           "Use Zantic::mklPresent() to check whether this feature is available.")
SOLVER_DOCS = {
    "AMGCL_cg": "Iterative conjugate gradient solver without preconditioner.",
    "AMGCL_ilu0_cg": "Iterative conjugate gradient solver with ilu0 preconditioner.",
    "AMGCL_damped_jacobi_cg":
        "Iterative conjugate gradient solver with damped jacobi preconditioner.",
    "AMGCL_amg": "Iterative AMG based solver with smoothed aggregation. "
                 "This is the default solver for thermal scenarios.",
    "AMGCL_amg_rigid_body": "Iterative AMG based solver with rigid body modes based "
                            "coarsening. This is the default solver for linear elasticity. "
                            "This solver cannot be used with thermal scenarios.",
    "Eigen_SparseLU": "Direct solver that uses LU decomposition.",
    "MKL_PardisoLDLT": PARDISO.format("PardisoLDLT"),
    "MKL_PardisoLLT": PARDISO.format("PardisoLLT"),
    "MKL_PardisoLU": PARDISO.format("PardisoLU"),
}


def member_docs(enum):
    # pybind keeps each member's value and docstring in the class's entries.
    return {name: entry[1] for name, entry in enum.__dict__["__entries"].items()}


@pytest.mark.parametrize("name", ENUMS)
def test_members_codes_and_names(name):
    members, _, _, missing = ENUMS[name]
    enum = getattr(pyzantic, name)
    assert list(enum.__members__) == [m for m, _ in members]
    for member, code in members:
        e = getattr(enum, member)
        assert int(e) == code and e.value == code
        assert e.name == member
        assert str(e) == f"{name}.{member}"
        assert enum(code) is e or enum(code) == e
        assert hash(e) == code
    codes = {code for _, code in members}
    for code in missing:
        assert code not in codes
        # A code without a member still round-trips as an object of the enumeration.
        e = enum(code)
        assert isinstance(e, enum) and int(e) == code
        assert e.name == "???"


def test_registration_order_on_the_module():
    order = [n for n in vars(pyzantic) if n in ENUMS]
    assert order == list(ENUMS)


@pytest.mark.parametrize("name", ENUMS)
def test_exported_members(name):
    members, _, exported, _ = ENUMS[name]
    enum = getattr(pyzantic, name)
    for member, _ in members:
        if exported:
            assert getattr(pyzantic, member) == getattr(enum, member)
    if not exported:
        # Names shared by several enumerations never leak into the module.
        assert not any(getattr(pyzantic, m, None) == getattr(enum, m) for m, _ in members)


def test_exported_examples():
    assert pyzantic.MeterKilogramSecond == pyzantic.UnitSystem.MeterKilogramSecond
    assert pyzantic.InchPoundSecond is pyzantic.UnitSystem.InchPoundSecond
    assert pyzantic.Maximum == pyzantic.StatisticalQueryType.Maximum
    assert pyzantic.Mean is pyzantic.StatisticalQueryType.Mean
    assert not hasattr(pyzantic, "Compliance")
    assert not hasattr(pyzantic, "Mesh")


@pytest.mark.parametrize("name", ENUMS)
def test_ordering_only_for_arithmetic_enumerations(name):
    members, arithmetic, _, _ = ENUMS[name]
    enum = getattr(pyzantic, name)
    low, high = sorted((getattr(enum, m) for m, _ in members[:2]), key=int)
    assert low == low and low != high
    assert low != int(low)  # equality never mixes with plain integers
    if arithmetic:
        assert low < high and high > low and low <= low and high >= low
    else:
        with pytest.raises(TypeError):
            low < high  # noqa: B015


def test_comparison_across_enumerations_is_refused():
    assert pyzantic.Field.Displacement != pyzantic.Physics.LinearElasticity
    with pytest.raises(TypeError):
        pyzantic.Field.Stress < pyzantic.Physics.Modal  # noqa: B015


def test_member_docstrings():
    assert member_docs(pyzantic.Solver) == SOLVER_DOCS
    for name in ("ObjectiveFunctionType", "OptimizationConstraintType", "OptimizerType"):
        docs = member_docs(getattr(pyzantic, name))
        assert set(docs.values()) == {""}, name
    for name in ("Geometry", "Integrator", "Physics", "Field", "GlobalQueryType",
                 "StatisticalQueryType", "UnitSystem"):
        docs = member_docs(getattr(pyzantic, name))
        assert set(docs.values()) == {None}, name
    # No class docstring: the generated text starts with the member list.
    assert pyzantic.Solver.__doc__.startswith("Members:")
    assert "AMGCL_cg : Iterative conjugate gradient solver without preconditioner." \
        in pyzantic.Solver.__doc__
    assert pyzantic.Field.__doc__.startswith("Members:")


def test_members_are_not_integers():
    with pytest.raises(TypeError):
        pyzantic.Field("stress")
    assert not isinstance(pyzantic.Field.Stress, int)
