#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Start-up to a shown window against a Qt Widgets hello-world, on a private X
# display (Xvfb), session bus and unlocked keyring, as a desktop session
# would have them (a locked keyring would hold start-up at its prompt).
# Needs root for the harness's hfaxd; pass Google Benchmark options through.
# TOLVEX_STARTUP_BENCH names another start-up benchmark to run so.
set -euo pipefail
bench=${TOLVEX_STARTUP_BENCH:-bench_startup}
build=$(cd "${TOLVEX_BUILD_DIR:-build}" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/tolvex-startup.XXXXXX")
trap 'rm -rf "$work"' EXIT
export build work bench
xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- bash -c '
  set -euo pipefail
  mkdir -p "$work/keyring"; chmod 700 "$work" "$work/keyring"
  XDG_DATA_HOME="$work/keyring" gnome-keyring-daemon --foreground --unlock \
    --components=secrets < <(printf keyring-login) >/dev/null 2>&1 &
  keyring=$!
  for _ in $(seq 1 100); do
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
      grep -q true && break
    sleep 0.1
  done
  status=0
  "$build/bin/$bench" "$@" || status=$?
  kill "$keyring" 2>/dev/null || true
  wait "$keyring" 2>/dev/null || true
  exit "$status"
' "$bench" "$@"
