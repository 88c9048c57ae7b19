#!/usr/bin/env python3
"""Requests for more memory than the machine can give, from real runs.

  out_of_memory.py BIN_DIR SANITIZED

Each Tarn Basic program is compiled by tarn-basic and run by tarn-run with
1 GiB of address space at most, so that a request of a gigabyte or more
cannot be met on any machine. (Under AddressSanitizer, which reserves more
address space than that for itself, its allocator is told to refuse such
requests instead.) A command that must make the memory ends the run with
"Out of memory"; CreateBank, which makes an object, gives 0 as every
command that cannot make its object does.
"""
import os
import re
import resource
import subprocess
import sys
import tempfile

LIMIT_BYTES = 1 << 30

# (name, program, lines on stderr, exit status)
CASES = [
    ("bank too large to create", """b = CreateBank($7FFFFFFF)
DebugLog "bank " + b
b = CreateBank(1500000000)
DebugLog "bank " + b
DebugLog "still running"
""", ["log: bank 0", "log: bank 0", "log: still running", "halt: Program has ended"], 0),
    ("bank resized beyond memory", """b = CreateBank(16)
PokeInt b, 0, 42
ResizeBank b, $7FFFFFFF
DebugLog "resized"
""", ["error: Out of memory"], 1),
    ("bank resized beyond memory in debug mode", """b = CreateBank(16)
ResizeBank b, 1500000000
DebugLog "resized"
""", ["error: Out of memory"], 1),
    ("array larger than the address space", """Dim grid(100000, 100000)
DebugLog "dimensioned"
""", ["error: Out of memory"], 1),
    ("array larger than the memory left", """Dim big#(400000000)
DebugLog "dimensioned"
""", ["error: Out of memory"], 1),
    ("string larger than the memory left", """s$ = String$("ab", $40000000)
DebugLog "made " + Len(s$)
""", ["error: Out of memory"], 1),
]


def main():
    bin_dir, sanitized = sys.argv[1], sys.argv[2].upper() in ("1", "ON", "TRUE", "YES")
    tmp = tempfile.mkdtemp(prefix="tarn-memory-")
    env = dict(os.environ)
    env.setdefault("SDL_VIDEODRIVER", "dummy")
    env.setdefault("SDL_AUDIODRIVER", "dummy")
    env["TARN_HOST_PLATFORM"] = "null"
    if sanitized:
        options = env.get("ASAN_OPTIONS", "")
        env["ASAN_OPTIONS"] = (options + ":" if options else "") + \
            f"allocator_may_return_null=1:max_allocation_size_mb={LIMIT_BYTES >> 20}"

    def limit():
        if not sanitized:
            resource.setrlimit(resource.RLIMIT_AS, (LIMIT_BYTES, LIMIT_BYTES))

    failures = []
    for i, (name, program, expected, want_exit) in enumerate(CASES):
        source = os.path.join(tmp, f"case{i}.tb")
        module = os.path.join(tmp, f"case{i}.tmod")
        with open(source, "w", encoding="utf-8") as f:
            f.write(program)
        built = subprocess.run([os.path.join(bin_dir, "tarn-basic"), source, "-o", module],
                               capture_output=True, timeout=120)
        if built.returncode != 0:
            failures.append(f"{name}: tarn-basic: {built.stderr.decode('utf-8', 'replace')}")
            continue
        options = ["--debug"] if "debug mode" in name else []
        result = subprocess.run([os.path.join(bin_dir, "tarn-run")] + options + [module], env=env,
                                stdin=subprocess.DEVNULL, capture_output=True, preexec_fn=limit, timeout=120)
        got = result.stderr.decode("utf-8", "replace").splitlines()
        if sanitized:
            # AddressSanitizer says so when it refuses a request.
            got = [line for line in got if not re.match(r"==\d+==WARNING: AddressSanitizer failed to allocate", line)]
        problems = []
        if got != expected:
            problems.append(f"stderr {got}, expected {expected}")
        if result.returncode != want_exit:
            problems.append(f"exit status {result.returncode}, expected {want_exit}")
        print(("FAIL " if problems else "ok   ") + name)
        failures += [f"{name}: {p}" for p in problems]
    if failures:
        print("\n".join(failures))
        sys.exit(1)


if __name__ == "__main__":
    main()
