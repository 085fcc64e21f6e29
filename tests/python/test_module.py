"""Import-time set-up of the module: version, logging defaults, and the host
process's own settings, which neither the import nor a solve changes."""
import json
import locale
import os
import re
import signal
import subprocess
import sys

import pytest

import pyzantic


def run_python(code):
    env = dict(os.environ)
    return subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                          env=env, timeout=60)


def test_version_and_build_facts():
    assert pyzantic.__version__ == "2.0.4"
    assert pyzantic.gitDescribe() == "2.0.4"
    commit = pyzantic.gitCommit()
    assert len(commit) == 40 and all(c in "0123456789abcdef" for c in commit)
    assert pyzantic.gitRefspec().startswith("refs/heads/")
    assert pyzantic.mklPresent() is True
    assert pyzantic.mfemPresent() is False
    assert pyzantic.vdbPresent() is True
    assert pyzantic.openmpPresent() is True


# Run in a child interpreter: the process-wide settings a host relies on,
# read before the import, after it and after a solve that samples and writes
# its results. VTK's threading back end is read only where python3-vtk9 is.
HOST_STATE = r"""
import ctypes, json, locale, os, signal, sys
libm = ctypes.CDLL("libm.so.6")
gomp = ctypes.CDLL("libgomp.so.1")
try:
    from vtkmodules.vtkCommonCore import vtkSMPTools
except ImportError:
    vtkSMPTools = None

def state():
    return {
        "vtk backend": vtkSMPTools.GetBackend() if vtkSMPTools else None,
        "vtk threads": vtkSMPTools.GetEstimatedNumberOfThreads() if vtkSMPTools else None,
        "locale": locale.setlocale(locale.LC_ALL),
        "rounding": libm.fegetround(),
        "trapped exceptions": libm.fegetexcept(),
        "subnormals": 2.2250738585072014e-308 / 2 != 0.0,
        "omp threads": gomp.omp_get_max_threads(),
        "omp dynamic": gomp.omp_get_dynamic(),
        "omp levels": gomp.omp_get_max_active_levels(),
        "signals": {s.name: repr(signal.getsignal(s)) for s in
                    (signal.SIGINT, signal.SIGTERM, signal.SIGSEGV, signal.SIGFPE, signal.SIGABRT)},
        "umask": os.umask(os.umask(0o27)),
        "cwd": os.getcwd(),
        "environment": dict(os.environ),
    }

tests, out, numeric = sys.argv[1:4]
locale.setlocale(locale.LC_NUMERIC, numeric)
os.umask(0o27)
states = [state()]
import pyzantic
states.append(state())
sys.path.insert(0, tests)
from test_simulators import cantilever
from test_scenario_parsing import linear_elastic
assembly, d = cantilever(0.1)
d.metadata.basis_order = 1
steel = d.materials["steel"]
steel.poisson_ratio = 0.45  # warned of, with the value in the message
d.materials = {"steel": steel}
sim = pyzantic.StressSimulator(assembly, d)
stats = sim.solve()
tip, = sim.sample([[1.0, 0.05, 0.05]], "steel", [pyzantic.FieldQuery(f=pyzantic.Field.Displacement)])
result = pyzantic.QueryResult(assembly)
sim.von_mises_stress(result)
result.writeVTK(os.path.join(out, "beam.vtu"), pyzantic.UnitSystem.MeterKilogramSecond)
parsed = pyzantic.parseScenarioString(json.dumps(linear_elastic(cell_size=0.25)))
states.append(state())
print(json.dumps({"states": states, "repr": repr(stats), "tip": __import__("numpy").asarray(tip).tolist(),
                  "cell size": parsed.metadata.cell_size,
                  "vtu": open(os.path.join(out, "beam_beam.vtu"), "rb").read().decode("latin-1")}))
"""


@pytest.fixture(scope="module")
def decimal_comma_locale(tmp_path_factory):
    """(LOCPATH, name) of a locale whose decimal point is a comma, made here:
    the system has only C and POSIX installed."""
    folder = tmp_path_factory.mktemp("locales")
    made = subprocess.run(["localedef", "-i", "de_DE", "-f", "UTF-8", str(folder / "de_DE.UTF-8")],
                          capture_output=True, text=True)
    if made.returncode != 0:
        pytest.skip(f"localedef could not make de_DE.UTF-8: {made.stderr.strip()}")
    return str(folder), "de_DE.UTF-8"


