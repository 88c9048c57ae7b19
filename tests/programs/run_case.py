#!/usr/bin/env python3
"""Runs one end-to-end case: a module image made from NAME.c, run by tarn-run
(or bound by tarn-bind and run standalone), checked against NAME.expect.

NAME.expect holds header lines, then a line '---', then the exact lines the
run must write to its standard error. A line starting with '~ ' there is a
regular expression the line must match in full. Header lines:
  args: TEXT        arguments after the module (split on single spaces)
  options: TEXT     tarn-run options before the module (--debug, --trace)
                    ({here} in args and options is this file's folder, for
                    input files kept beside the case)
  exit: N           the exit status (default 0)
  env: KEY=VALUE    set in the run's environment (repeatable)
  bound: yes        bind with tarn-bind and run the standalone executable
  stdout: TEXT      a line the standard output must contain (repeatable)
  file: PATH        a file the run must have made ({tmp} is a fresh directory)
  stderr: closed    the run's standard error is a pipe whose reader has gone
                    (the run must write nothing else there: expect no lines)
  runs: N           run the case N times, one after the other, in the same {tmp}
                    (a program that saves in one run and loads in the next);
                    the stderr of each run follows its own '---' line, and
                    KEYn (args2, exit2, options2, ...) replaces KEY for run n
"""
import os
import re
import subprocess
import sys
import tempfile
import time


def main():
    bin_dir, module, expect_path = sys.argv[1:4]
    # A fourth argument is the program's own folder, as tarn-basic --run
    # gives it the source's (SystemProperty("appdir")).
    appdir = ["--appdir", sys.argv[4]] if len(sys.argv) > 4 else []
    here = os.path.dirname(os.path.abspath(expect_path))
    header, expected = {}, []
    multi = {"env": [], "stdout": [], "file": []}
    with open(expect_path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    sep = lines.index("---")
    for line in lines[:sep]:
        if not line or line.startswith("#"):
            continue
        key, _, value = line.partition(":")
        value = value[1:] if value.startswith(" ") else value
        if key in multi:
            multi[key].append(value)
        else:
            header[key] = value
    runs = int(header.get("runs", "1"))
    # Run n's lines follow the n-th '---'; a single run takes every line.
    expected_runs = [lines[sep + 1:]]
    for _ in range(runs - 1):
        last = expected_runs[-1]
        if "---" not in last:
            sys.exit(f"{expect_path}: {runs} runs need {runs} '---' lines")
        cut = last.index("---")
        expected_runs[-1:] = [last[:cut], last[cut + 1:]]

    tmp = tempfile.mkdtemp(prefix="tarn-case-")
    env = dict(os.environ)
    env.setdefault("SDL_VIDEODRIVER", "dummy")
    env.setdefault("SDL_AUDIODRIVER", "dummy")
    # A standalone game would show its error box on a real display.
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    for item in multi["env"]:
        key, _, value = item.partition("=")
        env[key] = value.replace("{tmp}", tmp)

    failures = []
    stdout = ""
    commands = []
    stderr = []
    for run in range(1, runs + 1):
        def get(key, default=""):
            return header.get(f"{key}{run}", header.get(key, default)) if run > 1 else header.get(key, default)

        prefix = f"run {run}: " if runs > 1 else ""
        args = get("args").replace("{tmp}", tmp).replace("{here}", here)
        arg_list = args.split(" ") if args else []
        if get("bound") == "yes":
            game = os.path.join(tmp, "game")
            if not os.path.exists(game):
                subprocess.run([os.path.join(bin_dir, "tarn-bind"), module, "-o", game], check=True)
            command = [game] + arg_list
        else:
            options = get("options").replace("{here}", here).split()
            command = [os.path.join(bin_dir, "tarn-run")] + appdir + options + [module] + arg_list
        commands.append(" ".join(command))

        if get("stderr") == "closed":
            reader, writer = os.pipe()
            os.close(reader)
            try:
                result = subprocess.run(command, env=env, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.PIPE, stderr=writer, timeout=60)
            finally:
                os.close(writer)
            stderr = []
        else:
            result = subprocess.run(command, env=env, stdin=subprocess.DEVNULL,
                                    capture_output=True, timeout=60)
            stderr = result.stderr.decode("utf-8", "replace").split("\n")
            if stderr and stderr[-1] == "":
                stderr.pop()
        expected = expected_runs[run - 1]
        want_exit = int(get("exit", "0"))
        if result.returncode != want_exit:
            failures.append(f"{prefix}exit status {result.returncode}, expected {want_exit}")
        if len(stderr) != len(expected):
            failures.append(f"{prefix}{len(stderr)} lines on stderr, expected {len(expected)}")
        for i, (got, want) in enumerate(zip(stderr, expected)):
            ok = re.fullmatch(want[2:], got) if want.startswith("~ ") else got == want
            if not ok:
                failures.append(f"{prefix}stderr line {i + 1}: {got!r}, expected {want!r}")
        if runs > 1:
            print(f"run {run} stderr:\n" + "\n".join(stderr))
        stdout += result.stdout.decode("utf-8", "replace")
    for want in multi["stdout"]:
        if want not in stdout:
            failures.append(f"stdout lacks {want!r}")
    for path in multi["file"]:
        path = path.replace("{tmp}", tmp)
        deadline = time.time() + 5
        while not os.path.exists(path) and time.time() < deadline:
            time.sleep(0.05)
        if not os.path.exists(path):
            failures.append(f"the run made no file {path}")
    if failures:
        print("command:", "\n         ".join(commands))
        print("stderr:\n" + "\n".join(stderr))
        print("stdout:\n" + stdout)
        print("\n".join(failures))
        sys.exit(1)


if __name__ == "__main__":
    main()
