"""Reading the raster dump that dump-images.ps writes, and turning a raster
into the image as the page shows it.

A raster's samples are unpacked row by row (rows padded to whole bytes),
mapped to 8-bit levels by the Decode array, expanded through an Indexed
lookup table, and then laid out in page orientation: the mapping from image
space to default user space (inverse ImageMatrix, then CTM, then inverse
default matrix) decides which sample lands at the top left, and whether
rows and columns are swapped (90-degree rotations) or mirrored.
"""

import math

import numpy as np


class Raster:
    def __init__(self, operator):
        self.operator = operator  # image, colorimage or imagemask
        self.fields = {}
        self.data = []  # bytes per source
        self.table = None  # Indexed lookup table bytes

    def get(self, key, default=None):
        return self.fields.get(key, default)


def _value(text):
    text = text.strip()
    if text.startswith('['):
        return [float(t) for t in text.strip('[]').split()]
    return text


def read_dump(path):
    """Returns (rasters, paints): the rasters in drawing order and the names
    of painting operators that ran."""
    rasters, paints = [], []
    current = None
    hexbuf = None
    in_table = False
    with open(path) as dump:
        for line in dump:
            line = line.rstrip('\n')
            if line.startswith('PAINT '):
                paints.append(line[6:])
            elif line.startswith('BEGIN '):
                current = Raster(line[6:])
            elif current is None:
                continue
            elif line == 'END':
                if hexbuf is not None:
                    current.data.append(bytes.fromhex(''.join(hexbuf)))
                rasters.append(current)
                current, hexbuf = None, None
            elif line == 'IndexedTable':
                in_table, hexbuf_table = True, []
                table_lines = hexbuf_table
            elif line == 'END_TABLE':
                current.table = bytes.fromhex(''.join(table_lines))
                in_table = False
            elif in_table:
                table_lines.append(line)
            elif line.startswith('DATA '):
                if hexbuf is not None:
                    current.data.append(bytes.fromhex(''.join(hexbuf)))
                hexbuf = []
            elif hexbuf is not None:
                hexbuf.append(line)
            else:
                key, _, rest = line.partition(' ')
                current.fields[key] = _value(rest)
    return rasters, paints


