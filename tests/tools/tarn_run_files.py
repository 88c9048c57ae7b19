#!/usr/bin/env python3
"""tarn-run and tarn-bind given a program file they cannot use: one clear
line naming the file and why, the same for both, and exit status 2. Never an
abort, never a long read of a huge file, and tarn-bind makes no game.

usage: tarn_run_files.py BIN_DIR
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

PNG = bytes.fromhex(
    "89504e470d0a1a0a0000000d4948445200000001000000010806000000"
    "1f15c4890000000d4944415478da63f8cfc0f01f0005000201e5273ede0000000049454e44ae426082")


def make_cases(tmp, bin_dir):
    """(label, path, regular expression for the reason after 'tarn-run: PATH: ')."""
    def write(name, data):
        path = os.path.join(tmp, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    not_module = r"not a module image: at byte \d+: .+"
    directory = os.path.join(tmp, "a directory")
    os.mkdir(directory)
    huge = write("huge.tmod", b"")
    os.truncate(huge, 1536 << 20)  # sparse: nothing is written to disk
    elf = r"not a module image: an ELF file \(an object or a program\); tarn-mod makes module images from objects"
    cases = [
        ("a directory", directory, r"is a directory, not a module image"),
        ("a missing file", os.path.join(tmp, "missing.tmod"), r"No such file or directory"),
        ("an empty file", write("empty.tmod", b""), not_module),
        ("a text file", write("notes.txt", b"hello, world\nsecond line\n"), not_module),
        ("a PNG image", write("picture.png", PNG), not_module),
        ("an ELF program", shutil.copy(os.path.join(bin_dir, "tarn-run"), os.path.join(tmp, "program")), elf),
        ("a file over the size limit", huge,
         r"is 1610612736 bytes, too large for a module image \(at most 536870912\)"),
        # A code size that promises more than the file holds.
        ("a truncated module", write("cut.tmod", (100).to_bytes(4, "little") + b"\xc3" * 10), not_module),
        ("random bytes", write("noise.bin", bytes((i * 7919 + 13) % 251 for i in range(4096))), not_module),
    ]
    # A Windows executable whose program resource is no module image.
    stub = write("stub.s", b".globl _start\n_start:\n  ret\n")
    rc = write("game.rc", b'1111 RCDATA "' + write("junk.bin", b"not a module at all").encode() + b'"\n')
    objects = [os.path.join(tmp, "stub.o"), os.path.join(tmp, "game.res.o")]
    exe = os.path.join(tmp, "game.exe")
    if (subprocess.run(["i686-w64-mingw32-as", stub, "-o", objects[0]]).returncode == 0 and
            subprocess.run(["i686-w64-mingw32-windres", "--preprocessor=cpp", "-O", "coff", "-i", rc, "-o",
                            objects[1]]).returncode == 0 and
            subprocess.run(["i686-w64-mingw32-ld", "-e", "_start", "-o", exe] + objects).returncode == 0):
        cases.append(("a Windows executable whose resource is no module", exe, not_module))
    else:
        cases.append(("the MinGW binutils (scripts/bootstrap installs them)", "", "not installed"))
    source = write("object.c", b"int main(void) { return 0; }\n")
    obj = os.path.join(tmp, "object.o")
    if subprocess.run(["gcc", "-m32", "-c", source, "-o", obj]).returncode == 0:
        cases.append(("an ELF object", obj, elf))
    return cases


def main():
    bin_dir = sys.argv[1]
    tmp = tempfile.mkdtemp(prefix="tarn-run-files-")
    failures = []
    try:
        game = os.path.join(tmp, "game")
        for label, path, reason in make_cases(tmp, bin_dir):
            for tool, extra in (("tarn-run", []), ("tarn-bind", ["-o", game])):
                result = subprocess.run([os.path.join(bin_dir, tool), path] + extra, stdin=subprocess.DEVNULL,
                                        capture_output=True, timeout=60)
                lines = result.stderr.decode("utf-8", "replace").splitlines()
                pattern = re.escape(f"{tool}: {path}: ") + reason
                if result.returncode != 2:
                    failures.append(f"{tool}, {label}: exit status {result.returncode}, expected 2")
                if len(lines) != 1 or not re.fullmatch(pattern, lines[0]):
                    failures.append(f"{tool}, {label}: stderr {lines!r}, expected one line matching {pattern!r}")
                if os.path.exists(game):
                    failures.append(f"{tool}, {label}: a game was made")
                    os.remove(game)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    if failures:
        print("\n".join(failures))
        sys.exit(1)


if __name__ == "__main__":
    main()
