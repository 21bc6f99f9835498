#!/usr/bin/env python3
"""Writes the licence list of the about page: for each component the program ships or links,
its name and the licence texts of the Debian packages it comes from, read from their
copyright files at build time.

    licence_texts.py OUT.json "Name=pkg1,pkg2" "Name=pkg3" ...

From a machine-readable copyright file it takes the main "Files: *" paragraph (the
component's own copyright) and every stand-alone "License:" paragraph (the full texts the
other paragraphs refer to); the per-file lists of the sources are left out. A file in another
form is taken whole. The common licences they point to (/usr/share/common-licenses/...) are
added in full. The prose, broken at a fixed column in those files, is joined into paragraphs
that the page wraps at the window's width. A package without a copyright file fails the
build: a component must not be shipped without its licence."""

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


# A line that starts an item of a list ("1.", "(a)", "- ") keeps its own line when the text
# is reflowed.
LIST_ITEM = re.compile(r"^(\d+[.)]|\(?[a-z0-9]{1,3}\)|[-*\u2022])\s")
# The fields of a copyright paragraph that run as prose; the others (copyright holders, file
# lists) are lists of one item per line.
PROSE_FIELDS = ("license", "comment", "license-grant", "disclaimer")


def reflow(lines):
    """Prose broken at a fixed column, as copyright files and licences are written, joined
    into paragraphs that the page wraps at its own width: a line that is empty (or ".", the
    empty line of a copyright field) ends a paragraph, a list item starts a line of its own,
    and any other line continues the one before it."""
    out, line = [], None
    for raw in lines:
        text = raw.strip()
        if text in ("", "."):
            if line is not None:
                out.append(line)
                line = None
            if out and out[-1] != "":
                out.append("")
        elif line is None or LIST_ITEM.match(text):
            if line is not None:
                out.append(line)
            line = text
        else:
            line += " " + text
    if line is not None:
        out.append(line)
    while out and out[-1] == "":
        out.pop()
    return out


def reflow_paragraph(block):
    """One paragraph of a machine-readable copyright file: each field on its line, the prose
    fields' continuation lines reflowed beneath it."""
    out, name, body = [], None, []

    def flush():
        if name is None:
            return
        out.extend(reflow(body) if name in PROSE_FIELDS else [b.strip() for b in body])

    for line in block:
        if line[:1] in (" ", "\t"):
            body.append(line)
            continue
        flush()
        out.append(line)
        name, body = line.split(":", 1)[0].strip().lower(), []
    flush()
    return "\n".join(out)


def licence_text(text):
    if not text.startswith("Format:"):
        return "\n".join(reflow(text.splitlines()))
    kept = []
    for block in paragraphs(text):
        files = field(block, "Files")
        licence = field(block, "License")
        if files == "*" or (files is None and licence is not None and len(block) > 1):
            kept.append(reflow_paragraph(block))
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
                    texts.append("%s\n\n%s" % (common, "\n".join(reflow(f.read().splitlines()))))
        components.append({"name": name, "packages": packages.split(","),
                           "text": "\n\n\n".join(texts)})
    with open(out, "w", encoding="utf-8") as f:
        json.dump(components, f, ensure_ascii=False, indent=0)


if __name__ == "__main__":
    main()
