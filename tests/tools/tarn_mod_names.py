#!/usr/bin/env python3
"""tarn-mod and the names a program's objects leave open:

- a name that neither the objects, the helpers nor the runtime define is
  reported at link time, each once, in the order the code first uses them,
  as "NAME: not a runtime command or a helper"; tarn-mod exits 1 and writes
  no module;
- with --keep-unresolved the module is written and keeps those names for the
  runtime's linker;
- the helpers a program uses, and those they use in turn, are placed into
  the module image, and no other: a 64-bit division brings __udivdi3 and the
  __udivmoddi4 it calls, but not memset or the signed division.

Usage: tarn_mod_names.py BIN_DIR INCLUDE_DIR
"""
import os
import shutil
import subprocess
import sys
import tempfile

OPEN_NAMES = r"""
#include "tarn.h"
int snprintf(char* out, unsigned size, const char* format, ...);
int puts(const char* text);
unsigned strlen(const char* text);
static char line[40];
int main(void) {
  snprintf(line, sizeof line, "%d", 5);
  _fdelay((int)strlen(line));
  puts(line);
  snprintf(line, sizeof line, "%d", 6);
  return 0;
}
"""

DIVISION = r"""
#include "tarn.h"
volatile unsigned long long a = 1000000000000ULL, b = 7;
int main(void) {
  _fdelay((int)(a / b));
  return 0;
}
"""


def compile_c(work, include, name, source):
    path = os.path.join(work, name + ".c")
    with open(path, "w") as f:
        f.write(source)
    obj = os.path.join(work, name + ".o")
    subprocess.run(["gcc", "-m32", "-O0", "-c", "-I" + include, path, "-o", obj], check=True)
    return obj


def module_symbols(tarn_mod, module):
    dump = subprocess.run([tarn_mod, "--dump", module], check=True, capture_output=True, text=True).stdout
    symbols, section = set(), None
    for line in dump.splitlines():
        if not line.startswith("  "):
            section = line.split(":")[0]
        elif section == "module symbols":
            symbols.add(line.split()[1])
    return symbols, dump


def main():
    bin_dir, include = sys.argv[1:3]
    tarn_mod = os.path.join(bin_dir, "tarn-mod")
    work = tempfile.mkdtemp(prefix="tarn-mod-names-")
    failures = []

    obj = compile_c(work, include, "open_names", OPEN_NAMES)
    module = os.path.join(work, "open_names.tmod")
    result = subprocess.run([tarn_mod, obj, "-o", module], capture_output=True, text=True)
    expected = ["tarn-mod: snprintf: not a runtime command or a helper",
                "tarn-mod: puts: not a runtime command or a helper"]
    if result.returncode != 1:
        failures.append(f"exit status {result.returncode} for open names, expected 1")
    if result.stderr.splitlines() != expected:
        failures.append(f"open names reported as {result.stderr.splitlines()}, expected {expected}")
    if os.path.exists(module):
        failures.append("a module was written although names were open")

    result = subprocess.run([tarn_mod, "--keep-unresolved", obj, "-o", module], capture_output=True, text=True)
    if result.returncode != 0:
        failures.append(f"--keep-unresolved: exit status {result.returncode}: {result.stderr}")
    else:
        symbols, dump = module_symbols(tarn_mod, module)
        for name in ("snprintf", "puts", "_fdelay"):
            if f"  {name}  (word" not in dump:
                failures.append(f"--keep-unresolved: no fix-up for {name}")
        if "strlen" not in symbols:
            failures.append("--keep-unresolved: the strlen helper is missing")

    obj = compile_c(work, include, "division", DIVISION)
    module = os.path.join(work, "division.tmod")
    result = subprocess.run([tarn_mod, obj, "-o", module], capture_output=True, text=True)
    if result.returncode != 0:
        failures.append(f"division: exit status {result.returncode}: {result.stderr}")
    else:
        symbols, _ = module_symbols(tarn_mod, module)
        for name in ("__udivdi3", "__udivmoddi4"):
            if name not in symbols:
                failures.append(f"division: helper {name} not in the module")
        for name in ("__divdi3", "__divmoddi4", "memset", "memcpy", "__stack_chk_fail"):
            if name in symbols:
                failures.append(f"division: unused helper {name} in the module")

    for f in failures:
        print("FAIL:", f)
    if failures:
        sys.exit(f"files kept in {work}")
    shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
