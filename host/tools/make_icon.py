#!/usr/bin/env python3
"""Draws the program icon: a 256x256 RGBA PNG, wrapped as an .ico whose only image is that PNG.

usage: make_icon.py OUT.ico
"""
import struct
import sys
import zlib

SIZE = 256


def pixel(x, y):
    cx = cy = SIZE / 2
    # Rounded square in the brand blue.
    r, inset = 48, 8
    qx = max(abs(x + 0.5 - cx) - (cx - inset - r), 0)
    qy = max(abs(y + 0.5 - cy) - (cy - inset - r), 0)
    if qx * qx + qy * qy > r * r:
        return (0, 0, 0, 0)
    # A white ring with a tail: the letter Q.
    d = ((x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2) ** 0.5
    ring = 52 <= d <= 76
    tail = abs((x - cx) - (y - cy)) < 11 and 30 < (x - cx) < 92 and 30 < (y - cy) < 92
    return (255, 255, 255, 255) if ring or tail else (40, 90, 200, 255)


def png():
    rows = bytearray()
    for y in range(SIZE):
        rows.append(0)  # no filter
        for x in range(SIZE):
            rows += bytes(pixel(x, y))

    def chunk(kind, data):
        return (struct.pack('>I', len(data)) + kind + data
                + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff))

    header = struct.pack('>IIBBBBB', SIZE, SIZE, 8, 6, 0, 0, 0)  # 8 bits, RGBA
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header)
            + chunk(b'IDAT', zlib.compress(bytes(rows), 9)) + chunk(b'IEND', b''))


image = png()
# Icon directory with one entry; width and height 0 stand for 256.
ico = (struct.pack('<HHH', 0, 1, 1)
       + struct.pack('<BBBBHHII', 0, 0, 0, 0, 1, 32, len(image), 6 + 16) + image)
with open(sys.argv[1], 'wb') as out:
    out.write(ico)
