#!/usr/bin/env python3
"""Drives the arcade game's module headless in tarn-run with a replay, the
way a player would: nothing pressed on the title screen until the demo pilot
takes over (attract mode), then Space, which must start the player's own
game at once (not bring the title back); fire for a while, Esc, type a name
for the table, Enter, and Esc on the title to quit. Checks what the game
logs, in order, and that the player's score file holds the new entry at the
top with the earlier ones moved down.

Usage: attract_run.py BIN_DIR MODULE_DIR
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

# Frames are counted in Flips from the start; the title hands over to the
# demo pilot after 1500 of them.
REPLAY = """\
frame 1540 key 57       # Space in attract mode: PRESS SPACE TO PLAY
frame 1560 keydown 57   # the player's game: hold fire
frame 1900 keyup 57
frame 1910 key 1        # Esc: leave the game
frame 1930 key 30       # A
frame 1935 key 46       # C
frame 1940 key 18       # E
frame 1950 key 28       # Enter: the name is done
frame 2000 key 1        # Esc on the title: quit
"""

# The player's table before the run: any score the player makes is first.
BEFORE = [("NOVA", 40, 3), ("ORION", 30, 2), ("VEGA", 20, 2), ("LYRA", 10, 1), ("ALTAIR", 0, 1)]


def text(t):
    return struct.pack("<i", len(t)) + t.encode("latin-1")


def write_table(path, entries):
    data = text("NEBULA1") + struct.pack("<i", len(entries))
    for name, score, wave in entries:
        data += text(name) + struct.pack("<ii", score, wave)
    with open(path, "wb") as f:
        f.write(data)


def read_table(path):
    with open(path, "rb") as f:
        data = f.read()
    pos = 0

    def take_int():
        nonlocal pos
        value = struct.unpack_from("<i", data, pos)[0]
        pos += 4
        return value

    def take_str():
        nonlocal pos
        n = take_int()
        value = data[pos:pos + n].decode("latin-1")
        pos += n
        return value

    assert take_str() == "NEBULA1", "bad magic"
    entries = [(take_str(), take_int(), take_int()) for _ in range(take_int())]
    assert pos == len(data), "trailing bytes in the table"
    return entries


def main():
    bin_dir, module_dir = (os.path.abspath(p) for p in sys.argv[1:3])
    home = tempfile.mkdtemp(prefix="tarn-attract-")
    table_path = os.path.join(home, ".nebula_raid_scores")
    write_table(table_path, BEFORE)
    replay = os.path.join(home, "replay.txt")
    with open(replay, "w") as f:
        f.write(REPLAY)
    stats = os.path.join(home, "stats.txt")
    env = dict(os.environ, HOME=home, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    # The module's own folder is the bound game's, where its assets are.
    result = subprocess.run([os.path.join(bin_dir, "tarn-run"), "--appdir", bin_dir, "--replay", replay,
                             os.path.join(module_dir, "arcade.tmod"), "-stats", stats],
                            cwd=home, env=env, stdin=subprocess.DEVNULL, capture_output=True, timeout=240)
    err = result.stderr.decode(errors="replace")
    failures = []
    if result.returncode != 0:
        failures.append(f"tarn-run exit status {result.returncode}")
    logs = [line[5:] for line in err.splitlines() if line.startswith("log: ")]
    # What the game says it does, up to the statistics it logs at the end.
    states = []
    for line in logs:
        if line.startswith("frames "):
            break
        states.append(line)
    overs = [m for m in (re.fullmatch(r"game over (\d+) wave (\d+)", s) for s in states) if m]
    score, wave = (int(overs[0].group(1)), int(overs[0].group(2))) if overs else (-1, -1)
    expected = ["title", "attract", "play", f"game over {score} wave {wave}", f"entered ACE {score} at 1", "title"]
    if states != expected or score <= 0:
        failures.append(f"the game went {states}, not {expected} with a score")
    if f"score {score}" not in logs:
        failures.append(f"the statistics do not give the score {score}: {logs}")
    with open(stats, encoding="latin-1") as f:
        if f"score {score}" not in f.read().splitlines():
            failures.append("the -stats file lacks the score")
    table = read_table(table_path)
    want = [("ACE", score, wave)] + BEFORE[:4]
    if table != want:
        failures.append(f"the table is {table}, not {want}")

    for f in failures:
        print("FAIL:", f)
    if failures:
        print(err)
        sys.exit(f"the run's files are kept in {home}")
    shutil.rmtree(home, ignore_errors=True)
    print(f"attract mode: Space started the player's game, which scored {score} and went into the table")


if __name__ == "__main__":
    main()
