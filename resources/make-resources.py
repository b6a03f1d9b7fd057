#!/usr/bin/env python3
"""Draws the editor's built-in images and writes them into this folder.

    make-resources.py            write the images
    make-resources.py --check    exit 1 when a committed image differs from what is drawn

The output is the same on every run: no randomness, no dates. The build embeds the
committed files; this script is only run by hand after a change here.
"""

import math
import os
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))

BLACK = (0, 0, 0)
FUCHSIA = (255, 0, 255)


def hex_rgb(value):
    return ((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF)


def bmp24(width, height, pixels):
    """pixels[y][x] = (r, g, b), top row first; written bottom-up as Windows expects."""
    stride = (width * 3 + 3) & ~3
    rows = []
    for y in reversed(range(height)):
        row = bytearray()
        for r, g, b in pixels[y]:
            row += bytes((b, g, r))
        row += bytes(stride - len(row))
        rows.append(bytes(row))
    image = b"".join(rows)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(image), 2835, 2835, 0, 0)
    header = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(image), 0, 0, 14 + len(info))
    return header + info + image


def png_rgba(width, height, pixels):
    """pixels[y][x] = (r, g, b, a), top row first."""

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    raw = bytearray()
    for row in pixels:
        raw.append(0)  # no filter
        for px in row:
            raw += bytes(px)
    ihdr = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) +
            chunk(b"IEND", b""))


def grid(width, height, colour):
    return [[colour] * width for _ in range(height)]


# --- the editor's background tile -----------------------------------------------------------

def editor_background():
    """Dark grey, slightly uneven metal with 2x2 punched holes, staggered every 8 pixels.

    The holes wrap round the edges, so the tile repeats without a seam.
    """
    size = 16
    seed = 0x2F6E2B1
    pixels = []
    for y in range(size):
        row = []
        for x in range(size):
            # A fixed linear congruential sequence: a faint grain, the same on every run.
            seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
            grey = 32 + ((seed >> 16) % 7) - 3
            row.append((grey, grey, grey))
        pixels.append(row)
    holes = [(3, 3), (11, 3), (7, 11), (15, 11)]
    for hx, hy in holes:
        for dx in range(2):
            # The upper lip is in shadow, the lower one catches the light.
            pixels[(hy - 1) % size][(hx + dx) % size] = (21, 21, 21)
            pixels[(hy + 2) % size][(hx + dx) % size] = (50, 50, 50)
            for dy in range(2):
                pixels[(hy + dy) % size][(hx + dx) % size] = BLACK
    return pixels


# --- two-colour glyphs (black on fuchsia: the program recolours the black) ---------------------

def menu16():
    pixels = grid(16, 16, FUCHSIA)
    for top in (3, 7, 11):
        for y in (top, top + 1):
            for x in range(2, 14):
                pixels[y][x] = BLACK
    return pixels


def arrow_up():
    """A filled triangle 12 pixels wide and 6 high, centred: rows 5..10, apex on top."""
    pixels = grid(16, 16, FUCHSIA)
    for k in range(6):
        for x in range(7 - k, 9 + k):
            pixels[5 + k][x] = BLACK
    return pixels


def flipped_vertically(pixels):
    return [list(row) for row in reversed(pixels)]


def transposed(pixels):
    return [[pixels[x][y] for x in range(len(pixels))] for y in range(len(pixels[0]))]


def flipped_horizontally(pixels):
    return [list(reversed(row)) for row in pixels]


# --- the on/off switch strips --------------------------------------------------------------------

FRAME = 24
SUBSAMPLES = 16  # per axis, for the symbol's anti-aliased edge

# The power symbol, in pixel units (pixel (i, j) covers [i, i+1) x [j, j+1)): a ring broken
# at the top and a bar down into the gap, both 2 pixels thick with round ends, symmetric
# about x = 12.
CENTRE_X, CENTRE_Y = 12.0, 13.0
RING_RADIUS = 6.5
HALF_STROKE = 1.0
GAP_HALF_ANGLE = math.radians(40)
BAR_TOP, BAR_BOTTOM = 5.0, 12.0


