"""Small files the end-to-end tests make for themselves."""

import struct
import zlib


def _png(width, height, colour_type, rows):
    """A PNG from its filtered rows, written by hand so the tests need no imaging library."""
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(b"".join(rows))) +
            chunk(b"IEND", b""))


def png_bytes(width, height, rgba=(59, 130, 246, 255)):
    """A PNG of one colour."""
    return _png(width, height, 6, [b"\0" + bytes(rgba) * width] * height)


def screen_png(width, height, top, bottom, bar, bar_rows):
    """A PNG that looks a little like an app screen: a bar of `bar_rows` rows in the colour `bar`
    over a vertical gradient from `top` to `bottom`."""
    rows = []
    for y in range(height):
        t = y / (height - 1)
        color = bar if y < bar_rows else tuple(
            round(a + (b - a) * t) for a, b in zip(top, bottom))
        rows.append(b"\0" + bytes(color) * width)
    return _png(width, height, 2, rows)
