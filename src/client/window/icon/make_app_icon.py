#!/usr/bin/env python3
"""Draws the viewer's application icon and writes it as a 256 x 256 RGBA PNG.

The picture: a blue tile with rounded corners holding a light screen on a stand, with a
"T" on the screen. Each pixel averages 4 x 4 samples, so the edges are smooth. The output
is committed beside this script and built into the program; run it again only to change
the picture:

    python3 src/client/window/icon/make_app_icon.py src/client/window/icon/app_icon.png
"""

import struct
import sys
import zlib

SIZE = 256
SAMPLES = 4


def rounded_rect(x, y, left, top, right, bottom, radius):
    """Whether (x, y) lies in the rectangle with corners rounded by `radius`."""
    if x < left or x > right or y < top or y > bottom:
        return False
    cx = min(max(x, left + radius), right - radius)
    cy = min(max(y, top + radius), bottom - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(len(a)))


TILE_TOP = (38, 110, 201, 255)
TILE_BOTTOM = (20, 58, 122, 255)
SCREEN_TOP = (236, 244, 252, 255)
SCREEN_BOTTOM = (196, 218, 240, 255)
FRAME = (248, 250, 253, 255)
LETTER = (24, 74, 150, 255)


def colour_at(x, y):
    """The colour of one sample, or None where the icon is transparent."""
    if not rounded_rect(x, y, 8, 8, 248, 248, 44):
        return None
    colour = mix(TILE_TOP, TILE_BOTTOM, (y - 8) / 240)
    # The monitor: a frame, its screen, a neck and a foot.
    if rounded_rect(x, y, 40, 52, 216, 172, 14):
        colour = FRAME
    if rounded_rect(x, y, 52, 64, 204, 160, 6):
        colour = mix(SCREEN_TOP, SCREEN_BOTTOM, (y - 64) / 96)
        # The letter T on the screen.
        if rounded_rect(x, y, 92, 80, 164, 96, 4) or rounded_rect(x, y, 119, 80, 137, 146, 4):
            colour = LETTER
    if 112 <= x <= 144 and 172 <= y <= 196:
        colour = FRAME
    if rounded_rect(x, y, 84, 192, 172, 206, 7):
        colour = FRAME
    return colour


def pixel(px, py):
    total = [0.0, 0.0, 0.0, 0.0]
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            colour = colour_at(px + (sx + 0.5) / SAMPLES, py + (sy + 0.5) / SAMPLES)
            if colour is None:
                continue
            alpha = colour[3] / 255
            for i in range(3):
                total[i] += colour[i] * alpha
            total[3] += alpha
    n = SAMPLES * SAMPLES
    if total[3] == 0:
        return (0, 0, 0, 0)
    # Colour is averaged over the covered samples only, alpha over all of them.
    return tuple(round(total[i] / total[3]) for i in range(3)) + (round(255 * total[3] / n),)


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def png(rows):
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)  # 8-bit RGBA, no interlace
    raw = b"".join(b"\x00" + bytes(row) for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_app_icon.py <out.png>")
    rows = []
    for y in range(SIZE):
        row = []
        for x in range(SIZE):
            row.extend(pixel(x, y))
        rows.append(row)
    with open(sys.argv[1], "wb") as out:
        out.write(png(rows))


if __name__ == "__main__":
    main()
