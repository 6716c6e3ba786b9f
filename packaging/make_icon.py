#!/usr/bin/python3
"""Draws the program's icon into a hicolor icon theme folder:
make_icon.py THEME_DIR ICON_NAME SIZE...

Writes THEME_DIR/scalable/apps/ICON_NAME.svg and, for each SIZE,
THEME_DIR/SIZExSIZE/apps/ICON_NAME.png. The picture is a worksheet with one row
coloured yellow. It is made only of axis-aligned rectangles, so the PNGs are
rendered here exactly (each pixel takes the share of every rectangle that
covers it) and need no SVG renderer.
"""
import os
import struct
import sys
import zlib

CANVAS = 256
BORDER = (0x4A, 0x55, 0x5C)
SHEET = (0xFF, 0xFF, 0xFF)
HEADER = (0x2E, 0x7D, 0x4F)
YELLOW = (0xFF, 0xFF, 0x00)
GRID = (0x8C, 0x97, 0x9E)

# (left, top, right, bottom, colour) on a 256-unit canvas, drawn in order.
RECTANGLES = [
    (24, 16, 232, 240, BORDER),
    (36, 28, 220, 228, SHEET),
    (36, 28, 220, 72, HEADER),
    (36, 122, 220, 172, YELLOW),
    (96, 72, 106, 228, GRID),
    (156, 72, 166, 228, GRID),
    (36, 118, 220, 126, GRID),
    (36, 168, 220, 176, GRID),
]


def svg():
    shapes = "\n".join(
        f'  <rect x="{l}" y="{t}" width="{r - l}" height="{b - t}" fill="#{c[0]:02x}{c[1]:02x}{c[2]:02x}"/>'
        for l, t, r, b, c in RECTANGLES)
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{CANVAS}" height="{CANVAS}" '
            f'viewBox="0 0 {CANVAS} {CANVAS}">\n{shapes}\n</svg>\n')


def render(size):
    """RGBA rows of the picture at size x size pixels (straight alpha)."""
    scale = size / CANVAS
    pixels = [[(0.0, 0.0, 0.0, 0.0)] * size for _ in range(size)]
    for left, top, right, bottom, colour in RECTANGLES:
        l, t, r, b = left * scale, top * scale, right * scale, bottom * scale
        for y in range(int(t), min(size, int(b) + 1)):
            cover_y = min(b, y + 1) - max(t, y)
            if cover_y <= 0:
                continue
            for x in range(int(l), min(size, int(r) + 1)):
                cover = (min(r, x + 1) - max(l, x)) * cover_y
                if cover <= 0:
                    continue
                # Premultiplied "over" of the rectangle's colour with the pixel.
                pr, pg, pb, pa = pixels[y][x]
                keep = 1.0 - cover
                pixels[y][x] = (colour[0] * cover + pr * keep, colour[1] * cover + pg * keep,
                                colour[2] * cover + pb * keep, cover + pa * keep)
    rows = []
    for row in pixels:
        data = bytearray()
        for pr, pg, pb, pa in row:
            if pa <= 0:
                data += b"\0\0\0\0"
            else:
                data += bytes((round(pr / pa), round(pg / pa), round(pb / pa), round(pa * 255)))
        rows.append(bytes(data))
    return rows


def png(size):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    raw = b"".join(b"\0" + row for row in render(size))
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as out:
        out.write(data)


def main():
    if len(sys.argv) < 3:
        sys.exit("usage: make_icon.py THEME_DIR ICON_NAME SIZE...")
    theme, name, sizes = sys.argv[1], sys.argv[2], [int(s) for s in sys.argv[3:]]
    write(os.path.join(theme, "scalable", "apps", name + ".svg"), svg().encode())
    for size in sizes:
        write(os.path.join(theme, f"{size}x{size}", "apps", name + ".png"), png(size))


if __name__ == "__main__":
    main()
