#!/usr/bin/env python3
"""Generates the `L` classes (header and source) from the text tables app/l10n/texts/*.tsv, one table per screen
group, read in name order. Run by the build; fails loudly on a bad line or a member given twice in any table."""
import re
import sys

LANGS = [("LEn", "en"), ("LDe", "de"), ("LPl", "pl")]
CATEGORIES = ("one", "few", "many", "other")
TYPES = {"text": "const QString&", "int": "qint64", "plural": "qint64"}
MEMBER = re.compile(r"^[a-z][A-Za-z0-9]*$")
PLACEHOLDER = re.compile(r"\{([A-Za-z][A-Za-z0-9]*)\}")


def fail(where, msg):
    sys.exit(f"{where}: {msg}")


def cpp_literal(text):
    out = []
    for ch in text:
        if ch in '\\"':
            out.append("\\" + ch)
        elif ord(ch) < 0x20:
            out.append("\\x%02x\"u\"" % ord(ch))
        else:
            out.append(ch)
    return 'u"' + "".join(out) + '"'


def expression(template, params, where):
    """Concatenates literal runs and arguments, so an argument holding braces or %1 is never re-expanded."""
    parts, pos = [], 0
    for m in PLACEHOLDER.finditer(template):
        if m.start() > pos:
            parts.append("QStringLiteral(%s)" % cpp_literal(template[pos:m.start()]))
        name = m.group(1)
        if name not in params:
            fail(where, f"placeholder {{{name}}} is not a parameter")
        parts.append(name if params[name] == "text" else f"QString::number({name})")
        pos = m.end()
    if pos < len(template) or not parts:
        parts.append("QStringLiteral(%s)" % cpp_literal(template[pos:]))
    if len(parts) == 1 and not parts[0].startswith("QStringLiteral"):
        return f"QString({parts[0]})"
    return " + ".join(parts)


def parse(path, seen):
    rows = []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            where = f"{path}:{number}"
            if not line.strip() or line.startswith("#"):
                continue
            cells = line.split("\t")
            if len(cells) == 4:
                cells.append("")
            if len(cells) != 5:
                fail(where, f"expected 4 or 5 tab-separated columns, got {len(cells)}")
            member, texts, param_text = cells[0], cells[1:4], cells[4].strip()
            if not MEMBER.match(member):
                fail(where, f"member name {member!r} is not lower camel case")
            if member in seen:
                fail(where, f"member {member} appears twice")
            seen.add(member)
            params = {}
            for p in filter(None, (s.strip() for s in param_text.split(","))):
                name, _, kind = p.partition(":")
                if kind not in TYPES:
                    fail(where, f"parameter {p!r}: type must be one of {', '.join(TYPES)}")
                params[name] = kind
            plural = [n for n, k in params.items() if k == "plural"]
            if len(plural) > 1:
                fail(where, "at most one plural parameter")
            rows.append((where, member, texts, params, plural[0] if plural else None))
    return rows


def body(where, text, params, plural):
    if plural is None:
        if "|" in text and re.match(r"^(one|few|many|other)=", text):
            fail(where, "plural forms without a plural parameter")
        return f"    return {expression(text, params, where)};\n"
    forms = {}
    for chunk in text.split("|"):
        cat, eq, form = chunk.partition("=")
        if not eq or cat not in CATEGORIES:
            fail(where, f"plural form {chunk!r} must start with one of {', '.join(c + '=' for c in CATEGORIES)}")
        forms[cat] = form
    if "other" not in forms:
        fail(where, "a plural text needs its other= form")
    out = [f"    switch (pluralCategory({plural})) {{\n"]
    for cat in CATEGORIES[:-1]:
        if cat in forms:
            out.append(f"    case Plural::{cat.capitalize()}: return {expression(forms[cat], params, where)};\n")
    out.append("    default: break;\n    }\n")
    out.append(f"    return {expression(forms['other'], params, where)};\n")
    return "".join(out)


def signature(member, params):
    args = ", ".join(f"{TYPES[k]} {n}" for n, k in params.items())
    return f"QString {member}({args}) const"


def main():
    header, source, tables = sys.argv[1], sys.argv[2], sorted(sys.argv[3:])
    rows, seen = [], set()
    for table in tables:
        rows += parse(table, seen)
    h = ["// Generated from app/l10n/texts/*.tsv by app/l10n/gen_texts.py. Do not edit.\n#pragma once\n\n",
         "#include <QString>\n\n#include <utility>\n\nclass QObject;\n\n",
         "// The user-visible texts; one implementation per language. Fetch the active one with L::of(widget).\n",
         "class L {\npublic:\n    virtual ~L() = default;\n",
         "    // Language code of the implementation: \"de\", \"en\" or \"pl\".\n",
         "    QString localeName() const { return localeName_; }\n",
         "    // The L of the nearest localisation scope above `context`; null outside any.\n",
         "    static const L* of(const QObject* context);\n\n",
         "    enum class Plural { One, Few, Many, Other };\n",
         "    // The plural category of `n` under the rules of this implementation's language.\n",
         "    Plural pluralCategory(qint64 n) const;\n",
         "    static Plural pluralCategory(const QString& language, qint64 n);\n\n"]
    for where, member, texts, params, plural in rows:
        h.append(f"    virtual {signature(member, params)} = 0;\n")
    h.append("\nprotected:\n    explicit L(QString localeName) : localeName_(std::move(localeName)) {}\n\n")
    h.append("private:\n    QString localeName_;\n};\n")
    for cls, code in LANGS:
        h.append(f"\nclass {cls} final : public L {{\npublic:\n    {cls}() : L(QStringLiteral(\"{code}\")) {{}}\n")
        for where, member, texts, params, plural in rows:
            h.append(f"    {signature(member, params)} override;\n")
        h.append("};\n")
    c = ["// Generated from app/l10n/texts/*.tsv by app/l10n/gen_texts.py. Do not edit.\n",
         "#include <qalmora/l10n_texts.h>\n"]
    for i, (cls, code) in enumerate(LANGS):
        for where, member, texts, params, plural in rows:
            c.append(f"\n{signature(member, params).replace(member + '(', cls + '::' + member + '(', 1)} {{\n")
            c.append(body(where, texts[i], params, plural))
            c.append("}\n")
    for path, text in ((header, "".join(h)), (source, "".join(c))):
        try:
            with open(path, encoding="utf-8") as f:
                if f.read() == text:
                    continue
        except FileNotFoundError:
            pass
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)


if __name__ == "__main__":
    main()
