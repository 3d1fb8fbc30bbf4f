#!/usr/bin/env python3
"""Writes the program icon: a rounded square with a "K", at 16, 32, 48, 64, 128 and 256
pixels, 32 bits per pixel (RGBA, stored as PNG images inside the .ico).

Usage: make_icon.py OUTPUT.ico
"""
import struct
import sys
import zlib

SIZES = (16, 32, 48, 64, 128, 256)
BACKGROUND_TOP = (0x2B, 0x6C, 0xF0)
BACKGROUND_BOTTOM = (0x16, 0x3E, 0xA8)
FOREGROUND = (0xFF, 0xFF, 0xFF)


def segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    cx, cy = ax + t * dx, ay + t * dy
    return ((px - cx) ** 2 + (py - cy) ** 2) ** 0.5


def coverage(distance, half_width):
    """Anti-aliased coverage of a stroke of that half width at that distance (in pixels)."""
    return max(0.0, min(1.0, half_width - distance + 0.5))


def pixel(x, y, size):
    # Work in a unit square; samples at the pixel centre.
    u, v = (x + 0.5) / size, (y + 0.5) / size
    px = 1.0 / size
    radius = 0.22
    qx, qy = max(abs(u - 0.5) - (0.5 - radius), 0.0), max(abs(v - 0.5) - (0.5 - radius), 0.0)
    outside = (qx * qx + qy * qy) ** 0.5 - radius
    alpha = max(0.0, min(1.0, 0.5 - outside / px))
    if alpha == 0.0:
        return (0, 0, 0, 0)
    colour = [BACKGROUND_TOP[i] + (BACKGROUND_BOTTOM[i] - BACKGROUND_TOP[i]) * v for i in range(3)]
    half = max(0.075, 0.8 * px)
    strokes = ((0.34, 0.24, 0.34, 0.76), (0.35, 0.52, 0.66, 0.24), (0.44, 0.44, 0.68, 0.76))
    ink = max(coverage(segment_distance(u, v, *s) / px, half / px) for s in strokes)
    colour = [c + (f - c) * ink for c, f in zip(colour, FOREGROUND)]
    return (round(colour[0]), round(colour[1]), round(colour[2]), round(alpha * 255))


def png(size):
    rows = bytearray()
    for y in range(size):
        rows.append(0)
        for x in range(size):
            rows.extend(pixel(x, y, size))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b"")


def main():
    images = [png(size) for size in SIZES]
    out = bytearray(struct.pack("<HHH", 0, 1, len(images)))
    offset = 6 + 16 * len(images)
    for size, image in zip(SIZES, images):
        dimension = 0 if size == 256 else size
        out += struct.pack("<BBBBHHII", dimension, dimension, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    for image in images:
        out += image
    with open(sys.argv[1], "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