# Debian's interpreter, whose python3-vtk9 shares the library's VTK.
PYTHON = "/usr/bin/python3.11" if os.path.exists("/usr/bin/python3.11") else sys.executable


def host_run(tmp_path, numeric, locpath=None):
    env = dict(os.environ)
    if locpath:
        env["LOCPATH"] = locpath
    here = os.path.dirname(os.path.abspath(__file__))
    out = tmp_path / numeric
    out.mkdir()
    result = subprocess.run([PYTHON, "-c", HOST_STATE, here, str(out), numeric],
                            capture_output=True, text=True, env=env, timeout=120)
    assert result.returncode == 0, result.stderr
    return json.loads(result.stdout.splitlines()[-1]), result.stderr


def test_import_and_solve_leave_the_host_process_settings_as_they_were(tmp_path):
    run, _ = host_run(tmp_path, "C.UTF-8")
    before, imported, solved = run["states"]
    assert "LC_NUMERIC=C.UTF-8" in before["locale"]
    for key in before:
        assert (key, imported[key]) == (key, before[key]), "changed by the import"
        assert (key, solved[key]) == (key, before[key]), "changed by a solve"
    if before["vtk backend"] is None:
        pytest.skip("python3-vtk9 is not installed: VTK's threading back end was not read")
    if before["vtk backend"] == "Sequential":
        pytest.skip("this VTK runs sequentially already: a switch to Sequential would not show")
    # A host's own VTK filters keep their threads.
    assert before["vtk threads"] > 1 or os.cpu_count() == 1


def test_numbers_keep_a_decimal_point_under_a_host_locale_with_a_decimal_comma(
        tmp_path, decimal_comma_locale):
    locpath, name = decimal_comma_locale
    plain, _ = host_run(tmp_path, "C.UTF-8")
    comma, log = host_run(tmp_path, name, locpath)
    before, _, solved = comma["states"]
    assert f"LC_NUMERIC={name}" in before["locale"] and solved["locale"] == before["locale"]
    # Files, parsed documents, results and messages as in the "C" locale.
    assert comma["vtu"] == plain["vtu"] and comma["tip"] == plain["tip"]
    assert comma["cell size"] == 0.25
    assert re.fullmatch(r"SolutionStats\(iters=\d+, error=\d+\.\d{6}\)", comma["repr"])
    assert "Value passed: 0.450000" in log
    assert re.search(r"\(\s*\d+\.\d{3}s\) \[", log) and not re.search(r"\(\s*\d+,\d{3}s\)", log)


def test_log_lines_after_import_name_the_thread_zantic(tmp_path):
    log = tmp_path / "a.log"
    result = run_python(f"import pyzantic\npyzantic.addLogFile({str(log)!r}, 0)\n")
    assert result.returncode == 0, result.stderr
    assert "[zantic" in result.stderr
    assert "Logging to" in result.stderr


def test_setup_logging_levels_reach_stderr_and_file(tmp_path):
    log = tmp_path / "deep" / "dir" / "run.log"
    result = run_python(
        "import pyzantic\n"
        "pyzantic.setupLogging(-2, False)\n"
        f"pyzantic.addLogFile({str(log)!r}, 0)\n")
    assert result.returncode == 0, result.stderr
    # Start-up lines are information: hidden on stderr at -2, kept in the file.
    assert "INFO" not in result.stderr
    assert log.exists()
    assert "Logging to" not in result.stderr


