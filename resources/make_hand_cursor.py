#!/usr/bin/env python3
"""Draws the program's hand pointer and writes it as a Windows cursor (.cur).

The picture is a pointing hand, 32 x 32 pixels, black outline on white, with
the hot spot at the tip of the index finger. Usage: make_hand_cursor.py OUT.cur
"""
import math
import sys

from ico_format import picture_file_bytes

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


def pixel(x, y):
    """BGRA of one pixel, or None where the cursor is transparent."""
    if is_outline(x, y):
        return (0, 0, 0, 255)
    if inside_hand(x, y):
        return (255, 255, 255, 255)
    return None


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_hand_cursor.py OUT.cur")
    with open(sys.argv[1], "wb") as out:
        out.write(picture_file_bytes(pixel, SIZE, HOT_SPOT))


if __name__ == "__main__":
    main()
