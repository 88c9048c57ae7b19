#!/usr/bin/env python3
"""Runs one Tarn Basic case.

  run_basic_case.py BIN_DIR NAME.tb NAME.expect

A program case (tests/compiler/NAME.tb) is compiled with tarn-basic, then run
and checked exactly as the C program cases are (tests/programs/run_case.py:
same .expect format). One more header line is read here:
  compile: OPTIONS    tarn-basic options (--debug)

A compile-error case (tests/compiler/errors/NAME.tb) is checked with
tarn-basic --check: its .expect holds header lines (exit: N, default 1), a
line '---', then the exact text tarn-basic writes to its standard error.
"""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def read_expect(path):
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    sep = lines.index("---")
    header = {}
    for line in lines[:sep]:
        if line and not line.startswith("#"):
            key, _, value = line.partition(":")
            header[key] = value.strip()
    return header, lines[sep + 1:]


def main():
    bin_dir, source, expect = sys.argv[1:4]
    header, expected = read_expect(expect)
    compiler = os.path.join(bin_dir, "tarn-basic")
    if os.path.basename(os.path.dirname(os.path.abspath(source))) == "errors":
        # Run from the case's folder so that messages name the file alone.
        result = subprocess.run([compiler, "--check", os.path.basename(source)], capture_output=True,
                                cwd=os.path.dirname(os.path.abspath(source)), timeout=60)
        got = result.stderr.decode("utf-8", "replace").split("\n")
        if got and got[-1] == "":
            got.pop()
        want_exit = int(header.get("exit", "1"))
        failures = []
        if result.returncode != want_exit:
            failures.append(f"exit status {result.returncode}, expected {want_exit}")
        if got != expected:
            failures.append("stderr differs")
        if failures:
            print("stderr:\n" + "\n".join(got))
            print("expected:\n" + "\n".join(expected))
            print("\n".join(failures))
            sys.exit(1)
        return
    tmp = tempfile.mkdtemp(prefix="tarn-basic-case-")
    module = os.path.join(tmp, "program.tmod")
    options = header.get("compile", "").split()
    result = subprocess.run([compiler] + options + [os.path.basename(source), "-o", module],
                            capture_output=True, cwd=os.path.dirname(os.path.abspath(source)), timeout=60)
    if result.returncode != 0:
        print(result.stderr.decode("utf-8", "replace"))
        sys.exit(f"tarn-basic failed with status {result.returncode}")
    # Run as tarn-basic --run runs it: the source's folder is its own.
    run = subprocess.run([sys.executable, os.path.join(HERE, "..", "programs", "run_case.py"), bin_dir, module,
                          expect, os.path.dirname(os.path.abspath(source))])
    sys.exit(run.returncode)


if __name__ == "__main__":
    main()
