#!/usr/bin/env python3
"""Generates the typed text accessors and embeds the language files.

From the English file it writes translations/texts.hpp (one class per group, one method
per key, so a mistyped key does not compile) and key_schema.cpp (the table of keys the
runtime checks every language against). Every language file given is embedded byte for
byte into language_files.cpp, so the program finds its texts wherever it runs.

Usage: generate_texts.py --english en.json --out-dir DIR [LANGUAGE_FILE ...]
"""

import argparse
import json
import os
import re
import sys

PLURAL_CATEGORIES = ["zero", "one", "two", "few", "many", "other"]
# The C++ type of each parameter name; every template parameter must be listed here.
INTEGER_PARAMETERS = {"count", "current", "total", "percent", "code", "port"}
TEXT_PARAMETERS = {"name", "platform", "appVersion", "sent", "size"}
MAX_PARAMETERS = 4
CPP_KEYWORDS = set(
    """alignas alignof and and_eq asm auto bitand bitor bool break case catch char char8_t
    char16_t char32_t class compl concept const consteval constexpr constinit const_cast
    continue co_await co_return co_yield decltype default delete do double dynamic_cast else
    enum explicit export extern false float for friend goto if inline int long mutable
    namespace new noexcept not not_eq nullptr operator or or_eq private protected public
    register reinterpret_cast requires return short signed sizeof static static_assert
    static_cast struct switch template this thread_local throw true try typedef typeid
    typename union unsigned using virtual void volatile wchar_t while xor xor_eq root locale
    """.split()
)
IDENTIFIER = re.compile(r"^[A-Za-z][A-Za-z0-9]*$")


class GenError(Exception):
    pass


def no_duplicates(pairs):
    seen = {}
    for key, value in pairs:
        if key in seen:
            raise GenError(f"key {key!r} given twice")
        seen[key] = value
    return seen


def template_parameters(path, text):
    names = []
    i = 0
    while i < len(text):
        c = text[i]
        if text.startswith("{{", i) or text.startswith("}}", i):
            i += 2
            continue
        if c == "{":
            close = text.find("}", i + 1)
            if close < 0:
                raise GenError(f"{path}: unclosed '{{'")
            name = text[i + 1 : close]
            if not IDENTIFIER.match(name):
                raise GenError(f"{path}: bad parameter name {{{name}}}")
            names.append(name)
            i = close + 1
            continue
        if c == "}":
            raise GenError(f"{path}: lone '}}'")
        i += 1
    return names


def is_plural(value):
    return isinstance(value, dict) and bool(value) and all(k in PLURAL_CATEGORIES for k in value)


class Key:
    def __init__(self, path, kind, params):
        self.path, self.kind, self.params = path, kind, params


class Group:
    def __init__(self, path):
        self.path = path
        self.keys = []  # (name, Key)
        self.groups = []  # (name, Group)


def walk(obj, path, group, keys):
    for name, value in obj.items():
        if not IDENTIFIER.match(name):
            raise GenError(f"{path}{name}: key names are identifiers")
        full = f"{path}{name}"
        if isinstance(value, str):
            params = template_parameters(full, value)
            if len(set(params)) != len(params):
                raise GenError(f"{full}: a parameter appears twice")
            for p in params:
                if p not in INTEGER_PARAMETERS and p not in TEXT_PARAMETERS:
                    raise GenError(f"{full}: parameter {p} has no type in generate_texts.py")
            if len(params) > MAX_PARAMETERS:
                raise GenError(f"{full}: more than {MAX_PARAMETERS} parameters")
            key = Key(full, "textTemplate" if params else "text", params)
        elif isinstance(value, list):
            if not all(isinstance(v, str) for v in value):
                raise GenError(f"{full}: a list holds texts only")
            key = Key(full, "list", [])
        elif is_plural(value):
            if "other" not in value:
                raise GenError(f"{full}: a plural text needs its \"other\" form")
            for category, text in value.items():
                if not isinstance(text, str):
                    raise GenError(f"{full}.{category}: a plural form must be a text")
                if template_parameters(full, text) != ["count"]:
                    raise GenError(f"{full}.{category}: a plural form holds {{count}} once")
            key = Key(full, "plural", ["count"])
        elif isinstance(value, dict):
            sub = Group(full)
            walk(value, full + ".", sub, keys)
            group.groups.append((name, sub))
            continue
        else:
            raise GenError(f"{full}: expected a text, a list, a plural object or a group")
        keys.append(key)
        group.keys.append((name, key))


