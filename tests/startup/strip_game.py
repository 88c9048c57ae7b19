#!/usr/bin/env python3
"""A bound game survives the tools that packagers run over executables.

    strip_game.py BIN_DIR MODULE

MODULE is the bound-game case (tests/programs/bound.c: it stops with a
runtime error carrying its command line, which a game without a display
writes to the standard error, and so exits with status 1). The game is bound,
then stripped by every strip tool Debian packages (GNU binutils, LLVM,
elfutils) and by a hand-made sstrip (section headers wiped, the file cut
after its last segment), and each result must still find and run its
program. Games bound in the older formats (a section that is not loaded; the
table appended to the file) still run and are still read by the tools, and
so does a game started through the dynamic loader, as a bundle's launcher
does. A game whose table is damaged refuses to run; one whose program is gone
says so, and never takes its first argument for a program file.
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
    ["llvm-strip"],
    ["llvm-strip", "--strip-all"],
    ["llvm-objcopy", "--strip-all"],
    ["eu-strip"],
    ["eu-strip", "--remove-comment"],
]

ELF_HEADER = struct.Struct("<16sHHIIIIIHHHHHH")
PROGRAM_HEADER = struct.Struct("<IIIIIIII")
PT_LOAD = 1

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL:", message)


def section_names(path):
    result = subprocess.run(["readelf", "-S", "-W", path], capture_output=True, text=True, check=True)
    return result.stdout


def sstrip(path):
    """What sstrip-style tools do: no section headers, and nothing after the
    last byte a program header covers."""
    with open(path, "rb") as f:
        data = bytearray(f.read())
    fields = list(ELF_HEADER.unpack_from(data))
    phoff, phnum = fields[5], fields[10]
    end = max(ELF_HEADER.size, phoff + phnum * PROGRAM_HEADER.size)
    for i in range(phnum):
        header = PROGRAM_HEADER.unpack_from(data, phoff + i * PROGRAM_HEADER.size)
        if header[0] != 0:  # PT_NULL covers nothing
            end = max(end, header[1] + header[4])
    fields[6] = 0    # e_shoff
    fields[11] = 0   # e_shentsize
    fields[12] = 0   # e_shnum
    fields[13] = 0   # e_shstrndx
    ELF_HEADER.pack_into(data, 0, *fields)
    with open(path, "wb") as f:
        f.write(data[:end])


def program_segment(data):
    """(index of its program header, offset) of the game's program segment."""
    fields = ELF_HEADER.unpack_from(data)
    phoff, phnum = fields[5], fields[10]
    for i in range(phnum):
        header = PROGRAM_HEADER.unpack_from(data, phoff + i * PROGRAM_HEADER.size)
        if header[0] == PT_LOAD and data[header[1]:header[1] + 8] == b"TARNPROG":
            return phoff + i * PROGRAM_HEADER.size, header[1]
    return None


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
    # A runtime error ends the run: exit status 1.
    expected = (1, "bound run: alpha beta\n")

    game = os.path.join(tmp, "game")
    subprocess.run([os.path.join(bin_dir, "tarn-bind"), module, "-o", game], check=True)
    sections = section_names(game)
    check(".tarn.rsrc" in sections, "the bound game has no .tarn.rsrc section")
    with open(game, "rb") as f:
        check(program_segment(f.read()) is not None, "the bound game has no program segment")
    check(".debug_info" not in sections and ".symtab" not in sections,
          "the game was bound to a runtime that still carries symbols or debugging data")
    check(run_game([game], env) == expected, f"the bound game: {run_game([game], env)}")

    for command in STRIPS:
        stripped = os.path.join(tmp, "stripped")
        shutil.copyfile(game, stripped)
        os.chmod(stripped, 0o755)
        if not shutil.which(command[0]):
            check(False, f"{command[0]} is not installed (scripts/bootstrap installs it)")
            continue
        subprocess.run(command + [stripped], check=True)
        got = run_game([stripped], env)
        check(got == expected, f"after {' '.join(command)}: {got}")
    stripped = os.path.join(tmp, "sstripped")
    shutil.copyfile(game, stripped)
    os.chmod(stripped, 0o755)
    sstrip(stripped)
    got = run_game([stripped], env)
    check(got == expected, f"after an sstrip (section headers wiped, the file cut after its last segment): {got}")
    # And the tools read a stripped game: tarn-run runs its program.
    result = subprocess.run([os.path.join(bin_dir, "tarn-run"), stripped, "x"], env=env, stdin=subprocess.DEVNULL,
                            capture_output=True, text=True)
    check((result.returncode, result.stderr) == (1, "error: bound run: x\n"),
          f"tarn-run on an sstripped game: {result.returncode} {result.stderr!r}")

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
    # The format after it: the table in a section that is not loaded.
    table = os.path.join(tmp, "table")
    with open(table, "wb") as f:
        f.write(entries + struct.pack("<II", 1, len(entries)) + b"TARNRSRC")
    older = os.path.join(tmp, "older")
    subprocess.run(["objcopy", "--add-section", ".tarn.rsrc=" + table, os.path.join(bin_dir, "tarn"), older],
                   check=True)
    os.chmod(older, 0o755)
    got = run_game([older], env)
    check(got == expected, f"a game bound in the section format: {got}")
    for earlier in (old, older):
        result = subprocess.run([os.path.join(bin_dir, "tarn-run"), earlier, "x"], env=env,
                                stdin=subprocess.DEVNULL, capture_output=True, text=True)
        check((result.returncode, result.stderr) == (1, "error: bound run: x\n"),
              f"tarn-run on {earlier}: {result.returncode} {result.stderr!r}")
        rebound = os.path.join(tmp, "rebound")
        subprocess.run([os.path.join(bin_dir, "tarn-bind"), earlier, "-o", rebound], check=True)
        got = run_game([rebound], env)
        check(got == expected, f"{earlier} bound again: {got}")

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

    # A game whose program is gone: its file cut where the program segment
    # starts, or its program header dropped and then sstripped. It says so,
    # and runs nothing, not even a program file given as its first argument.
    with open(game, "rb") as f:
        data = f.read()
    offset_of_header, segment_at = program_segment(data)
    dropped = bytearray(data)
    struct.pack_into("<I", dropped, offset_of_header, 0)  # PT_NULL
    for label, bytes_, wipe in (("cut before its program", data[:segment_at], False),
                                ("without its program header, sstripped", bytes(dropped), True)):
        gone = os.path.join(tmp, "gone")
        with open(gone, "wb") as f:
            f.write(bytes_)
        os.chmod(gone, 0o755)
        if wipe:
            sstrip(gone)
        result = subprocess.run([gone, module], env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True)
        check((result.returncode, result.stderr) ==
              (255, "this game carries no program: it was damaged, e.g. by a strip tool\n"),
              f"a game {label}, given a module: {result.returncode} {result.stderr!r}")

    # The bare runtime still runs the program file it is given, and that
    # file's folder is the program's own.
    result = subprocess.run([os.path.join(bin_dir, "tarn"), module, "y"], env=env, stdin=subprocess.DEVNULL,
                            capture_output=True, text=True)
    check((result.returncode, result.stderr) == (1, "bound run: y\n"),
          f"the runtime given a module: {result.returncode} {result.stderr!r}")

    if failures:
        sys.exit(f"{len(failures)} failures")
    shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
