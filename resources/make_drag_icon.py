#!/usr/bin/env python3
"""Draws the file list's pointer for moving an entry and writes it as an icon (.ico).

The picture is a list row (a white bar with a black outline) with a black
double-headed arrow, up and down, through its middle: the entry goes where the
pointer takes it. 32 x 32 pixels; an icon's hot spot is its centre.
Usage: make_drag_icon.py OUT.ico
"""
import sys

from ico_format import picture_file_bytes

SIZE = 32
CENTRE = 15


def in_arrow(x, y):
    """The double-headed arrow: a shaft two pixels wide and a head at each end."""
    shaft = CENTRE - 1 <= x <= CENTRE + 1 and 5 <= y <= 26
    top_head = 2 <= y <= 8 and abs(x - CENTRE) <= y - 2
    bottom_head = 23 <= y <= 29 and abs(x - CENTRE) <= 29 - y
    return shaft or top_head or bottom_head


def in_row(x, y):
    return 3 <= x <= 27 and 11 <= y <= 20


def in_row_outline(x, y):
    return in_row(x, y) and (x in (3, 27) or y in (11, 20))


def pixel(x, y):
    """BGRA of one pixel, or None where the icon is transparent."""
    if in_arrow(x, y) or in_row_outline(x, y):
        return (0, 0, 0, 255)
    if in_row(x, y):
        return (255, 255, 255, 255)
    # A thin white rim round the arrow keeps it visible on dark backgrounds.
    if any(in_arrow(x + dx, y + dy) for dx in (-1, 0, 1) for dy in (-1, 0, 1)):
        return (255, 255, 255, 255)
    return None


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_drag_icon.py OUT.ico")
    with open(sys.argv[1], "wb") as out:
        out.write(picture_file_bytes(pixel, SIZE))


if __name__ == "__main__":
    main()
