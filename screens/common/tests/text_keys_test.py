#!/usr/bin/env python3
"""Every text key the QML reads exists in the English language file: a mistyped key shows an
empty label. Walks every .qml file under the source folders given (default: the repository).
"""
import json
import pathlib
import re
import sys

KEY = re.compile(r'texts(?:\.texts)?\[\s*"([^"]+)"\s*\]')
SKIP = {"build", ".git"}


def english_keys(root):
    texts = json.loads((root / "assets" / "i18n" / "en.json").read_text(encoding="utf-8"))
    return {f"{section}.{key}" for section, entries in texts.items()
            if isinstance(entries, dict) for key in entries}


def qml_files(root):
    for path in sorted(root.rglob("*.qml")):
        if not SKIP.intersection(path.relative_to(root).parts):
            yield path


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    known = english_keys(root)
    missing = []
    used = 0
    for path in qml_files(root):
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            for key in KEY.findall(line):
                used += 1
                if key not in known:
                    missing.append(f"{path.relative_to(root)}:{number}: {key}")
    if used == 0:
        print("no text keys found: is the folder right?")
        return 1
    for entry in missing:
        print(entry)
    print(f"{used} uses of text keys, {len(missing)} missing from en.json")
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
