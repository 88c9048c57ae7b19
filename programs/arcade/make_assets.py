#!/usr/bin/env python3
"""Makes every asset of the arcade game into one folder: sprite strips as
24-bit BMP files drawn here pixel by pixel, sound effects synthesised by sox,
and the music as a four-channel ProTracker module written byte by byte with
its own synthesised instruments. Everything is computed from fixed seeds, so
two builds make the same files.

Usage: make_assets.py OUTPUT_DIR
"""
import math
import os
import random
import struct
import subprocess
import sys

MASK = (255, 0, 255)  # the game masks magenta, so black can be drawn


# ---------------------------------------------------------------- pictures

class Canvas:
    def __init__(self, width, height, fill=MASK):
        self.w, self.h = width, height
        self.px = [[fill] * width for _ in range(height)]

    def put(self, x, y, c):
        x, y = int(x), int(y)
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = tuple(max(0, min(255, int(v))) for v in c)

    def get(self, x, y):
        return self.px[y][x]

    def blit(self, other, ox, oy):
        for y in range(other.h):
            for x in range(other.w):
                c = other.px[y][x]
                if c != MASK:
                    self.put(ox + x, oy + y, c)

    def save_bmp(self, path):
        row = (self.w * 3 + 3) & ~3
        data = bytearray()
        for y in range(self.h - 1, -1, -1):
            line = bytearray()
            for r, g, b in self.px[y]:
                line += bytes((b, g, r))
            line += b"\0" * (row - len(line))
            data += line
        header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
        info = struct.pack("<IiiHHIIiiII", 40, self.w, self.h, 1, 24, 0, len(data), 2835, 2835, 0, 0)
        with open(path, "wb") as f:
            f.write(header + info + data)


def mix(a, b, t):
    t = max(0.0, min(1.0, t))
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def scale(c, k):
    return tuple(v * k for v in c)


def inside(poly, x, y):
    hit = False
    j = len(poly) - 1
    for i in range(len(poly)):
        xi, yi = poly[i]
        xj, yj = poly[j]
        if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
            hit = not hit
        j = i
    return hit


def fill_poly(cv, poly, shade):
    """Fills a polygon; shade(x, y) gives each pixel's colour."""
    for y in range(cv.h):
        for x in range(cv.w):
            if inside(poly, x + 0.5, y + 0.5):
                cv.put(x, y, shade(x, y))


def fill_circle(cv, cx, cy, r, shade):
    for y in range(cv.h):
        for x in range(cv.w):
            d = math.hypot(x + 0.5 - cx, y + 0.5 - cy)
            if d <= r:
                cv.put(x, y, shade(x, y, d / r if r else 0))


def outline(cv, colour):
    """Darkens the rim of every shape so sprites stand out on any background."""
    edge = []
    for y in range(cv.h):
        for x in range(cv.w):
            if cv.px[y][x] == MASK:
                continue
            for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)):
                nx, ny = x + dx, y + dy
                if not (0 <= nx < cv.w and 0 <= ny < cv.h) or cv.px[ny][nx] == MASK:
                    edge.append((x, y))
                    break
    for x, y in edge:
        cv.px[y][x] = mix(cv.px[y][x], colour, 0.55)
        cv.px[y][x] = tuple(int(v) for v in cv.px[y][x])


def strip(frames):
    w, h = frames[0].w, frames[0].h
    out = Canvas(w * len(frames), h)
    for i, f in enumerate(frames):
        out.blit(f, i * w, 0)
    return out


def sheet(rows):
    w = max(r.w for r in rows)
    out = Canvas(w, sum(r.h for r in rows))
    y = 0
    for r in rows:
        out.blit(r, 0, y)
        y += r.h
    return out


