#!/usr/bin/env python3
"""Every way of starting a program gives it the same answer for its own
folder, SystemProperty("appdir"), whatever the current directory; and every
starter tells by its exit status how the run ended.

    own_folder.py BIN_DIR

The program (Tarn Basic) stops with a runtime error whose text is its appdir,
which a run without a display writes to the standard error:
  - tarn-basic --run: the folder of the .tb file;
  - tarn-run MODULE: the module's folder, or the one --appdir names;
  - tarn MODULE (the runtime given a program file): that file's folder;
  - a bound game: its own folder, also through a symbolic link and when the
    dynamic loader starts it, as a bundle's launcher does.
Exit status: 1 after a runtime error, 0 after the program's end or End, for
tarn-run, tarn-basic --run and bound games alike.
"""
import os
import shutil
import subprocess
import sys
import tempfile

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL:", message)


def run(command, cwd, env):
    result = subprocess.run(command, cwd=cwd, env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                            timeout=120)
    return result.returncode, result.stderr


def main():
    bin_dir = sys.argv[1]
    tmp = os.path.realpath(tempfile.mkdtemp(prefix="tarn-own-folder-"))
    env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    tarn_basic = os.path.join(bin_dir, "tarn-basic")
    folders = {name: os.path.join(tmp, name) for name in ("source", "modules", "game", "elsewhere", "other")}
    for folder in folders.values():
        os.makedirs(folder)
    elsewhere = folders["elsewhere"]

    source = os.path.join(folders["source"], "where.tb")
    with open(source, "w") as f:
        f.write('RuntimeError SystemProperty("appdir")\n')
    module = os.path.join(folders["modules"], "where.tmod")
    game = os.path.join(folders["game"], "where")
    subprocess.run([tarn_basic, "-o", module, source], check=True)
    subprocess.run([tarn_basic, "--bind", "-o", game, source], check=True)
    link = os.path.join(folders["other"], "linked-game")
    os.symlink(game, link)

    def folder(name):
        return folders[name] + "/"

    cases = [
        # --run builds for debugging, so the error names its place after the text.
        ("tarn-basic --run", [tarn_basic, "--run", source],
         "error: " + folder("source") + "\n" + source + ":1 in the main program"),
        ("tarn-basic --run, relative", [tarn_basic, "--run", os.path.relpath(source, elsewhere)],
         "error: " + folder("source") + "\n" + os.path.relpath(source, elsewhere) + ":1 in the main program"),
        ("tarn-basic --run --release", [tarn_basic, "--run", "--release", source], "error: " + folder("source")),
        ("tarn-run", [os.path.join(bin_dir, "tarn-run"), module], "error: " + folder("modules")),
        ("tarn-run, relative", [os.path.join(bin_dir, "tarn-run"), os.path.relpath(module, elsewhere)],
         "error: " + folder("modules")),
        ("tarn-run --appdir", [os.path.join(bin_dir, "tarn-run"), "--appdir", folders["other"], module],
         "error: " + folder("other")),
        ("tarn given the module", [os.path.join(bin_dir, "tarn"), os.path.relpath(module, elsewhere)],
         folder("modules")),
        ("tarn given the bound game", [os.path.join(bin_dir, "tarn"), game], folder("game")),
        ("the bound game", [game], folder("game")),
        ("the bound game through a link", [link], folder("game")),
        ("the bound game through the loader", ["/lib/ld-linux.so.2", game], folder("game")),
    ]
    for label, command, text in cases:
        got = run(command, elsewhere, env)
        check(got == (1, text + "\n"), f"{label}: {got!r}, expected {(1, text + chr(10))!r}")

    # A normal end and End exit 0, a runtime error 1. (Start-up and device
    # failures, which no environment here provokes, are the core tests'.)
    for label, program, status in (("the program's end", 'Print "done"\n', 0), ("End", "End\n", 0),
                                   ("a runtime error", 'RuntimeError "no"\n', 1)):
        path = os.path.join(folders["source"], "status.tb")
        with open(path, "w") as f:
            f.write(program)
        bound = os.path.join(folders["game"], "status")
        subprocess.run([tarn_basic, "--bind", "-o", bound, path], check=True)
        for starter, command in (("tarn-basic --run", [tarn_basic, "--run", path]), ("a bound game", [bound])):
            code, err = run(command, elsewhere, env)
            check(code == status, f"{starter}, {label}: exit status {code}, expected {status}; {err!r}")
    if failures:
        sys.exit(f"{len(failures)} failures")
    shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
