#!/usr/bin/env python3
"""Writes small songs for the audio tests into a folder:

  song.mod  ProTracker, 4 channels: a 259 Hz tone on channels 1 and 2 for
            rows 0-7, silence for rows 8-15, then a break back to the start.
            At speed 6 and 125 BPM a row lasts 120 ms: 0.96 s of tone, 0.96 s
            of silence, a cycle of 1.92 s.
  song.s3m  Scream Tracker 3 with the same rows and timing.
  song.mid  Standard MIDI file, format 0: a square-wave lead note for 0.5 s,
            then silence until the end of the track at 1.0 s.

Usage: make_songs.py FOLDER
"""
import math
import os
import struct
import sys

SINE_CYCLE = bytes((int(round(100 * math.sin(2 * math.pi * i / 32))) & 0xFF) for i in range(32))
PERIOD_C2 = 428  # ProTracker period of C-2: 8287 Hz sample rate, 259 Hz with 32-sample cycles


def mod_cell(sample, period, effect, param):
    return bytes([(sample & 0xF0) | (period >> 8), period & 0xFF, ((sample & 0x0F) << 4) | effect, param])


def write_mod(path):
    out = bytearray(b"tarn test song".ljust(20, b"\0"))
    # Sample 1: one looping sine cycle, full volume; the other 30 are empty.
    length_words = len(SINE_CYCLE) // 2
    out += b"sine".ljust(22, b"\0") + struct.pack(">HBBHH", length_words, 0, 64, 0, length_words)
    for _ in range(30):
        out += bytes(22) + struct.pack(">HBBHH", 0, 0, 0, 0, 1)
    out += bytes([1, 127]) + bytes(128) + b"M.K."
    pattern = bytearray()
    for row in range(64):
        cells = [mod_cell(0, 0, 0, 0) for _ in range(4)]
        if row == 0:
            cells[0] = mod_cell(1, PERIOD_C2, 0xF, 6)   # note, speed 6
            cells[1] = mod_cell(1, PERIOD_C2, 0x0, 0)
        elif row == 8:
            cells[0] = mod_cell(0, 0, 0xC, 0)           # volume 0
            cells[1] = mod_cell(0, 0, 0xC, 0)
        elif row == 15:
            cells[0] = mod_cell(0, 0, 0xD, 0)           # break to the next order
        pattern += b"".join(cells)
    out += pattern + SINE_CYCLE
    with open(path, "wb") as f:
        f.write(out)


def write_s3m(path):
    # Layout: header (96) + 1 order (+1 pad) + instrument and pattern
    # parapointers, then the instrument at 0x70, the sample data at 0xC0 and
    # the pattern at 0xE0 (parapointers count 16-byte paragraphs).
    header = bytearray(b"tarn test song".ljust(28, b"\0"))
    header += bytes([0x1A, 16, 0, 0])
    header += struct.pack("<HHHHHH", 2, 1, 1, 0, 0x1320, 2) + b"SCRM"
    header += bytes([64, 6, 125, 0xB0, 0, 0]) + bytes(8) + bytes(2)
    header += bytes([0, 8] + [255] * 30)                # channel 1 left, channel 2 right
    header += bytes([0, 255])                           # orders: pattern 0, end
    header += struct.pack("<H", 0x70 >> 4) + struct.pack("<H", 0xE0 >> 4)
    header = header.ljust(0x70, b"\0")
    instrument = bytearray([1]) + b"sine.raw".ljust(12, b"\0")
    instrument += bytes([0]) + struct.pack("<H", 0xC0 >> 4)
    instrument += struct.pack("<III", len(SINE_CYCLE), 0, len(SINE_CYCLE))
    instrument += bytes([64, 0, 0, 1]) + struct.pack("<I", 8363) + bytes(12)
    instrument += b"sine".ljust(28, b"\0") + b"SCRS"
    body = header + instrument
    body = body.ljust(0xC0, b"\0")
    body += bytes((b + 128) & 0xFF for b in SINE_CYCLE)  # unsigned samples (ffi 2)
    body = body.ljust(0xE0, b"\0")
    rows = bytearray()
    for row in range(64):
        if row == 0:
            # C-4 at c2spd 8363 is 8363 Hz: 261 Hz with 32-sample cycles.
            for channel in (0, 1):
                rows += bytes([0x20 | channel, 0x40, 1])
            rows += bytes([0x80 | 0, 1, 6])                 # A06: speed 6
        elif row == 8:
            for channel in (0, 1):
                rows += bytes([0x40 | channel, 0])          # volume 0
        elif row == 15:
            rows += bytes([0x80 | 0, 3, 0])                 # C00: break
        rows += bytes([0])
    body += struct.pack("<H", len(rows) + 2) + rows
    with open(path, "wb") as f:
        f.write(body)


def variable_length(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.insert(0, 0x80 | (value & 0x7F))
        value >>= 7
    return bytes(out)


def write_mid(path):
    events = bytearray()
    events += variable_length(0) + bytes([0xFF, 0x51, 3]) + (500000).to_bytes(3, "big")  # 120 BPM
    events += variable_length(0) + bytes([0xC0, 80])        # Lead 1 (square)
    events += variable_length(0) + bytes([0x90, 72, 110])   # note on
    events += variable_length(480) + bytes([0x80, 72, 0])   # note off after a quarter (0.5 s)
    events += variable_length(480) + bytes([0xFF, 0x2F, 0]) # end of track at 1.0 s
    data = b"MThd" + struct.pack(">IHHH", 6, 0, 1, 480) + b"MTrk" + struct.pack(">I", len(events)) + events
    with open(path, "wb") as f:
        f.write(data)


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    write_mod(os.path.join(folder, "song.mod"))
    write_s3m(os.path.join(folder, "song.s3m"))
    write_mid(os.path.join(folder, "song.mid"))


if __name__ == "__main__":
    main()
