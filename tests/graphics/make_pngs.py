#!/usr/bin/env python3
"""Writes PNG files of every colour type, bit depth and form of transparency,
each with the true colours it must load as.

For each case NAME it writes NAME.png, a 7 x 5 picture, and NAME.rgb, the
red, green and blue bytes of its pixels row by row: grey and palette values
scaled to 8 bits (1, 2 and 4-bit values times 255, 85 and 17), 16-bit values
by their high byte, alpha dropped, and pixels that a tRNS chunk makes
transparent in the colour they carry. Cases ending in "_interlaced" are
stored in Adam7 order. The names are printed one a line.

Usage: make_pngs.py FOLDER
"""
import os
import struct
import sys
import zlib

WIDTH, HEIGHT = 7, 5


def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)


def pack_row(values, depth):
    """One row of samples (already flattened over channels) at depth bits."""
    if depth == 8:
        return bytes(values)
    if depth == 16:
        return b"".join(struct.pack(">H", v) for v in values)
    out, bits, count = bytearray(), 0, 0
    for v in values:
        bits = (bits << depth) | v
        count += depth
        if count == 8:
            out.append(bits)
            bits, count = 0, 0
    if count:
        out.append(bits << (8 - count))
    return bytes(out)


ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]


def image_data(samples, depth, interlaced):
    """samples[y][x] is the tuple of a pixel's channel values."""
    raw = bytearray()
    if not interlaced:
        for row in samples:
            raw += b"\0" + pack_row([v for pixel in row for v in pixel], depth)
        return zlib.compress(bytes(raw))
    for x0, y0, dx, dy in ADAM7:
        xs = list(range(x0, WIDTH, dx))
        if not xs:
            continue
        for y in range(y0, HEIGHT, dy):
            raw += b"\0" + pack_row([v for x in xs for v in samples[y][x]], depth)
    return zlib.compress(bytes(raw))


def png(colour_type, depth, samples, interlaced=False, palette=None, trns=None):
    out = b"\x89PNG\r\n\x1a\n"
    out += chunk(b"IHDR", struct.pack(">IIBBBBB", WIDTH, HEIGHT, depth, colour_type, 0, 0, 1 if interlaced else 0))
    if palette is not None:
        out += chunk(b"PLTE", b"".join(bytes(c) for c in palette))
    if trns is not None:
        out += chunk(b"tRNS", trns)
    out += chunk(b"IDAT", image_data(samples, depth, interlaced))
    out += chunk(b"IEND", b"")
    return out


def grey_value(x, y, depth):
    if depth == 16:
        return (x * 9000 + y * 7001 + 123) % 65536
    return (x * 3 + y * 5) % (1 << depth)


def to8(v, depth):
    return v >> 8 if depth == 16 else v * 255 // ((1 << depth) - 1)


def rgb_value(x, y, depth):
    base = ((x * 36) % 256, (y * 60) % 256, ((x + y) * 20 + 3) % 256)
    if depth == 16:
        return tuple((c << 8) | ((x * 31 + y * 7 + i * 50) & 0xFF) for i, c in enumerate(base))
    return base


def palette_colour(i):
    return ((i * 53) % 256, (i * 97 + 11) % 256, (i * 151 + 29) % 256)


def cases():
    grid = [(x, y) for y in range(HEIGHT) for x in range(WIDTH)]

    def rows(f):
        return [[f(x, y) for x in range(WIDTH)] for y in range(HEIGHT)]

    for depth in (1, 2, 4, 8, 16):
        samples = rows(lambda x, y: (grey_value(x, y, depth),))
        expected = [(to8(grey_value(x, y, depth), depth),) * 3 for x, y in grid]
        # A transparent grey value that the picture holds.
        trns = struct.pack(">H", grey_value(2, 1, depth))
        yield f"grey_{depth}", png(0, depth, samples), expected
        yield f"grey_{depth}_trns", png(0, depth, samples, trns=trns), expected
        if depth in (2, 16):
            yield f"grey_{depth}_trns_interlaced", png(0, depth, samples, True, trns=trns), expected
    for depth in (8, 16):
        samples = rows(lambda x, y: rgb_value(x, y, depth))
        expected = [tuple(to8(c, depth) for c in rgb_value(x, y, depth)) for x, y in grid]
        trns = struct.pack(">HHH", *rgb_value(3, 2, depth))
        yield f"rgb_{depth}", png(2, depth, samples), expected
        yield f"rgb_{depth}_trns", png(2, depth, samples, trns=trns), expected
        yield f"rgb_{depth}_interlaced", png(2, depth, samples, True), expected
    for depth in (1, 2, 4, 8):
        count = min(1 << depth, 23)
        palette = [palette_colour(i) for i in range(count)]
        samples = rows(lambda x, y: ((x + y * 3) % count,))
        expected = [palette_colour((x + y * 3) % count) for x, y in grid]
        yield f"palette_{depth}", png(3, depth, samples, palette=palette), expected
        # Alpha for the first entries only: one clear, one half, the rest opaque.
        yield f"palette_{depth}_trns", png(3, depth, samples, palette=palette, trns=bytes([0, 128][:count])), expected
        if depth == 4:
            yield f"palette_{depth}_trns_interlaced", png(3, depth, samples, True, palette, bytes([0, 128])), expected
    for depth in (8, 16):
        top = 255 if depth == 8 else 65535
        samples = rows(lambda x, y: (grey_value(x, y, depth) if depth == 16 else (x * 37 + y * 11) % 256,
                                     (x * 40 + y * 90) % (top + 1)))
        expected = [(to8(s[0], depth),) * 3 for row in samples for s in row]
        yield f"grey_alpha_{depth}", png(4, depth, samples), expected
        samples = rows(lambda x, y: rgb_value(x, y, depth) + ((x * 40 + y * 90) % (top + 1),))
        expected = [tuple(to8(c, depth) for c in rgb_value(x, y, depth)) for x, y in grid]
        yield f"rgba_{depth}", png(6, depth, samples), expected
        if depth == 8:
            yield f"rgba_{depth}_interlaced", png(6, depth, samples, True), expected


def main():
    folder = sys.argv[1]
    for name, data, expected in cases():
        with open(os.path.join(folder, name + ".png"), "wb") as f:
            f.write(data)
        with open(os.path.join(folder, name + ".rgb"), "wb") as f:
            f.write(bytes(c for pixel in expected for c in pixel))
        print(name)


if __name__ == "__main__":
    main()