def player_frame(flame):
    cv = Canvas(32, 32)
    hull = (70, 150, 235)
    light = (200, 235, 255)
    # Thrust first, so the hull covers its root.
    for y in range(24, 24 + 4 + flame * 2):
        for x in range(13, 19):
            t = (y - 24) / (5.0 + flame * 2)
            if abs(x - 15.5) <= 3.0 * (1 - t):
                cv.put(x, y + 2, mix((255, 255, 200), (255, 90, 0), t))
    wings = [(16, 8), (31, 24), (31, 27), (19, 25), (13, 25), (0, 27), (0, 24)]
    fill_poly(cv, wings, lambda x, y: mix((40, 80, 170), hull, 1 - abs(x - 16) / 18))
    body = [(16, 0), (21, 12), (21, 26), (11, 26), (11, 12)]
    fill_poly(cv, body, lambda x, y: mix(light, hull, abs(x + 0.5 - 16) / 5 + y / 60))
    fill_circle(cv, 16, 12, 3.2, lambda x, y, d: mix((255, 255, 255), (0, 230, 255), d))
    for x in (2, 29):
        for y in range(18, 25):
            cv.put(x, y, (230, 240, 255))
    cv.put(1, 18 + flame, (255, 60, 60))
    cv.put(30, 18 + flame, (255, 60, 60))
    outline(cv, (10, 20, 60))
    return cv


def saucer_frame(i):
    cv = Canvas(32, 32)
    fill_circle(cv, 16, 12, 7, lambda x, y, d: mix((230, 255, 230), (60, 200, 90), d))
    rim = [(1, 17), (8, 12), (24, 12), (31, 17), (24, 23), (8, 23)]
    fill_poly(cv, rim, lambda x, y: mix((170, 190, 200), (60, 70, 90), (y - 12) / 11))
    for k in range(4):
        a = (k * 90 + i * 22.5) * math.pi / 180
        lx = 16 + math.cos(a) * 12
        if math.sin(a) > -0.2:
            col = (255, 230, 60) if (k + i) % 2 else (255, 90, 40)
            fill_circle(cv, lx, 18.5, 1.8, lambda x, y, d, c=col: c)
    outline(cv, (10, 30, 20))
    return cv


