#!/usr/bin/env python3
"""The float text that docs/language.md promises is the text the runtime makes.

  float_text.py BIN_DIR LANGUAGE_MD

Every "VALUE is `TEXT`" of the "Float text" section, and its example line
with the output in its comment, are compiled by tarn-basic and run by
tarn-run; each value's DebugLog line must be the text the page gives.
"""
import os
import re
import subprocess
import sys
import tempfile


def main():
    bin_dir, page = sys.argv[1:3]
    text = open(page, encoding="utf-8").read()
    start = text.index("#### Float text")
    end = text.index("\n#", start + 1)
    section = text[start:end]
    pairs = re.findall(r"(?<![\w.`-])(-?\d[\d.]*)\s+is\s+`([^`]+)`", section)
    example = re.search(r"```\n(DebugLog [^\n;]*?)\s*; ([^\n]*)\n```", section)
    if len(pairs) < 10 or not example:
        sys.exit(f"the section has {len(pairs)} value/text pairs and {'an' if example else 'no'} example")
    lines = []
    for value, _ in pairs:
        literal = value if "." in value else value + ".0"
        lines.append(f"DebugLog {literal}")
    lines.append(example.group(1))
    expected = [f"log: {want}" for _, want in pairs] + [f"log: {example.group(2)}", "halt: Program has ended"]

    tmp = tempfile.mkdtemp(prefix="tarn-float-text-")
    source = os.path.join(tmp, "float_text.tb")
    module = os.path.join(tmp, "float_text.tmod")
    with open(source, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")
    subprocess.run([os.path.join(bin_dir, "tarn-basic"), source, "-o", module], check=True, timeout=120)
    env = dict(os.environ, TARN_HOST_PLATFORM="null", SDL_AUDIODRIVER="dummy", SDL_VIDEODRIVER="dummy")
    result = subprocess.run([os.path.join(bin_dir, "tarn-run"), module], env=env, stdin=subprocess.DEVNULL,
                            capture_output=True, timeout=120)
    got = result.stderr.decode("utf-8", "replace").splitlines()
    failures = [f"{line}: got {g!r}, the page says {w!r}"
                for line, g, w in zip(lines + ["(end)"], got, expected) if g != w]
    if len(got) != len(expected):
        failures.append(f"{len(got)} lines, expected {len(expected)}: {got}")
    if failures:
        print("\n".join(failures))
        sys.exit(1)
    print(f"{len(pairs)} values and the example agree with the runtime")


if __name__ == "__main__":
    main()
