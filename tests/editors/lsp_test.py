#!/usr/bin/env python3
"""tarn-basic --lsp spoken to over pipes, as an editor does: diagnostics that
are the compiler's own and clear as the text is mended, hover, completion,
signature help, definition across an included file, references, symbols,
rename, highlight and semantic tokens; requests that make no sense; and a
10,000-line document edited 100 times (the answer times are printed; the
benchmark bench/lsp_bench.py reports them on a quiet machine).

Usage: lsp_test.py BIN_DIR
"""
import os
import re
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from lsp_client import Client, LspError, edit, uri_of  # noqa: E402

LIB = """; lib.tb: helpers
Function Twice%(n%)
  Return n * 2
End Function
"""

MAIN = """Include "lib.tb"
Type Player
  Field x#, y#
  Field name$
End Type
Global score% = 0
p.Player = New Player
p\\x = 10
p\\z = 2
DrawImage 0, p\\x, p\\y
score = Twice(3) + Nope(2)
Print score + p\\name
"""

failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL:", what)


def pos(text, needle, nth=0, offset=0):
    """The LSP position of the nth occurrence of needle (plus offset)."""
    i = -1
    for _ in range(nth + 1):
        i = text.index(needle, i + 1)
    i += offset
    line = text.count("\n", 0, i)
    col = i - (text.rfind("\n", 0, i) + 1)
    return {"line": line, "character": col}


def cli_messages(compiler, path):
    r = subprocess.run([compiler, "--check", path], capture_output=True, text=True)
    return sorted(re.findall(r"^\S+?:(\d+):(\d+): (error|warning): (.*)$", r.stderr, re.M))


def lsp_messages(diags):
    return sorted((str(d["range"]["start"]["line"] + 1), str(d["range"]["start"]["character"] + 1),
                   "error" if d["severity"] == 1 else "warning", d["message"]) for d in diags)


