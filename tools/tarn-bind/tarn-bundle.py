#!/usr/bin/env python3
"""tarn-bundle: fills a game's folder with what it needs to run on an x86-64
Linux that has no i386 packages: every i386 shared library the game loads,
the i386 dynamic loader, a General MIDI soundfont, fonts with a fontconfig
setup of their own, and the launcher DIR/run. tarn-bind --bundle calls it
after writing the bound game into the folder.

    tarn-bundle DIR NAME PROBE

PROBE is an executable of the same runtime carrying a program that ends at
once. The libraries are found three ways, since no single one sees them all:
  - the loader's own list of what the game needs (ld-linux.so.2 --list),
  - a run of PROBE with LD_DEBUG=libs, which also shows what the runtime and
    its libraries open with dlopen at start (SDL's video and audio backends
    that this machine can start, fluidsynth's drivers),
  - the library names written inside each library found, which is how SDL
    names what it would dlopen on another machine (X11, Wayland, PulseAudio,
    PipeWire, udev, ...); those installed here are taken too.
OpenGL, EGL, Vulkan and the GPU's own libraries are left out unless the
game cannot load without them: they belong to the player's graphics driver,
and without them SDL draws in software.
"""
import os
import re
import shutil
import stat
import struct
import subprocess
import sys
import tempfile

LOADER_NAME = "ld-linux.so.2"
LOADER_PATHS = ["/lib/ld-linux.so.2", "/usr/lib/i386-linux-gnu/ld-linux.so.2", "/lib32/ld-linux.so.2"]
LIBRARY_DIRS = ["/usr/lib/i386-linux-gnu", "/lib/i386-linux-gnu", "/usr/lib32", "/lib32",
                "/usr/lib/i386-linux-gnu/pulseaudio"]
KERNEL_INTERFACE = re.compile(r"^linux-gate\.so|^linux-vdso\.so")
# The graphics driver's libraries: they must match the player's GPU and
# kernel driver, so a bundle never carries them.
DRIVER_LIBRARIES = re.compile(
    r"^lib(GL|GLX|GLU|EGL|GLES|GLESv1_CM|GLESv2|GLES_CM|OpenGL|vulkan|gbm|drm|glapi|nvidia|va|vdpau)[\w.+-]*\.so")
SONAME = re.compile(rb"lib[A-Za-z0-9_+.-]*?\.so(?:\.[0-9]+)*(?=\x00)")
SOUNDFONTS = ["/usr/share/sounds/sf2/default-GM.sf2", "/usr/share/sounds/sf2/FluidR3_GM.sf2",
              "/usr/share/sounds/sf2/TimGM6mb.sf2"]
# The families Windows games ask for most, and the runtime's default font.
FONT_FAMILIES = ["courier", "Courier New", "Arial", "Times New Roman", "Liberation Mono",
                 "Liberation Sans", "Liberation Serif"]
FONT_DIRS = ["/usr/share/fonts/truetype/liberation", "/usr/share/fonts/truetype/liberation2"]


def fail(message):
    sys.exit(f"tarn-bundle: {message}")


def is_i386_elf(path):
    try:
        with open(path, "rb") as f:
            head = f.read(20)
    except OSError:
        return False
    return len(head) == 20 and head[:4] == b"\x7fELF" and head[4] == 1 and struct.unpack("<H", head[18:20])[0] == 3


def find_loader():
    for path in LOADER_PATHS:
        if is_i386_elf(path):
            return os.path.realpath(path)
    fail("no i386 dynamic loader (ld-linux.so.2) on this machine")


def needed(loader, path):
    """name -> path of everything path needs, as the loader resolves it."""
    result = subprocess.run([loader, "--list", path], capture_output=True, text=True)
    found = {}
    for line in result.stdout.splitlines():
        line = line.strip()
        m = re.match(r"^(\S+) => (\S+) \(0x[0-9a-f]+\)$", line)
        if m:
            # Libraries that name the loader list it by its full path.
            found[os.path.basename(m.group(1))] = m.group(2)
            continue
        m = re.match(r"^(\S+) => not found$", line)
        if m:
            print(f"tarn-bundle: warning: {m.group(1)}, needed by {path}, is not installed", file=sys.stderr)
    return found


def probe(probe_path):
    """name -> path of every library a start of the runtime loads."""
    tmp = tempfile.mkdtemp(prefix="tarn-probe-")
    env = dict(os.environ, LD_DEBUG="libs", LD_DEBUG_OUTPUT=os.path.join(tmp, "ld"))
    try:
        subprocess.run([probe_path], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=60)
    except subprocess.TimeoutExpired:
        print("tarn-bundle: warning: the start-up probe did not end", file=sys.stderr)
    found = {}
    for name in os.listdir(tmp):
        with open(os.path.join(tmp, name), errors="replace") as f:
            for line in f:
                m = re.search(r"calling init: (.+)$", line.rstrip("\n"))
                if m and is_i386_elf(m.group(1)):
                    found[os.path.basename(m.group(1))] = m.group(1)
    shutil.rmtree(tmp, ignore_errors=True)
    return found


def named_inside(path):
    """Library names a library mentions, resolved among the installed i386 ones."""
    with open(path, "rb") as f:
        data = f.read()
    found = {}
    for raw in set(SONAME.findall(data)):
        name = raw.decode()
        for folder in LIBRARY_DIRS:
            candidate = os.path.join(folder, name)
            if is_i386_elf(candidate):
                found[name] = candidate
                break
    return found


def wanted(name, required):
    """Whether a library goes into the bundle. What a library needs to load
    at all always does; of what is only opened on demand, the graphics
    driver's libraries do not."""
    if KERNEL_INTERFACE.match(name) or name == LOADER_NAME:
        return False
    return required or not DRIVER_LIBRARIES.match(name)


