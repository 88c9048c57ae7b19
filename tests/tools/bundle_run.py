#!/usr/bin/env python3
"""A bundle made by tarn-bind --bundle runs where no i386 library exists.

    bundle_run.py BIN_DIR MODULE

The game (tests/tools/bundle/game.c) is bundled, then run through DIR/run in
a mount namespace where the i386 library folders, the multiarch loader, the
soundfonts, the system's fonts and /etc/fonts are hidden under empty tmpfs
mounts, from a working folder elsewhere: once with SDL's dummy drivers, once
on Xvfb with SDL's X11 backend (which SDL opens with dlopen, so ldd alone
would miss it). It must see its own folder as SystemProperty("appdir") and
load through it the WAV sound, PNG picture and data file shipped beside it,
play a MIDI song, load fonts by family name with the same faces as on this
machine (Arial and Times New Roman proportional, as their aliases give), and
see its own arguments. A copy whose file modes an unpacker dropped runs too.
In the same namespace the runtime from the build folder must fail to start:
that proves the hiding. Needs the right to make a mount namespace (root, or
user namespaces).
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import wave
import zlib

SKIP = 77
HIDDEN = ["/usr/lib/i386-linux-gnu", "/lib/i386-linux-gnu", "/usr/lib32", "/lib32", "/usr/libx32",
          "/usr/share/sounds", "/usr/share/fonts", "/usr/local/share/fonts", "/etc/fonts"]
LOADERS = ["/lib/ld-linux.so.2", "/usr/lib/ld-linux.so.2"]

# Hides every folder given that exists (a second mount over a folder reached
# through a symbolic link lands on the same one, which is harmless), then the
# loader where it is a file of its own, then runs the command.
HIDE_AND_RUN = """
set -e
for dir in %s; do
  if [ -d "$dir" ]; then mount -t tmpfs -o size=1m hidden "$dir"; fi
done
for loader in %s; do
  if [ -f "$loader" ]; then mount --bind /dev/null "$loader"; fi
