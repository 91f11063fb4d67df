#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds tolvex and opens it logged in to a real, local HylaFAX server with a
# demo spool. Everything the demo writes lives in a temporary folder that is
# removed at the end; the server stops when the program ends.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh

build=${TOLVEX_BUILD_DIR:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVEX_WERROR=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target tolvex tolvex-hylafax tolvex_demo_server
bin=$(cd "$build/bin" && pwd)

# hfaxd and faxq need root.
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

work=$(mktemp -d "${TMPDIR:-/tmp}/tolvex-demo.XXXXXX")
server_pid=""
cleanup() {
  if [ -n "$server_pid" ]; then
    $SUDO kill -TERM "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

$SUDO "$bin/tolvex_demo_server" >"$work/server.out" 2>"$work/server.err" &
server_pid=$!
for _ in $(seq 1 600); do
  grep -qx ready "$work/server.out" 2>/dev/null && break
  if ! kill -0 "$server_pid" 2>/dev/null && ! $SUDO kill -0 "$server_pid" 2>/dev/null; then
    server_pid=""
    cat "$work/server.err" >&2
    echo "demo.sh: the demo server did not start" >&2
    exit 1
  fi
  sleep 0.1
done
grep -qx ready "$work/server.out" || { echo "demo.sh: the demo server did not get ready" >&2; exit 1; }
fact() { sed -n "s/^$1=//p" "$work/server.out" | head -n1; }
address=$(fact address)
user=$(fact user)
password=$(fact password)

# A private settings folder and key, so the user's own settings stay untouched.
export TOLVEX_CONFIG_DIR="$work/config"
export XDG_DATA_HOME="$work/data"
export XDG_STATE_HOME="$work/state"
mkdir -p "$TOLVEX_CONFIG_DIR" "$XDG_DATA_HOME" "$XDG_STATE_HOME"
chmod 700 "$work" "$TOLVEX_CONFIG_DIR" "$XDG_DATA_HOME"

reg_text() { printf '%s' "$1" | sed -e 's/\\/\\\\/g' -e 's/"/\\"/g'; }
# The password goes in as a plain string, as older settings files hold it;
# the program rewrites it protected when it starts. autologon "1" opens the main window without the login dialog.
cat >"$TOLVEX_CONFIG_DIR/user.reg" <<REG
Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER\\SOFTWARE\\VUD\\tolvex]
"faxserver"="$(reg_text "$address")"
"user"="$(reg_text "$user")"
"password"="$(reg_text "$password")"
"autologon"="1"
REG
chmod 600 "$TOLVEX_CONFIG_DIR/user.reg"

"$bin/quorvel.py" >/dev/null

echo "tolvex: logged in to the demo server at $address as $user"
# A private session bus without activatable services: the demo's throwaway
# password must not land in the desktop's keyring (the program would move it
# there), and no keyring may ask to be created; the settings file keeps it.
cat >"$work/bus.conf" <<BUS
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$work</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
BUS
status=0
dbus-run-session --config-file="$work/bus.conf" -- "$bin/tolvex" "$@" || status=$?
exit "$status"