def main():
    bindir = sys.argv[1]
    compiler = os.path.join(bindir, "tarn-basic")
    tmp = tempfile.mkdtemp(prefix="tarn-lsp-")
    main_path = os.path.join(tmp, "main.tb")
    lib_path = os.path.join(tmp, "lib.tb")
    with open(lib_path, "w") as f:
        f.write(LIB)
    with open(main_path, "w") as f:
        f.write(MAIN)
    uri, lib_uri = uri_of(main_path), uri_of(lib_path)

    c = Client(compiler)
    check(c.capabilities["textDocumentSync"]["change"] == 2, "incremental text sync")

    # Mistakes, said as the command line says them.
    c.open(uri, MAIN)
    diags = c.diagnostics(uri, 1)
    check(lsp_messages(diags) == cli_messages(compiler, main_path),
          "diagnostics are the compiler's: %r vs %r" % (lsp_messages(diags), cli_messages(compiler, main_path)))
    messages = [d["message"] for d in diags]
    check(any("has no field 'z'" in m for m in messages), "the missing field is reported: %r" % messages)
    check(any("'Nope' is not a function" in m for m in messages), "the unknown function is reported: %r" % messages)

    # Mended with incremental edits (unsaved: the file on disk keeps its mistakes).
    text = MAIN
    p = pos(text, "Nope")
    c.change(uri, 2, [edit(p["line"], p["character"], p["line"], p["character"] + 4, "Twice")])
    text = text.replace("Nope", "Twice")
    diags = c.diagnostics(uri, 2)
    check(len(diags) == 1 and "no field 'z'" in diags[0]["message"], "one mistake left: %r" % diags)
    p = pos(text, "p\\z", offset=2)
    c.change(uri, 3, [edit(p["line"], p["character"], p["line"], p["character"] + 1, "y")])
    text = text.replace("p\\z", "p\\y")
    diags = c.diagnostics(uri, 3)
    check(diags == [], "the diagnostics clear: %r" % diags)

    def hover(at):
        h = c.request("textDocument/hover", {"textDocument": {"uri": uri}, "position": at})
        return h["contents"]["value"] if h else ""

    h = hover(pos(text, "DrawImage", offset=3))
    check("DrawImage image, x, y" in h and "Draws a frame" in h and "08-graphics.md" in h, "hover a command: %r" % h)
    h = hover(pos(text, "score =", offset=1))
    check("Global score%" in h and "Int" in h, "hover a variable: %r" % h)
    h = hover(pos(text, "p\\x", offset=2))
    check("Field x#" in h and "Float" in h and "Player" in h, "hover a field: %r" % h)
    h = hover(pos(text, "p.Player", offset=0))
    check("object of type Player" in h, "hover an object variable: %r" % h)

    def complete(version, line_text):
        """Appends a line and completes at its end."""
        nonlocal text
        n = text.count("\n")
        c.change(uri, version, [edit(n, 0, n, 0, line_text)])
        text = text + line_text
        c.diagnostics(uri, version)
        r = c.request("textDocument/completion", {"textDocument": {"uri": uri},
                                                  "position": {"line": n, "character": len(line_text)}})
        items = r["items"] if isinstance(r, dict) else r
        # Take the line away again.
        c.change(uri, version + 1, [edit(n, 0, n, len(line_text), "")])
        text = text[: len(text) - len(line_text)]
        c.diagnostics(uri, version + 1)
        return items

    items = complete(4, "Dra")
    labels = {i["label"] for i in items}
    check({"DrawImage", "DrawBlock"} <= labels and all(l.lower().startswith("dra") for l in labels),
          "complete after Dra: %r" % sorted(labels)[:20])
    draw = [i for i in items if i["label"] == "DrawImage"]
    check(draw and draw[0].get("insertTextFormat") == 2 and draw[0]["insertText"].startswith("DrawImage ${1:image}"),
          "a command completes with its signature as a snippet: %r" % draw)
    items = complete(6, "x = p\\")
    check({i["label"] for i in items} == {"x", "y", "name"}, "complete after p\\: %r" % [i["label"] for i in items])
    items = complete(8, "y = Tw")
    check(any(i["label"] == "Twice" for i in items), "complete a function of an included file: %r" % items)
    items = complete(10, "Local q.Pl")
    check([i["label"] for i in items] == ["Player"], "complete a type after '.': %r" % items)
    items = complete(12, "k = KEY_ES")
    check(not any(i["label"].startswith("KEY_") for i in items), "no KEY_ names without keys.tb: %r" % items)
    c.change(uri, 14, [edit(0, 0, 0, 0, 'Include "keys.tb"\n')])
    text = 'Include "keys.tb"\n' + text
    check(c.diagnostics(uri, 14) == [], "keys.tb is found beside the compiler")
    items = complete(15, "k = KEY_ES")
    check(any(i["label"] == "KEY_ESCAPE" for i in items), "complete KEY_ES with keys.tb: %r" % items)

    # Signature help while typing arguments.
    n = text.count("\n")
    c.change(uri, 17, [edit(n, 0, n, 0, "DrawImage 0, 1, ")])
    text += "DrawImage 0, 1, "
    c.diagnostics(uri, 17)
    s = c.request("textDocument/signatureHelp", {"textDocument": {"uri": uri},
                                                 "position": {"line": n, "character": len("DrawImage 0, 1, ")}})
    check(s and s["signatures"][0]["label"].startswith("DrawImage") and s["activeParameter"] == 2,
          "signature help on the third argument: %r" % s)
    c.change(uri, 18, [edit(n, 0, n, len("DrawImage 0, 1, "), "v = Twice(")])
    text = text[: len(text) - len("DrawImage 0, 1, ")] + "v = Twice("
    c.diagnostics(uri, 18)
    s = c.request("textDocument/signatureHelp", {"textDocument": {"uri": uri},
                                                 "position": {"line": n, "character": len("v = Twice(")}})
    check(s and s["signatures"][0]["label"] == "Twice%(n%)" and s["activeParameter"] == 0,
          "signature help of a program function: %r" % s)
    c.change(uri, 19, [edit(n, 0, n, len("v = Twice("), "")])
    text = text[: len(text) - len("v = Twice(")]
    check(c.diagnostics(uri, 19) == [], "clean again")

    # A mistake in an included file is said there, and cleared when the
    # include goes.
    bad_path = os.path.join(tmp, "bad.tb")
    with open(bad_path, "w") as f:
        f.write("Function Broken()\n  Return Nope2(1)\nEnd Function\n")
    bad_uri = uri_of(bad_path)
    c.change(uri, 22, [edit(0, 0, 0, 0, 'Include "bad.tb"\n')])
    d = c.diagnostics(bad_uri)
    check([x["message"] for x in d] == ["'Nope2' is not a function, command or array"] and
          d[0]["range"]["start"] == {"line": 1, "character": 9}, "the included file's mistake: %r" % d)
    c.change(uri, 23, [edit(0, 0, 1, 0, "")])
    check(c.diagnostics(bad_uri) == [], "cleared with the include")
    check(c.diagnostics(uri, 23) == [], "main is clean again")

    # Go to a function defined in an included file.
    d = c.request("textDocument/definition", {"textDocument": {"uri": uri}, "position": pos(text, "Twice(3)", offset=1)})
    check(d and d["uri"] == lib_uri and d["range"]["start"] == {"line": 1, "character": 9},
          "definition in lib.tb: %r" % d)
    refs = c.request("textDocument/references", {"textDocument": {"uri": uri}, "position": pos(text, "score", 1),
                                                 "context": {"includeDeclaration": True}})
    check(len(refs) == 3, "three places of score: %r" % refs)
    hl = c.request("textDocument/documentHighlight", {"textDocument": {"uri": uri}, "position": pos(text, "p\\x", offset=0)})
    check(len(hl) == len(re.findall(r"\bp[\\.]", text)), "every p highlighted: %r" % hl)
    syms = c.request("textDocument/documentSymbol", {"textDocument": {"uri": uri}})
    names = {s["name"]: s for s in syms}
    check("Player" in names and "score" in names and
          {ch["name"] for ch in names["Player"].get("children", [])} == {"x", "y", "name"},
          "document symbols: %r" % list(names))
    ws = c.request("workspace/symbol", {"query": "twi"})
    check(any(s["name"] == "Twice" and s["location"]["uri"] == lib_uri for s in ws), "workspace symbol in lib.tb: %r" % ws)
    toks = c.request("textDocument/semanticTokens/full", {"textDocument": {"uri": uri}})
    check(len(toks["data"]) % 5 == 0 and len(toks["data"]) >= 5 * 10, "semantic tokens: %r" % toks["data"][:20])

    # Rename the field x: the declaration and every use, nothing else.
    r = c.request("textDocument/rename", {"textDocument": {"uri": uri}, "position": pos(text, "p\\x", offset=2),
                                          "newName": "px"})
    edits = r["changes"][uri]
    got = sorted((e["range"]["start"]["line"], e["range"]["start"]["character"], e["range"]["end"]["character"],
                  e["newText"]) for e in edits)
    want = []
    for m in re.finditer(r"(?<=Field )x|(?<=p\\)x", text):
        p = pos(text[: m.start()] + "\0", "\0")
        want.append((p["line"], p["character"], p["character"] + 1, "px"))
    check(got == sorted(want) and len(want) == 3, "rename x: %r, want %r" % (got, want))
    check(list(r["changes"]) == [uri], "the rename touches only main.tb")
    e = c.request("textDocument/rename", {"textDocument": {"uri": uri}, "position": pos(text, "p\\x", offset=2),
                                          "newName": "y"}, want_error=True)
    check("already the name" in e["message"], "a rename onto another field is refused: %r" % e)
    e = c.request("textDocument/rename", {"textDocument": {"uri": uri}, "position": pos(text, "score", 1),
                                          "newName": "DrawImage"}, want_error=True)
    check("command" in e["message"], "a rename onto a command is refused: %r" % e)
    e = c.request("textDocument/rename", {"textDocument": {"uri": uri}, "position": pos(text, "DrawImage", offset=1),
                                          "newName": "Paint"}, want_error=True)
    check("command" in e["message"], "a command is not renamed: %r" % e)
    n = text.count("\n")
    c.change(uri, 20, [edit(n, 0, n, 0, "k = KEY_ESCAPE")])
    text += "k = KEY_ESCAPE"
    c.diagnostics(uri, 20)
    e = c.request("textDocument/rename", {"textDocument": {"uri": uri}, "position": pos(text, "KEY_ESCAPE", offset=1),
                                          "newName": "KEY_QUIT"}, want_error=True)
    check("comes with the compiler" in e["message"], "a name of keys.tb is not renamed: %r" % e)
    c.change(uri, 21, [edit(n, 0, n, len("k = KEY_ESCAPE"), "")])
    text = text[: len(text) - len("k = KEY_ESCAPE")]
    c.diagnostics(uri, 21)
    r = c.request("textDocument/rename", {"textDocument": {"uri": uri}, "position": pos(text, "Twice(3)", offset=1),
                                          "newName": "Double"})
    check(set(r["changes"]) == {uri, lib_uri}, "renaming a function reaches the included file: %r" % r)

    # Nonsense is answered, never fatal.
    c.send_raw(b"{not json")
    c.send({"id": "x1", "method": "textDocument/hover", "params": {"textDocument": {"uri": 5}, "position": "here"}})
    c.send({"id": "x2", "method": "no/such/method", "params": {}})
    c.send({"id": "x3", "method": "textDocument/completion",
            "params": {"textDocument": {"uri": uri}, "position": {"line": 10 ** 9, "character": -5}}})
    c.change("file:///nowhere.tb", 1, [edit(0, 0, 5, 5, "x")])
    c.change(uri, 30, [edit(10 ** 6, 10 ** 6, -3, 2, "\xff\u00e9\n")])
    c.diagnostics(uri, 30)
    answers = {m["id"]: m for m in c.pending if m.get("id") in ("x1", "x2", "x3")}
    while len(answers) < 3:
        m = c.read()
        if m.get("id") in ("x1", "x2", "x3"):
            answers[m["id"]] = m
    check("result" in answers["x1"] and "error" in answers["x2"] and "result" in answers["x3"],
          "odd requests answered: %r" % answers)
    c.change(uri, 31, [{"text": text}])
    check(c.diagnostics(uri, 31) == [], "whole-text sync")

    # A 10,000-line program, edited 100 times.
    big = ["Type Cell", "  Field v%, w#", "End Type", "Global total% = 0", "Dim grid%(100)",
           "Function Add%(a%, b%)", "  Return a + b", "End Function"]
    i = 0
    while len(big) < 10000:
        if i % 50 == 0:
            big += ["Function Work%d(n%%)" % i, "  Local c.Cell, k%"]
        big.append("  c = New Cell : c\\v = Add(%d, grid(%d)) : total = total + c\\v + n" % (i, i % 100))
        if i % 50 == 49:
            big += ["  Return total", "End Function"]
        i += 1
    big += ["  Return total", "End Function"] if i % 50 else []
    big.append("total = Work0(1)")
    big_text = "\n".join(big) + "\n"
    big_uri = uri_of(os.path.join(tmp, "big.tb"))
    start = time.monotonic()
    c.open(big_uri, big_text)
    check(c.diagnostics(big_uri, 1) == [], "the big program checks clean")
    times = [time.monotonic() - start]
    hover_times = []
    for k in range(100):
        line = 9 + (k * 97) % 9900
        version = k + 2
        if k % 2:
            change = edit(line, 0, line, 0, "total = total + %d : " % k)
            big[line] = "total = total + %d : " % k + big[line]
        else:
            change = edit(line, 0, line, 0, "")
        t0 = time.monotonic()
        c.change(big_uri, version, [change])
        d = c.diagnostics(big_uri, version)
        times.append(time.monotonic() - t0)
        check(d == [], "edit %d keeps the program clean: %r" % (k, d[:2]))
        t0 = time.monotonic()
        col = big[line].find("total") + 1
        h = c.request("textDocument/hover", {"textDocument": {"uri": big_uri}, "position": {"line": line, "character": col}})
        hover_times.append(time.monotonic() - t0)
        check(col == 0 or (h and "Global total%" in h["contents"]["value"]), "hover on line %d: %r" % (line, h))
    times.sort()
    hover_times.sort()
    print("10,000 lines: diagnostics after an edit: median %.0f ms, worst %.0f ms; hover median %.1f ms, worst %.1f ms"
          % (times[len(times) // 2] * 1000, times[-1] * 1000, hover_times[50] * 1000, hover_times[-1] * 1000))

    status = c.close()
    check(status == 0, "the server ends with 0 after shutdown and exit: %r" % status)
    if failures:
        print("%d failure(s)" % len(failures))
        return 1
    print("lsp: all checks passed")
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except LspError as e:
        import traceback
        traceback.print_exc()
        print("FAIL:", e)
        sys.exit(1)
