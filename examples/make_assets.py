#!/usr/bin/env python3
"""Makes the few files the examples load, so the repository holds no binary
assets: a picture strip drawn pixel by pixel, three sound effects computed
sample by sample, and a short tune as a standard MIDI file. Only Python's own
library is used, and everything is computed from fixed seeds, so two builds
make the same files.

  coin.bmp    an animation strip: 8 frames of 32 x 32, a coin turning round,
              on black (the colour images leave out unless told otherwise)
  blip.wav    a short high beep (22050 Hz, 16-bit mono)
  hum.wav     one second of a low buzzing tone that loops without a click
              (44100 Hz, a whole number of cycles)
  boom.wav    a burst of noise that dies away
  tune.mid    a sixteen-bar tune for the General MIDI synthesiser

Usage: make_assets.py OUTPUT_DIR
"""
import math
import os
import random
import struct
import sys
import wave


def save_bmp(path, width, height, pixel):
    """A 24-bit BMP file; pixel(x, y) gives (r, g, b)."""
    row = (width * 3 + 3) & ~3
    data = bytearray()
    for y in range(height - 1, -1, -1):  # BMP rows go bottom up
        line = bytearray()
        for x in range(width):
            r, g, b = pixel(x, y)
            line += bytes((b, g, r))
        data += line + b"\0" * (row - len(line))
    header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + data)


def coin_pixel(x, y):
    """Frame x // 32 of the strip: the coin's width follows a cosine, so the
    eight frames make one half turn that repeats."""
    frame, cx = divmod(x, 32)
    half_width = max(1.0, 14 * abs(math.cos(frame * math.pi / 8)))
    dx = (cx - 15.5) / half_width
    dy = (y - 15.5) / 14
    d = dx * dx + dy * dy
    if d > 1:
        return (0, 0, 0)
    if d > 0.7:  # the rim
        return (200, 140, 20)
    shine = int(40 * (1 - abs(dx)))
    return (min(255, 230 + shine), min(255, 190 + shine), 40)


def save_wav(path, rate, samples):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(b"".join(struct.pack("<h", max(-32767, min(32767, int(s * 32767)))) for s in samples))


def blip():
    rate, n = 22050, 2646  # 0.12 s
    return rate, [0.5 * math.sin(2 * math.pi * 880 * i / rate) * (1 - i / n) for i in range(n)]


def hum():
    # 110 Hz with two overtones: 110 whole cycles in one second at 44100 Hz,
    # so the end meets the start and the loop does not click.
    rate = 44100
    out = []
    for i in range(rate):
        t = 2 * math.pi * 110 * i / rate
        out.append(0.3 * math.sin(t) + 0.15 * math.sin(2 * t) + 0.08 * math.sin(3 * t))
    return rate, out


def boom():
    rate, n = 22050, 11025  # half a second
    rng = random.Random(7)
    out, level = [], 0.0
    for i in range(n):
        level = 0.8 * level + 0.2 * rng.uniform(-1, 1)  # a low-passed noise
        out.append(3 * level * (1 - i / n) ** 2)
    return rate, out


def midi_tune():
    """Format 0, 480 ticks a quarter note, a lead (program 80, square wave)
    over a bass (program 33) playing the root of each bar."""
    melody = [76, 79, 81, 79, 76, 74, 72, 74, 76, 76, 74, 74, 72, -1, -1, -1,
              76, 79, 81, 84, 83, 81, 79, 76, 77, 76, 74, 72, 74, -1, -1, -1]
    roots = [48, 43, 45, 41, 48, 43, 41, 43]
    events = []  # (tick, bytes)
    eighth = 240
    for i, note in enumerate(melody):
        if note >= 0:
            events.append((i * eighth, bytes((0x90, note, 96))))
            events.append((i * eighth + eighth - 20, bytes((0x80, note, 0))))
    for bar, root in enumerate(roots):
        events.append((bar * 4 * eighth, bytes((0x91, root, 80))))
        events.append((bar * 4 * eighth + 4 * eighth - 20, bytes((0x81, root, 0))))
    events.sort(key=lambda e: (e[0], e[1][0] & 0xF0 != 0x80))
    track = bytearray()
    track += b"\x00\xff\x51\x03" + (500000).to_bytes(3, "big")  # 120 beats a minute
    track += b"\x00\xc0\x50" + b"\x00\xc1\x21"  # programs: lead and bass
    last = 0
    for tick, data in events:
        track += varlen(tick - last) + data
        last = tick
    track += b"\x00\xff\x2f\x00"
    return b"MThd" + struct.pack(">IHHH", 6, 0, 1, 480) + b"MTrk" + struct.pack(">I", len(track)) + track


def varlen(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.insert(0, (n & 0x7F) | 0x80)
        n >>= 7
    return bytes(out)


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    save_bmp(os.path.join(folder, "coin.bmp"), 8 * 32, 32, coin_pixel)
    for name, make in (("blip", blip), ("hum", hum), ("boom", boom)):
        save_wav(os.path.join(folder, name + ".wav"), *make())
    with open(os.path.join(folder, "tune.mid"), "wb") as f:
        f.write(midi_tune())


if __name__ == "__main__":
    main()