def _unpack(data, width, height, bits, samples_per_row):
    """Samples of `height` rows of `samples_per_row` samples at `bits` each,
    rows starting on byte boundaries, as an int array (height, samples)."""
    row_bytes = (samples_per_row * bits + 7) // 8
    need = row_bytes * height
    if len(data) < need:
        raise ValueError('short data: %d of %d bytes' % (len(data), need))
    rows = np.frombuffer(data[:need], dtype=np.uint8).reshape(height, row_bytes)
    if bits == 8:
        return rows.astype(np.int64)
    if bits == 16:
        pairs = rows.reshape(height, row_bytes // 2, 2).astype(np.int64)
        return pairs[:, :, 0] * 256 + pairs[:, :, 1]
    bitarray = np.unpackbits(rows, axis=1)[:, :samples_per_row * bits]
    groups = bitarray.reshape(height, samples_per_row, bits).astype(np.int64)
    weights = 1 << np.arange(bits - 1, -1, -1)
    return (groups * weights).sum(axis=2)


def samples(raster):
    """The raster's samples as (height, width, components) ints."""
    width = int(raster.get('Width'))
    height = int(raster.get('Height'))
    bits = int(raster.get('BitsPerComponent'))
    comps = int(raster.get('Components'))
    if raster.get('MultipleDataSources') == 'true':
        planes = [_unpack(d, width, height, bits, width) for d in raster.data]
        return np.stack(planes, axis=2)
    flat = _unpack(raster.data[0], width, height, bits, width * comps)
    return flat.reshape(height, width, comps)


def round_half_up(x):
    return np.floor(x + 0.5)


def levels(raster):
    """8-bit page pixels before orientation: (height, width, channels) and
    the PNM kind ('P5', 'P6' or 'P7 CMYK')."""
    values = samples(raster)
    bits = int(raster.get('BitsPerComponent'))
    maxv = (1 << bits) - 1
    comps = values.shape[2]
    decode = raster.get('Decode')
    if raster.operator == 'imagemask':
        paint_ones = decode is not None and decode[0] == 1
        painted = values[:, :, 0] == (1 if paint_ones else 0)
        return np.where(painted, 0, 255)[:, :, None].astype(np.uint8), 'P5'
    space = raster.get('ColorSpace')
    if space == 'ICCBased':
        space = {1: 'DeviceGray', 3: 'DeviceRGB', 4: 'DeviceCMYK'}[int(raster.get('ICCComponents'))]
    # CIE-based spaces as producers use them (sRGB described as CIEBasedABC)
    # hold the samples a device space would; they are taken as such.
    space = {'CIEBasedABC': 'DeviceRGB', 'CIEBasedA': 'DeviceGray'}.get(space, space)
    if space == 'Indexed':
        hival = int(raster.get('IndexedHival'))
        if decode is None:
            index = values[:, :, 0]
        else:
            d0, d1 = decode[0], decode[1]
            index = round_half_up(d0 + values[:, :, 0] * (d1 - d0) / maxv).astype(np.int64)
        index = np.clip(index, 0, hival)
        base = raster.get('IndexedBase')
        base = {'CIEBasedABC': 'DeviceRGB', 'CIEBasedA': 'DeviceGray'}.get(base, base)
        base_comps = int(raster.get('IndexedBaseComponents'))
        table = np.frombuffer(raster.table, dtype=np.uint8).reshape(-1, base_comps).astype(np.int64)
        pixels = table[index]
        if base == 'DeviceGray':
            return pixels.astype(np.uint8), 'P5'
        if base == 'DeviceRGB':
            return pixels.astype(np.uint8), 'P6'
        if base == 'DeviceCMYK':
            return cmyk_to_rgb(pixels), 'P6'
        raise ValueError('Indexed base ' + base)
    if decode is None:
        decode = [0.0, 1.0] * comps
    out = np.empty(values.shape, dtype=np.uint8)
    for c in range(comps):
        d0, d1 = decode[2 * c], decode[2 * c + 1]
        if d0 == 0 and d1 == 1:
            level = round_half_up(values[:, :, c] * 255.0 / maxv)
        else:
            level = round_half_up((d0 + values[:, :, c] * (d1 - d0) / maxv) * 255.0)
        out[:, :, c] = np.clip(level, 0, 255).astype(np.uint8)
    kind = {'DeviceGray': 'P5', 'DeviceRGB': 'P6', 'DeviceCMYK': 'P7 CMYK'}.get(space)
    if kind is None or {'P5': 1, 'P6': 3, 'P7 CMYK': 4}[kind] != comps:
        raise ValueError('colour space %s with %d components' % (space, comps))
    return out, kind


def cmyk_to_rgb(pixels):
    c, m, y, k = (pixels[:, :, i].astype(np.int64) for i in range(4))
    rgb = [((255 - v) * (255 - k) + 127) // 255 for v in (c, m, y)]
    return np.stack(rgb, axis=2).astype(np.uint8)


def _mat(m):
    a, b, c, d, tx, ty = m
    return np.array([[a, b, 0.0], [c, d, 0.0], [tx, ty, 1.0]])


def image_to_user(raster):
    """The 3x3 row-vector matrix from image space to default user space."""
    imatrix = _mat(raster.get('ImageMatrix'))
    ctm = _mat(raster.get('CTM'))
    default = _mat(raster.get('DefaultMatrix'))
    return np.linalg.inv(imatrix) @ ctm @ np.linalg.inv(default)


def orientation(raster):
    """(transpose, flip_rows, flip_columns) that lay the samples out as the
    page shows them, or None when the raster is rotated or skewed by other
    than a multiple of 90 degrees."""
    m = image_to_user(raster)
    return orientation_of([m[0, 0], m[0, 1], m[1, 0], m[1, 1]])


def orientation_of(matrix):
    """orientation() from the image-to-user matrix's a, b, c, d."""
    a, b, c, d = matrix[:4]
    scale = max(abs(a), abs(b), abs(c), abs(d))
    tiny = scale * 1e-6
    if abs(b) <= tiny and abs(c) <= tiny:
        # x follows the column, y the row; page rows run from the top down.
        return False, d > 0, a < 0
    if abs(a) <= tiny and abs(d) <= tiny:
        # x follows the sample row, y the sample column.
        return True, b > 0, c < 0
    return None


def turned(pixels, turn):
    """`pixels` (rows, columns, channels) laid out as an orientation()
    answer `turn` says the page shows them (a view, not a copy)."""
    transpose, flip_rows, flip_columns = turn
    if transpose:
        pixels = pixels.transpose(1, 0, 2)
    if flip_rows:
        pixels = pixels[::-1]
    if flip_columns:
        pixels = pixels[:, ::-1]
    return pixels


def page_image(raster):
    """(pixels (rows, columns, channels) in page orientation, PNM kind)."""
    pixels, kind = levels(raster)
    turn = orientation(raster)
    if turn is None:
        raise ValueError('rotated or skewed raster')
    return np.ascontiguousarray(turned(pixels, turn)), kind


def bands_image(rasters):
    """(pixels, PNM kind) of rasters that tile one raster, or None: one
    raster drawn a band of rows at a time (tiff2ps draws one image a
    strip). They tile it when they have the same samples, colours, Decode
    and scale, their rows run down the page, and each band's first row is
    the row after the band before it."""
    first = rasters[0]
    keys = ['Width', 'BitsPerComponent', 'ColorSpace', 'Decode', 'ImageMask']
    start = image_to_user(first)
    turn = orientation(first)
    if turn is None or turn[0] or turn[1]:
        return None
    row_length = math.hypot(start[1, 0], start[1, 1])
    scale = np.abs(start[:2, :2]).max()
    rows = 0
    for raster in rasters:
        m = image_to_user(raster)
        if any(raster.get(key) != first.get(key) for key in keys) or raster.table != first.table:
            return None
        if np.abs(m[:2, :2] - start[:2, :2]).max() > scale * 1e-6:
            return None
        if np.abs(m[2, :2] - (start[2, :2] + rows * start[1, :2])).max() > row_length * 1e-3:
            return None
        rows += int(raster.get('Height'))
    images = [page_image(raster) for raster in rasters]
    return np.ascontiguousarray(np.concatenate([pixels for pixels, _ in images], axis=0)), images[0][1]


def write_pnm(path, pixels, kind):
    height, width, channels = pixels.shape
    if kind == 'P5':
        header = b'P5\n%d %d\n255\n' % (width, height)
    elif kind == 'P6':
        header = b'P6\n%d %d\n255\n' % (width, height)
    else:
        header = (b'P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE CMYK\nENDHDR\n'
                  % (width, height))
    with open(path, 'wb') as f:
        f.write(header + pixels.astype(np.uint8).tobytes())


def read_pnm(path):
    """(pixels, kind) of a P5, P6 or P7 file as written above (or by netpbm)."""
    with open(path, 'rb') as f:
        data = f.read()
    if data.startswith(b'P7'):
        end = data.index(b'ENDHDR\n') + 7
        header = dict(line.split(b' ', 1) for line in data[3:end - 7].split(b'\n') if b' ' in line)
        width, height, depth = int(header[b'WIDTH']), int(header[b'HEIGHT']), int(header[b'DEPTH'])
        body = np.frombuffer(data[end:end + width * height * depth], dtype=np.uint8)
        return body.reshape(height, width, depth), 'P7 ' + header.get(b'TUPLTYPE', b'').decode()
    wanted = 2 if data[:2] == b'P4' else 3
    tokens, pos = [], 2
    while len(tokens) < wanted:
        if pos >= len(data):
            raise ValueError(path + ': truncated PNM header')
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b'#':
            pos = data.index(b'\n', pos)
            continue
        start = pos
        while pos < len(data) and not data[pos:pos + 1].isspace():
            pos += 1
        tokens.append(int(data[start:pos]))
    pos += 1
    if wanted == 2:
        width, height = tokens
        row_bytes = (width + 7) // 8
        packed = np.frombuffer(data[pos:pos + row_bytes * height], dtype=np.uint8).reshape(height, row_bytes)
        black = np.unpackbits(packed, axis=1)[:, :width]
        return np.where(black == 1, 0, 255).astype(np.uint8)[:, :, None], 'P5'
    width, height, maxval = tokens
    channels = 1 if data[:2] == b'P5' else 3
    body = np.frombuffer(data[pos:pos + width * height * channels], dtype=np.uint8)
    return body.reshape(height, width, channels), data[:2].decode()