def in_power_symbol(px, py):
    # The bar.
    dy = 0.0 if BAR_TOP <= py <= BAR_BOTTOM else min(abs(py - BAR_TOP), abs(py - BAR_BOTTOM))
    if math.hypot(px - CENTRE_X, dy) <= HALF_STROKE:
        return True
    # The ring: measured from straight up, clockwise or not (the ring is symmetric).
    dx, dy = px - CENTRE_X, py - CENTRE_Y
    angle = abs(math.atan2(dx, -dy))
    if angle >= GAP_HALF_ANGLE:
        return abs(math.hypot(dx, dy) - RING_RADIUS) <= HALF_STROKE
    # Inside the gap: distance to the nearer end of the ring.
    end_y = CENTRE_Y - RING_RADIUS * math.cos(GAP_HALF_ANGLE)
    end_x = CENTRE_X + math.copysign(RING_RADIUS * math.sin(GAP_HALF_ANGLE), dx if dx else 1.0)
    return math.hypot(px - end_x, py - end_y) <= HALF_STROKE


def symbol_coverage():
    """coverage[y][x] in 0..SUBSAMPLES^2 for one frame."""
    coverage = []
    for y in range(FRAME):
        row = []
        for x in range(FRAME):
            hits = 0
            for sy in range(SUBSAMPLES):
                for sx in range(SUBSAMPLES):
                    if in_power_symbol(x + (sx + 0.5) / SUBSAMPLES, y + (sy + 0.5) / SUBSAMPLES):
                        hits += 1
            row.append(hits)
        coverage.append(row)
    return coverage


def switch_frame(coverage, square, edge, symbol):
    full = SUBSAMPLES * SUBSAMPLES
    pixels = []
    for y in range(FRAME):
        row = []
        for x in range(FRAME):
            if x in (0, FRAME - 1) or y in (0, FRAME - 1):
                rgb = edge
            else:
                c = coverage[y][x]
                rgb = tuple((s * (full - c) + f * c + full // 2) // full for s, f in zip(square, symbol))
            row.append(rgb + (255,))
        pixels.append(row)
    return pixels


def switch_strip(coverage, off, on):
    """A vertical strip of two frames: 0 is off, 1 is on. off/on = (square, edge, symbol)."""
    return switch_frame(coverage, *off) + switch_frame(coverage, *on)


LIGHT_SYMBOL = hex_rgb(0xE8F0F8)


def images():
    coverage = symbol_coverage()
    up = arrow_up()
    left = transposed(up)
    return {
        "EditorBackground.bmp": bmp24(16, 16, editor_background()),
        "menu16.bmp": bmp24(16, 16, menu16()),
        "ARROWUP.bmp": bmp24(16, 16, up),
        "ARROWDOWN.bmp": bmp24(16, 16, flipped_vertically(up)),
        "ARROWLEFT.bmp": bmp24(16, 16, left),
        "ARROWRIGHT.bmp": bmp24(16, 16, flipped_horizontally(left)),
        "STITCHED_ONOFF_DARK.png": png_rgba(FRAME, 2 * FRAME, switch_strip(
            coverage,
            (hex_rgb(0x4C4C4C), hex_rgb(0x404040), hex_rgb(0x8F8F8F)),
            (hex_rgb(0x3F6183), hex_rgb(0x36516C), LIGHT_SYMBOL))),
        "STITCHED_ONOFF_BRIGHT.png": png_rgba(FRAME, 2 * FRAME, switch_strip(
            coverage,
            (hex_rgb(0x6F6F6F), hex_rgb(0x666666), hex_rgb(0xA2A2A2)),
            (hex_rgb(0x5182B3), hex_rgb(0x5C6C7B), LIGHT_SYMBOL))),
    }


def main(argv):
    check = argv[1:] == ["--check"]
    if argv[1:] and not check:
        print(__doc__, file=sys.stderr)
        return 2
    different = []
    for name, data in images().items():
        path = os.path.join(HERE, name)
        if check:
            try:
                with open(path, "rb") as f:
                    if f.read() != data:
                        different.append(name)
            except OSError:
                different.append(name)
        else:
            with open(path, "wb") as f:
                f.write(data)
    if different:
        print("make-resources.py: not what the script draws (run it and commit): " +
              ", ".join(different), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
