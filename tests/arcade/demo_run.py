#!/usr/bin/env python3
"""Plays the bound arcade game headless with its demo pilot, twice, in a
fresh home folder, and checks what a player would see and keep:

- the saved back buffer: a 640 x 480 picture, not blank, with the score line
  drawn across the top, the player's ship where the game says it is, and an
  enemy at every place the game reports;
- the high-score file: the demo pilot never writes one (the table is the
  player's), and a player's table that its score would beat is read back by
  the second run (which reports the table it loaded) and left as it was;
- a damaged high-score file: the game keeps its built-in table and plays;
- the other options: -stress fills the screen with gems, -wave starts
  later, -fullscreen plays the same game (in a window where the display
  has no such mode).

Usage: demo_run.py BIN_DIR [GAME]   (GAME: the bound game in BIN_DIR, default arcade)
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile

FRAMES = 240


def read_bmp(path):
    with open(path, "rb") as f:
        data = f.read()
    assert data[:2] == b"BM", "not a BMP file"
    offset = struct.unpack_from("<I", data, 10)[0]
    width, height = struct.unpack_from("<ii", data, 18)
    bits = struct.unpack_from("<H", data, 28)[0]
    assert bits == 24, f"{bits} bits per pixel"
    row = (width * 3 + 3) & ~3
    bottom_up = height > 0
    height = abs(height)
    pixels = []
    for y in range(height):
        src = offset + (height - 1 - y if bottom_up else y) * row
        line = data[src:src + width * 3]
        pixels.append([(line[x * 3 + 2], line[x * 3 + 1], line[x * 3]) for x in range(width)])
    return width, height, pixels


def read_stats(path):
    stats = {"enemy": []}
    with open(path, encoding="latin-1") as f:
        for line in f:
            key, _, value = line.rstrip("\r\n").partition(" ")
            if key == "enemy":
                stats["enemy"].append(tuple(int(v) for v in value.split()))
            else:
                stats[key] = value
    return stats


def read_table(path):
    """The game's file: a string "NEBULA1", a count, then name, score, wave."""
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
        text = data[pos:pos + n].decode("latin-1")
        pos += n
        return text

    assert take_str() == "NEBULA1", "bad magic"
    entries = []
    for _ in range(take_int()):
        name = take_str()
        score = take_int()
        wave = take_int()
        entries.append((name, score, wave))
    assert pos == len(data), "trailing bytes in the table"
    return entries


def write_table(path, entries):
    def text(t):
        return struct.pack("<i", len(t)) + t.encode("latin-1")
    data = text("NEBULA1") + struct.pack("<i", len(entries))
    for name, score, wave in entries:
        data += text(name) + struct.pack("<ii", score, wave)
    with open(path, "wb") as f:
        f.write(data)
    return data


def box(pixels, cx, cy, half, test):
    count = 0
    for y in range(max(0, cy - half), min(len(pixels), cy + half)):
        for x in range(max(0, cx - half), min(len(pixels[0]), cx + half)):
            if test(pixels[y][x]):
                count += 1
    return count


