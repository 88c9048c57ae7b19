#!/usr/bin/env python3
"""tarn-basic --lsp driven by a real client: Neovim's built-in LSP client,
headless, opens a program, reads back its diagnostics and a hover on a
command. Skipped (77) where nvim is not installed.

Usage: neovim_test.py BIN_DIR
"""
import os
import shutil
import subprocess
import sys
import tempfile

PROGRAM = """Graphics 640, 480
DrawImage 0, 10, 20
x = Nope(1)
"""


def main():
    nvim = shutil.which("nvim")
    if not nvim:
        print("skipped: no nvim")
        return 77
    compiler = os.path.join(sys.argv[1], "tarn-basic")
    tmp = tempfile.mkdtemp(prefix="tarn-nvim-")
    path = os.path.join(tmp, "game.tb")
    with open(path, "w") as f:
        f.write(PROGRAM)
    out = os.path.join(tmp, "out.txt")
    env = dict(os.environ, TARN_BASIC=compiler, TARN_FILE=path, TARN_OUT=out, TARN_HOVER="1:3",
               XDG_CONFIG_HOME=tmp, XDG_DATA_HOME=tmp, XDG_STATE_HOME=tmp, XDG_CACHE_HOME=tmp)
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "neovim_client.lua")
    r = subprocess.run([nvim, "--headless", "--clean", "-n", "-c", "luafile " + script],
                       env=env, capture_output=True, text=True, timeout=90, cwd=tmp)
    text = open(out).read() if os.path.exists(out) else ""
    print(text, end="")
    ok = True
    if "diagnostic 2:4 'Nope' is not a function, command or array" not in text:
        print("FAIL: the diagnostic did not reach Neovim (status %d, stderr %r)" % (r.returncode, r.stderr[-500:]))
        ok = False
    if "hover " not in text or "DrawImage image, x, y" not in text or "08-graphics.md" not in text:
        print("FAIL: no hover of DrawImage")
        ok = False
    shutil.rmtree(tmp, ignore_errors=True)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
