#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs every libFuzzer target of a TOLVEX_FUZZ build for a fixed time, in
# parallel, each on a scratch copy of its seed corpus, and prints the
# executions each one ran. Any finding fails the run and keeps its input.
#   scripts/fuzz.sh BUILD_DIR [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?build folder of a TOLVEX_FUZZ build}
seconds=${2:-30}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pids=()
names=()
for seeds in tests/fuzz/corpus/*/; do
  name=$(basename "$seeds")
  [ -x "$build/bin/$name" ] || { echo "fuzz: $name was not built" >&2; exit 1; }
  mkdir -p "$work/$name/corpus" "$work/$name/found"
  cp -r "$seeds". "$work/$name/corpus/"
  "$build/bin/$name" -max_total_time="$seconds" -print_final_stats=1 -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$work/$name/found/" "$work/$name/corpus" >"$work/$name/log" 2>&1 &
  pids+=($!)
  names+=("$name")
done
failed=0
for i in "${!pids[@]}"; do
  name=${names[$i]}
  if wait "${pids[$i]}"; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$name/log")
    echo "fuzz: $name: ${runs:-?} executions in ${seconds} s, no finding"
  else
    failed=1
    echo "fuzz: $name FAILED" >&2
    tail -40 "$work/$name/log" >&2
    mkdir -p fuzz-findings
    cp -r "$work/$name/found" "fuzz-findings/$name" 2>/dev/null || true
  fi
done
exit $failed
