"""The module explains itself: a docstring on the module and on every public class
and function, the documented texts whole (line breaks where they belong and
nowhere else), and signatures that inspect.signature reads."""
import inspect

import pytest

import pyzantic


def public_classes():
    return [value for name, value in vars(pyzantic).items()
            if isinstance(value, type) and value.__module__ == "pyzantic" and not name.startswith("_")]


def public_functions():
    return [value for name, value in vars(pyzantic).items()
            if inspect.isbuiltin(value) and not name.startswith("_")]


def methods():
    """(qualified name, function) of every method of the module's classes."""
    found = []
    for cls in public_classes():
        for name in vars(cls):
            function = getattr(cls, name)
            if inspect.isbuiltin(function) and function.__module__ == "pyzantic":
                found.append((f"{cls.__name__}.{name}", function))
    return found


def test_module_classes_and_functions_have_docstrings():
    assert pyzantic.__doc__ and "StressSimulator" in pyzantic.__doc__
    classes, functions = public_classes(), public_functions()
    assert len(classes) > 70 and len(functions) >= 10
    undocumented = [c.__name__ for c in classes if not (c.__doc__ or "").strip()]
    undocumented += [f.__name__ for f in functions if not (f.__doc__ or "").strip()]
    assert undocumented == []


# (member, documented text): the text stands whole in the docstring, after
# pybind11's signature line.
DOCUMENTED = [
    (pyzantic.Simulator.sample,
     "Sample the given query over the domain provided.\n\nParameter ``query``:\n    The result to "
     "query for.\n\nParameter ``result``:\n    The query result.\n\nReturns:\n    The values of the "
     "query."),
    (pyzantic.Simulator.sample,
     "Sample at the given points, producing results for each query\n\nParameter ``sample_points``:\n"
     "    The sample points\n\nParameter ``material_name``:\n    Name of the material associated "
     "with points\n\nParameter ``field_queries``:\n    The field queries to be answered\n\nReturns:\n"
     "    The values of the field queries at the query points, in order"),
    (pyzantic.MeshModel.refine,
     "Refine the input mesh, by splitting every facet edge that is larger\nthan (threshold) * "
     "(bounding box size of mesh). Refining the input\nmesh increases sampling density.\n\n"
     "Parameter ``threshold``:\n    The fraction of the bounding box size of the mesh."),
    (pyzantic.setupLogging,
     "Initialize logging\n\nParameter ``log_level``:\n    The max log level: 0 is info, -1 is "
     "warning, -2 is errors\n\nParameter ``catch_sig``:\n    Whether Zantic should gracefully "
     "handle signals. For testing\n    purposes where exit code of the program is important, set "
     "to\n    false."),
    (pyzantic.StressSimulator.von_mises_stress,
     "Sample the von Mises stress over the domain provided in the query\nresult\n\nParameter "
     "``result``:\n    The query result.\n\nReturns:\n    The values of the query."),
]


@pytest.mark.parametrize("member, text", DOCUMENTED)
def test_documented_texts_stand_whole(member, text):
    assert f"\n\n{text}\n" in member.__doc__


@pytest.mark.parametrize("owner, name, text", [
    (pyzantic.SolutionStats, "iters", "The number of iterations performed during solving the linear "
                                      "system."),
    (pyzantic.SolutionStats, "error", "The weighted residual, an error estimate of the solution."),
    (pyzantic.Model, "instance_id", "The instance ID of the model. We enforce that this must be "
                                    "unique per\nrun."),
])
def test_field_docstrings_are_the_documented_texts(owner, name, text):
    assert vars(owner)[name].__doc__ == text


def test_a_text_without_line_breaks_gains_none():
    text = ("Iterative AMG based solver with rigid body modes based coarsening. This is the default "
            "solver for linear elasticity. This solver cannot be used with thermal scenarios.")
    assert f"AMGCL_amg_rigid_body : {text}\n" in pyzantic.Solver.__doc__


def test_every_function_and_method_has_a_readable_signature():
    unreadable = []
    for name, function in methods() + [(f.__name__, f) for f in public_functions()]:
        try:
            inspect.signature(function)
        except (ValueError, TypeError) as failure:
            unreadable.append(f"{name}: {failure}")
    assert unreadable == []


@pytest.mark.parametrize("function, signature", [
    (pyzantic.setupLogging, "(log_level, catch_sig=True)"),
    (pyzantic.addLogFile, "(filename, log_level)"),
    (pyzantic.gitDescribe, "()"),
    # One positional argument without a keyword name.
    (pyzantic.parseScenarioString, "(arg0)"),
    (pyzantic.StressSimulator.von_mises_stress, "(self, result)"),
    (pyzantic.MeshModel.addFacet, "(self, vertex_1, vertex_2, vertex_3)"),
    (pyzantic.QueryResult.writeVTK, "(self, filename, unit_system)"),
    (pyzantic.Simulator.solve, "(self)"),
    # Overloads have no one signature; the docstring lists each.
    (pyzantic.Simulator.sample, "(self, *args, **kwargs)"),
    (pyzantic.FieldQuery.__init__, "(self, *args, **kwargs)"),
])
def test_signatures_name_the_keyword_arguments(function, signature):
    assert str(inspect.signature(function)) == signature


def test_a_bound_method_drops_self_and_the_docstring_keeps_the_typed_line():
    mesh = pyzantic.MeshModel()
    assert str(inspect.signature(mesh.addVertex)) == "(vertex)"
    assert pyzantic.MeshModel.addVertex.__doc__.startswith(
        "addVertex(self: pyzantic.MeshModel, vertex: List[float[3]]) -> int\n")
