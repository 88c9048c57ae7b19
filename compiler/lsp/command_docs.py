#!/usr/bin/env python3
"""Writes the table of command pages the language server shows on hover.

Usage: command_docs.py OUT.inc PAGE.md...

For every "### Name" entry of a page whose first line is its signature in
backticks, one row: the lower-cased name, the page's file and title, the
signature and the entry's first paragraph (joined into one line).
"""
import os
import sys


def c_string(text):
    out = []
    for ch in text.encode("utf-8"):
        if ch in (0x22, 0x5C):
            out.append("\\" + chr(ch))
        elif 0x20 <= ch < 0x7F and ch != 0x3F:
            out.append(chr(ch))
        else:
            out.append("\\%03o" % ch)
    return '"' + "".join(out) + '"'


def entries(path):
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    title = ""
    for line in lines:
        if line.startswith("# "):
            title = line[2:].strip()
            break
    i = 0
    while i < len(lines):
        line = lines[i]
        i += 1
        if not line.startswith("### "):
            continue
        name = line[4:].strip()
        j = i
        while j < len(lines) and not lines[j].strip():
            j += 1
        if j >= len(lines):
            continue
        sig = lines[j].strip()
        if not (sig.startswith("`") and sig.endswith("`") and len(sig) > 2):
            continue
        sig = sig[1:-1]
        j += 1
        while j < len(lines) and not lines[j].strip():
            j += 1
        para = []
        while j < len(lines) and lines[j].strip() and not lines[j].startswith("#"):
            para.append(lines[j].strip())
            j += 1
        if " " in name or not name.replace("_", "").isalnum():
            continue
        yield name.lower(), os.path.basename(path), title, sig, " ".join(para)


def main():
    out, pages = sys.argv[1], sorted(sys.argv[2:])
    rows = []
    seen = set()
    for page in pages:
        if os.path.basename(page) == "README.md":
            continue
        for row in entries(page):
            if row[0] in seen:
                continue
            seen.add(row[0])
            rows.append(row)
    text = "// Generated from docs/commands by command_docs.py; do not edit.\n"
    for row in rows:
        text += "{" + ", ".join(c_string(x) for x in row) + "},\n"
    old = None
    if os.path.exists(out):
        with open(out, encoding="utf-8") as f:
            old = f.read()
    if old != text:
        with open(out, "w", encoding="utf-8") as f:
            f.write(text)


if __name__ == "__main__":
    main()
