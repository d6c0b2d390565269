#!/usr/bin/python3
# Writes the 8 x 16 dots of each code page 437 glyph, read from the page's
# font (GNU Unifont, whose outlines are whole pixels), as a JavaScript module:
# the page draws its screen from these dots at whole device pixels, so that
# it is sharp and its line and block glyphs join at any scaling, and needs
# no font to show it. Run by the web build with Debian's python3-fonttools:
#   glyph_dots.py FONT GLYPHS_JS > glyph_dots.js
# GLYPHS_JS is the build's glyphs.js, whose GLYPHS string names the character
# each byte shows.
import logging
import re
import sys

from fontTools.pens.recordingPen import RecordingPen
from fontTools.ttLib import TTFont

WIDTH, HEIGHT = 8, 16


def code_points(glyphs_js):
    with open(glyphs_js, encoding="utf-8") as f:
        line = next(l for l in f if l.startswith("export const GLYPHS"))
    points = [int(h, 16) for h in re.findall(r"\\u([0-9A-F]{4})", line)]
    if len(points) != 256:
        sys.exit(f"{glyphs_js}: GLYPHS holds {len(points)} characters, not 256")
    return points


def polygons(glyph_set, name):
    """The glyph's contours as lists of points: Unifont draws only straight lines."""
    pen = RecordingPen()
    glyph_set[name].draw(pen)
    out, points = [], []
    for op, args in pen.value:
        if op == "moveTo":
            points = [args[0]]
        elif op == "lineTo":
            points.append(args[0])
        elif op in ("closePath", "endPath"):
            out.append(points)
            points = []
        else:
            sys.exit(f"glyph {name} has a curve ({op}): not a font of whole pixels")
    return out


def winding(contours, x, y):
    """The nonzero winding number of the point (x, y), which lies on no edge."""
    n = 0
    for points in contours:
        for (x0, y0), (x1, y1) in zip(points, points[1:] + points[:1]):
            if (y0 <= y) != (y1 <= y) and x < x0 + (y - y0) * (x1 - x0) / (y1 - y0):
                n += 1 if y1 > y0 else -1
    return n


def main():
    logging.getLogger("fontTools").setLevel(logging.ERROR)  # the font's dates of 1904 are no news
    font_path, glyphs_js = sys.argv[1:3]
    font = TTFont(font_path)
    unit = font["head"].unitsPerEm / HEIGHT  # font units per dot
    ascent = font["hhea"].ascent
    cmap = font.getBestCmap()
    glyph_set = font.getGlyphSet()
    rows = bytearray()
    for byte, point in enumerate(code_points(glyphs_js)):
        name = cmap.get(point)
        if name is None:
            sys.exit(f"{font_path} has no glyph for U+{point:04X} (byte {byte})")
        if glyph_set[name].width != WIDTH * unit:
            sys.exit(f"the glyph for U+{point:04X} is not {WIDTH} dots wide")
        contours = polygons(glyph_set, name)
        for row in range(HEIGHT):
            bits = 0
            for column in range(WIDTH):
                # Each dot's centre, in font units from the baseline.
                x, y = (column + 0.5) * unit, ascent - (row + 0.5) * unit
                if winding(contours, x, y) != 0:
                    bits |= 0x80 >> column
            rows.append(bits)
    print("// Made by the web build from the font: do not edit.")
    print("// The dots of each code page 437 glyph: 16 rows of 8, a byte a row, the left dot its top bit, in hex.")
    print(f'export const DOTS = "{rows.hex()}";')


main()