done
"$@"
""" % (" ".join(HIDDEN), " ".join(LOADERS))


def write_files(folder):
    with open(os.path.join(folder, "level.txt"), "w") as f:
        f.write("level one\n")
    # A MIDI song: one track, one note held for a moment.
    track = bytes([0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0]) + bytes([0x00, 0xFF, 0x2F, 0x00])
    with open(os.path.join(folder, "song.mid"), "wb") as f:
        f.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, 96) + b"MTrk" + struct.pack(">I", len(track)) + track)
    with wave.open(os.path.join(folder, "beep.wav"), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(22050)
        w.writeframes(b"".join(struct.pack("<h", (i % 50) * 400 - 10000) for i in range(2205)))

    # A 3 x 2 PNG of opaque pixels.
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\0" + bytes([200, 10, 10] * 3) for _ in range(2))
    with open(os.path.join(folder, "dot.png"), "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 3, 2, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def namespace_prefix():
    """The unshare command that gives this process a mount namespace of its own."""
    for prefix in (["unshare", "--mount"], ["unshare", "--mount", "--map-root-user"]):
        probe = subprocess.run(prefix + ["sh", "-c", "mount -t tmpfs t /mnt"], capture_output=True)
        if probe.returncode == 0:
            return prefix
    return None


def main():
    bin_dir, module = sys.argv[1:3]
    prefix = namespace_prefix()
    if prefix is None:
        print("cannot make a mount namespace here (needs root or user namespaces)")
        sys.exit(SKIP)

    tmp = tempfile.mkdtemp(prefix="tarn-bundle-")
    bundle = os.path.join(tmp, "Shipped Game")  # a space, as in a player's folder names
    env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    made = subprocess.run([os.path.join(bin_dir, "tarn-bind"), module, "--bundle", bundle], env=env,
                          capture_output=True, text=True)
    print(made.stdout + made.stderr)
    if made.returncode != 0:
        sys.exit("tarn-bind --bundle failed")
    game = os.path.splitext(os.path.basename(module))[0]
    for part in ("run", game, "lib/ld-linux.so.2", "lib/libc.so.6", "lib/libSDL2-2.0.so.0",
                 "share/soundfont.sf2", "share/fontconfig/fonts.conf"):
        if not os.path.exists(os.path.join(bundle, part)):
            sys.exit(f"the bundle has no {part}")
    gl = [n for n in os.listdir(os.path.join(bundle, "lib")) if n.startswith(("libGL", "libEGL", "libvulkan"))]
    if gl:
        sys.exit(f"the bundle carries the graphics driver's libraries: {gl}")

    # The game's own files ship beside it; it runs from a folder elsewhere.
    write_files(bundle)
    work = os.path.join(tmp, "work")
    os.makedirs(work)
    hide = prefix + ["sh", "-c", HIDE_AND_RUN, "hide"]

    # The build's own runtime cannot start in there.
    control = subprocess.run(hide + [os.path.join(bin_dir, "tarn-run"), "--symbols"], env=env, cwd=work,
                             capture_output=True, text=True, timeout=60)
    if control.returncode == 0:
        sys.exit("the namespace does not hide the i386 libraries: tarn-run still starts")

    # The faces this machine gives the family names, where the bundle was made.
    reference = os.path.join(tmp, "reference")
    os.makedirs(reference)
    subprocess.run([os.path.join(bin_dir, "tarn-run"), module], env=env, cwd=reference, capture_output=True,
                   timeout=60)
    with open(os.path.join(reference, "report.txt"), newline="") as f:
        faces = [l for l in f.read().split("\r\n") if l.startswith(("Arial:", "Times New Roman:", "Courier New:"))]
    if len(faces) != 3:
        sys.exit(f"the reference run gave no faces: {faces!r}")
    for family in ("Arial", "Times New Roman"):
        _, loaded, narrow, wide = next(l for l in faces if l.startswith(family + ":")).rsplit(" ", 3)
        if loaded != "1" or int(narrow) >= int(wide):
            sys.exit(f"on this machine {family} is no proportional face: {faces!r}")

    def expected_for(folder):
        return ("args: first second word\r\n"
                f"appdir: {folder}/\r\n" +
                "".join(l + "\r\n" for l in faces) +
                "song plays: 1\r\n"
                "sound loaded: 1\r\n"
                "picture width: 3\r\n"
                "level: level one\r\n")

    def run_bundle(label, outer, run_env, folder=bundle, launcher=None):
        report_path = os.path.join(work, "report.txt")
        if os.path.exists(report_path):
            os.remove(report_path)
        launcher = launcher or [os.path.join(folder, "run")]
        result = subprocess.run(outer + hide + ["env", "LD_DEBUG=libs", "LD_DEBUG_OUTPUT=" + os.path.join(work, "ld")] +
                                launcher + ["first", "second word"],
                                env=run_env, cwd=work, capture_output=True, text=True, timeout=120)
        if result.returncode != 0 or result.stderr:
            sys.exit(f"{label}: the bundle failed: exit {result.returncode}\n{result.stdout}{result.stderr}")
        with open(report_path, newline="") as f:
            report = f.read()
        expected = expected_for(folder)
        if report != expected:
            sys.exit(f"{label}: report:\n{report!r}\nexpected:\n{expected!r}")
        loaded = set()
        for name in os.listdir(work):
            if name.startswith("ld."):
                with open(os.path.join(work, name), errors="replace") as f:
                    loaded.update(m.group(1) for m in re.finditer(r"calling init: (.+)$", f.read(), re.M))
                os.remove(os.path.join(work, name))
        return loaded

    # Headless, with SDL's dummy drivers.
    run_bundle("dummy drivers", [], env)

    # On an X server: SDL opens its X11 backend with dlopen, and every
    # library of it must come from the bundle.
    if shutil.which("xvfb-run"):
        x_env = dict(env)
        x_env.pop("SDL_VIDEODRIVER")
        loaded = run_bundle("X11", ["xvfb-run", "-a", "-s", "-screen 0 800x600x24"], x_env)
        x11 = os.path.join(bundle, "lib", "libX11.so.6")
        if x11 not in loaded:
            sys.exit(f"X11: the game did not load {x11}; it loaded:\n" + "\n".join(sorted(loaded)))
    else:
        print("xvfb-run is not installed: the X11 run is left out")

    # Unpacked by a tool that drops file modes: nothing is executable, and
    # the player starts the launcher through sh.
    unpacked = os.path.join(tmp, "Unpacked Game")
    shutil.copytree(bundle, unpacked, symlinks=True)
    for root, _, files in os.walk(unpacked):
        for name in files:
            os.chmod(os.path.join(root, name), 0o644)
    run_bundle("file modes dropped", [], env, unpacked, ["sh", os.path.join(unpacked, "run")])
    # Where the loader cannot be made executable the launcher says what to do.
    for root, _, files in os.walk(unpacked):
        for name in files:
            os.chmod(os.path.join(root, name), 0o644)
    read_only = subprocess.run(
        hide + ["sh", "-c", 'mount --bind "$1" "$1" && mount -o remount,ro,bind "$1" && sh "$1/run"', "ro",
                     unpacked], env=env, cwd=work, capture_output=True, text=True, timeout=60)
    if read_only.returncode != 126 or "chmod +x" not in read_only.stderr or "is not executable" not in read_only.stderr:
        sys.exit(f"a read-only folder without file modes: exit {read_only.returncode}\n{read_only.stderr}")
    shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
