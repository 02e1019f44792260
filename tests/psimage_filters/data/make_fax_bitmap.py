"""The bitmaps the CCITT fax fixtures encode: Columns wide, 1 bit a pixel,
rows padded to a byte, 0 for black (white bits 1): blobs, thin lines, a
black edge on the right, a solid black row and white rows, so every kind of
run and mode shows up. Usage: make_fax_bitmap.py COLUMNS ROWS OUT"""
import random
import sys

columns, rows = int(sys.argv[1]), int(sys.argv[2])
rng = random.Random(columns * 7 + rows)
blobs = [(rng.randrange(columns), rng.randrange(rows), rng.randrange(2, 40), rng.randrange(1, 9)) for _ in range(30)]
out = bytearray()
for y in range(rows):
    bits = []
    for x in range(columns):
        black = any(abs(x - bx) < w and abs(y - by) < h for bx, by, w, h in blobs)
        black = black or (x % 97 == 5) or (y == rows // 2) or (x >= columns - 3 and y % 4 < 2)
        black = black and not (y in (3, 4) or (y == rows - 1 and columns > 1000))
        if x % 13 == 0 and y % 5 == 0:
            black = not black
        bits.append(0 if black else 1)
    bits += [1] * ((-columns) % 8)
    for i in range(0, len(bits), 8):
        out.append(int("".join(map(str, bits[i:i + 8])), 2))
with open(sys.argv[3], "wb") as f:
    f.write(bytes(out))
