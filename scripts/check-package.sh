#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks what a user installs, from a finished build folder (default: build):
# the installed desktop entries and metainfo validate and carry their German
# texts, the send entry starts the program in print mode with a document, the
# man pages format without warnings, the Debian packages build, lintian
# reports no error or warning, hardening-check finds every binary hardened,
# each package holds every file it should, a second build gives the same
# .deb files, and the fax printer's maintainer scripts do what an
# administrator expects against a private CUPS (install, upgrade keeping the
# queue's options, a text and an image printed, removal and purge with and
# without CUPS running). Runs as root (the backend and the test user need it).
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
work=$(mktemp -d)
# The second build's folder lies beside the first, at the same depth below
# the sources: moc includes the headers by paths relative to the build.
again_dir="$(dirname "$build")/.$(basename "$build")-again-$$"
trap 'rm -rf "$work" "$again_dir"' EXIT
prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
id=org.tolvex.Tolvex

echo "== staging install"
DESTDIR="$work/stage" cmake --install "$build" >/dev/null
share="$work/stage$prefix/share"
# The program's entry and every other installed one (the fax printer's autostart).
find "$work/stage" -name '*.desktop' -print0 | xargs -0 desktop-file-validate
appstreamcli validate --no-net "$share/metainfo/$id.metainfo.xml"

for entry in "$share"/applications/*.desktop "$work/stage/etc/xdg/autostart/"*.desktop; do
  grep -q '^Name\[de\]=' "$entry" || { echo "$(basename "$entry") has no German name"; exit 1; }
done
grep -q '<summary xml:lang="de">' "$share/metainfo/$id.metainfo.xml" ||
  { echo "the metainfo has no German summary"; exit 1; }
grep -q '<project_license>GPL-3.0-or-later</project_license>' "$share/metainfo/$id.metainfo.xml" ||
  { echo "the metainfo names no licence"; exit 1; }
# The main entry is no document handler; the send entry is, hidden from menus.
! grep -q '^MimeType=' "$share/applications/$id.desktop" ||
  { echo "$id.desktop claims document types"; exit 1; }
grep -qx 'NoDisplay=true' "$share/applications/$id.SendFax.desktop" ||
  { echo "$id.SendFax.desktop is shown in menus"; exit 1; }
for entry in "$share"/applications/*.desktop "$work/stage/etc/xdg/autostart/"*.desktop; do
  grep -q '^TryExec=' "$entry" || { echo "$(basename "$entry") has no TryExec"; exit 1; }
done

echo "== man pages"
for page in "$share"/man/man*/*.gz; do
  warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 \
             man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || { echo "$(basename "$page"): $warnings"; exit 1; }
done

echo "== send entry opens a document in print mode"
mkdir -p "$work/path"
cat > "$work/path/tolvex" <<SCRIPT
#!/bin/sh
{ echo "args:\$*"; cat; } > "$work/started"
SCRIPT
chmod +x "$work/path/tolvex"
doc="$work/a \"quoted\" \$name.ps"
printf '%%!PS-Adobe-3.0\n' > "$doc"
PATH="$work/path:$PATH" gio launch "$share/applications/$id.SendFax.desktop" "$doc" 2>/dev/null
for _ in $(seq 50); do [ -s "$work/started" ] && break; sleep 0.1; done
printf 'args:printdialog\n%%!PS-Adobe-3.0\n' | cmp - "$work/started"

