#!/usr/bin/env python3
"""The VS Code extension packs into a .vsix that holds what VS Code needs:
the manifest naming the language, grammar, snippets, commands, tasks and
the debugger;
the generated grammar (with the runtime's commands); the language
configuration; the snippets; the extension's code and the language client
it requires. Skipped (77) without npm or the npm registry.

Usage: vscode_package_test.py EXTENSION_DIR GRAMMAR
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile


def main():
    ext, grammar = sys.argv[1:3]
    tmp = tempfile.mkdtemp(prefix="tarn-vsix-")
    out = os.path.join(tmp, "tarn-basic.vsix")
    r = subprocess.run([sys.executable, os.path.join(ext, "pack.py"), ext, grammar, os.path.join(tmp, "stage"), out,
                        "--strict"], capture_output=True, text=True)
    print(r.stdout + r.stderr, end="")
    if r.returncode == 77:
        shutil.rmtree(tmp, ignore_errors=True)
        return 77
    failures = []

    def check(cond, what):
        if not cond:
            failures.append(what)
            print("FAIL:", what)

    check(r.returncode == 0 and os.path.exists(out), "the extension packs")
    if os.path.exists(out):
        z = zipfile.ZipFile(out)
        names = set(z.namelist())
        for need in ["extension/package.json", "extension/extension.js", "extension/language-configuration.json",
                     "extension/snippets/tarn.json", "extension/syntaxes/tarn-basic.tmLanguage.json",
                     "extension/node_modules/vscode-languageclient/package.json", "extension.vsixmanifest"]:
            check(need in names, "the package holds " + need)
        check(not any("pack.py" in n or "/vsce/" in n for n in names), "no packing tools in the package")
        manifest = json.loads(z.read("extension/package.json"))
        c = manifest["contributes"]
        check(c["languages"][0]["id"] == "tarn" and ".tb" in c["languages"][0]["extensions"], "the language tarn, .tb")
        check(c["grammars"][0]["scopeName"] == "source.tarn", "the grammar's scope")
        check({"tarn.run", "tarn.bind"} <= {x["command"] for x in c["commands"]}, "run and bind commands")
        check(c["taskDefinitions"][0]["type"] == "tarn", "the tarn task type")
        dbg = c.get("debuggers", [{}])[0]
        check(dbg.get("type") == "tarn" and "program" in dbg["configurationAttributes"]["launch"]["properties"],
              "the tarn debugger with a program to launch")
        check(c.get("breakpoints") == [{"language": "tarn"}], "breakpoints in .tb files")
        packed = z.read("extension/syntaxes/tarn-basic.tmLanguage.json")
        check(packed == open(grammar, "rb").read(), "the grammar is the generated one")
        check(re.search(rb"DrawImage", packed, re.I), "the grammar names the runtime's commands")
        conf = json.loads(z.read("extension/language-configuration.json"))
        check(conf["comments"]["lineComment"] == ";", "comments start with ;")
        snippets = json.loads(z.read("extension/snippets/tarn.json"))
        check({"for", "if", "function", "type", "select"} <= {s["prefix"] for s in snippets.values()}, "block snippets")
        code = z.read("extension/extension.js").decode()
        check("'--lsp'" in code and "vscode-languageclient/node" in code, "the client starts tarn-basic --lsp")
        check("'--dap'" in code and "DebugAdapterExecutable" in code, "the debugger runs tarn-basic --dap")
    shutil.rmtree(tmp, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