def collect_libraries(loader, game, probe_path):
    libraries = {}
    pending = [(n, p, True) for n, p in needed(loader, game).items()]
    pending += [(n, p, False) for n, p in probe(probe_path).items()]
    # The runtime opens its music libraries when a song first needs them, by
    # the names written inside it.
    pending += [(n, p, False) for n, p in named_inside(game).items()]
    while pending:
        name, path, required = pending.pop()
        if name in libraries or not wanted(name, required):
            continue
        libraries[name] = path
        pending += [(n, p, True) for n, p in needed(loader, path).items() if n not in libraries]
        pending += [(n, p, False) for n, p in named_inside(path).items() if n not in libraries]
    return libraries


def copy_file(source, target):
    shutil.copyfile(os.path.realpath(source), target)
    mode = os.stat(os.path.realpath(source)).st_mode
    os.chmod(target, stat.S_IMODE(mode) | stat.S_IRUSR | stat.S_IWUSR)


def font_files():
    files = set()
    fc_match = shutil.which("fc-match")
    for family in FONT_FAMILIES:
        for style in ("", ":bold", ":italic", ":bold:italic"):
            if not fc_match:
                break
            result = subprocess.run([fc_match, "-f", "%{file}", family + style], capture_output=True, text=True)
            if result.returncode == 0 and os.path.isfile(result.stdout):
                files.add(result.stdout)
    for folder in FONT_DIRS:
        if os.path.isdir(folder):
            files.update(os.path.join(folder, n) for n in os.listdir(folder) if n.lower().endswith((".ttf", ".otf")))
    return sorted(files)


FONTS_CONF = """<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<!-- The game's own fonts first, then the player's; the aliases that map
     Windows font names onto metric-compatible faces come from conf.d. -->
<fontconfig>
  <dir prefix="relative">../fonts</dir>
  <dir>/usr/share/fonts</dir>
  <dir>/usr/local/share/fonts</dir>
  <dir prefix="xdg">fonts</dir>
  <cachedir prefix="xdg">tarn-fontconfig</cachedir>
  <include ignore_missing="yes">conf.d</include>
</fontconfig>
"""

LAUNCHER = """#!/bin/sh
# Runs {name} with the i386 loader and libraries of this folder, so it needs
# none installed; its arguments are passed on unchanged.
here=$(dirname "$(readlink -f "$0")")
loader="$here/lib/{loader}"
if [ ! -x "$loader" ]; then
  # Unpacked by a tool that drops file modes (many zip tools do): only the
  # loader must be executable, the rest is read by it.
  chmod a+x "$loader" "$0" 2>/dev/null
  if [ ! -x "$loader" ]; then
    echo "$0: $loader is not executable and cannot be made so: unpack the game into a folder you may write to, or run: chmod +x \\"$loader\\"" >&2
    exit 126
  fi
fi
# Fontconfig looks for the files its setup includes by relative names (conf.d
# with the aliases of Windows font names) in FONTCONFIG_PATH, not beside the
# setup file.
export FONTCONFIG_PATH="$here/share/fontconfig"
export FONTCONFIG_FILE="$here/share/fontconfig/fonts.conf"
export TARN_SOUNDFONT="$here/share/soundfont.sf2"
exec "$loader" --library-path "$here/lib" "$here/{name}" "$@"
"""


def main():
    if len(sys.argv) != 4:
        fail("usage: tarn-bundle DIR NAME PROBE")
    folder, name, probe_path = sys.argv[1:4]
    game = os.path.join(folder, name)
    if not is_i386_elf(game):
        fail(f"{game} is not an i386 executable")
    loader = find_loader()
    libraries = collect_libraries(loader, game, probe_path)

    lib = os.path.join(folder, "lib")
    shutil.rmtree(lib, ignore_errors=True)
    os.makedirs(lib)
    copy_file(loader, os.path.join(lib, LOADER_NAME))
    for soname, path in sorted(libraries.items()):
        copy_file(path, os.path.join(lib, soname))

    share = os.path.join(folder, "share")
    shutil.rmtree(share, ignore_errors=True)
    os.makedirs(os.path.join(share, "fonts"))
    os.makedirs(os.path.join(share, "fontconfig", "conf.d"))
    soundfont = next((p for p in SOUNDFONTS if os.path.isfile(p)), None)
    if soundfont:
        copy_file(soundfont, os.path.join(share, "soundfont.sf2"))
    else:
        print("tarn-bundle: warning: no General MIDI soundfont installed; music will be silent", file=sys.stderr)
    for path in font_files():
        copy_file(path, os.path.join(share, "fonts", os.path.basename(path)))
    if os.path.isdir("/etc/fonts/conf.d"):
        for entry in sorted(os.listdir("/etc/fonts/conf.d")):
            source = os.path.join("/etc/fonts/conf.d", entry)
            if entry.endswith(".conf") and os.path.isfile(source):
                copy_file(source, os.path.join(share, "fontconfig", "conf.d", entry))
    with open(os.path.join(share, "fontconfig", "fonts.conf"), "w") as f:
        f.write(FONTS_CONF)

    launcher = os.path.join(folder, "run")
    with open(launcher, "w") as f:
        f.write(LAUNCHER.format(name=name, loader=LOADER_NAME))
    os.chmod(launcher, 0o755)
    total = 0
    for root, _, files in os.walk(folder):
        total += sum(os.path.getsize(os.path.join(root, n)) for n in files)
    print(f"{folder}: {name}, {len(libraries)} libraries, {total / 1e6:.1f} MB")


if __name__ == "__main__":
    main()
