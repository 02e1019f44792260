"""The source images every producer is fed: 24 x 16 pixels of known values,
wider than high and different in every corner, so that a flip, a rotation,
a channel swap or a level off by one shows in the result."""

import numpy as np

WIDTH, HEIGHT = 24, 16


def gray():
    """Levels rising along each row and down the image: 384 pixels spread
    over 0..255, so nearly every level occurs."""
    y, x = np.mgrid[0:HEIGHT, 0:WIDTH]
    return np.floor((x + WIDTH * y) * 255.0 / (WIDTH * HEIGHT - 1) + 0.5).astype(np.uint8)


def gray12():
    """12-bit levels (maxval 4095) of the same ramp, for producers that keep
    more than 8 bits."""
    y, x = np.mgrid[0:HEIGHT, 0:WIDTH]
    return np.floor((x + WIDTH * y) * 4095.0 / (WIDTH * HEIGHT - 1) + 0.5).astype(np.uint16)


def gray16():
    """16-bit levels of the same ramp."""
    y, x = np.mgrid[0:HEIGHT, 0:WIDTH]
    return np.floor((x + WIDTH * y) * 65535.0 / (WIDTH * HEIGHT - 1) + 0.5).astype(np.uint16)


def rgb():
    """Red rises to the right, green downwards, blue in a third pattern;
    the top-left 2 x 2 pixels are pure red, unlike every other corner."""
    y, x = np.mgrid[0:HEIGHT, 0:WIDTH]
    image = np.stack([10 * x + 7, 15 * y + 12, (37 * x + 23 * y + 101) % 256], axis=2).astype(np.uint8)
    image[0:2, 0:2] = (255, 0, 0)
    return image


def bilevel():
    """Black and white (0 = black): an F-like shape near the top left and a
    diagonal, so that no flip or turn maps the image onto itself."""
    y, x = np.mgrid[0:HEIGHT, 0:WIDTH]
    black = (x < 3) | ((y < 3) & (x < 14)) | ((y >= 6) & (y < 8) & (x < 9)) | ((x + 2 * y) % 11 == 0)
    return np.where(black, 0, 255).astype(np.uint8)


PALETTE = np.array([(0, 0, 0), (255, 255, 255), (200, 30, 40), (20, 160, 60),
                    (30, 60, 210), (250, 220, 10), (120, 120, 120), (140, 40, 180)], dtype=np.uint8)


def palette_indices():
    """Indices into PALETTE: vertical bands with a staircase, all eight
    colours present."""
    y, x = np.mgrid[0:HEIGHT, 0:WIDTH]
    return ((x // 3 + (y // 4) * (x % 2)) % 8).astype(np.uint8)


def palette_rgb():
    return PALETTE[palette_indices()]


def cmyk():
    """C, M, Y, K samples of their own pattern (for producers that take
    CMYK in)."""
    y, x = np.mgrid[0:HEIGHT, 0:WIDTH]
    return np.stack([10 * x + 5, 16 * y, (255 - 9 * x) % 256, (x * y * 3) % 200], axis=2).astype(np.uint8)


PHOTO_WIDTH, PHOTO_HEIGHT = 400, 300


def photo():
    """A 400 x 300 grey image with the look of a photograph (smooth
    shading, soft edges, grain; seeded, so always the same), for files that
    draw a raster of a realistic size in pieces."""
    rng = np.random.default_rng(20261229)
    y, x = np.mgrid[0:PHOTO_HEIGHT, 0:PHOTO_WIDTH].astype(float)
    shade = 120 + 50 * np.sin(x / 41.0) * np.cos(y / 27.0) + 45 * np.tanh((x - 1.3 * y - 40) / 12.0)
    for cx, cy, r, level in [(90, 80, 40, 70), (300, 200, 60, -60), (220, 60, 25, 50)]:
        shade += level * np.exp(-((x - cx) ** 2 + (y - cy) ** 2) / (2.0 * r * r))
    coarse = np.kron(rng.normal(0, 12, (PHOTO_HEIGHT // 10, PHOTO_WIDTH // 10)), np.ones((10, 10)))
    grain = rng.normal(0, 5, (PHOTO_HEIGHT, PHOTO_WIDTH))
    return np.clip(np.floor(shade + coarse + grain + 0.5), 0, 255).astype(np.uint8)


def alpha():
    """Opacity for the previews with an alpha sample: opaque on the left two
    thirds, a ramp to clear towards the right, and a clear block at the
    bottom right."""
    y, x = np.mgrid[0:HEIGHT, 0:WIDTH]
    ramp = np.clip(255 - (x - 15) * 30, 0, 255)
    ramp[(y >= 12) & (x >= 20)] = 0
    return ramp.astype(np.uint8)


def over_white(levels, opacity):
    """Levels with unassociated alpha composited over white, rounded:
    (c * a + 255 * (255 - a) + 127) // 255."""
    c = levels.astype(np.int64)
    a = opacity.astype(np.int64)
    if c.ndim == 3:
        a = a[:, :, None]
    return ((c * a + 255 * (255 - a) + 127) // 255).astype(np.uint8)
