#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Fails when an include in src/ runs against the layers.

A folder may include its own files and those of the folders in lower layers.
The window folders form one layer and do not include each other: windows
reach each other through the window registry (app/forms.h). Given the folder
of Qt's widget headers (--widgets), it also fails on a widget header included
below the windows.
"""

import argparse
import pathlib
import re
import sys

# Lowest first; folders in one tuple are one layer.
LAYERS = [
    ("common",),
    ("settings",),
    ("session",),
    ("phonebook", "textindex"),
    ("app",),
    ("mainwindow", "sendfax", "addressbook", "viewer", "faxprinter"),
    ("startup",),
]

# The window registry's factory is where every window is made, the login
# dialog of start-up included.
FACTORY = "mainwindow/forms.cpp"

# Pieces without windows of their own that live beside a window and serve
# the other windows too.
SHARED = {
    "mainwindow/placedform.h",  # text fitting of forms placed by design
    "sendfax/joboptions.h",  # a fax's recipients and options
}

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)
SYSTEM_INCLUDE = re.compile(r"^\s*#\s*include\s*<([^>]+)>", re.MULTILINE)
WINDOWS = next(level for level, folders in enumerate(LAYERS) if "mainwindow" in folders)


def layer_of(folder):
    for level, folders in enumerate(LAYERS):
        if folder in folders:
            return level
    return None


def check(src, widget_headers=frozenset()):
    faults = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".cpp", ".h", ".in") or not path.is_file():
            continue
        rel = path.relative_to(src).as_posix()
        if "/" not in rel:
            continue
        folder = rel.split("/", 1)[0]
        level = layer_of(folder)
        if level is None:
            faults.append(f"{rel}: folder {folder}/ is in no layer")
            continue
        text = path.read_text(encoding="utf-8", errors="replace")
        if level < WINDOWS:
            for match in SYSTEM_INCLUDE.finditer(text):
                header = match.group(1)
                if header in widget_headers or header.split("/", 1)[0] == "QtWidgets":
                    line = text.count("\n", 0, match.start(1)) + 1
                    faults.append(
                        f"{rel}:{line}: includes <{header}>, a widget header, below the windows"
                    )
        for match in INCLUDE.finditer(text):
            target = match.group(1)
            if "/" not in target:
                continue
            other = target.split("/", 1)[0]
            other_level = layer_of(other)
            if other_level is None or other == folder:
                continue
            line = text.count("\n", 0, match.start(1)) + 1
            where = f"{rel}:{line}: includes {target}"
            if rel == FACTORY:
                continue
            if other_level > level:
                faults.append(f"{where} from a higher layer")
            elif other_level == level and target not in SHARED:
                faults.append(f"{where}, a window of another folder")
    return faults


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("src", nargs="?", default="src", type=pathlib.Path)
    parser.add_argument("--widgets", type=pathlib.Path, help="folder of the QtWidgets headers")
    args = parser.parse_args()
    if not args.src.is_dir():
        print(f"no source folder {args.src}", file=sys.stderr)
        return 2
    widget_headers = frozenset()
    if args.widgets:
        if not args.widgets.is_dir():
            print(f"no widget headers in {args.widgets}", file=sys.stderr)
            return 2
        widget_headers = frozenset(p.name for p in args.widgets.iterdir())
    faults = check(args.src, widget_headers)
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
