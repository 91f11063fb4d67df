#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The fax printer package's maintainer scripts, run as dpkg runs them, against
# a private CUPS scheduler (its own folders and socket, the package's backend)
# instead of the machine's:
#   check-faxprinter-scripts.sh tolvex-faxprinter_<version>_<arch>.deb <version>
# First install adds the queue, which refuses a job in another user's name;
# an upgrade or a reconfigure keeps the options an administrator gave it (and
# a queue they deleted stays deleted) but gives a queue from an older version
# the authenticated policy; a text
# file and a picture printed by a user arrive in that user's folder as
# PostScript; removal takes every queue on the backend, whatever its name;
# removal and purge without CUPS say so, and a later purge with CUPS removes
# what was left. Runs as root. KEEP=1 keeps the work folder for a look.
set -euo pipefail
deb=$(realpath "$1")
version=$2
here=$(cd "$(dirname "$0")" && pwd)
# The backend runs as root, and the check makes a user: without root it is
# skipped, except in CI, where it must run.
if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: needs root (the backend runs as root)"
  [ "${CI:-}" = true ] && exit 1
  exit 0
fi
for tool in /usr/sbin/cupsd /usr/sbin/lpadmin /usr/lib/cups/filter/texttopdf; do
  [ -x "$tool" ] || { echo "missing $tool: run scripts/deps.sh"; exit 1; }
done

work=$(mktemp -d /tmp/tvx-pkgcheck-XXXXXX)
chmod 0755 "$work"
cupsd_pid=
user=
stop_cupsd() {
  if [ -n "$cupsd_pid" ]; then
    kill "$cupsd_pid" 2>/dev/null || true
    wait "$cupsd_pid" 2>/dev/null || true
    cupsd_pid=
  fi
}
cleanup() {
  stop_cupsd
  if [ -n "${KEEP:-}" ]; then
    [ -z "$user" ] || userdel -f "$user" >/dev/null 2>&1 || true
    echo "kept $work"
  else
    [ -z "$user" ] || userdel -r -f "$user" >/dev/null 2>&1 || true
    rm -rf "$work"
  fi
}
trap cleanup EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

# The package's files and scripts; the scripts keep their state in the work
# folder, the set-up command takes the package's printer description.
dpkg-deb -x "$deb" "$work/root"
dpkg-deb -e "$deb" "$work/control"
for script in postinst prerm postrm; do
  sed "s|/var/lib/tolvex-faxprinter|$work/state|g" "$work/control/$script" > "$work/$script"
  chmod 0755 "$work/$script"
done
sed -i "s|^ppd='|ppd='$work/root|" "$work/root/usr/sbin/tolvex-faxprinter"
export PATH="$work/root/usr/sbin:$PATH"
export CUPS_SERVER="$work/cups.sock"
export LC_ALL=C

cups="$work/cups"
mkdir -p "$cups"/{conf,spool/tmp,cache,state,log,bin/backend}
chmod -R 0755 "$cups"
for sub in filter notifier daemon cgi-bin monitor driver; do
  [ -e "/usr/lib/cups/$sub" ] && ln -s "/usr/lib/cups/$sub" "$cups/bin/$sub"
done
install -m 0700 "$work/root/usr/lib/cups/backend/tolvex" "$cups/bin/backend/tolvex"
{
  printf 'LogLevel debug\nListen %s\nBrowsing No\nWebInterface No\nDefaultShared No\n' "$CUPS_SERVER"
  # Without a location CUPS takes no peer credentials at all.
  printf '<Location />\n  Order allow,deny\n  Allow localhost\n</Location>\n'
  printf '<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n'
  # The policy the set-up command asks for, as Debian ships it.
  sed -n '/^<Policy authenticated>/,/^<\/Policy>/p' /usr/share/cups/cupsd.conf.default
} > "$cups/conf/cupsd.conf"
cat > "$cups/conf/cups-files.conf" <<CONF
ServerRoot $cups/conf
RequestRoot $cups/spool
TempDir $cups/spool/tmp
CacheDir $cups/cache
StateDir $cups/state
ServerBin $cups/bin
DataDir /usr/share/cups
ErrorLog $cups/log/error_log
AccessLog $cups/log/access_log
PageLog $cups/log/page_log
User lp
Group lp
SystemGroup root
FileDevice No
CONF

start_cupsd() {
  setpriv --pdeathsig TERM -- /usr/sbin/cupsd -f -c "$cups/conf/cupsd.conf" \
    -s "$cups/conf/cups-files.conf" &
  cupsd_pid=$!
  for _ in $(seq 200); do
    lpstat -r 2>/dev/null | grep -q 'scheduler is running' && return 0
    sleep 0.1
  done
  echo "the private cupsd did not start:"; tail -20 "$cups/log/error_log"; exit 1
}

