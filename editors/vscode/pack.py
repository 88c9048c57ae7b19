#!/usr/bin/env python3
"""Packs the VS Code extension into a .vsix: the extension's files, the
grammar the build generated, and vscode-languageclient from the npm
registry, packed by @vscode/vsce.

Usage: pack.py EXTENSION_DIR GRAMMAR STAGING_DIR OUT.vsix [--strict]

Without npm, or when the registry cannot be reached, it says so and writes
nothing (status 0, or 77 with --strict): the rest of the build does not
depend on the extension.
"""
import os
import shutil
import subprocess
import sys

SKIP = 77


def main():
    ext, grammar, staging, out = sys.argv[1:5]
    strict = "--strict" in sys.argv[5:]
    npm = shutil.which("npm")
    if not npm:
        print("pack.py: no npm; the VS Code extension is not packed")
        return SKIP if strict else 0
    if os.path.isdir(staging):
        # Keep the installed packages between builds; take everything else afresh.
        for name in os.listdir(staging):
            if name != "node_modules":
                p = os.path.join(staging, name)
                shutil.rmtree(p) if os.path.isdir(p) else os.remove(p)
    os.makedirs(os.path.join(staging, "syntaxes"), exist_ok=True)
    for name in os.listdir(ext):
        if name == "node_modules":
            continue
        src = os.path.join(ext, name)
        dst = os.path.join(staging, name)
        shutil.copytree(src, dst) if os.path.isdir(src) else shutil.copy2(src, dst)
    shutil.copy2(grammar, os.path.join(staging, "syntaxes", "tarn-basic.tmLanguage.json"))
    r = subprocess.run([npm, "install", "--no-audit", "--no-fund", "--no-package-lock", "--loglevel=error"],
                       cwd=staging, capture_output=True, text=True)
    if r.returncode != 0:
        print("pack.py: npm install failed (is the registry reachable?); the VS Code extension is not packed\n" +
              r.stderr[-2000:])
        return SKIP if strict else 0
    vsce = os.path.join(staging, "node_modules", ".bin", "vsce")
    r = subprocess.run([vsce, "package", "--skip-license", "--allow-missing-repository", "-o", os.path.abspath(out)],
                       cwd=staging, capture_output=True, text=True, input="y\n")
    if r.returncode != 0:
        # A packing failure is ours, not the network's: always loud.
        print("pack.py: vsce package failed:\n" + r.stdout[-3000:] + r.stderr[-3000:])
        return 1
    print("pack.py: wrote " + out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
