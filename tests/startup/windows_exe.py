#!/usr/bin/env python3
"""Windows executables as program files, end to end.

    windows_exe.py BIN_DIR MODULE_DIR PROGRAMS_DIR CASE...

Each CASE (a program of tests/programs) is wrapped into a small 32-bit
Windows executable made with the MinGW binutils (windres puts the module
image in as resource RCDATA 1111, ld links it around a one-instruction entry)
and run through run_case.py in place of its module image, so it must do
exactly what its .expect says: under tarn-run, and bound by tarn-bind when the
case is a bound one. Then damaged and foreign files are refused by tarn-run,
tarn-bind and the start-up executable, each with the file's name and the
reason.
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile

WINDRES = "i686-w64-mingw32-windres"
AS = "i686-w64-mingw32-as"
LD = "i686-w64-mingw32-ld"

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL:", message)


def make_exe(tmp, name, module=None, resource_id=1111, language=None):
    """A PE file carrying module as RCDATA resource_id (no resources at all
    when module is None)."""
    stub = os.path.join(tmp, "stub.o")
    if not os.path.exists(stub):
        source = os.path.join(tmp, "stub.s")
        with open(source, "w") as f:
            f.write(".globl _start\n_start:\n  ret\n")
        subprocess.run([AS, source, "-o", stub], check=True)
    objects = [stub]
    if module is not None:
        rc = os.path.join(tmp, name + ".rc")
        with open(rc, "w") as f:
            if language is not None:
                f.write(f"LANGUAGE {language[0]}, {language[1]}\n")
            f.write(f'{resource_id} RCDATA "{module}"\n')
        res = os.path.join(tmp, name + ".res.o")
        # windres runs the C preprocessor over the script; the host's serves.
        subprocess.run([WINDRES, "--preprocessor=cpp", "-O", "coff", "-i", rc, "-o", res], check=True)
        objects.append(res)
    exe = os.path.join(tmp, name + ".exe")
    subprocess.run([LD, "-e", "_start", "-o", exe] + objects, check=True)
    return exe


def rsrc_section(data):
    """(file offset, raw size) of the .rsrc section of a PE file."""
    lfanew = struct.unpack_from("<I", data, 0x3C)[0]
    count = struct.unpack_from("<H", data, lfanew + 6)[0]
    optional_size = struct.unpack_from("<H", data, lfanew + 20)[0]
    table = lfanew + 24 + optional_size
    for i in range(count):
        header = table + 40 * i
        if data[header:header + 8].rstrip(b"\0") == b".rsrc":
            raw_size, raw_offset = struct.unpack_from("<II", data, header + 16)
            return raw_offset, raw_size
    raise RuntimeError("no .rsrc section")


def run(command, env):
    result = subprocess.run(command, env=env, stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
    return result.returncode, result.stderr.decode("utf-8", "replace")


def main():
    bin_dir, module_dir, programs_dir = sys.argv[1:4]
    cases = sys.argv[4:]
    tmp = tempfile.mkdtemp(prefix="tarn-pe-")
    env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    run_case = os.path.join(programs_dir, "run_case.py")

    # Every case, from its Windows executable, as from its module image.
    for case in cases:
        module = os.path.join(module_dir, f"case_{case}.tmod")
        exe = make_exe(tmp, case, module)
        result = subprocess.run([sys.executable, run_case, bin_dir, exe, os.path.join(programs_dir, case + ".expect")],
                                capture_output=True, text=True)
        check(result.returncode == 0, f"{case}.exe does not run as its module:\n{result.stdout}{result.stderr}")

    first = os.path.join(module_dir, f"case_{cases[0]}.tmod")
    tarn = os.path.join(bin_dir, "tarn")
    tarn_run = os.path.join(bin_dir, "tarn-run")
    tarn_bind = os.path.join(bin_dir, "tarn-bind")

    # Any language will do; the start-up executable runs a Windows
    # executable it is given, passing on the arguments after it.
    german = make_exe(tmp, "german", os.path.join(module_dir, "case_bound.tmod"), language=(7, 1))
    status, stderr = run([tarn_run, german, "x", "y"], env)
    check((status, stderr) == (1, "error: bound run: x y\n"), f"German resource under tarn-run: {status} {stderr!r}")
    status, stderr = run([tarn, german, "alpha", "beta"], env)
    # Its program stops with a runtime error, so the run exits with status 1.
    check((status, stderr) == (1, "bound run: alpha beta\n"), f"tarn given a Windows executable: {status} {stderr!r}")

    # What is refused, and why.
    refused = []
    text = os.path.join(tmp, "notes.exe")
    with open(text, "w") as f:
        f.write("just some text\n")
    refused.append((text, "not a Windows executable"))
    elf = os.path.join(tmp, "linux.exe")
    shutil.copyfile(tarn, elf)
    refused.append((elf, "not a Windows executable"))
    dos = os.path.join(tmp, "dos.exe")
    with open(dos, "wb") as f:
        f.write(b"MZ" + b"\0" * 58 + struct.pack("<I", 0x1000) + b"\0" * 64)
    refused.append((dos, "not a Windows executable"))
    refused.append((make_exe(tmp, "bare"), "no program resource 1111"))
    refused.append((make_exe(tmp, "other", first, resource_id=1112), "no program resource 1111"))
    good = make_exe(tmp, "good", first)
    with open(good, "rb") as f:
        data = f.read()
    offset, _ = rsrc_section(data)
    cut = os.path.join(tmp, "cut.exe")
    with open(cut, "wb") as f:
        f.write(data[:offset + 0x60])  # inside the tree's last entry or the data
    refused.append((cut, "resource runs past the end of the file"))
    # Not named .exe: its headers still make it a Windows executable.
    renamed = os.path.join(tmp, "cut.bin")
    shutil.copyfile(cut, renamed)
    refused.append((renamed, "resource runs past the end of the file"))

    for path, message in refused:
        status, stderr = run([tarn_run, path], env)
        check((status, stderr) == (2, f"tarn-run: {path}: {message}\n"), f"tarn-run {path}: {status} {stderr!r}")
        status, stderr = run([tarn_bind, path, "-o", os.path.join(tmp, "game")], env)
        check((status, stderr) == (2, f"tarn-bind: {path}: {message}\n"), f"tarn-bind {path}: {status} {stderr!r}")
        check(not os.path.exists(os.path.join(tmp, "game")), f"tarn-bind {path} left a game behind")
        status, stderr = run([tarn, path], env)
        check((status, stderr) == (255, f"{path}: {message}\n"), f"tarn {path}: {status} {stderr!r}")

    if failures:
        sys.exit(f"{len(failures)} failures")
    shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