def cpp_name(name):
    return name + "_" if name in CPP_KEYWORDS else name


def class_name(path):
    return "".join(p[0].upper() + p[1:] for p in path.split(".")) + "Texts"


def key_constant(path):
    return path.replace(".", "_")


def cpp_string(text):
    return json.dumps(text, ensure_ascii=True)


def emit_group(group, out):
    for _, sub in group.groups:
        emit_group(sub, out)
    cls = class_name(group.path)
    out.append(f"class {cls} {{")
    out.append(" public:")
    out.append(f"  explicit {cls}(const Translations* root)")
    inits = ["root_(root)"] + [f"{cpp_name(n)}(root)" for n, _ in group.groups]
    out.append("      : " + ", ".join(inits) + " {}")
    out.append("")
    for name, key in group.keys:
        method = cpp_name(name)
        kid = f"key::{key_constant(key.path)}"
        if key.kind == "text":
            out.append(f"  std::string_view {method}() const {{ return root_->text({kid}); }}")
        elif key.kind == "list":
            out.append(
                f"  std::span<const std::string> {method}() const {{ return root_->list({kid}); }}"
            )
        elif key.kind == "plural":
            out.append(
                f"  std::string {method}(std::int64_t count) const {{ return root_->plural({kid}, count); }}"
            )
        else:
            args, values = [], []
            for p in key.params:
                if p in INTEGER_PARAMETERS:
                    args.append(f"std::int64_t {p}")
                    values.append(f"formatInteger({p})")
                else:
                    args.append(f"std::string_view {p}")
                    values.append(p)
            out.append(f"  std::string {method}({', '.join(args)}) const {{")
            out.append(f"    return root_->format({kid}, {{{', '.join(values)}}});")
            out.append("  }")
    out.append("")
    out.append(" private:")
    out.append("  const Translations* root_;")
    if group.groups:
        out.append("")
        out.append(" public:")
        for name, sub in group.groups:
            out.append(f"  {class_name(sub.path)} {cpp_name(name)};")
    out.append("};")
    out.append("")


def header(root, keys):
    out = [
        "// Generated by translations/generate_texts.py from assets/i18n/en.json. Do not edit.",
        "#pragma once",
        "",
        "#include <cstdint>",
        "#include <memory>",
        "#include <span>",
        "#include <string>",
        "#include <string_view>",
        "",
        '#include "translations/translations.hpp"',
        "",
        "namespace qv::i18n {",
        "",
        "namespace key {",
    ]
    for i, k in enumerate(keys):
        out.append(f"inline constexpr KeyId {key_constant(k.path)} = {i};")
    out += ["}  // namespace key", "", f"inline constexpr std::size_t kKeyCount = {len(keys)};", ""]
    for _, g in root.groups:
        emit_group(g, out)
    out.append("// The texts of one language. Keep the value while using its groups: it holds the")
    out.append("// language's root alive.")
    out.append("class Texts {")
    out.append(" public:")
    out.append("  explicit Texts(std::shared_ptr<const Translations> root)")
    inits = ["root_(std::move(root))"] + [f"{cpp_name(n)}(root_.get())" for n, _ in root.groups]
    out.append("      : " + ", ".join(inits) + " {}")
    out.append("")
    out.append("  const Translations& translations() const { return *root_; }")
    out.append("  AppLocale locale() const { return root_->locale(); }")
    for name, key in root.keys:
        raise GenError(f"{key.path}: keys belong to a group")
    out.append("")
    out.append(" private:")
    out.append("  std::shared_ptr<const Translations> root_;")
    out.append("")
    out.append(" public:")
    for name, g in root.groups:
        out.append(f"  {class_name(g.path)} {cpp_name(name)};")
    out.append("};")
    out.append("")
    out.append("// The current language's texts (English until a language is applied).")
    out.append("Texts t();")
    out.append("// The texts of a language as built now: English while it is not built.")
    out.append("Texts textsOf(AppLocale locale);")
    out.append("")
    out.append("}  // namespace qv::i18n")
    return "\n".join(out) + "\n"


