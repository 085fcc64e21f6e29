#!/usr/bin/env bash
# Checks that includes point down the subsystem order (README, Layout).
#
#   scripts/layers.sh           # lists every include that points up the order
#   scripts/layers.sh --check   # the same, and fails on any not in scripts/layers.allowed
#
# A file's subsystem comes from its folder, and from its name where a folder
# holds several subsystems (core/src/interface, core/src/geometry, ...). An
# include is resolved against the include roots (core/src, core/include,
# core/public_src) and the including file's own folder; system and generated
# headers are not checked, nor are tests, benchmarks and examples, which may
# use any layer.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
MODE="${1:-}"
if [ -n "$MODE" ] && [ "$MODE" != "--check" ]; then
  echo "usage: $0 [--check]" >&2
  exit 2
fi
exec /usr/bin/python3.11 - "$ROOT" "$MODE" <<'PYTHON'
import fnmatch
import os
import re
import sys

root, mode = sys.argv[1], sys.argv[2]
NAMES = {1: "foundation", 2: "geometry", 3: "descriptors", 4: "scenario files",
         5: "grid, domains, query interface", 6: "discretisation", 7: "linear solvers",
         8: "results", 9: "scenarios and simulators", 10: "thermal and modal",
         11: "optimisation", 12: "Python module"}

# (folder, file-name patterns, subsystem): the first row whose folder holds
# the file and whose pattern matches its stem decides. "*" is the folder's
# default; more specific rows come first.
RULES = [
    ("core/src/utils", ["*"], 1),
    ("core/src/interface", ["EnumTypes", "Interface", "Logging", "LoggingOutputs",
                            "StderrVerbosityGuard", "StringConversion"], 1),
    ("core/src/interface", ["Models", "VDBModel"], 2),
    ("core/src/interface", ["Deserialize", "VisitorFromJson", "ScenarioReadError"], 4),
    ("core/include/interface", ["VisitorFromJson"], 4),
    ("core/src/interface", ["Query", "IndexScheme", "QueryResult"], 8),
    ("core/src/interface", ["*"], 3),
    ("core/include/interface", ["*"], 3),
    ("core/src/geometry", ["Grid", "*CellClassifier", "GeometryCell"], 5),
    ("core/src/geometry", ["*"], 2),
    ("core/include/geometry", ["*"], 2),
    ("core/src/ply", ["*"], 2),
    ("core/src/stl", ["*"], 2),
    ("core/tools", ["*"], 2),
    ("core/src/materials", ["*"], 5),
    ("core/src/moments", ["*"], 5),
    ("core/src/queries", ["ScenarioFactory"], 9),
    ("core/src/queries", ["*"], 5),
    ("core/include/queries", ["*"], 5),
    ("core/src/boundary_conditions/mpc", ["*"], 9),
    ("core/include/boundary_conditions/mpc", ["*"], 9),
    ("core/src/fields", ["FieldGeometry*", "FieldProbe", "MergedVTKOutput"], 8),
    ("core/src/solvers/zantic", ["LevelOpt*", "ModalLevelOpt*", "LevelSetLoop"], 11),
    ("core/src/solvers/zantic", ["*Thermal*", "Modal*"], 10),
    ("core/src/solvers/zantic", ["*"], 9),
    ("core/include/solvers/zantic", ["*"], 9),
    ("core/src/solvers", ["Scenario", "MatrixOutput"], 9),
    ("core/src/solvers", ["*"], 8),
    ("core/public_src", ["LevelOpt", "ModalLevelOpt"], 11),
    ("core/public_src", ["StaticThermalSimulator", "ModalSimulator"], 10),
    ("core/public_src", ["*"], 9),
    ("core/src/generative", ["*"], 11),
    ("core/src/linear_solver", ["*"], 7),
    ("core/include/linear_solver", ["*"], 7),
    ("python_interface", ["*"], 12),
]
# Folders of subsystem 6, the discretisation, whole.
for folder in ["bases", "coef", "domain_integral", "integrators", "boundary_conditions", "fields"]:
    RULES.append(("core/src/" + folder, ["*"], 6))
    RULES.append(("core/include/" + folder, ["*"], 6))

INCLUDE_ROOTS = ["core/src", "core/include", "core/public_src"]
SOURCE_DIRS = ["core/src", "core/include", "core/public_src", "core/tools", "python_interface"]


def subsystem(path):
    folder, name = os.path.split(path)
    stem = os.path.splitext(name)[0]
    for rule_folder, patterns, number in RULES:
        if folder != rule_folder and not folder.startswith(rule_folder + "/"):
            continue
        # Rows name a folder exactly unless they are a default ("*").
        if folder != rule_folder and patterns != ["*"]:
            continue
        if any(fnmatch.fnmatchcase(stem, p) for p in patterns):
            return number
    return None


def resolve(including, target):
    for base in [os.path.dirname(including)] + INCLUDE_ROOTS:
        candidate = os.path.normpath(os.path.join(base, target))
        if os.path.isfile(os.path.join(root, candidate)):
            return candidate
    return None


def load_allowed():
    allowed = []
    path = os.path.join(root, "scripts/layers.allowed")
    with open(path) as f:
        for number, line in enumerate(f, 1):
            entry = line.split("#", 1)[0].split()
            if not entry:
                continue
            if len(entry) != 2 or "#" not in line:
                sys.exit(f"scripts/layers.allowed:{number}: want '<file> <header>  # reason'")
            allowed.append((entry[0], entry[1], [False]))
    return allowed


include_re = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
found = []
unclassified = []
for top in SOURCE_DIRS:
    for directory, _, files in os.walk(os.path.join(root, top)):
        for name in sorted(files):
            if not name.endswith((".h", ".cpp", ".hpp", ".in")):
                continue
            path = os.path.relpath(os.path.join(directory, name), root)
            level = subsystem(path)
            if level is None:
                unclassified.append(path)
                continue
            with open(os.path.join(root, path), errors="replace") as f:
                for line_number, line in enumerate(f, 1):
                    match = include_re.match(line)
                    if not match:
                        continue
                    target = resolve(path, match.group(1))
                    if target is None:
                        continue
                    target_level = subsystem(target)
                    if target_level is not None and target_level > level:
                        found.append((path, line_number, target, level, target_level))

for path in unclassified:
    print(f"layers: no subsystem for {path} (add a rule to scripts/layers.sh)")
allowed = load_allowed() if mode == "--check" else []
failures = len(unclassified)
for path, line_number, target, level, target_level in sorted(found):
    where = f"{path}:{line_number}: {NAMES[level]} ({level}) includes {target}, {NAMES[target_level]} ({target_level})"
    ok = False
    for file_glob, header_glob, used in allowed:
        if fnmatch.fnmatchcase(path, file_glob) and fnmatch.fnmatchcase(target, header_glob):
            used[0] = True
            ok = True
    if mode != "--check":
        print(where)
    elif not ok:
        print(where + "  [not in scripts/layers.allowed]")
        failures += 1
if mode == "--check":
    for file_glob, header_glob, used in allowed:
        if not used[0]:
            print(f"layers: scripts/layers.allowed entry '{file_glob} {header_glob}' matches no include")
    if failures:
        print(f"layers: {failures} upward include(s) not allowed")
        sys.exit(1)
    print(f"layers: {len(found)} upward includes, every one on the allowed list")
PYTHON
