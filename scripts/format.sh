#!/usr/bin/env bash
# Formats the C++ sources of the tree with clang-format and the root .clang-format.
#
#   scripts/format.sh               rewrites every C++ file in place
#   scripts/format.sh --check       dry run: lists the files that drift, exit 1 if any
#   scripts/format.sh [--check] FILE...   the same on the given files only
#
# The files are the tracked and the new (not ignored) .h/.hpp/.cpp/.cc files
# under core, python_interface, tests, bench and examples. Set CLANG_FORMAT to
# use another binary; the style is fixed for clang-format 14, and another major
# version may lay some lines out differently.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
CLANG_FORMAT="${CLANG_FORMAT:-clang-format}"

check=0
if [ "${1:-}" = "--check" ]; then
  check=1
  shift
fi
case "${1:-}" in
  -h|--help) sed -n '2,11p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; exit 0 ;;
  -*) echo "format.sh: unknown option $1 (use --check)" >&2; exit 2 ;;
esac

if ! command -v "$CLANG_FORMAT" >/dev/null 2>&1; then
  echo "format.sh: $CLANG_FORMAT not found (scripts/install-deps.sh installs clang-format)" >&2
  exit 2
fi
version="$("$CLANG_FORMAT" --version | sed -n 's/.*version \([0-9][0-9]*\)\..*/\1/p')"
if [ "$version" != "14" ]; then
  echo "format.sh: warning: $CLANG_FORMAT is version ${version:-unknown}; the style is fixed for 14" >&2
fi

files=()
if [ $# -gt 0 ]; then
  files=("$@")
else
  cd "$ROOT"
  while IFS= read -r -d '' f; do
    [ -f "$f" ] && files+=("$f")
  done < <(git ls-files -z --cached --others --exclude-standard -- \
             core python_interface tests bench examples 2>/dev/null |
           grep -zE '\.(h|hpp|cpp|cc)$' || true)
  # Outside a git checkout (an exported tree), every C++ file of those folders.
  if [ ${#files[@]} -eq 0 ]; then
    while IFS= read -r -d '' f; do files+=("$f"); done < <(
      find core python_interface tests bench examples -type f \
        \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.cc' \) -print0 2>/dev/null)
  fi
fi
if [ ${#files[@]} -eq 0 ]; then
  echo "format.sh: no C++ files found" >&2
  exit 2
fi

jobs="$(nproc 2>/dev/null || echo 4)"
[ "$jobs" -gt 8 ] && jobs=8

if [ $check -eq 0 ]; then
  # Twice: clang-format 14 moves only one of several `const`s of a line per
  # pass; the second pass settles them, so that --check passes afterwards.
  for pass in 1 2; do
    printf '%s\0' "${files[@]}" | xargs -0 -n 16 -P "$jobs" "$CLANG_FORMAT" -i --style=file
  done
  exit 0
fi

# Prints each file whose formatted text differs from what is on disk.
drifting="$(printf '%s\0' "${files[@]}" |
  xargs -0 -n 1 -P "$jobs" sh -c \
    '"$0" --style=file "$1" | cmp -s - "$1" || printf "%s\n" "$1"' "$CLANG_FORMAT" |
  sort)"
if [ -n "$drifting" ]; then
  count="$(printf '%s\n' "$drifting" | wc -l)"
  echo "format.sh: $count file(s) not formatted; run scripts/format.sh:" >&2
  printf '%s\n' "$drifting" | sed 's/^/  /' >&2
  exit 1
fi
echo "format.sh: ${#files[@]} files formatted as .clang-format says"
