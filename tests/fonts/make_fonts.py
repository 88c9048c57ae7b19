#!/usr/bin/env python3
"""Writes the test font blocks.ttf into a folder, with python3-fonttools.

The family is "Tarn Test Blocks", a name no installed font has. Units per em
1000, Windows ascent 800 and descent 200, so a font made for a cell height h
has an em of h pixels. Outlines: "A" a solid block, "B" two blocks one over
the other, the space empty.

Embedded bitmap strikes (EBLC/EBDT, byte-aligned rows) for "A" at 12, 16, 20
and 24 pixels an em, of 1, 2, 4 and 8 bits a pixel. Each bitmap is 7 pixels
wide and 9 high; pixel (x, y) is ink when (x + 2 * y) % 3 != 0. Ink pixels
alternate between the full level and the lowest level of half or more, the
other pixels between 0 and the highest level below half, so that only a
reader that takes every pixel at its own bits sees the pattern.

Usage: make_fonts.py FOLDER
"""
import os
import sys
import tempfile

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTFont

FAMILY = "Tarn Test Blocks"
WIDTH, HEIGHT = 7, 9
STRIKES = [(12, 1), (16, 2), (20, 4), (24, 8)]


def is_ink(x, y):
    return (x + 2 * y) % 3 != 0


def level(x, y, depth):
    full = (1 << depth) - 1
    half = (full + 1) // 2  # the lowest level that is ink
    alternate = (x + y) % 2 == 1
    if is_ink(x, y):
        return half if alternate else full
    return half - 1 if alternate else 0


def bitmap_rows(depth):
    data = bytearray()
    for y in range(HEIGHT):
        bits, count = 0, 0
        row = bytearray()
        for x in range(WIDTH):
            bits = (bits << depth) | level(x, y, depth)
            count += depth
            while count >= 8:
                count -= 8
                row.append((bits >> count) & 0xFF)
        if count:
            row.append((bits << (8 - count)) & 0xFF)
        data += row
    return bytes(data)


def box(pen, left, bottom, right, top):
    pen.moveTo((left, bottom))
    pen.lineTo((left, top))
    pen.lineTo((right, top))
    pen.lineTo((right, bottom))
    pen.closePath()


def outline_font(path):
    order = [".notdef", "space", "A", "B"]
    fb = FontBuilder(1000, isTTF=True)
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap({0x20: "space", 0x41: "A", 0x42: "B"})
    glyphs = {}
    for name in order:
        pen = TTGlyphPen(None)
        if name in (".notdef", "A"):
            box(pen, 100, 0, 600, 700)
        elif name == "B":
            box(pen, 100, 0, 600, 300)
            box(pen, 100, 400, 600, 700)
        glyphs[name] = pen.glyph()
    fb.setupGlyf(glyphs)
    fb.setupHorizontalMetrics({name: (700, 100 if name != "space" else 0) for name in order})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": FAMILY, "styleName": "Regular"})
    fb.setupOS2(usWinAscent=800, usWinDescent=200, sTypoAscender=800, sTypoDescender=-200, sTypoLineGap=0)
    fb.setupPost()
    fb.save(path)


def line_metrics(direction, ppem):
    names = ["ascender", "descender", "widthMax", "caretSlopeNumerator", "caretSlopeDenominator",
             "caretOffset", "minOriginSB", "minAdvanceSB", "maxBeforeBL", "minAfterBL", "pad1", "pad2"]
    values = {"ascender": ppem * 8 // 10, "descender": -(ppem * 2 // 10), "widthMax": WIDTH + 2,
              "caretSlopeNumerator": 1, "caretSlopeDenominator": 0, "maxBeforeBL": HEIGHT}
    inner = "".join(f'<{n} value="{values.get(n, 0)}"/>' for n in names)
    return f'<sbitLineMetrics direction="{direction}">{inner}</sbitLineMetrics>'


def bitmap_tables():
    ebdt, eblc = ['<EBDT><header version="2.0"/>'], ['<EBLC><header version="2.0"/>']
    for index, (ppem, depth) in enumerate(STRIKES):
        ebdt.append(
            f'<strikedata index="{index}"><ebdt_bitmap_format_1 name="A"><SmallGlyphMetrics>'
            f'<height value="{HEIGHT}"/><width value="{WIDTH}"/><BearingX value="1"/>'
            f'<BearingY value="{HEIGHT}"/><Advance value="{WIDTH + 2}"/></SmallGlyphMetrics>'
            f'<rawimagedata>{bitmap_rows(depth).hex()}</rawimagedata>'
            f'</ebdt_bitmap_format_1></strikedata>')
        eblc.append(
            f'<strike index="{index}"><bitmapSizeTable>{line_metrics("hori", ppem)}{line_metrics("vert", ppem)}'
            f'<colorRef value="0"/><startGlyphIndex value="2"/><endGlyphIndex value="2"/>'
            f'<ppemX value="{ppem}"/><ppemY value="{ppem}"/><bitDepth value="{depth}"/><flags value="1"/>'
            f'</bitmapSizeTable><eblc_index_sub_table_1 imageFormat="1" firstGlyphIndex="2" lastGlyphIndex="2">'
            f'<glyphLoc name="A"/></eblc_index_sub_table_1></strike>')
    ebdt.append("</EBDT>")
    eblc.append("</EBLC>")
    return "<ttFont>" + "".join(ebdt) + "".join(eblc) + "</ttFont>"


def main():
    folder = sys.argv[1]
    path = os.path.join(folder, "blocks.ttf")
    outline_font(path)
    font = TTFont(path)
    with tempfile.NamedTemporaryFile("w", suffix=".ttx", delete=False) as xml:
        xml.write(bitmap_tables())
    try:
        font.importXML(xml.name)
    finally:
        os.unlink(xml.name)
    font.save(path)


if __name__ == "__main__":
    main()
