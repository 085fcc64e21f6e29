"""First steps with pyzantic: the version and build facts of the module, then
unit conversions and a small VTK grid written by the library's foundation.

Run with:  scripts/demo.sh
(or PYTHONPATH=build/python_interface /usr/bin/python3.11 examples/quickstart.py)
"""
import os
import pathlib
import subprocess
import sys
import tempfile

import pyzantic

print(f"pyzantic {pyzantic.__version__}")
print(f"  commit   {pyzantic.gitCommit()} ({pyzantic.gitRefspec()})")
print(f"  OpenVDB {pyzantic.vdbPresent()}, OpenMP {pyzantic.openmpPresent()}, "
      f"direct solvers {pyzantic.mklPresent()}")
print("  unit systems:", ", ".join(pyzantic.UnitSystem.__members__))

build_dir = pathlib.Path(os.environ.get("BUILD_DIR",
                                        pathlib.Path(pyzantic.__file__).resolve().parent.parent))
demo = build_dir / "examples" / "foundation_demo"
out_dir = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else pathlib.Path(tempfile.mkdtemp())
out_dir.mkdir(parents=True, exist_ok=True)
out_file = out_dir / "tetrahedron.vtu"
subprocess.run([str(demo), str(out_file)], check=True)
print(f"wrote {out_file} ({out_file.stat().st_size} bytes)")
