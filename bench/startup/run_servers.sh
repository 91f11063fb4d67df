#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Start-up with 1, 2 and 5 servers against a Qt Widgets hello-world, in the
# same private desktop session as run.sh.
set -euo pipefail
TOLVEX_STARTUP_BENCH=bench_servers exec bash "$(dirname "$0")/run.sh" "$@"
