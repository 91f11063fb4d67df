#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes a desktop entry or a metainfo file with its translations.

The English texts are looked up in the "DesktopEntry" context of each .ts
file (dist/entrytexts.cpp lists them for lupdate); a text that has no
finished translation there fails the build, so the installed files never
fall behind the catalogue.
"""

import argparse
import html
import os
import re
import sys
import xml.etree.ElementTree as ET

CONTEXT = "DesktopEntry"
DESKTOP_KEYS = ("Name", "GenericName", "Comment", "Keywords")


def collapse(text):
    return " ".join(text.split())


def catalogue(path):
    found = {}
    for context in ET.parse(path).getroot().iter("context"):
        if context.findtext("name") != CONTEXT:
            continue
        for message in context.iter("message"):
            translation = message.find("translation")
            if translation is None or translation.get("type") in ("unfinished", "vanished", "obsolete"):
                continue
            if translation.text:
                found[message.findtext("source")] = translation.text
    return found


def language(path):
    match = re.search(r"_([A-Za-z_]+)\.ts$", path)
    if not match:
        sys.exit(f"{path}: no language in the file name")
    return match.group(1)


def lookup(catalogues, text, where):
    out = []
    for lang, table in catalogues:
        if text not in table:
            sys.exit(f"{where}: no {lang} translation of \"{text}\" in the {CONTEXT} context")
        out.append((lang, table[text]))
    return out


def desktop(lines, catalogues, where):
    out = []
    for line in lines:
        out.append(line)
        key, sep, value = line.rstrip("\n").partition("=")
        if sep and key in DESKTOP_KEYS:
            for lang, text in lookup(catalogues, value, where):
                out.append(f"{key}[{lang}]={text}\n")
    return out


def metainfo(text, catalogues, where):
    # name, summary, caption and description paragraphs, each followed by its
    # translations with xml:lang, as software centres read them.
    pattern = re.compile(r"^([ \t]*)<(name|summary|caption|p)>(.*?)</\2>\n", re.M | re.S)

    def add(match):
        indent, tag, inner = match.group(1), match.group(2), match.group(3)
        english = collapse(html.unescape(inner))
        result = match.group(0)
        for lang, translated in lookup(catalogues, english, where):
            result += f'{indent}<{tag} xml:lang="{lang}">{html.escape(translated, quote=False)}</{tag}>\n'
        return result

    return pattern.sub(add, text)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--ts", action="append", required=True)
    parser.add_argument("input")
    parser.add_argument("output")
    args = parser.parse_args()
    catalogues = [(language(ts), catalogue(ts)) for ts in args.ts]
    with open(args.input, encoding="utf-8") as f:
        text = f.read()
    where = os.path.basename(args.input)
    if args.input.endswith(".desktop") or args.input.endswith(".desktop.in"):
        result = "".join(desktop(text.splitlines(keepends=True), catalogues, where))
    else:
        result = metainfo(text, catalogues, where)
    with open(args.output, "w", encoding="utf-8") as f:
        f.write(result)


if __name__ == "__main__":
    main()
