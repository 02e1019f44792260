"""Writes the seeds of the decode filter targets (flate_decode, lzw_decode,
dct_decode) into fuzz/seeds/<target>/: eight control bytes (see
fuzz/filter_cases.cpp) before data made by zlib, the LZW test data and the
JPEG test images. Run by hand from the repository's root:
    /usr/bin/python3 fuzz/make_filter_seeds.py"""
import os
import zlib

DATA = "tests/psimage_filters/data"


def control(predictor=0, colors=0, depth=0, columns=(0, 0), split=0, budget=0, last=0):
    return bytes([predictor, colors, depth, columns[0], columns[1], split, budget, last])


def write(target, name, data):
    folder = os.path.join("fuzz/seeds", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def png_sub_rows(raw, row_bytes, pixel):
    out = bytearray()
    for start in range(0, len(raw), row_bytes):
        row = raw[start:start + row_bytes]
        out.append(1)
        out += bytes((row[i] - (row[i - pixel] if i >= pixel else 0)) & 255 for i in range(len(row)))
    return bytes(out)


plain = open(os.path.join(DATA, "plain.bin"), "rb").read()[:20000]
write("flate_decode", "plain", control() + zlib.compress(plain, 6))
write("flate_decode", "plain_split_1", control(split=1 | (1 << 3)) + zlib.compress(plain[:3000], 9))
write("flate_decode", "stored", control(split=4) + zlib.compress(plain[:2000], 0))
write("flate_decode", "png_sub_rgb", control(predictor=4, colors=2, columns=(0, 99)) +
      zlib.compress(png_sub_rows(plain[:9000], 300, 3), 6))
write("flate_decode", "tiff_rgb", control(predictor=2, colors=2, columns=(0, 99)) + zlib.compress(plain[:9000], 6))
write("flate_decode", "budget", control(budget=3) + zlib.compress(bytes(50000), 9))
write("flate_decode", "fault", control(last=0x80 | (2 << 3)) + zlib.compress(plain[:5000], 6))

for name in ("plain_gs.lzw", "plain_early0.lzw"):
    packed = open(os.path.join(DATA, name), "rb").read()[:6000]
    write("lzw_decode", name, control(last=0 if "early0" in name else 1) + packed)
write("lzw_decode", "tiff_4bit", control(predictor=2, colors=2, depth=3, columns=(0, 50), last=1) +
      open(os.path.join(DATA, "plain_gs.lzw"), "rb").read()[:3000])
write("lzw_decode", "png_split", control(predictor=8, columns=(0, 40), split=3 | (3 << 3), last=1) +
      open(os.path.join(DATA, "plain_gs.lzw"), "rb").read()[:3000])

# CCITT: K from byte 0 (K = byte % 11 - 3), flags in byte 1 (1 align, 2
# BlackIs1, 4 no EndOfBlock, 8 EndOfLine), Columns from bytes 3 and 4.
for line in open(os.path.join(DATA, "fax_cases.txt")):
    fields = line.split()
    if not fields or fields[0].startswith("#"):
        continue
    name, k, align, eol, eob, black, columns, rows = fields[0], *map(int, fields[1:8])
    flags = align | black << 1 | (0 if eob else 4) | eol << 3
    rows_byte = 0 if eob else 127 + min(rows, 128)
    packed = open(os.path.join(DATA, "fax", name), "rb").read()
    write("ccitt_decode", name, bytes([(k + 3) % 11, flags, rows_byte, (columns - 1) >> 8, (columns - 1) & 255, 0, 0, 0]) +
          packed)

for name in sorted(os.listdir(DATA)):
    if name.endswith(".jpg"):
        jpeg = open(os.path.join(DATA, name), "rb").read()
        write("dct_decode", name, control() + jpeg)
write("dct_decode", "ycc_split_transform0", control(split=2 | (1 << 3), last=2) +
      open(os.path.join(DATA, "ycc_plain.jpg"), "rb").read())
