#!/usr/bin/env python3
"""The two hello worlds of the top-level README, as a newcomer would type
them: the Tarn Basic one compiled by tarn-basic, the C one by gcc -m32 and
tarn-mod, each run by tarn-run with a key pressed for its WaitKey. Both must
log their line and end normally, so the README's first steps stay true.

  readme_hello.py BIN_DIR README INCLUDE_DIR
"""
import os
import re
import subprocess
import sys
import tempfile


def block(text, after, fence):
    """The first fenced block of the given kind after a sentence."""
    at = text.index(after)
    m = re.compile(r"^" + re.escape(fence) + r"\n(.*?)^```$", re.S | re.M).search(text, at)
    if not m:
        sys.exit(f"no {fence} block after {after!r}")
    return m.group(1)


def main():
    bin_dir, readme, include_dir = sys.argv[1:4]
    with open(readme, encoding="utf-8") as f:
        text = f.read()
    basic = block(text, "Save these three lines as `hello.tb`", "```")
    c = block(text, "Save this as `hello.c`", "```c")
    env = dict(os.environ)
    env.setdefault("SDL_VIDEODRIVER", "dummy")
    env.setdefault("SDL_AUDIODRIVER", "dummy")
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        replay = os.path.join(tmp, "key.replay")
        with open(replay, "w") as f:
            f.write("frame 0 key 57\n")
        with open(os.path.join(tmp, "hello.tb"), "w") as f:
            f.write(basic)
        with open(os.path.join(tmp, "hello.c"), "w") as f:
            f.write(c)
        steps = [
            ("tarn-basic", [os.path.join(bin_dir, "tarn-basic"), "hello.tb", "-o", "basic.tmod"]),
            ("gcc", ["gcc", "-m32", "-Wall", "-Werror", "-c", "-I" + include_dir, "hello.c", "-o", "hello.o"]),
            ("tarn-mod", [os.path.join(bin_dir, "tarn-mod"), "hello.o", "-o", "c.tmod"]),
        ]
        for name, command in steps:
            result = subprocess.run(command, cwd=tmp, capture_output=True, timeout=120)
            if result.returncode != 0:
                sys.exit(f"{name} failed:\n" + result.stderr.decode("utf-8", "replace"))
        for module in ("basic.tmod", "c.tmod"):
            result = subprocess.run([os.path.join(bin_dir, "tarn-run"), "--replay", replay, module], cwd=tmp, env=env,
                                    stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
            lines = [l for l in result.stderr.decode("utf-8", "replace").splitlines() if l.startswith(("log:", "halt:", "error:"))]
            want = ["log: Hello from the debug log", "halt: Program has ended"]
            print(f"{module} (status {result.returncode}):\n  " + "\n  ".join(lines))
            if result.returncode != 0 or lines != want:
                failures.append(f"{module}: expected status 0 and\n  " + "\n  ".join(want))
    if failures:
        print("\n".join(failures))
        sys.exit(1)


if __name__ == "__main__":
    main()
