#!/usr/bin/env python3
"""A bound game survives the tools that packagers run over executables.

    strip_game.py BIN_DIR MODULE

MODULE is the bound-game case (tests/programs/bound.c: it stops with a
runtime error carrying its command line, which a game without a display
writes to the standard error). The game is bound, then stripped in each of
the usual ways, and each result must still find and run its program. Games
bound in the older format (the table appended to the file) still run, and so
does a game started through the dynamic loader, as a bundle's launcher does.
A game whose table is damaged refuses to run.
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile

STRIPS = [
    ["strip"],
    ["strip", "--strip-all"],
    ["strip", "--strip-unneeded"],
    ["strip", "--strip-debug"],
    # What Debian's dh_strip runs.
    ["strip", "--remove-section=.comment", "--remove-section=.note", "--strip-unneeded"],
    ["objcopy", "--strip-all"],
]

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL:", message)


def section_names(path):
    result = subprocess.run(["readelf", "-S", "-W", path], capture_output=True, text=True, check=True)
    return result.stdout


def run_game(command, env):
    result = subprocess.run(command + ["alpha", "beta"], env=env, stdin=subprocess.DEVNULL, capture_output=True,
                            timeout=60)
    return result.returncode, result.stderr.decode("utf-8", "replace")


def main():
    bin_dir, module = sys.argv[1:3]
    tmp = tempfile.mkdtemp(prefix="tarn-strip-")
    env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    expected = (0, "bound run: alpha beta\n")

    game = os.path.join(tmp, "game")
    subprocess.run([os.path.join(bin_dir, "tarn-bind"), module, "-o", game], check=True)
    sections = section_names(game)
    check(".tarn.rsrc" in sections, "the bound game has no .tarn.rsrc section")
    check(".debug_info" not in sections and ".symtab" not in sections,
          "the game was bound to a runtime that still carries symbols or debugging data")
    check(run_game([game], env) == expected, f"the bound game: {run_game([game], env)}")

    for command in STRIPS:
        stripped = os.path.join(tmp, "stripped")
        shutil.copyfile(game, stripped)
        os.chmod(stripped, 0o755)
        subprocess.run(command + [stripped], check=True)
        got = run_game([stripped], env)
        check(got == expected, f"after {' '.join(command)}: {got}")

    # Through the loader the process's executable is the loader itself.
    loader = "/lib/ld-linux.so.2"
    got = run_game([loader, game], env)
    check(got == expected, f"started through {loader}: {got}")

    # The older format: the resource table appended to the runtime's file.
    with open(module, "rb") as f:
        image = f.read()
    entries = struct.pack("<III", 10, 1111, len(image)) + image
    old = os.path.join(tmp, "old")
    with open(os.path.join(bin_dir, "tarn"), "rb") as f:
        runtime = f.read()
    with open(old, "wb") as f:
        f.write(runtime + entries + struct.pack("<II", 1, len(entries)) + b"TARNRSRC")
    os.chmod(old, 0o755)
    got = run_game([old], env)
    check(got == expected, f"a game bound in the appended format: {got}")

    # A bound game is a program file too: tarn-run runs it, tarn-bind
    # binds it again.
    result = subprocess.run([os.path.join(bin_dir, "tarn-run"), game, "x"], env=env, stdin=subprocess.DEVNULL,
                            capture_output=True, text=True)
    check((result.returncode, result.stderr) == (1, "error: bound run: x\n"),
          f"tarn-run on a bound game: {result.returncode} {result.stderr!r}")
    again = os.path.join(tmp, "again")
    subprocess.run([os.path.join(bin_dir, "tarn-bind"), game, "-o", again, "--runtime", game], check=True)
    got = run_game([again], env)
    check(got == expected, f"a game rebound onto a bound game: {got}")
    check(section_names(again).count(".tarn.rsrc") == 1, "rebinding added a second .tarn.rsrc section")

    # A game whose own table is damaged stops with the failure text; it
    # never takes its first argument for a program file, as the runtime
    # without any program does.
    with open(game, "rb") as f:
        data = f.read()
    at = data.rfind(b"TARNRSRC")
    damaged = os.path.join(tmp, "damaged")
    with open(damaged, "wb") as f:
        f.write(data[:at] + b"TARNRSRX" + data[at + 8:])
    os.chmod(damaged, 0o755)
    result = subprocess.run([damaged, module], env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True)
    check((result.returncode, result.stderr) == (255, "Unable to run Tarn Basic module\n"),
          f"a game with a damaged table, given a module: {result.returncode} {result.stderr!r}")

    if failures:
        sys.exit(f"{len(failures)} failures")
    shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
