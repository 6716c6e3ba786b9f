#!/usr/bin/env python3
"""Draws the program's hand pointer and writes it as a Windows cursor (.cur).

The picture is a pointing hand, 32 x 32 pixels, black outline on white, with
the hot spot at the tip of the index finger. Usage: make_hand_cursor.py OUT.cur
"""
import math
import struct
import sys

SIZE = 32
HOT_SPOT = (8, 1)


def inside_hand(x, y):
    """True for the pixels the hand covers."""
    def capsule(left, right, top, bottom):
        # A finger: a column with a rounded end at the top.
        radius = (right - left) / 2
        centre_x, centre_y = left + radius, top + radius
        if left <= x <= right and centre_y <= y <= bottom:
            return True
        return math.hypot(x + 0.5 - (centre_x + 0.5), y + 0.5 - (centre_y + 0.5)) <= radius + 0.3

    fingers = (capsule(6, 10, 1, 16) or capsule(10, 14, 8, 17) or capsule(14, 18, 9, 18) or
               capsule(18, 21, 11, 18))
    palm = 6 <= x <= 21 and 15 <= y <= 25 and not (y == 25 and x in (6, 21))
    # The thumb leans out to the left from the palm's lower left corner.
    thumb = 14 <= y <= 23 and max(1, y - 13) <= x <= 8 and (x, y) != (1, 14)
    cuff = 8 <= x <= 19 and 25 <= y <= 29
    return fingers or palm or thumb or cuff


def is_outline(x, y):
    if not inside_hand(x, y):
        return False
    neighbours = ((x - 1, y), (x + 1, y), (x, y - 1), (x, y + 1))
    if any(not inside_hand(nx, ny) for nx, ny in neighbours):
        return True
    gaps = {10: range(9, 15), 14: range(10, 16), 18: range(12, 17)}  # between the fingers
    return y in gaps.get(x, ()) or (y == 25 and 8 <= x <= 19)  # and the cuff's seam


def cursor_bytes():
    # Pixels bottom row first, as BGRA; the AND mask marks transparent pixels.
    colour_rows, mask_rows = [], []
    for y in reversed(range(SIZE)):
        colour, mask_bits = bytearray(), 0
        for x in range(SIZE):
            if is_outline(x, y):
                colour += bytes((0, 0, 0, 255))
            elif inside_hand(x, y):
                colour += bytes((255, 255, 255, 255))
            else:
                colour += bytes((0, 0, 0, 0))
                mask_bits |= 1 << (SIZE - 1 - x)
        colour_rows.append(bytes(colour))
        mask_rows.append(struct.pack(">I", mask_bits))
    pixels = b"".join(colour_rows) + b"".join(mask_rows)
    info = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 32, 0, len(pixels), 0, 0, 0, 0)
    image = info + pixels
    header = struct.pack("<HHH", 0, 2, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 0, 0, HOT_SPOT[0], HOT_SPOT[1], len(image), 6 + 16)
    return header + entry + image


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_hand_cursor.py OUT.cur")
    with open(sys.argv[1], "wb") as out:
        out.write(cursor_bytes())


if __name__ == "__main__":
    main()
