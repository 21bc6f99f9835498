#!/usr/bin/env python3
"""Writes the licence list of the about page: for each component the program ships or links,
its name and the licence texts of the Debian packages it comes from, read from their
copyright files at build time.

    licence_texts.py OUT.json "Name=pkg1,pkg2" "Name=pkg3" ...

From a machine-readable copyright file it takes the main "Files: *" paragraph (the
component's own copyright) and every stand-alone "License:" paragraph (the full texts the
other paragraphs refer to); the per-file lists of the sources are left out. A file in another
form is taken whole. The common licences they point to (/usr/share/common-licenses/...) are
added in full. A package without a copyright file fails the build: a component must not
be shipped without its licence."""

import json
import os
import re
import sys

DOC = "/usr/share/doc"
# Debian keeps the long common licences once, and copyright files point there.
COMMON = re.compile(r"/usr/share/common-licenses/([A-Za-z0-9.+-]*[A-Za-z0-9+])")


def paragraphs(text):
    block = []
    for line in text.splitlines():
        if line.strip() == "":
            if block:
                yield block
                block = []
        else:
            block.append(line)
    if block:
        yield block


def field(block, name):
    prefix = name.lower() + ":"
    for line in block:
        if line.lower().startswith(prefix):
            return line[len(prefix):].strip()
    return None


def licence_text(text):
    if not text.startswith("Format:"):
        return text.strip()
    kept = []
    for block in paragraphs(text):
        files = field(block, "Files")
        licence = field(block, "License")
        if files == "*" or (files is None and licence is not None and len(block) > 1):
            kept.append("\n".join(block))
    return "\n\n".join(kept).strip()


def main():
    out, specs = sys.argv[1], sys.argv[2:]
    components = []
    for spec in specs:
        name, _, packages = spec.partition("=")
        texts, seen = [], set()
        for package in packages.split(","):
            path = os.path.join(DOC, package, "copyright")
            with open(path, encoding="utf-8", errors="replace") as f:
                text = licence_text(f.read())
            # Packages of one source share one file.
            if text in seen:
                continue
            seen.add(text)
            texts.append("%s\n\n%s" % (package, text))
        for common in sorted(set(COMMON.findall("\n".join(texts)))):
            path = "/usr/share/common-licenses/" + common
            if os.path.isfile(path):
                with open(path, encoding="utf-8", errors="replace") as f:
                    texts.append("%s\n\n%s" % (common, f.read().strip()))
        components.append({"name": name, "packages": packages.split(","),
                           "text": "\n\n\n".join(texts)})
    with open(out, "w", encoding="utf-8") as f:
        json.dump(components, f, ensure_ascii=False, indent=0)


if __name__ == "__main__":
    main()
