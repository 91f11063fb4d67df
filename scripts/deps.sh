#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what building, testing and the demo need on Debian 12.
set -euo pipefail
packages=(cmake g++ pkg-config qt6-base-dev libsodium-dev libbenchmark-dev
          hylafax-server hylafax-client ghostscript libtiff-tools python3 xvfb xauth x11-utils
          # faults inside Qt (valgrind), the stall benchmark's input probe (QPA)
          valgrind qt6-base-private-dev
          # viewers, keyring, bus and notifications
          xdg-utils qtkeychain-qt6-dev qt6-pdf-dev qt6-image-formats-plugins qt6-svg-dev
          libtiff-dev poppler-utils dbus dbus-x11 gnome-keyring libsecret-tools
          # fax printer
          cups-daemon cups-client cups-core-drivers libcups2-dev
          # the fax printer's filters for text and images (texttopdf, imagetops)
          cups-filters
          # translations and packaging
          qt6-tools-dev qt6-l10n-tools qt6-translations-l10n lintian desktop-file-utils
          appstream dpkg-dev fakeroot file librsvg2-bin libglib2.0-bin
          # the package check: hardening-check, man --warnings
          devscripts man-db
          # fuzzing and sanitizers
          clang libclang-rt-14-dev
          # a font for the cover pages the program renders
          fonts-dejavu-core
          # text index of received faxes
          libtesseract-dev
          tesseract-ocr
          tesseract-ocr-eng
          tesseract-ocr-deu
          libqt6sql6-sqlite)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