def schema(keys):
    out = [
        "// Generated by translations/generate_texts.py. Do not edit.",
        '#include "translations/translations.hpp"',
        "",
        "namespace qv::i18n {",
        "namespace {",
        "constexpr KeySpec kSchema[] = {",
    ]
    for k in keys:
        params = ", ".join(cpp_string(p) for p in k.params)
        out.append(
            f"    {{{cpp_string(k.path)}, KeyKind::{k.kind}, {{{params}}}, {len(k.params)}}},"
        )
    out += ["};", "}  // namespace", "", "std::span<const KeySpec> keySchema() { return kSchema; }", ""]
    out.append("}  // namespace qv::i18n")
    return "\n".join(out) + "\n"


def embedded(files):
    out = [
        "// Generated by translations/generate_texts.py: the language files, byte for byte.",
        "#include <optional>",
        "#include <string_view>",
        "",
        "namespace qv::i18n {",
        "namespace {",
    ]
    entries = []
    for i, path in enumerate(sorted(files)):
        tag = os.path.splitext(os.path.basename(path))[0]
        data = open(path, "rb").read()
        out.append(f"constexpr char kFile{i}[] = {{")
        row = []
        for j, b in enumerate(data + b"\0"):
            row.append(str(b if b < 128 else b - 256))
            if len(row) == 24:
                out.append("    " + ",".join(row) + ",")
                row = []
        if row:
            out.append("    " + ",".join(row) + ",")
        out.append("};")
        entries.append((tag, f"kFile{i}", len(data)))
    out.append("struct File {")
    out.append("  std::string_view tag;")
    out.append("  std::string_view text;")
    out.append("};")
    out.append("constexpr File kFiles[] = {")
    for tag, name, size in entries:
        out.append(f"    {{{cpp_string(tag)}, std::string_view({name}, {size})}},")
    if not entries:
        out.append('    {"", std::string_view()},')
    out.append("};")
    out.append("}  // namespace")
    out.append("")
    out.append("std::optional<std::string_view> embeddedLanguageFile(std::string_view tag) {")
    out.append("  for (const auto& f : kFiles) {")
    out.append("    if (!f.tag.empty() && f.tag == tag) return f.text;")
    out.append("  }")
    out.append("  return std::nullopt;")
    out.append("}")
    out.append("")
    out.append("}  // namespace qv::i18n")
    return "\n".join(out) + "\n"


def write_if_changed(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    try:
        if open(path, encoding="utf-8").read() == text:
            return
    except OSError:
        pass
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--english", required=True)
    parser.add_argument("--out-dir", required=True)
    parser.add_argument("files", nargs="*")
    args = parser.parse_args()
    try:
        with open(args.english, encoding="utf-8") as f:
            tree = json.load(f, object_pairs_hook=no_duplicates)
        if not isinstance(tree, dict):
            raise GenError("the English file must hold one JSON object")
        root, keys = Group(""), []
        walk(tree, "", root, keys)
    except (GenError, ValueError) as e:
        print(f"{args.english}: {e}", file=sys.stderr)
        return 1
    write_if_changed(os.path.join(args.out_dir, "translations", "texts.hpp"), header(root, keys))
    write_if_changed(os.path.join(args.out_dir, "key_schema.cpp"), schema(keys))
    write_if_changed(os.path.join(args.out_dir, "language_files.cpp"), embedded(args.files))
    return 0


if __name__ == "__main__":
    sys.exit(main())
