#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the dependencies, builds with warnings as errors and runs every test;
# runs the session scenarios once more under valgrind memcheck (label
# valgrind: faults inside Qt that AddressSanitizer cannot see; TOLVEX_VALGRIND=0
# skips it); checks the installed files and the Debian packages
# (scripts/check-package.sh);
# then builds everything again with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer, runs the whole suite once more there, and runs
# each fuzz target for a short fixed time (TOLVEX_FUZZ_SECONDS, default 30).
# TOLVEX_SANITIZE=0 skips the second pass.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
jobs=$(nproc)
build=${TOLVEX_BUILD_DIR:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVEX_WERROR=ON >/dev/null
cmake --build "$build" -j"$jobs"
(cd "$build" && ctest --output-on-failure -j"$jobs" -LE valgrind)
if [ "${TOLVEX_VALGRIND:-1}" != 0 ]; then
  (cd "$build" && ctest --output-on-failure -j"$jobs" -L valgrind)
fi
bash scripts/check-package.sh "$build"

if [ "${TOLVEX_SANITIZE:-1}" != 0 ]; then
  asan=${TOLVEX_ASAN_BUILD_DIR:-build-asan}
  supp="$PWD/scripts/lsan.supp"
  CC=clang CXX=clang++ cmake -S . -B "$asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTOLVEX_FUZZ=ON -DTOLVEX_BUILD_BENCH=OFF >/dev/null
  cmake --build "$asan" -j"$jobs"
  (cd "$asan" && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    LSAN_OPTIONS=suppressions="$supp" \
    ctest --output-on-failure -j"$jobs" -LE valgrind)
  bash scripts/fuzz.sh "$asan" "${TOLVEX_FUZZ_SECONDS:-30}"
fi
