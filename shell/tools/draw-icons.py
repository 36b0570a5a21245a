#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Draws the application icon (a speech bubble on a rounded tile) at every
# size the program and the desktop use, as RGBA PNG files in shell/icons.
# Only the standard library is needed; run it again after changing a shape.
import math
import os
import struct
import zlib

SIZES = (16, 24, 32, 48, 64, 128, 256)
TOP = (0x2A, 0x6D, 0xF4)
BOTTOM = (0x5B, 0x3F, 0xD6)
WHITE = (0xFF, 0xFF, 0xFF)


def rounded_rect(px, py, x0, y0, x1, y1, r):
    # Signed distance to a rounded rectangle (negative inside).
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    hx, hy = (x1 - x0) / 2 - r, (y1 - y0) / 2 - r
    qx, qy = abs(px - cx) - hx, abs(py - cy) - hy
    outside = math.hypot(max(qx, 0), max(qy, 0))
    return outside + min(max(qx, qy), 0) - r


def circle(px, py, cx, cy, r):
    return math.hypot(px - cx, py - cy) - r


def triangle(px, py, a, b, c):
    def edge(p, q):
        ex, ey = q[0] - p[0], q[1] - p[1]
        wx, wy = px - p[0], py - p[1]
        t = max(0.0, min(1.0, (wx * ex + wy * ey) / (ex * ex + ey * ey)))
        dx, dy = wx - ex * t, wy - ey * t
        return dx * dx + dy * dy, ex * wy - ey * wx
    d = [edge(a, b), edge(b, c), edge(c, a)]
    dist = math.sqrt(min(x[0] for x in d))
    inside = all(x[1] >= 0 for x in d) or all(x[1] <= 0 for x in d)
    return -dist if inside else dist


def coverage(distance, pixel):
    return max(0.0, min(1.0, 0.5 - distance / pixel))


def over(dst, color, alpha):
    r, g, b, a = dst
    out_a = alpha + a * (1 - alpha)
    if out_a == 0:
        return (0.0, 0.0, 0.0, 0.0)
    mix = lambda s, d: (s * alpha + d * a * (1 - alpha)) / out_a
    return (mix(color[0], r), mix(color[1], g), mix(color[2], b), out_a)


def draw(size):
    pixel = 1.0 / size
    rows = []
    for y in range(size):
        row = bytearray([0])  # PNG filter: none
        for x in range(size):
            px, py = (x + 0.5) * pixel, (y + 0.5) * pixel
            t = py
            tile = tuple(TOP[i] + (BOTTOM[i] - TOP[i]) * t for i in range(3))
            colour = (0.0, 0.0, 0.0, 0.0)
            colour = over(colour, tile, coverage(rounded_rect(px, py, 0.04, 0.04, 0.96, 0.96, 0.22), pixel))
            bubble = min(rounded_rect(px, py, 0.2, 0.24, 0.8, 0.66, 0.14),
                         triangle(px, py, (0.3, 0.6), (0.47, 0.64), (0.27, 0.81)))
            colour = over(colour, WHITE, coverage(bubble, pixel))
            dots = min(circle(px, py, cx, 0.45, 0.05) for cx in (0.35, 0.5, 0.65))
            colour = over(colour, tile, coverage(dots, pixel))
            row += bytes(int(round(v)) for v in colour[:3]) + bytes([int(round(colour[3] * 255))])
        rows.append(bytes(row))
    return b"".join(rows)


def png(size, pixels):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(pixels, 9)) + chunk(b"IEND", b"")


here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "icons")
for size in SIZES:
    with open(os.path.join(here, f"{size}x{size}.png"), "wb") as out:
        out.write(png(size, draw(size)))
