#!/usr/bin/env bash
# Checks what a user installs, from a finished build folder (default: build):
# the installed desktop entry and metainfo validate, the desktop entry starts
# the program in print mode with a document, the Debian packages build, lintian
# reports no error, and each package holds every file it should.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
id=org.tolvex.Tolvex

echo "== staging install"
DESTDIR="$work/stage" cmake --install "$build" >/dev/null
share="$work/stage$prefix/share"
# The program's entry and every other installed one (the fax printer's autostart).
find "$work/stage" -name '*.desktop' -print0 | xargs -0 desktop-file-validate
appstreamcli validate --no-net "$share/metainfo/$id.metainfo.xml"

echo "== desktop entry opens a document in print mode"
mkdir -p "$work/path"
cat > "$work/path/tolvex" <<SCRIPT
#!/bin/sh
{ echo "args:\$*"; cat; } > "$work/started"
SCRIPT
chmod +x "$work/path/tolvex"
doc="$work/a \"quoted\" \$name.ps"
printf '%%!PS-Adobe-3.0\n' > "$doc"
PATH="$work/path:$PATH" gio launch "$share/applications/$id.desktop" "$doc" 2>/dev/null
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
  if grep -q '^E: ' "$work/lintian"; then failed=1; fi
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
          "$prefix/share/applications/$id.desktop" "$prefix/share/metainfo/$id.metainfo.xml"
          "$prefix/share/icons/hicolor/scalable/apps/$id.svg"
          "$prefix/share/man/man1/tolvex.1.gz" "$prefix/share/man/man1/quorvel.py.1.gz"
          "$prefix/share/doc/tolvex/copyright" "$prefix/share/doc/tolvex/changelog.gz"
          "$prefix/share/tolvex/translations/tolvex_de.qm")
for size in 16 22 24 32 48 64 128 256; do
  expected+=("$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png")
done
holds "$main" "${expected[@]}"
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
    dpkg-deb -f "$deb" Depends | grep -q cups-daemon || { echo "$package lacks cups-daemon"; failed=1; }
  fi
done
exit $failed