def run(game, home, n, options=()):
    shot = os.path.join(home, f"shot{n}.bmp")
    stats = os.path.join(home, f"stats{n}.txt")
    env = dict(os.environ, HOME=home, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
    # The bound game shows errors in a message box on a real display.
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    result = subprocess.run([game, "-demo", str(FRAMES), "-shot", shot, "-stats", stats, *options], cwd=home, env=env,
                            stdin=subprocess.DEVNULL, capture_output=True, timeout=150)
    if result.returncode != 0:
        sys.exit(f"run {n}: exit status {result.returncode}\n{result.stderr.decode(errors='replace')}")
    return shot, read_stats(stats)


def check_picture(shot, stats, failures):
    width, height, px = read_bmp(shot)
    if (width, height) != (640, 480):
        failures.append(f"picture is {width}x{height}")
        return
    colours = {c for row in px[::4] for c in row[::4]}
    if len(colours) < 50:
        failures.append(f"only {len(colours)} colours: a blank frame")
    # The score line: white score text on the left, the gold high score in
    # the middle, on a black bar.
    white = sum(1 for y in range(2, 22) for x in range(8, 140) if min(px[y][x]) > 200)
    gold = sum(1 for y in range(2, 22) for x in range(250, 390)
               if px[y][x][0] > 200 and px[y][x][1] > 150 and px[y][x][2] < 120)
    if white < 40:
        failures.append(f"score text: {white} white pixels")
    if gold < 30:
        failures.append(f"high score text: {gold} gold pixels")
    # The ship's blue hull where the game says the player is.
    x, y = (int(v) for v in stats["player"].split())
    hull = box(px, x, y, 16, lambda c: c[2] > 150 and c[2] > c[0] + 60)
    if hull < 40:
        failures.append(f"player at {x},{y}: {hull} hull pixels")
    # Every enemy the game reports is drawn there: bright pixels in its cell,
    # far more than the star field gives.
    if len(stats["enemy"]) < 3:
        failures.append(f"only {len(stats['enemy'])} enemies on screen")
    for ex, ey in stats["enemy"]:
        lit = box(px, ex, ey, 14, lambda c: max(c) > 120)
        if lit < 60:
            failures.append(f"enemy at {ex},{ey}: {lit} bright pixels")
    # And away from everything, the star field, dark but not black.
    sky = box(px, 600, 300, 20, lambda c: max(c) < 90 and max(c) > 0)
    if sky < 1200:
        failures.append(f"background: {sky} dark sky pixels")


def main():
    game = os.path.abspath(os.path.join(sys.argv[1], sys.argv[2] if len(sys.argv) > 2 else "arcade"))
    home = tempfile.mkdtemp(prefix="tarn-arcade-")
    table_path = os.path.join(home, ".nebula_raid_scores")
    failures = []

    shot, first = run(game, home, 1)
    check_picture(shot, first, failures)
    if first.get("table_loaded") != "0":
        failures.append(f"first run loaded a table: {first.get('table_loaded')}")
    score = int(first["score"])
    # The demo's score beats the built-in table's last place (300), and
    # still no table is kept.
    if score <= 300:
        failures.append(f"the demo scored only {score}")
    if os.path.exists(table_path):
        failures.append(f"the demo pilot wrote a high-score file: {read_table(table_path)}")

    # A player's table, in no particular order, whose last places the demo's
    # score beats: read back, and not touched.
    entries = [("ACE", score // 4, 2), ("KIM", score * 2, 7), ("BO", 0, 1), ("JO", score // 2, 3), ("MAX", 1, 1)]
    original = write_table(table_path, entries)
    table = sorted(entries, key=lambda e: -e[1])
    shot, second = run(game, home, 2)
    check_picture(shot, second, failures)
    expected = " ".join(f"{name}:{s}" for name, s, _ in table)
    if second.get("table_loaded") != str(len(table)) or second.get("loaded_table") != expected:
        failures.append(f"second run read {second.get('loaded_table')!r}, the file held {expected!r}")
    if second.get("best") != str(score * 2):
        failures.append(f"second run's best is {second.get('best')}, not {score * 2}")
    if second.get("score") != first.get("score"):
        failures.append(f"the demo is not repeatable: {first.get('score')} then {second.get('score')}")
    with open(table_path, "rb") as f:
        if f.read() != original:
            failures.append(f"the demo pilot changed the player's table: {read_table(table_path)}")

    # Damaged files: not the game's, cut short, and a name longer than any.
    for damaged in (b"\x07\0\0\0NEBULA2\5\0\0\0", b"\x07\0\0\0NEBULA1\5\0\0\0\x04\0\0\0AB",
                    b"\x07\0\0\0NEBULA1\1\0\0\0\xff\xff\xff\x7f" + b"X" * 64):
        with open(table_path, "wb") as f:
            f.write(damaged)
        _, third = run(game, home, 3)
        if int(third.get("table_loaded", "-1")) > 1 or third.get("score") != first.get("score"):
            failures.append(f"damaged table {damaged[:16]!r}: {third}")

    # The other options, each with what its statistics must say.
    for options, expect in ((["-stress", "500"], {"sprites": "500", "frames": str(FRAMES)}),
                            (["-wave", "5"], {"wave": "5"}),
                            (["-fullscreen"], {"score": first["score"], "player": first["player"]})):
        shot, stats = run(game, home, 4, options)
        wrong = {k: stats.get(k) for k, v in expect.items() if stats.get(k) != v}
        if wrong:
            failures.append(f"{' '.join(options)}: {wrong}, not {expect}")
        width, height, px = read_bmp(shot)
        colours = {c for row in px[::4] for c in row[::4]}
        if (width, height) != (640, 480) or len(colours) < 50:
            failures.append(f"{' '.join(options)}: a {width}x{height} picture of {len(colours)} colours")

    for f in failures:
        print("FAIL:", f)
    if failures:
        sys.exit(f"the runs' files are kept in {home}")
    shutil.rmtree(home, ignore_errors=True)
    print(f"arcade demo: score {score}, {len(first['enemy'])} enemies on screen, table read back")


if __name__ == "__main__":
    main()
