#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Makes the application icon at every size the program and the desktop use,
# as RGBA PNG files in shell/icons, from the page's own logo
# (assets/art/satin/logo.png): the window, the tray and the launcher show the
# picture that the sign-in screen and the brand link show. Only the standard
# library is needed; run it again after the logo changes (draw-art.py draws
# the logo).
import os
import struct
import zlib

SIZES = (16, 24, 32, 48, 64, 128, 256)
HERE = os.path.dirname(os.path.abspath(__file__))
LOGO = os.path.join(HERE, "..", "..", "assets", "art", "satin", "logo.png")
ICONS = os.path.join(HERE, "..", "icons")


def chunks(data):
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise SystemExit("draw-icons.py: the logo is not a PNG file")
    at = 8
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        yield kind, data[at + 8:at + 8 + length]
        at += 12 + length


def read_png(path):
    """The pixels of an 8-bit RGBA PNG without interlacing, row by row."""
    with open(path, "rb") as source:
        data = source.read()
    header = None
    packed = b""
    for kind, body in chunks(data):
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            packed += body
    width, height, depth, colour, _, _, interlace = header
    if (depth, colour, interlace) != (8, 6, 0):
        raise SystemExit("draw-icons.py: the logo must be 8-bit RGBA without interlacing")
    raw = zlib.decompress(packed)
    stride = width * 4
    rows = []
    above = bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind = raw[start]
        line = bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            left = line[i - 4] if i >= 4 else 0
            up = above[i]
            corner = above[i - 4] if i >= 4 else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                guess = left + up - corner
                near = min((abs(guess - left), 0, left), (abs(guess - up), 1, up), (abs(guess - corner), 2, corner))
                line[i] = (line[i] + near[2]) & 0xFF
        rows.append(bytes(line))
        above = line
    return width, height, rows


def spans(source, size):
    """For each target pixel along one axis, the source pixels it covers and
    how much of each: an area average, so every size is the whole picture."""
    scale = source / size
    out = []
    for t in range(size):
        lo, hi = t * scale, (t + 1) * scale
        parts = []
        s = int(lo)
        while s < hi and s < source:
            cover = min(hi, s + 1) - max(lo, s)
            if cover > 0:
                parts.append((s, cover / scale))
            s += 1
        out.append(parts)
    return out


def scaled(width, height, rows, size):
    """The picture at `size` by `size`, averaged with premultiplied alpha so
    that the transparent surroundings do not darken the edges."""
    columns = spans(width, size)
    lines = spans(height, size)
    pixels = []
    for parts_y in lines:
        row = bytearray([0])  # PNG filter: none
        for parts_x in columns:
            r = g = b = a = 0.0
            for sy, wy in parts_y:
                line = rows[sy]
                for sx, wx in parts_x:
                    w = wx * wy
                    pa = line[sx * 4 + 3] / 255 * w
                    r += line[sx * 4] * pa
                    g += line[sx * 4 + 1] * pa
                    b += line[sx * 4 + 2] * pa
                    a += pa
            if a <= 0:
                row += bytes(4)
                continue
            row += bytes(min(255, int(round(v / a))) for v in (r, g, b)) + bytes([min(255, int(round(a * 255)))])
        pixels.append(bytes(row))
    return b"".join(pixels)


def png(size, pixels):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(pixels, 9)) + chunk(b"IEND", b"")


width, height, rows = read_png(LOGO)
for size in SIZES:
    with open(os.path.join(ICONS, f"{size}x{size}.png"), "wb") as out:
        out.write(png(size, scaled(width, height, rows, size)))
