#!/usr/bin/env python3
"""A photo-like RGB source of realistic size (default 640 x 480), written
as binary PPM: a sky-to-ground gradient, soft round shapes with shading,
a fine texture and pixel noise from a fixed seed, so that no two
neighbouring rows or columns are alike and run-length coding gains as
little as on a photograph. Pure Python, deterministic: the same bytes on
every run.

    tests/producers/tools/photo_source.py OUT.ppm [WIDTH HEIGHT]
"""
import math
import sys


def photo(width, height):
    seed = 12345

    def noise():
        nonlocal seed
        seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
        return (seed >> 16) % 17 - 8

    blobs = [(0.3, 0.6, 0.18, (200, 60, 40)), (0.7, 0.45, 0.22, (40, 120, 200)), (0.5, 0.8, 0.12, (230, 200, 60))]
    out = bytearray()
    for y in range(height):
        v = y / max(1, height - 1)
        for x in range(width):
            u = x / max(1, width - 1)
            # Sky above, ground below the horizon at 55 %.
            if v < 0.55:
                r, g, b = 90 + 100 * v, 140 + 80 * v, 230 - 40 * v
            else:
                r, g, b = 110 - 40 * (v - 0.55), 90 + 60 * (1 - v), 50
            for cx, cy, radius, colour in blobs:
                d = math.hypot((u - cx) * width / height, v - cy) / radius
                if d < 1:
                    light = 0.55 + 0.45 * math.cos(d * math.pi / 2) * (1 - 0.5 * (u - cx + v - cy))
                    r, g, b = (c * light for c in colour)
            texture = 6 * math.sin(x * 0.37 + y * 0.11) * math.cos(y * 0.23 - x * 0.05)
            out += bytes(max(0, min(255, int(c + texture + noise()))) for c in (r, g, b))
    return bytes(out)


def main():
    path = sys.argv[1]
    width, height = (int(sys.argv[2]), int(sys.argv[3])) if len(sys.argv) > 3 else (640, 480)
    with open(path, 'wb') as f:
        f.write(b'P6\n%d %d\n255\n' % (width, height))
        f.write(photo(width, height))


if __name__ == '__main__':
    main()
