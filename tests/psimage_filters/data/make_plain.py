"""The plain data that the LZW fixtures compress: text, then pseudo-random
bytes (which fill the code table quickly), then long runs (long strings)."""
import random
import sys

rng = random.Random(11)
words = ["image", "filter", "def", "currentfile", "/DeviceRGB", "setcolorspace", "0", "1", "255", "exch"]
text = " ".join(rng.choice(words) for _ in range(4000)).encode()
noise = bytes(rng.randrange(256) for _ in range(12000))
runs = b"".join(bytes([rng.randrange(4)]) * rng.randrange(1, 3000) for _ in range(40))
with open(sys.argv[1], "wb") as f:
    f.write(text + noise + runs)
