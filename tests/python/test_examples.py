"""The examples run to completion, and what they print holds up against a hand
calculation."""
import os
import pathlib
import re
import subprocess
import sys

ROOT = pathlib.Path(os.environ.get("ZANTIC_SOURCE_DIR", pathlib.Path(__file__).parents[2]))
NUMBER = r"([-+0-9.eE]+)"


def run(name, *args, timeout=300):
    result = subprocess.run([sys.executable, str(ROOT / "examples" / name), *map(str, args)],
                            capture_output=True, text=True, timeout=timeout)
    assert result.returncode == 0, result.stdout + result.stderr
    return result


def run_example(name, *args, timeout=300):
    return run(name, *args, timeout=timeout).stdout


def peak(stdout, unit):
    """The printed peak von Mises stress and its place."""
    match = re.search(rf"peak von Mises +{NUMBER} {unit} at \({NUMBER}, {NUMBER}, {NUMBER}\)", stdout)
    assert match, stdout
    return float(match[1]), [float(match[i]) for i in (2, 3, 4)]


def point_count(vtu):
    return int(re.search(rb'NumberOfPoints="(\d+)"', vtu.read_bytes())[1])


def test_quickstart(tmp_path):
    stdout = run_example("quickstart.py", tmp_path, timeout=120)
    assert "pyzantic 2.0.4" in stdout
    assert (tmp_path / "tetrahedron.vtu").exists()


def test_stress_beam(tmp_path):
    stdout = run_example("stress_beam.py", tmp_path, 0.05)
    assert "tip deflection" in stdout
    # Beam theory's bending stress at the root's outer fibres is F L (H/2) / I
    # = 6 MPa; the fixed root face, which keeps the section from contracting,
    # adds a little at its corners. The peak lies at the root.
    stress, (x, y, z) = peak(stdout, "MPa")
    assert 5.0 < stress < 12.0
    assert x < 0.1 and z in (0.0, 0.1)
    # The result is sampled on a refined copy of the surface, not at the box's 8 corners.
    files = sorted(tmp_path.glob("cantilever*.vtu"))
    assert files and point_count(files[0]) > 1000


def test_bracket_in_millimetres(tmp_path):
    result = run("bracket.py", tmp_path, 5)
    stdout = result.stdout
    # The bolt's restraint holds far better than the penalised answer: a new
    # user's first run prints no warning.
    assert "WARN" not in result.stdout + result.stderr, result.stderr
    volume = re.search(rf"volume {NUMBER} mm\^3 \(the drawing's {NUMBER} mm\^3\)", stdout)
    assert volume and abs(float(volume[1]) / float(volume[2]) - 1) < 1e-3, stdout
    # Hand calculation: half way along the arm (x = 43 mm) the moment is
    # F (80 - 43) mm, so the top fibre's bending stress is
    # 6 F (80 - 43) / (40 * 6^2) = 30.8 MPa for F = 200 N. Beam theory holds
    # well there, far from the load and the root.
    bending = re.search(rf"bending stress {NUMBER} MPa \(beam theory {NUMBER} MPa\)", stdout)
    assert bending, stdout
    assert float(bending[2]) == 30.8
    assert abs(float(bending[1]) / 30.8 - 1) < 0.1
    # The peak: an order-of-magnitude bound. It is at least the arm root's
    # beam stress, 6 F (80 - 6) / (40 * 6^2) = 61.7 MPa, and stays within ten
    # times that although the fixed hole's edge concentrates stress; it lies
    # in the flange (x <= 6 mm) next to the hole (centre z = 40 mm, radius 5).
    stress, (x, y, z) = peak(stdout, "MPa")
    assert 61.7 <= stress < 617.0
    assert x <= 6.0 and abs(z - 40.0) < 10.0
    files = sorted(tmp_path.glob("shelf*.vtu"))
    assert files and point_count(files[0]) > 1000
