#!/usr/bin/env python3
"""Writes the start picture's 64 x 64 bitmap of kvnview-win (a 24-bit BMP):
a chip with six pins on each side and a trace curve across it."""
import struct
import sys

W = H = 64
WHITE, BODY, PIN, TRACE = (255, 255, 255), (40, 52, 110), (150, 150, 160), (250, 210, 60)
px = [[WHITE] * W for _ in range(H)]


def fill(x0, y0, x1, y1, c):
    for y in range(y0, y1):
        for x in range(x0, x1):
            px[y][x] = c


fill(12, 12, 52, 52, BODY)
for i in range(6):
    a = 15 + i * 6
    fill(a, 5, a + 3, 12, PIN)
    fill(a, 52, a + 3, 59, PIN)
    fill(5, a, 12, a + 3, PIN)
    fill(52, a, 59, a + 3, PIN)
# A square wave across the body: low, high, low, high.
levels = [40, 24, 40, 24]
for k, level in enumerate(levels):
    x0, x1 = 16 + k * 8, 24 + k * 8
    fill(x0, level, x1 + (2 if k < 3 else 0), level + 2, TRACE)
    if k < 3:
        top, bottom = sorted((level, levels[k + 1]))
        fill(x1, top, x1 + 2, bottom + 2, TRACE)

row = W * 3
data = b''.join(bytes(c for p in reversed_row for c in (p[2], p[1], p[0])) for reversed_row in reversed(px))
header = struct.pack('<2sIHHI', b'BM', 54 + len(data), 0, 0, 54)
info = struct.pack('<IiiHHIIiiII', 40, W, H, 1, 24, 0, len(data), 2835, 2835, 0, 0)
with open(sys.argv[1], 'wb') as f:
    f.write(header + info + data)
