#!/usr/bin/env bash
# Start-up to a shown window against a Qt Widgets hello-world, on a private X
# display (Xvfb) and session bus, as a desktop session would have them. Needs
# root for the harness's hfaxd; pass Google Benchmark options through.
set -euo pipefail
build=${TOLVEX_BUILD_DIR:-build}
exec xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- "$build/bin/bench_startup" "$@"
