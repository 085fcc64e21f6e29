"""The examples run to completion."""
import os
import pathlib
import subprocess
import sys

ROOT = pathlib.Path(os.environ.get("ZANTIC_SOURCE_DIR", pathlib.Path(__file__).parents[2]))


def test_quickstart(tmp_path):
    result = subprocess.run([sys.executable, str(ROOT / "examples" / "quickstart.py"), str(tmp_path)],
                            capture_output=True, text=True, timeout=120)
    assert result.returncode == 0, result.stdout + result.stderr
    assert "pyzantic 2.0.4" in result.stdout
    assert (tmp_path / "tetrahedron.vtu").exists()


def test_stress_beam(tmp_path):
    result = subprocess.run([sys.executable, str(ROOT / "examples" / "stress_beam.py"), str(tmp_path), "0.05"],
                            capture_output=True, text=True, timeout=300)
    assert result.returncode == 0, result.stdout + result.stderr
    assert "tip deflection" in result.stdout and "max von Mises" in result.stdout
    assert list(tmp_path.glob("cantilever*.vtu"))
