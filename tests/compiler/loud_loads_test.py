#!/usr/bin/env python3
"""Loud loads: in a debug run every loading or opening command that fails
logs one line (command, name as given, why, the folder looked in); the
program still gets 0, and a later use of that 0 as a handle names the load.
A release run logs nothing.

  loud_loads_test.py BIN_DIR
"""
import os
import subprocess
import sys
import tempfile

BIN = os.path.abspath(sys.argv[1])
ENV = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
ENV.pop("DISPLAY", None)

# (statement, the log line with {dir} for the folder the run starts in)
CASES = [
    ('h = LoadImage("ship.png")', 'LoadImage "ship.png": no such file (looked in {dir}/)'),
    ('h = LoadAnimImage("art/run.png", 16, 16, 0, 4)', 'LoadAnimImage "art/run.png": no such file (looked in {dir}/art/)'),
    ('h = LoadImage("notes.txt")', 'LoadImage "notes.txt": the file is not an image that can be read (looked in {dir}/)'),
    ('h = LoadImage("art")', 'LoadImage "art": a folder, not a file (looked in {dir}/)'),
    ('h = LoadSound("boom.wav")', 'LoadSound "boom.wav": no such file (looked in {dir}/)'),
    ('h = ReadFile("level.txt")', 'ReadFile "level.txt": no such file (looked in {dir}/)'),
    ('h = OpenFile("save/slot.dat")', 'OpenFile "save/slot.dat": no such folder (looked in {dir}/save/)'),
    ('h = WriteFile("save/slot.dat")', 'WriteFile "save/slot.dat": no such folder (looked in {dir}/save/)'),
    ('h = ReadDir("levels")', 'ReadDir "levels": no such folder (looked in {dir}/levels/)'),
    ('h = ReadDir("notes.txt")', 'ReadDir "notes.txt": a file, not a folder (looked in {dir}/notes.txt/)'),
]


def run(tmp, source, extra):
    r = subprocess.run([os.path.join(BIN, "tarn-basic")] + extra + ["--run", source], cwd=tmp,
                       capture_output=True, env=ENV, timeout=120)
    return r.returncode, [l for l in r.stderr.decode("utf-8", "replace").split("\n") if l and "ALSA" not in l]


def main():
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        tmp = os.path.realpath(tmp)
        os.mkdir(os.path.join(tmp, "art"))
        with open(os.path.join(tmp, "notes.txt"), "w") as f:
            f.write("not a picture\n")
        source = os.path.join(tmp, "case.tb")
        for statement, line in CASES:
            with open(source, "w") as f:
                f.write("Graphics 64, 48, 0, 2\n" + statement + '\nDebugLog "got " + h\n')
            code, lines = run(tmp, "case.tb", [])
            want = ["log: " + line.format(dir=tmp), "log: got 0", "halt: Program has ended"]
            if code != 0 or lines != want:
                failures.append("%s: exit %d\n  got      %r\n  expected %r" % (statement, code, lines, want))
            code, lines = run(tmp, "case.tb", ["--release"])
            want = ["log: got 0", "halt: Program has ended"]
            if code != 0 or lines != want:
                failures.append("%s (release): exit %d, %r" % (statement, code, lines))
        # The 0 of a failed load used as a handle: the error names the load.
        with open(source, "w") as f:
            f.write('Graphics 64, 48, 0, 2\nship = LoadImage("ship.png")\nsnd = LoadSound("x.wav")\n'
                    'DrawImage ship, 0, 0\n')
        code, lines = run(tmp, "case.tb", [])
        want = ['log: LoadImage "ship.png": no such file (looked in %s/)' % tmp,
                'log: LoadSound "x.wav": no such file (looked in %s/)' % tmp,
                "error: Image does not exist", "case.tb:4 in the main program",
                "DrawImage was given the handle 0", 'LoadImage "ship.png" at case.tb:2 failed and gave 0']
        if code != 1 or lines[-len(want):] != want:
            failures.append("the failed load named by the error: exit %d\n  got      %r\n  expected %r" %
                            (code, lines, want))
    for f in failures:
        print("FAIL " + f)
    print("%d cases, %d failures" % (2 * len(CASES) + 1, len(failures)))
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
