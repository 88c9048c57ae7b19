#!/usr/bin/env python3
"""SIGINT and SIGTERM end a run whatever the program does, after its clean-up.

  stop_signals.py BIN_DIR SPIN_MODULE

Each case is a real process: a Tarn Basic program compiled by tarn-basic, or
the C module SPIN_MODULE (made by tarn-mod), run by tarn-run or bound into a
game by tarn-bind. Every program first writes a line to a file it never
closes (only the runtime's clean-up writes it out), then makes a file that
says it is ready, then keeps busy. Once it is ready the case sends the signal.
The process must then die of that signal, as a signalled process does, with
the line in the file: the run was cleaned up before the process ended. The
waits here are hang guards only, never measured.
"""
import os
import signal
import subprocess
import sys
import tempfile
import time

PRELUDE = """kept = WriteFile(CommandLine() + "/kept")
WriteLine kept, "cleaned up"
ready = WriteFile(CommandLine() + "/ready")
"""

PROGRAMS = {
    # Compiled code that never calls a command.
    "loop": """x = 0
While 1
  x = x + 1
Wend
""",
    # A recursion that runs for ages without calling a command.
    "recursion": """Global calls
Function Deep(n)
  calls = calls + 1
  If n > 0 Then Deep(n - 1) : Deep(n - 1)
End Function
Deep(60)
""",
    # Commands that never run the event pump, called all the time.
    "commands": """x = 0
While 1
  x = x + Abs(MilliSecs() Mod 7) + Len(Str(x))
Wend
""",
    # A program that waits in a command that runs the event pump.
    "delays": """While 1
  Delay 50
Wend
""",
}

# (program, signal, how it is run, SIGINT ignored from the start)
CASES = [
    ("loop", signal.SIGINT, "tarn-run", False),
    ("loop", signal.SIGTERM, "tarn-run", False),
    ("recursion", signal.SIGINT, "tarn-run", False),
    ("recursion", signal.SIGTERM, "tarn-run", False),
    ("commands", signal.SIGINT, "tarn-run", False),
    ("delays", signal.SIGTERM, "tarn-run", False),
    ("spin.c", signal.SIGINT, "tarn-run", False),
    ("spin.c", signal.SIGTERM, "tarn-run", False),
    ("loop", signal.SIGTERM, "bound", False),
    # tarn-basic --run hands the stop to the game it runs, then removes its
    # temporary module and ends by the same signal.
    ("loop", signal.SIGTERM, "tarn-basic --run", False),
    ("recursion", signal.SIGINT, "tarn-basic --run", False),
    ("spin.c", signal.SIGINT, "bound", False),
    # A background job starts with SIGINT ignored: it stays ignored, and the
    # SIGTERM sent after it is what ends the run.
    ("loop", signal.SIGINT, "tarn-run", True),
]

HANG_GUARD_S = 60


def compile_program(bin_dir, tmp, name):
    source = os.path.join(tmp, name + ".tb")
    with open(source, "w", encoding="utf-8") as f:
        f.write(PRELUDE + PROGRAMS[name])
    module = os.path.join(tmp, name + ".tmod")
    result = subprocess.run([os.path.join(bin_dir, "tarn-basic"), source, "-o", module],
                            capture_output=True, timeout=HANG_GUARD_S)
    if result.returncode != 0:
        sys.exit(f"tarn-basic {name}: {result.stderr.decode('utf-8', 'replace')}")
    return module


def run_case(bin_dir, module, sig, how, ignore_sigint, work):
    env = dict(os.environ)
    env.setdefault("SDL_VIDEODRIVER", "dummy")
    env.setdefault("SDL_AUDIODRIVER", "dummy")
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    if how == "bound":
        game = os.path.join(work, "game")
        subprocess.run([os.path.join(bin_dir, "tarn-bind"), module, "-o", game], check=True,
                       timeout=HANG_GUARD_S)
        command = [game, work]
    elif how == "tarn-basic --run":
        env["TMPDIR"] = work
        command = [os.path.join(bin_dir, "tarn-basic"), "--run", module[:-len(".tmod")] + ".tb", work]
    else:
        command = [os.path.join(bin_dir, "tarn-run"), module, work]

    def ignore():
        signal.signal(signal.SIGINT, signal.SIG_IGN if ignore_sigint else signal.SIG_DFL)

    process = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, preexec_fn=ignore)
    ready = os.path.join(work, "ready")
    deadline = time.monotonic() + HANG_GUARD_S
    while not os.path.exists(ready):
        if process.poll() is not None:
            return [f"ended before it was ready, status {process.returncode}: "
                    f"{process.stderr.read().decode('utf-8', 'replace')}"]
        if time.monotonic() > deadline:
            process.kill()
            process.wait()
            return ["never became ready"]
        time.sleep(0.02)
    process.send_signal(sig)
    expected = sig
    if ignore_sigint:
        process.send_signal(signal.SIGTERM)
        expected = signal.SIGTERM
    try:
        process.wait(HANG_GUARD_S)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
        return ["still running long after the signal"]
    failures = []
    stderr = process.stderr.read().decode("utf-8", "replace")
    if process.returncode != -expected:
        failures.append(f"status {process.returncode}, expected death by {expected.name}")
    kept = os.path.join(work, "kept")
    content = open(kept, encoding="utf-8").read() if os.path.exists(kept) else None
    if content != "cleaned up\n":
        failures.append(f"the file left open holds {content!r}: the run was not cleaned up")
    if how == "tarn-basic --run":
        # The compiler's warnings come first; the run itself says nothing.
        if "error" in stderr:
            failures.append(f"wrote to stderr: {stderr!r}")
        left = [f for f in os.listdir(work) if f.endswith(".tmod")]
        if left:
            failures.append(f"the temporary module is left behind: {left}")
    elif stderr:
        failures.append(f"wrote to stderr: {stderr!r}")
    return failures


def main():
    bin_dir, spin_module = sys.argv[1:3]
    tmp = tempfile.mkdtemp(prefix="tarn-stop-")
    modules = {"spin.c": spin_module}
    for name in PROGRAMS:
        modules[name] = compile_program(bin_dir, tmp, name)
    failures = []
    for i, (name, sig, how, ignore_sigint) in enumerate(CASES):
        work = os.path.join(tmp, f"case{i}")
        os.mkdir(work)
        label = f"{name} under {how}, {sig.name}" + (" (SIGINT ignored)" if ignore_sigint else "")
        problems = run_case(bin_dir, modules[name], sig, how, ignore_sigint, work)
        print(("FAIL " if problems else "ok   ") + label)
        failures += [f"{label}: {p}" for p in problems]
    if failures:
        print("\n".join(failures))
        sys.exit(1)


if __name__ == "__main__":
    main()
