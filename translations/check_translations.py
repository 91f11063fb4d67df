#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Fails when a translation is not complete and current.

Each .ts file must equal what lupdate makes of the sources today (so every
text in the sources is in it and no text has gone from the sources), hold no
unfinished, vanished or empty translation, and give each translation the same
placeholders (%1, %L2, %n) as its English source text.
"""

import argparse
import difflib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

PLACEHOLDER = re.compile(r"%L?(\d+|n)")


def placeholders(text):
    return sorted(PLACEHOLDER.findall(text or ""))


def check_file(path):
    problems = []
    root = ET.parse(path).getroot()
    for context in root.iter("context"):
        name = context.findtext("name")
        for message in context.iter("message"):
            source = message.findtext("source") or ""
            where = "%s: %s \"%s\"" % (os.path.basename(path), name, source)
            translation = message.find("translation")
            kind = translation.get("type") if translation is not None else "missing"
            if kind in ("unfinished", "vanished", "obsolete", "missing"):
                problems.append("%s: %s" % (where, kind))
                continue
            forms = [f.text or "" for f in translation.iter("numerusform")]
            if message.get("numerus") != "yes":
                forms = [translation.text or ""]
            for form in forms:
                if not form.strip() and source.strip():
                    problems.append("%s: empty translation" % where)
                elif placeholders(form) != placeholders(source) and not (
                        message.get("numerus") == "yes"
                        and placeholders(form) == [p for p in placeholders(source) if p != "n"]):
                    problems.append("%s: placeholders %s in \"%s\"" %
                                    (where, placeholders(form), form))
    return problems


def fresh_copies(args, work):
    project_json = os.path.join(work, "project.json")
    subprocess.run([args.cmake, "-DIN_FILE=" + args.project, "-DOUT_FILE=" + project_json,
                    "-P", args.generator], check=True)
    with open(project_json, encoding="utf-8") as f:
        project = json.load(f)
    copies = {}
    for ts in args.ts_files:
        copy = os.path.join(work, os.path.basename(ts))
        shutil.copyfile(ts, copy)
        copies[ts] = copy
    project["translations"] = list(copies.values())
    with open(project_json, "w", encoding="utf-8") as f:
        json.dump(project, f)
    subprocess.run([args.lupdate, "-silent", "-project", project_json] + args.options, check=True)
    return copies


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--lupdate", required=True)
    parser.add_argument("--project", required=True)
    parser.add_argument("--generator", required=True)
    parser.add_argument("--cmake", required=True)
    parser.add_argument("--option", dest="options", action="append", default=[])
    parser.add_argument("ts_files", nargs="+")
    args = parser.parse_args()

    problems = []
    with tempfile.TemporaryDirectory() as work:
        for ts, copy in fresh_copies(args, work).items():
            with open(ts, encoding="utf-8") as f:
                kept = f.read().splitlines(keepends=True)
            with open(copy, encoding="utf-8") as f:
                fresh = f.read().splitlines(keepends=True)
            if kept != fresh:
                diff = "".join(difflib.unified_diff(kept, fresh, ts, "lupdate of the sources"))
                problems.append("%s is not what lupdate makes of the sources; build the "
                                "update_translations target and translate:\n%s" % (ts, diff))
            problems += check_file(ts)
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