echo "== packages"
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB >/dev/null 2>&1)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
arch=$(dpkg --print-architecture)
main="$build/tolvex_${version}_${arch}.deb"
[ -f "$main" ] || { echo "missing $main"; ls "$build"/*.deb; exit 1; }

failed=0
for deb in "$build"/*.deb; do
  echo "-- lintian $(basename "$deb")"
  lintian --tag-display-limit 0 "$deb" 2>/dev/null | tee "$work/lintian" || true
  if grep -q '^[EW]: ' "$work/lintian"; then failed=1; fi
done

echo "== hardening-check"
for deb in "$build"/*.deb; do
  rm -rf "$work/unpacked"
  dpkg-deb -x "$deb" "$work/unpacked"
  while IFS= read -r -d '' f; do
    file -b "$f" | grep -q '^ELF' || continue
    # Fortify: hardening-check says "no" for a binary whose every checked
    # call has a size the compiler cannot know, built with the flag or not;
    # the backend (root) has calls of known size, so it shows the flag.
    # Control-flow protection: Debian 12's toolchain does not build it.
    nofortify=--nofortify
    case $f in */cups/backend/*) nofortify= ;; esac
    if ! hardening-check $nofortify --nocfprotection "$f" > "$work/hardening" 2>&1; then
      cat "$work/hardening"
      failed=1
    fi
  done < <(find "$work/unpacked" -type f -print0)
done

# Every file the package must hold.
holds() {
  local deb=$1; shift
  dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' > "$work/contents"
  for f in "$@"; do
    grep -qxF "$f" "$work/contents" || { echo "$(basename "$deb") lacks $f"; failed=1; }
  done
}
libdir=$(sed -n 's/^TOLVEX_COMPONENT_DIR:STRING=//p' "$build/CMakeCache.txt")
libexec=$(sed -n 's/^TOLVEX_LIBEXEC_DIR:STRING=//p' "$build/CMakeCache.txt")
expected=("$prefix/bin/tolvex" "$prefix/$libdir/libtolvex-hylafax.so" "$prefix/$libexec/quorvel.py"
          "$prefix/share/applications/$id.desktop" "$prefix/share/applications/$id.SendFax.desktop"
          "$prefix/share/metainfo/$id.metainfo.xml"
          "$prefix/share/icons/hicolor/scalable/apps/$id.svg"
          "$prefix/share/man/man1/tolvex.1.gz" "$prefix/share/man/man1/quorvel.py.1.gz"
          "$prefix/share/doc/tolvex/copyright" "$prefix/share/doc/tolvex/changelog.gz"
          "$prefix/share/tolvex/translations/tolvex_de.qm")
for size in 16 22 24 32 48 64 128 256; do
  expected+=("$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png")
done
holds "$main" "${expected[@]}"
dpkg-deb -f "$main" Recommends | grep -qw ghostscript || { echo "tolvex does not recommend ghostscript"; failed=1; }
dpkg-deb -I "$main" postinst | grep -q -- '--machine' || { echo "postinst does not register"; failed=1; }
dpkg-deb -I "$main" prerm | grep -q -- '--unregister' || { echo "prerm does not unregister"; failed=1; }

# Each package holds every file its install component installs.
components=$(sed -n 's/^set(CPACK_COMPONENTS_ALL "\(.*\)")$/\1/p' "$build/CPackConfig.cmake" | tr ';' ' ')
for component in $components; do
  package=tolvex; [ "$component" = tolvex ] || package="tolvex-$component"
  deb="$build/${package}_${version}_${arch}.deb"
  [ -f "$deb" ] || { echo "missing $(basename "$deb")"; failed=1; continue; }
  rm -rf "$work/one"
  DESTDIR="$work/one" cmake --install "$build" --component "$component" >/dev/null
  mapfile -t files < <(cd "$work/one" && find . -type f -o -type l | sed 's|^\.||')
  holds "$deb" "${files[@]}"
  if [ "$component" = faxprinter ]; then
    for need in cups-daemon cups-client cups-filters; do
      dpkg-deb -f "$deb" Depends | grep -qw "$need" || { echo "$package lacks $need"; failed=1; }
    done
  fi
done

echo "== a second build gives the same packages"
# Only what the packages hold: no tests, no benchmarks.
build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p' "$build/CMakeCache.txt")
source_dir=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt")
# In another folder, at another time, with SOURCE_DATE_EPOCH as a Debian
# build sets it: the files and the packages must not change.
rm -rf "$again_dir"
cmake -S "$source_dir" -B "$again_dir" -DCMAKE_BUILD_TYPE="$build_type" \
      -DCMAKE_INSTALL_PREFIX="$prefix" -DTOLVEX_BUILD_TESTS=OFF -DTOLVEX_BUILD_BENCH=OFF >/dev/null
SOURCE_DATE_EPOCH=$(git -C "$source_dir" log -1 --format=%ct 2>/dev/null || date +%s) \
  cmake --build "$again_dir" -j"$(nproc)" >/dev/null
(cd "$again_dir" && cpack -G DEB >/dev/null 2>&1)
for deb in "$build"/*.deb; do
  again="$again_dir/$(basename "$deb")"
  if ! cmp -s "$deb" "$again"; then
    echo "$(basename "$deb") differs between two builds"
    diff <(dpkg-deb -c "$deb") <(dpkg-deb -c "$again") | head -20 || true
    failed=1
  fi
done

echo "== fax printer maintainer scripts against a private CUPS"
bash "$(dirname "$0")/check-faxprinter-scripts.sh" "$build/tolvex-faxprinter_${version}_${arch}.deb" \
  "$version" || failed=1
exit $failed
