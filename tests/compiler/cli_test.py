#!/usr/bin/env python3
"""tarn-basic's command line: output names, --check, --run with arguments,
--bind, the shipped include folder, and its exit statuses."""
import os
import subprocess
import sys
import tempfile

BIN = os.path.abspath(sys.argv[1])
TB = os.path.join(BIN, "tarn-basic")
ENV = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
ENV.pop("DISPLAY", None)
failures = []


def run(args, cwd, **kw):
    return subprocess.run([TB] + args, cwd=cwd, capture_output=True, env=ENV, timeout=120, **kw)


def check(cond, what):
    if not cond:
        failures.append(what)


with tempfile.TemporaryDirectory() as tmp:
    with open(os.path.join(tmp, "game.tb"), "w") as f:
        f.write('DebugLog "args: " + CommandLine()\n')
    r = run(["game.tb"], tmp)
    check(r.returncode == 0 and os.path.exists(os.path.join(tmp, "game.tmod")), "game.tb makes game.tmod")
    r = run(["-o", "other.tmod", "game.tb"], tmp)
    check(r.returncode == 0 and os.path.exists(os.path.join(tmp, "other.tmod")), "-o names the module")
    os.remove(os.path.join(tmp, "game.tmod"))
    r = run(["--check", "game.tb"], tmp)
    check(r.returncode == 0 and not os.path.exists(os.path.join(tmp, "game.tmod")), "--check writes nothing")
    r = run(["--run", "game.tb", "one", "two"], tmp)
    check(r.returncode == 0 and b"log: args: one two\n" in r.stderr, "--run passes the arguments: %r" % r.stderr)
    r = run(["--bind", "-o", "game", "game.tb"], tmp)
    check(r.returncode == 0, "--bind succeeds: %r" % r.stderr)
    if r.returncode == 0:
        g = subprocess.run([os.path.join(tmp, "game"), "x"], capture_output=True, env=ENV, timeout=60)
        check(g.returncode == 0, "the bound game runs")
    # The shipped include folder is searched after the including file's folder.
    shipped = os.path.join(BIN, "include")
    name = "cli_test_shipped.tb"
    with open(os.path.join(shipped, name), "w") as f:
        f.write("Const SHIPPED = 5\n")
    try:
        with open(os.path.join(tmp, "inc.tb"), "w") as f:
            f.write('Include "%s"\nDebugLog SHIPPED\n' % name)
        r = run(["--run", "inc.tb"], tmp)
        check(r.returncode == 0 and b"log: 5\n" in r.stderr, "Include finds the shipped folder: %r" % r.stderr)
    finally:
        os.remove(os.path.join(shipped, name))
    with open(os.path.join(tmp, "bad.tb"), "w") as f:
        f.write('Include "nowhere.tb"\n')
    r = run(["bad.tb"], tmp)
    check(r.returncode == 1 and b'bad.tb:1:1: error: cannot find the file "nowhere.tb" to include' in r.stderr,
          "a missing include is an error: %r" % r.stderr)
    r = run(["missing.tb"], tmp)
    check(r.returncode == 2, "an unreadable source is a usage error")
    r = run([], tmp)
    check(r.returncode == 2 and b"usage:" in r.stderr, "no arguments prints the usage")

if failures:
    print("\n".join(failures))
    sys.exit(1)
