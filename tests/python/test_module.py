"""Import-time set-up of the module: version, numeric locale, logging defaults."""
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


def test_import_sets_only_the_numeric_locale():
    result = run_python(
        "import locale\n"
        "before = locale.setlocale(locale.LC_CTYPE)\n"
        "import pyzantic\n"
        "print(locale.setlocale(locale.LC_NUMERIC))\n"
        "print(locale.setlocale(locale.LC_CTYPE) == before)\n")
    assert result.returncode == 0, result.stderr
    assert result.stdout.split() == ["C", "True"]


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