def test_setup_logging_leaves_interrupts_to_python():
    # SIGINT stays a KeyboardInterrupt with or without the library's signal
    # handlers; a fatal signal is logged by them before the default action.
    # The child starts with the interpreter's own SIGINT handler, which it
    # lacks when it inherits SIGINT ignored (from a background job of a shell).
    code = ("import os, signal\n"
            "signal.signal(signal.SIGINT, signal.default_int_handler)\n"
            "import pyzantic\n"
            "pyzantic.setupLogging(-9{})\n"
            "try:\n"
            "    os.kill(os.getpid(), signal.SIGINT)\n"
            "    import time; time.sleep(1)\n"
            "except KeyboardInterrupt:\n"
            "    print('interpreter')\n")
    for flag in ("", ", True", ", False"):
        result = run_python(code.format(flag))
        assert result.returncode == 0 and "interpreter" in result.stdout, (flag, result.stderr)
    fatal = run_python("import os, signal, pyzantic\n"
                       "pyzantic.setupLogging(-9, True)\n"
                       "os.kill(os.getpid(), signal.SIGTERM)\n")
    assert fatal.returncode == -signal.SIGTERM
    assert "SIGTERM" in fatal.stderr


def test_setup_logging_signature():
    with pytest.raises(TypeError):
        pyzantic.setupLogging()
    with pytest.raises(TypeError):
        pyzantic.addLogFile("x.log")


# A signature line that pybind11 writes at the head of a docstring: `name(...) -> R`,
# `2. name(...) -> R` for an overload, or `(arg0: T) -> R` for a property's accessor.
SIGNATURE = re.compile(r"^(?:\d+\. )?(?:[A-Za-z_][A-Za-z0-9_]*)?\(.*\) -> .*$")

# pybind11 names an argument's C++ type only where no Python class is registered
# for it. OpenVDB grids have none in this module, so the grid constructor of
# VDBModel keeps its C++ type name.
UNBOUND_ARGUMENTS = {"pyzantic.VDBModel.__init__": re.compile(r"grid: openvdb::\S.*?\) -> None")}


def bound_docstrings():
    """(qualified name, docstring) of every function, method and property accessor."""
    found = []
    seen = set()

    def walk(owner, prefix):
        for name, value in vars(owner).items():
            qualified = f"{prefix}.{name}"
            if isinstance(value, type) and value.__module__ == "pyzantic":
                if id(value) not in seen:
                    seen.add(id(value))
                    walk(value, qualified)
            elif isinstance(value, property):
                for accessor in (value.fget, value.fset):
                    if accessor is not None:
                        found.append((qualified, accessor.__doc__ or ""))
            elif callable(value) and not isinstance(value, type):
                found.append((qualified, getattr(value, "__doc__", None) or ""))

    walk(pyzantic, "pyzantic")
    return found


def test_no_signature_names_a_cpp_type():
    offending = []
    for name, doc in bound_docstrings():
        for line in doc.splitlines():
            if not SIGNATURE.match(line):
                continue
            if name in UNBOUND_ARGUMENTS:
                line = UNBOUND_ARGUMENTS[name].sub(") -> None", line)
            if "::" in line:
                offending.append(f"{name}: {line}")
    assert offending == []


@pytest.mark.parametrize("member, fragment", [
    # Each takes or returns a class registered after the class that owns it.
    (pyzantic.Model.setTensors, "tensors: List[pyzantic.Tensor]"),
    (pyzantic.Model.tensor, "-> pyzantic.Tensor"),
    (pyzantic.MaterialDomain.__init__, "material: pyzantic.AbstractMaterialDescriptor"),
    (pyzantic.MaterialDomain.__init__, "scenario_descriptor: pyzantic.AbstractScenarioDescriptor"),
    (pyzantic.FieldQuery.__init__, "scheme: pyzantic.IndexScheme"),
    (pyzantic.QueryResult.writeVTK, "unit_system: pyzantic.UnitSystem"),
    (pyzantic.Metadata.solver_override.fget, "-> Optional[pyzantic.Solver]"),
    (pyzantic.LevelOptMetadata.constraints.fset, "List[pyzantic.OptimizationConstraint]"),
])
def test_signatures_name_classes_registered_later(member, fragment):
    assert fragment in member.__doc__


def test_the_vdb_grid_constructor_is_the_one_cpp_type_left():
    doc = pyzantic.VDBModel.__init__.__doc__
    assert "grid: openvdb::" in doc
    assert "filename: Union[str, os.PathLike]" in doc
