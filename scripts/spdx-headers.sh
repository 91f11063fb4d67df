#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Puts the licence's SPDX line at the top of every source file of the project
# (C++, CMake, shell and Python), below a "#!" line where there is one, and
# leaves files that have it alone; with --check only lists the files without
# it and fails when there are any.
#   scripts/spdx-headers.sh [--check]
set -euo pipefail
cd "$(dirname "$0")/.."
check=
[ "${1:-}" = --check ] && check=1
spdx='SPDX-License-Identifier: GPL-3.0-or-later'
missing=0
while IFS= read -r -d '' f; do
  grep -q "$spdx" <(head -n 3 "$f") && continue
  if [ -n "$check" ]; then
    echo "$f"
    missing=1
    continue
  fi
  case $f in
  *.cpp | *.h) line="// $spdx" ;;
  *) line="# $spdx" ;;
  esac
  if head -n 1 "$f" | grep -q '^#!'; then
    { head -n 1 "$f"; echo "$line"; tail -n +2 "$f"; } > "$f.spdx"
  else
    { echo "$line"; cat "$f"; } > "$f.spdx"
  fi
  chmod --reference="$f" "$f.spdx"
  mv "$f.spdx" "$f"
# Test fixtures are data, kept as the tests need them.
done < <(git ls-files -z -- '*.cpp' '*.h' '*.cmake' 'CMakeLists.txt' '*/CMakeLists.txt' '*.sh' '*.py' \
  ':!tests/data/**')
exit $missing
