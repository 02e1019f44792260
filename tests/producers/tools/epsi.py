"""The EPSI preview of an EPS file: the bitmap between %%BeginPreview and
%%EndPreview, each line a comment of hexadecimal digits. Its samples run
from the top row down; 0 is white and the largest value black (the
opposite of the PostScript image operator)."""

import re

import numpy as np

BEGIN = re.compile(rb'%%BeginPreview:\s*(\d+)\s+(\d+)\s+(\d+)\s+(\d+)')


def preview_of(path):
    """(grey pixels (height, width, 1) as 8-bit levels, bits per sample),
    or None when the file has no EPSI preview."""
    with open(path, 'rb') as f:
        data = f.read()
    if data[:4] == b'\xc5\xd0\xd3\xc6':
        return None
    match = BEGIN.search(data)
    if not match:
        return None
    width, height, bits, lines = (int(v) for v in match.groups())
    end = data.index(b'%%EndPreview', match.end())
    body = data[match.end():end].split(b'\n')[1:]
    digits = b''.join(re.sub(rb'[^0-9A-Fa-f]', b'', line.lstrip(b'%')) for line in body)
    row_bytes = (width * bits + 7) // 8
    raw = np.frombuffer(bytes.fromhex(digits.decode())[:row_bytes * height], dtype=np.uint8)
    rows = raw.reshape(height, row_bytes)
    bitarray = np.unpackbits(rows, axis=1)[:, :width * bits].reshape(height, width, bits).astype(np.int64)
    values = (bitarray * (1 << np.arange(bits - 1, -1, -1))).sum(axis=2)
    maxv = (1 << bits) - 1
    levels = 255 - np.floor(values * 255.0 / maxv + 0.5)
    return levels.astype(np.uint8)[:, :, None], bits