def bug_frame(i):
    cv = Canvas(32, 32)
    spread = (0, 3, 6, 3)[i]
    for side in (-1, 1):
        wing = [(16, 12), (16 + side * (15 - spread // 2), 4 + spread), (16 + side * 14, 18 + spread // 2), (16, 20)]
        fill_poly(cv, wing, lambda x, y: mix((255, 170, 120), (170, 20, 40), abs(x - 16) / 15))
    fill_circle(cv, 16, 14, 6, lambda x, y, d: mix((255, 120, 100), (150, 0, 20), d))
    fill_circle(cv, 16, 23, 4, lambda x, y, d: mix((255, 200, 80), (170, 60, 0), d))
    cv.put(13, 16, (255, 255, 0))
    cv.put(19, 16, (255, 255, 0))
    cv.put(13, 17, (255, 255, 0))
    cv.put(19, 17, (255, 255, 0))
    outline(cv, (40, 0, 0))
    return cv


def spinner():
    """One frame; the game turns it with RotateImage at load time."""
    cv = Canvas(32, 32)
    points = []
    for k in range(8):
        a = k * math.pi / 4
        r = 15 if k % 2 == 0 else 7
        points.append((16 + math.cos(a) * r, 16 + math.sin(a) * r))
    fill_poly(cv, points, lambda x, y: mix((250, 200, 255), (130, 40, 200), math.hypot(x - 16, y - 16) / 15))
    fill_circle(cv, 16, 16, 4, lambda x, y, d: mix((255, 255, 255), (255, 80, 220), d))
    outline(cv, (30, 0, 50))
    return cv


def explosion_frame(i, rng):
    cv = Canvas(40, 40)
    t = i / 7.0
    r = 6 + 13 * t ** 0.6
    hot = mix((255, 255, 210), (255, 150, 0), t * 1.3)
    cool = mix((255, 90, 0), (120, 20, 10), t)
    if t < 0.9:
        def fire(x, y, d):
            # The ball thins out from its rim inwards as it burns away.
            if rng.random() < t * t * 1.1 + d * t * 0.6:
                return MASK
            return mix(hot, cool, d ** 0.8 + rng.random() * 0.15)
        fill_circle(cv, 20, 20, r, fire)
    for k in range(26):
        a = rng.random() * math.pi * 2
        d = r * (0.9 + rng.random() * 0.6)
        col = mix((255, 250, 160), (230, 80, 20), t + rng.random() * 0.3)
        cv.put(20 + math.cos(a) * d, 20 + math.sin(a) * d, col)
        if t < 0.7:
            cv.put(20 + math.cos(a) * (d - 1), 20 + math.sin(a) * (d - 1), col)
    return cv


def laser_frame(i):
    cv = Canvas(4, 12)
    for y in range(12):
        for x in range(4):
            core = 1 - abs(x - 1.5) / 2
            c = mix((255, 120, 0), (255, 255, 200), core + (0.3 if i else 0))
            if y > 8:
                c = scale(c, 0.7)
            cv.put(x, y, c)
    return cv


def pellet_frame(i):
    cv = Canvas(8, 8)
    inner = (255, 255, 255) if i else (255, 220, 255)
    fill_circle(cv, 4, 4, 3.6, lambda x, y, d: mix(inner, (255, 40, 160), d))
    return cv


def powerup_frame(kind, i):
    cv = Canvas(16, 16)
    base = [(255, 150, 20), (40, 150, 255), (60, 220, 80)][kind]
    glint = i * 4
    fill_circle(cv, 8, 8, 7.5, lambda x, y, d: mix((255, 255, 255), base, d * 1.2 if abs(x + y - 4 - glint) > 2 else 0.1))
    letter = ["P", "S", "1"][kind]
    glyphs = {"P": ["11.", "1.1", "11.", "1..", "1.."],
              "S": ["111", "1..", "111", "..1", "111"],
              "1": [".1.", "11.", ".1.", ".1.", "111"]}
    for gy, row in enumerate(glyphs[letter]):
        for gx, ch in enumerate(row):
            if ch == "1":
                for sy in range(2):
                    cv.put(5 + gx * 2, 3 + gy * 2 + sy, (20, 20, 40))
                    cv.put(6 + gx * 2, 3 + gy * 2 + sy, (20, 20, 40))
    outline(cv, (0, 0, 0))
    return cv


def stars_far(rng):
    cv = Canvas(256, 256)
    for y in range(256):
        # A slow wave of colour, tiled seamlessly through whole periods.
        for x in range(256):
            v = (math.sin(x * math.pi / 128) + math.sin(y * math.pi / 64 + x * math.pi / 256 * 2)) * 0.5
            cv.px[y][x] = (int(6 + 6 * v), int(8 + 4 * v), int(26 + 12 * v))
    for _ in range(140):
        x, y = rng.randrange(256), rng.randrange(256)
        b = rng.randrange(60, 150)
        cv.put(x, y, (b, b, min(255, b + 40)))
    return cv


def stars_near(rng):
    cv = Canvas(128, 128)
    for _ in range(22):
        x, y = rng.randrange(1, 127), rng.randrange(1, 127)
        b = rng.randrange(180, 256)
        cv.put(x, y, (b, b, b))
        if rng.random() < 0.3:
            for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)):
                cv.put(x + dx, y + dy, (b // 2, b // 2, b // 2 + 40))
    return cv


def make_pictures(out):
    rng = random.Random(1979)
    strip([player_frame(i) for i in range(3)]).save_bmp(os.path.join(out, "player.bmp"))
    # One sheet of enemies, a row of four frames per kind; the game cuts
    # each row out with LoadAnimImage's first frame.
    sheet([strip([saucer_frame(i) for i in range(4)]),
           strip([bug_frame(i) for i in range(4)])]).save_bmp(os.path.join(out, "enemies.bmp"))
    spinner().save_bmp(os.path.join(out, "spinner.bmp"))
    strip([explosion_frame(i, rng) for i in range(8)]).save_bmp(os.path.join(out, "explosion.bmp"))
    strip([laser_frame(i) for i in range(2)]).save_bmp(os.path.join(out, "laser.bmp"))
    strip([pellet_frame(i) for i in range(2)]).save_bmp(os.path.join(out, "pellet.bmp"))
    sheet([strip([powerup_frame(k, i) for i in range(4)]) for k in range(3)]).save_bmp(
        os.path.join(out, "powerups.bmp"))
    stars_far(rng).save_bmp(os.path.join(out, "stars_far.bmp"))
    stars_near(rng).save_bmp(os.path.join(out, "stars_near.bmp"))


# ------------------------------------------------------------------ sounds

SOUNDS = {
    "shoot.wav": "synth 0.09 square 1400-500 vol 0.25 fade 0 0.09 0.04",
    "enemy_shot.wav": "synth 0.14 sine 700-300 vol 0.3 fade 0 0.14 0.06",
    "explode.wav": "synth 0.45 brownnoise vol 0.9 fade 0 0.45 0.4",
    "hit.wav": "synth 0.06 square 220 vol 0.3 fade 0 0.06 0.03",
    "powerup.wav": "synth 0.08 square 660 : synth 0.08 square 880 : synth 0.12 square 1320 fade 0 0.12 0.08",
    "die.wav": "synth 1.0 brownnoise synth 1.0 sine mix 300-40 vol 0.9 fade 0 1.0 0.8",
}


def make_sounds(out):
    for name, effects in SOUNDS.items():
        path = os.path.join(out, name)
        if ":" in effects:
            parts = [p.strip() for p in effects.split(":")]
            pieces = []
            for k, p in enumerate(parts):
                piece = path + f".{k}.wav"
                subprocess.run(["sox", "-q", "-n", "-r", "22050", "-c", "1", "-b", "16", piece] + p.split(), check=True)
                pieces.append(piece)
            subprocess.run(["sox", "-q"] + pieces + [path], check=True)
            for p in pieces:
                os.remove(p)
        else:
            subprocess.run(["sox", "-q", "-n", "-r", "22050", "-c", "1", "-b", "16", path] + effects.split(),
                           check=True)


# ------------------------------------------------------------------- music

PERIODS = [856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
           428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
           214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113]
NOTE = {n: i for i, n in enumerate(["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"])}


def period(name):
    """'A-2' style note names, octaves 1 to 3 of the tracker."""
    pitch, octave = name[:-1].rstrip("-"), int(name[-1])
    return PERIODS[(octave - 1) * 12 + NOTE[pitch]]


def signed8(values):
    return bytes((int(max(-127, min(127, round(v)))) & 0xFF) for v in values)


def instruments():
    rng = random.Random(64)
    lead = [0, 0] + [70 if i < 20 else -70 for i in range(32)]          # pulse, one cycle looped
    bass = [0, 0] + [110 - abs(i - 32) * 6.875 for i in range(64)]       # triangle
    kick = [0, 0] + [110 * math.exp(-i / 700) * math.sin(2 * math.pi * 60 * (i / 8000) * (1 + 3 * math.exp(-i / 300)))
                     for i in range(2400)]
    hat = [0, 0] + [rng.uniform(-90, 90) * math.exp(-i / 180) for i in range(1200)]
    pad = [0, 0] + [45 * math.sin(2 * math.pi * i / 64) + 20 * math.sin(6 * math.pi * i / 64) for i in range(64)]
    # name, data, volume, loop start, loop length (in samples, after the two leading zeros)
    return [("lead", lead, 40, 2, 32), ("bass", bass, 56, 2, 64), ("kick", kick, 64, 0, 0),
            ("hat", hat, 40, 0, 0), ("pad", pad, 30, 2, 64)]


def cell(sample=0, note=None, effect=0, param=0):
    p = period(note) if note else 0
    return bytes(((sample & 0xF0) | (p >> 8), p & 0xFF, ((sample & 0x0F) << 4) | effect, param))


def pattern(chord, lead_line, variation):
    """64 rows: bass on channel 0, lead on 1, drums on 2, pad on 3."""
    rows = []
    root, third, fifth = chord
    for r in range(64):
        beat = r % 16
        bass = cell(2, root + "1") if r % 4 == 0 else (cell(2, fifth + "1") if r % 8 == 6 else cell())
        lead_note = lead_line[(r // 2) % len(lead_line)] if r % 2 == 0 else None
        if lead_note == ".":
            lead = cell()
        elif lead_note:
            lead = cell(1, lead_note, 0xC, 40 if r % 8 == 0 else 28)
        else:
            lead = cell(0, None, 0xA, 0x04)  # fade the note between hits
        if beat in (0, 8) or (variation and beat == 14):
            drum = cell(3, "C-2")
        elif beat % 4 == 2 or (variation and beat % 2 == 1):
            drum = cell(4, "A-3", 0xC, 24 if beat % 4 else 40)
        else:
            drum = cell()
        if r % 32 == 0:
            pad = cell(5, third + "3")
        elif r % 32 == 16:
            pad = cell(5, fifth + "3")
        else:
            pad = cell()
        if r == 0:
            # Speed 5 ticks a row: a brisk tempo for a shooter.
            bass = bass[:2] + bytes(((bass[2] & 0xF0) | 0xF, 5))
        rows.append(bass + lead + drum + pad)
    return b"".join(rows)


def make_music(path):
    chords = [("A", "C", "E"), ("F", "A", "C"), ("C", "E", "G"), ("G", "B", "D")]
    melodies = [
        ["A-2", "C-3", "E-3", "A-2", "B-2", "C-3", "B-2", "G-2", "A-2", "E-3", "D-3", "C-3", "B-2", "C-3", "A-2", "."],
        ["F-2", "A-2", "C-3", "F-2", "E-2", "F-2", "A-2", "C-3", "D-3", "C-3", "A-2", "F-2", "G-2", "A-2", "C-3", "."],
        ["C-3", "E-3", "G-3", "E-3", "D-3", "C-3", "G-2", "E-2", "G-2", "C-3", "E-3", "G-3", "A-3", "G-3", "E-3", "."],
        ["G-2", "B-2", "D-3", "G-3", "F#3", "D-3", "B-2", "G-2", "A-2", "B-2", "D-3", "B-2", "A-2", "G-2", "E-2", "."],
    ]
    insts = instruments()
    out = bytearray()
    out += b"tarn arcade theme".ljust(20, b"\0")
    for i in range(31):
        if i < len(insts):
            name, data, volume, loop_start, loop_len = insts[i]
            length = len(data) + (len(data) & 1)
            if loop_len:
                out += struct.pack(">22sHBBHH", name.encode(), length // 2, 0, volume, loop_start // 2, loop_len // 2)
            else:
                out += struct.pack(">22sHBBHH", name.encode(), length // 2, 0, volume, 0, 1)
        else:
            out += struct.pack(">22sHBBHH", b"", 0, 0, 0, 0, 1)
    order = [0, 1, 2, 3, 4, 5, 6, 7]
    out += bytes((len(order), 127)) + bytes(order).ljust(128, b"\0")
    out += b"M.K."
    for variation in (0, 1):
        for chord, melody in zip(chords, melodies):
            out += pattern(chord, melody, variation)
    for _, data, _, _, _ in insts:
        raw = signed8(data)
        if len(raw) & 1:
            raw += b"\0"
        out += raw
    with open(path, "wb") as f:
        f.write(out)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    make_pictures(out)
    make_sounds(out)
    make_music(os.path.join(out, "theme.mod"))


if __name__ == "__main__":
    main()
