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
    # --run is a debug build unless --release is given: handle checks and
    # source lines come with it.
    with open(os.path.join(tmp, "crash.tb"), "w") as f:
        f.write('Function Draw(img)\n  DrawImage img, 0, 0\nEnd Function\nGraphics 64, 48, 0, 2\nDraw(12345)\n'
                'Dim a(2)\na(3) = 1\n')
    r = run(["--run", "crash.tb"], tmp)
    check(r.returncode == 1 and r.stderr.endswith(b"error: Image does not exist\ncrash.tb:2 in Draw\n"
                                                   b"called from crash.tb:5 in the main program\n"
                                                   b"DrawImage was given the handle 12345\n"),
          "--run checks handles and names the place and its caller: %r" % r.stderr)
    r = run(["--release", "--run", "crash.tb"], tmp)
    check(r.returncode == 1 and r.stderr.endswith(b"error: Array index out of bounds\n"),
          "--release --run neither checks handles nor names places: %r" % r.stderr)
    r = run(["--debug", "--release", "--run", "crash.tb"], tmp)
    check(r.returncode == 2, "--debug and --release together are a usage error")
    # A bound game's box: the bare error text, and with --debug the place and
    # the calls after it. The null platform has no box: the text goes to the
    # standard error as it would have been shown.
    with open(os.path.join(tmp, "boxed.tb"), "w") as f:
        f.write('Function Hit(i)\n  Dim a(2)\n  a(i) = 1\nEnd Function\nFunction Step2(n)\n  Hit(n * 2)\n'
                'End Function\nStep2(1)\nStep2(5)\n')
    box_env = dict(ENV, TARN_HOST_PLATFORM="null")
    for options, expected in ((["--bind"], b"Array index out of bounds\n"),
                              (["--debug", "--bind"], b"Array index out of bounds\nboxed.tb:3 in Hit\n"
                                                      b"called from boxed.tb:6 in Step2\n"
                                                      b"called from boxed.tb:9 in the main program\n"
                                                      b"a(10): index 10 outside 0 to 2\n")):
        r = run(options + ["-o", "boxed", "boxed.tb"], tmp)
        check(r.returncode == 0, "%s succeeds: %r" % (options, r.stderr))
        g = subprocess.run([os.path.join(tmp, "boxed")], capture_output=True, env=box_env, timeout=60)
        check(g.stderr == expected, "the box of a game bound with %s: %r" % (options, g.stderr))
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
