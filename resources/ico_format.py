"""Writes a picture in the Windows icon (.ico) or cursor (.cur) file format.

One 32-bit picture with its AND mask, as Qt's icon reader and Windows read it.
"""
import struct


def picture_file_bytes(pixel, size, hot_spot=None):
    """The file for a size x size picture: a cursor with hot_spot (x, y), or an
    icon when hot_spot is None. pixel(x, y) gives (blue, green, red, alpha), or
    None where the picture is transparent."""
    # Pixels bottom row first, as BGRA; the AND mask marks transparent pixels.
    colour_rows, mask_rows = [], []
    for y in reversed(range(size)):
        colour, mask_bits = bytearray(), 0
        for x in range(size):
            value = pixel(x, y)
            if value is None:
                colour += bytes((0, 0, 0, 0))
                mask_bits |= 1 << (size - 1 - x)
            else:
                colour += bytes(value)
        colour_rows.append(bytes(colour))
        mask_rows.append(mask_bits.to_bytes((size + 31) // 32 * 4, "big"))
    pixels = b"".join(colour_rows) + b"".join(mask_rows)
    info = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(pixels), 0, 0, 0, 0)
    image = info + pixels
    if hot_spot is None:
        file_type, planes_or_x, bits_or_y = 1, 1, 32
    else:
        file_type, (planes_or_x, bits_or_y) = 2, hot_spot
    header = struct.pack("<HHH", 0, file_type, 1)
    entry = struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, planes_or_x, bits_or_y, len(image), 6 + 16)
    return header + entry + image
