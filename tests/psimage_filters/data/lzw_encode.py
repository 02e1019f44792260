"""An LZW encoder for test data: PostScript's LZWEncode codes, most
significant bit first, 9 to 12 bits, a clear code first and whenever the
table fills, the end code last. --early-change 0 or 1 picks when the code
width grows. Usage: lzw_encode.py EARLY_CHANGE IN OUT"""
import sys


def encode(data, early_change):
    out = bytearray()
    acc = 0
    nbits = 0

    def put(code, width):
        nonlocal acc, nbits
        acc = (acc << width) | code
        nbits += width
        while nbits >= 8:
            nbits -= 8
            out.append((acc >> nbits) & 255)

    def width_for(next_code):
        # The decoder adds its entry one code later than the encoder, so the
        # encoder switches when its own next code, less one, reaches the limit.
        reach = next_code - 1 + early_change
        return 12 if reach >= 2048 else 11 if reach >= 1024 else 10 if reach >= 512 else 9

    table = {bytes([i]): i for i in range(256)}
    next_code = 258
    width = 9
    put(256, width)
    current = b""
    for byte in data:
        candidate = current + bytes([byte])
        if candidate in table:
            current = candidate
            continue
        put(table[current], width)
        table[candidate] = next_code
        next_code += 1
        width = width_for(next_code)
        if next_code == 4094:
            put(256, width)
            table = {bytes([i]): i for i in range(256)}
            next_code = 258
            width = 9
        current = bytes([byte])
    if current:
        put(table[current], width)
        next_code += 1
        width = width_for(next_code)
    put(257, width)
    if nbits:
        out.append((acc << (8 - nbits)) & 255)
    return bytes(out)


if __name__ == "__main__":
    early = int(sys.argv[1])
    with open(sys.argv[2], "rb") as f:
        data = f.read()
    with open(sys.argv[3], "wb") as f:
        f.write(encode(data, early))