uri_of() { lpstat -v "$1" 2>/dev/null | sed -n 's/^device for [^:]*: //p'; }
ours() { lpstat -v 2>/dev/null | sed -n 's/^device for \([^:]*\): tolvex:.*$/\1/p' | sort | xargs; }

start_cupsd

echo "-- first install adds the queue"
"$work/postinst" configure ""
[ "$(uri_of Fax)" = "tolvex:/" ] || fail "first install: Fax is '$(uri_of Fax)'"

user=tvxpkg$((RANDOM % 90000 + 10000))
useradd -m -d "$work/home/$user" -s /bin/bash -U "$user"
printf 'Please call back about the invoice.\nThank you.\n' > "$work/note.txt"
chmod 0644 "$work/note.txt"
# A job in root's name, printed by the user: refused when the queue takes
# the owner from who printed.
spoof_refused() {
  ! runuser -u "$user" -- lp -d "$1" -U root "$work/note.txt" >/dev/null 2>&1
}
spoof_refused Fax || fail "first install: Fax takes the owner the client names"

echo "-- upgrade and reconfigure keep the administrator's options"
tolvex-faxprinter add --max-mb 5 >/dev/null
tolvex-faxprinter add --name Office --max-jobs 3 >/dev/null
# As an older version made it: without the authenticated policy.
/usr/sbin/lpadmin -p Office -o printer-op-policy=default
# (Such a queue does take the job, which the backend then holds.)
! spoof_refused Office || fail "a queue without the policy refused the job too: the check is void"
cancel -a Office 2>/dev/null || true
"$work/prerm" upgrade "$version"
"$work/postinst" configure "$version"
"$work/postinst" configure "$version"
[ "$(uri_of Fax)" = "tolvex:/?max-mb=5" ] || fail "upgrade: Fax is '$(uri_of Fax)'"
[ "$(uri_of Office)" = "tolvex:/?max-jobs=3" ] || fail "upgrade: Office is '$(uri_of Office)'"
spoof_refused Office || fail "upgrade: Office still takes the owner the client names"
/usr/sbin/lpadmin -x Fax
"$work/postinst" configure "$version"
[ -z "$(uri_of Fax)" ] || fail "upgrade brought back the Fax queue the administrator deleted"

echo "-- a text file and a picture printed by a user"
cp "$here/../dist/icons/png/64.png" "$work/picture.png"
chmod 0644 "$work/picture.png"
folder="$work/home/$user/.local/state/tolvex/printjobs"
for doc in note.txt picture.png; do
  runuser -u "$user" -- lp -d Office -t "$doc" "$work/$doc" >/dev/null
done
# Stored jobs only, not the hidden ones still being written.
stored() { find "$folder" -name '[!.]*.job' 2>/dev/null | wc -l; }
for _ in $(seq 600); do
  [ "$(stored)" -ge 2 ] && [ -z "$(lpstat -W not-completed -o 2>/dev/null)" ] && break
  sleep 0.1
done
jobs=$(stored)
[ "$jobs" -eq 2 ] || { fail "the user's folder holds $jobs jobs, not 2"; tail -30 "$cups/log/error_log"; }
for job in "$folder"/*.job; do
  [ -f "$job" ] || continue
  head -c 4 "$job" | grep -q '^%!PS' || fail "$(basename "$job") is not PostScript"
done

echo "-- removal takes every queue on the backend"
"$work/prerm" remove
[ -z "$(ours)" ] || fail "removal left the queues $(ours)"
"$work/postrm" remove
# Installed again without a purge: the queue comes back.
"$work/postinst" configure "$version"
[ "$(uri_of Fax)" = "tolvex:/" ] || fail "install after removal: Fax is '$(uri_of Fax)'"
"$work/prerm" remove
"$work/postrm" purge
[ -z "$(ours)" ] && [ ! -e "$work/state" ] || fail "purge left $(ours) or its state"

echo "-- removal without CUPS, purge with it"
"$work/postinst" configure ""
stop_cupsd
"$work/prerm" remove 2> "$work/err" || fail "prerm remove failed without CUPS"
grep -q 'CUPS cannot be reached' "$work/err" || fail "removal without CUPS said: $(cat "$work/err")"
start_cupsd
[ "$(ours)" = Fax ] || fail "the queue is gone before the purge: '$(ours)'"
"$work/postrm" purge
[ -z "$(ours)" ] || fail "purge with CUPS left $(ours)"

echo "-- removal and purge without CUPS"
"$work/postinst" configure ""
stop_cupsd
"$work/prerm" remove 2>/dev/null
"$work/postrm" purge 2> "$work/err" || fail "postrm purge failed without CUPS"
grep -q 'CUPS cannot be reached' "$work/err" || fail "purge without CUPS said: $(cat "$work/err")"
[ ! -e "$work/state" ] || fail "purge left its state"
exit $failed
