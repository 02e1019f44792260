"""Building the corpus: the table of producers and variants, the source
images they are fed, and the manifest row of each fixture.

Every case runs its producer into ID.eps, then finds the expected image:
  - a DOS EPS file with a TIFF preview: the preview's own pixels (PIL);
  - with a WMF preview: the pixels of the device-independent bitmap the
    metafile stretches (PIL);
  - any other file: the one raster Ghostscript draws from it, dumped by
    dump-images.ps and laid out by rasterdump.py in page orientation.
The result is compared with the source image (under the eight flips and
turns); the manifest says which one matched, or why none does. The status
column is what the module on main reads today, found by running epsconv.
"""

import io
import re
import json
import os
import shutil
import struct
import subprocess
import sys

import numpy as np
from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import rasterdump  # noqa: E402
import sources  # noqa: E402

TOOLS = os.path.dirname(os.path.abspath(__file__))
EXPECTED = os.path.join(TOOLS, 'expected.py')

MANIFEST_COLUMNS = ['id', 'producer', 'variant', 'status', 'reason', 'colour', 'width', 'height', 'bits',
                    'encoding']


def package_version(package):
    run = subprocess.run(['dpkg-query', '-W', '-f=${Version}', package], stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL)
    return run.stdout.decode().strip() or '?'


class Sources:
    """The source images written once into a work folder, in the formats
    the producers take."""

    def __init__(self, folder):
        self.folder = folder
        os.makedirs(folder, exist_ok=True)
        self.pixels = {
            'gray': sources.gray()[:, :, None],
            'rgb': sources.rgb(),
            'bilevel': sources.bilevel()[:, :, None],
            'palette': sources.palette_rgb(),
            'cmyk': sources.cmyk(),
            'gray16': np.floor(sources.gray16() * 255.0 / 65535 + 0.5).astype(np.uint8)[:, :, None],
            'gray12': np.floor(sources.gray12() * 255.0 / 4095 + 0.5).astype(np.uint8)[:, :, None],
            'photo': sources.photo()[:, :, None],
        }
        # Previews with an alpha sample show their colours over white.
        opacity = sources.alpha()
        self.pixels['gray-alpha'] = sources.over_white(sources.gray(), opacity)[:, :, None]
        self.pixels['rgb-alpha'] = sources.over_white(sources.rgb(), opacity)
        # PIL writes a colour map entry v as v * 256, read back as
        # round(v * 256 * 255 / 65535).
        palette_levels = np.floor(sources.palette_rgb().astype(np.float64) * 256 * 255 / 65535 + 0.5)
        self.pixels['palette-alpha'] = sources.over_white(palette_levels.astype(np.uint8), opacity)
        gray, rgb, bilevel = sources.gray(), sources.rgb(), sources.bilevel()
        rasterdump.write_pnm(self.path('gray.pgm'), self.pixels['gray'], 'P5')
        rasterdump.write_pnm(self.path('rgb.ppm'), rgb, 'P6')
        rasterdump.write_pnm(self.path('bilevel.pgm'), self.pixels['bilevel'], 'P5')
        rasterdump.write_pnm(self.path('palette.ppm'), self.pixels['palette'], 'P6')
        with open(self.path('gray12.pgm'), 'wb') as f:
            f.write(b'P5\n%d %d\n4095\n' % (sources.WIDTH, sources.HEIGHT) + sources.gray12().astype('>u2').tobytes())
        Image.fromarray(gray, 'L').save(self.path('gray.png'))
        Image.fromarray(rgb, 'RGB').save(self.path('rgb.png'))
        Image.fromarray(bilevel, 'L').convert('1').save(self.path('bilevel.png'))
        indexed = Image.fromarray(sources.palette_indices(), 'P')
        indexed.putpalette(sources.PALETTE.flatten().tolist())
        indexed.save(self.path('palette.png'))
        Image.fromarray(self.pixels['cmyk'], 'CMYK').save(self.path('cmyk.tif'))
        Image.fromarray(gray, 'L').save(self.path('gray.tif'))
        Image.fromarray(sources.gray16()).save(self.path('gray16.tif'))
        Image.fromarray(rgb, 'RGB').save(self.path('rgb.tif'))
        Image.fromarray(bilevel, 'L').convert('1').save(self.path('bilevel.tif'))
        # pnmtotiff writes the colour map as v * 257, which every reader
        # turns back into v (PIL writes v * 256).
        subprocess.run(['pnmtotiff', self.path('palette.ppm')], stdout=open(self.path('palette.tif'), 'wb'),
                       stderr=subprocess.DEVNULL, check=True)
        # The photograph as an LZW TIFF of 16-row strips, as scanners and
        # cameras write them: tiff2ps -2 draws one image a strip.
        rasterdump.write_pnm(self.path('photo.pgm'), self.pixels['photo'], 'P5')
        subprocess.run(['pnmtotiff', '-lzw', '-rowsperstrip', '16', self.path('photo.pgm')],
                       stdout=open(self.path('photo-strips.tif'), 'wb'), stderr=subprocess.DEVNULL, check=True)
        Image.fromarray(np.stack([gray, opacity], axis=2), 'LA').save(self.path('gray-alpha.tif'))
        Image.fromarray(np.dstack([rgb, opacity]), 'RGBA').save(self.path('rgb-alpha.tif'))
        with_alpha = Image.fromarray(np.stack([sources.palette_indices(), opacity], axis=2), 'LA')
        with_alpha.mode = 'PA'  # the same two bytes a pixel: index and alpha
        with_alpha.putpalette(sources.PALETTE.flatten().tolist())
        with_alpha.save(self.path('palette-alpha.tif'))
        subprocess.run(['tiffcp', '-c', 'lzw', self.path('palette-alpha.tif'), self.path('palette-alpha-lzw.tif')],
                       stderr=subprocess.DEVNULL, check=True)
        with open(self.path('bilevel.pbm'), 'wb') as f:
            packed = np.packbits(bilevel == 0, axis=1)
            f.write(b'P4\n%d %d\n' % (sources.WIDTH, sources.HEIGHT) + packed.tobytes())

    def path(self, name):
        return os.path.join(self.folder, name)


# ---- Expected images ---------------------------------------------------

def dos_eps_sections(data):
    """(ps, wmf, tiff) byte strings of a DOS EPS file, or None."""
    if len(data) < 30 or data[:4] != b'\xc5\xd0\xd3\xc6':
        return None
    ps_off, ps_len, wmf_off, wmf_len, tiff_off, tiff_len = struct.unpack('<6I', data[4:28])
    return (data[ps_off:ps_off + ps_len], data[wmf_off:wmf_off + wmf_len] if wmf_off else b'',
            data[tiff_off:tiff_off + tiff_len] if tiff_off else b'')


def pil_pixels(image):
    """(pixels, kind, colour, bits) of a PIL image as the page shows it."""
    bits = {'1': 1, 'L': 8, 'P': 8, 'RGB': 8}.get(image.mode, 8)
    colour = {'1': 'gray', 'L': 'gray', 'P': 'indexed', 'RGB': 'rgb'}.get(image.mode, image.mode)
    if image.mode == 'P':
        rgb = image.convert('RGB')
        array = np.asarray(rgb)
        if (array[:, :, 0] == array[:, :, 1]).all() and (array[:, :, 1] == array[:, :, 2]).all():
            return array[:, :, :1].copy(), 'P5', colour, bits
        return array, 'P6', colour, bits
    if image.mode in ('1', 'L'):
        return np.asarray(image.convert('L'))[:, :, None], 'P5', colour, bits
    return np.asarray(image.convert('RGB')), 'P6', colour, bits


def alpha_preview(image):
    """The pixels of a preview with an unassociated alpha sample (PIL's LA,
    PA or RGBA) composited over white by
    (c * a + 255 * (255 - a) + 127) // 255, a palette's colours taken
    through its 16-bit map as in tiff_preview."""
    array = np.asarray(image)
    opacity = array[:, :, -1]
    if image.mode == 'PA':
        colour_map = np.array(image.tag_v2[320], dtype=np.float64).reshape(3, -1).T
        table = np.floor(colour_map * 255.0 / 65535.0 + 0.5).astype(np.uint8)
        return sources.over_white(table[array[:, :, 0]], opacity), 'P6', 'indexed', 8
    if image.mode == 'LA':
        return sources.over_white(array[:, :, 0], opacity)[:, :, None], 'P5', 'gray', 8
    return sources.over_white(array[:, :, :3], opacity), 'P6', 'rgb', 8


def tiff_preview(tiff_bytes):
    """The preview's pixels. A palette's 16-bit entries become 8-bit levels
    by the rule for 16-bit samples, round(v * 255 / 65535); PIL and
    libtiff's RGBA interface truncate instead."""
    image = Image.open(io.BytesIO(tiff_bytes))
    image.load()
    if image.mode in ('LA', 'PA', 'RGBA'):
        return alpha_preview(image)
    pixels, kind, colour, bits = pil_pixels(image)
    if image.mode == 'P' and 320 in image.tag_v2:
        colour_map = np.array(image.tag_v2[320], dtype=np.float64).reshape(3, -1).T
        table = np.floor(colour_map * 255.0 / 65535.0 + 0.5).astype(np.uint8)
        pixels = table[np.asarray(image)]
        kind = 'P6'
        if (pixels[:, :, 0] == pixels[:, :, 1]).all() and (pixels[:, :, 1] == pixels[:, :, 2]).all():
            pixels, kind = pixels[:, :, :1].copy(), 'P5'
    bits = image.tag_v2.get(258, (bits,))
    bits = bits[0] if isinstance(bits, tuple) else bits
    return pixels, kind, colour, int(bits)


def wmf_dib(wmf_bytes):
    """The device-independent bitmap of the first StretchDIBits or
    DIBStretchBlt record of a metafile, as a PIL image, or None."""
    pos = 0
    if wmf_bytes[:4] == b'\xd7\xcd\xc6\x9a':
        pos = 22
    header_words = struct.unpack('<H', wmf_bytes[pos + 2:pos + 4])[0]
    pos += header_words * 2
    while pos + 6 <= len(wmf_bytes):
        size_words, function = struct.unpack('<IH', wmf_bytes[pos:pos + 6])
        if size_words < 3:
            break
        record = wmf_bytes[pos:pos + size_words * 2]
        params = record[6:]
        dib = None
        if function == 0x0F43:  # StretchDIBits: rop(4) usage(2) 8 shorts, then the DIB
            dib = params[4 + 2 + 16:]
        elif function == 0x0B41:  # DIBStretchBlt with a bitmap: rop(4) 8 shorts
            dib = params[4 + 16:]
        if dib is not None:
            header_size = struct.unpack('<I', dib[:4])[0]
            bit_count = struct.unpack('<H', dib[14:16])[0]
            colours = struct.unpack('<I', dib[32:36])[0] if header_size >= 36 else 0
            if bit_count <= 8 and colours == 0:
                colours = 1 << bit_count
            offset = 14 + header_size + 4 * colours
            bmp = b'BM' + struct.pack('<IHHI', 14 + len(dib), 0, 0, offset) + dib
            image = Image.open(io.BytesIO(bmp))
            image.load()
            return image, bit_count
        pos += size_words * 2
    return None


def expected_image(eps_path, pnm_path):
    """Writes the expected image and returns a report (see expected.py) with
    `encoding` set for previews."""
    with open(eps_path, 'rb') as f:
        data = f.read()
    sections = dos_eps_sections(data)
    if sections is not None:
        ps, wmf, tiff = sections
        compression = ''
        if tiff:
            pixels, kind, colour, bits = tiff_preview(tiff)
            encoding = 'tiff-preview'
            compression = Image.open(io.BytesIO(tiff)).info.get('compression', '')
        elif wmf:
            found = wmf_dib(wmf)
            if found is None:
                return {'written': False, 'problem': 'WMF preview without a bitmap', 'encoding': 'wmf-preview',
                        'rasters': 0}
            image, bit_count = found
            pixels, kind, colour, _ = pil_pixels(image)
            bits = bit_count // 3 if bit_count in (24, 32) else bit_count
            encoding = 'wmf-preview'
        else:
            return {'written': False, 'problem': 'DOS EPS without a preview', 'rasters': 0}
        rasterdump.write_pnm(pnm_path, pixels, kind)
        return {'written': True, 'problem': '', 'colour': colour, 'bits': bits, 'width': pixels.shape[1],
                'height': pixels.shape[0], 'encoding': encoding, 'rasters': 1, 'preview': True,
                'preview_compression': compression}
    run = subprocess.run(['/usr/bin/python3', EXPECTED, eps_path, pnm_path], stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE)
    if run.returncode != 0:
        return {'written': False, 'problem': 'Ghostscript fails on it', 'rasters': 0,
                'error': run.stderr.decode(errors='replace')[-300:]}
    return json.loads(run.stdout)


# The eight ways to lay an image on the page.
TURNS = [
    ('as is', lambda a: a),
    ('turned 90 counter-clockwise', lambda a: np.rot90(a, 1)),
    ('turned 180', lambda a: np.rot90(a, 2)),
    ('turned 90 clockwise', lambda a: np.rot90(a, 3)),
    ('mirrored left-right', lambda a: a[:, ::-1]),
    ('mirrored top-bottom', lambda a: a[::-1]),
    ('transposed', lambda a: a.transpose(1, 0, 2)),
    ('anti-transposed', lambda a: np.rot90(a, 2).transpose(1, 0, 2)),
]


def compare_with_source(expected, kind, source, bits=8, inverted_too=True):
    """How the expected image relates to the source: 'same pixels, as is',
    'same pixels, turned ...', 'same as the source at N bits, ...' (levels
    rounded to N bits and back) or 'differs by up to N levels ...'."""
    if bits in (1, 2, 4) and kind != 'P7 CMYK':
        maxv = (1 << bits) - 1
        quantized = np.floor(np.floor(source.astype(float) * maxv / 255.0 + 0.5) * 255.0 / maxv + 0.5)
        found = compare_with_source(expected, kind, quantized, inverted_too=False)
        if found.startswith('same pixels'):
            return found.replace('same pixels', 'same as the source at %d bits' % bits)
    if kind.startswith('P7') != (source.shape[2] == 4):
        return 'other colour model than the source'
    if expected.shape[2] == 1 and source.shape[2] == 3:
        source = np.floor(source @ np.array([0.299, 0.587, 0.114]) + 0.5)[:, :, None]
    if expected.shape[2] == 3 and source.shape[2] == 1:
        source = np.repeat(source, 3, axis=2)
    best = None
    for name, turn in TURNS:
        candidate = turn(source)
        if candidate.shape != expected.shape:
            continue
        diff = int(np.abs(candidate.astype(int) - expected.astype(int)).max())
        if diff == 0:
            return 'same pixels, ' + name
        if best is None or diff < best[0]:
            best = (diff, name)
    if best is None:
        return 'other size than the source'
    if inverted_too:
        inverted = compare_with_source(expected, kind, 255 - source.astype(np.int64), inverted_too=False)
        if inverted.startswith('same pixels'):
            return inverted.replace('same pixels', 'inverted levels (255 - v) of the source')
    return 'differs from the source by up to %d levels (%s)' % best


# ---- Ghostscript's own rendering, as a second opinion --------------------

def render_check(eps_path, pnm_path, report, work):
    """Renders the page with Ghostscript's real operators, at about four
    device pixels per image sample, and reads the device pixel at the
    centre of every sample (placed by the dump's image-to-page matrix):
    'rendering agrees', 'rendering differs ...', or '' when there is
    nothing to compare."""
    if 'image_to_user' not in report:
        return ''
    a, b, c, d, tx, ty = report['image_to_user']
    columns, rows = report['samples']
    sample_size = min(np.hypot(a, b), np.hypot(c, d))
    if sample_size <= 0:
        return ''
    dpi = min(600.0, 72.0 * 4 / sample_size)
    expected, kind = rasterdump.read_pnm(pnm_path)
    cmyk = kind == 'P7 CMYK'
    out = os.path.join(work, 'render.' + ('tif' if cmyk else 'pnm'))
    run = subprocess.run(['gs', '-q', '-dSAFER', '-dBATCH', '-dNOPAUSE', '-dNOINTERPOLATE', '-r%.3f' % dpi,
                          '-sDEVICE=' + ('tiff32nc' if cmyk else 'pnmraw'), '-o', out, eps_path],
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
    if run.returncode != 0 or not os.path.exists(out):
        return 'rendering fails'
    page = np.asarray(Image.open(out)) if cmyk else rasterdump.read_pnm(out)[0]
    os.remove(out)
    if page.ndim == 2:
        page = page[:, :, None]
    scale = dpi / 72.0
    v, u = np.mgrid[0:rows, 0:columns] + 0.5
    x = (a * u + c * v + tx) * scale
    y = page.shape[0] - (b * u + d * v + ty) * scale
    px, py = np.floor(x).astype(int), np.floor(y).astype(int)
    if px.min() < 0 or py.min() < 0 or px.max() >= page.shape[1] or py.max() >= page.shape[0]:
        return 'image lies off the page'
    samples = page[py, px]  # (rows, columns, channels) in image order
    samples = rasterdump.turned(samples, rasterdump.orientation_of(report['image_to_user']))
    if expected.shape[2] == 1 and samples.shape[2] == 3:
        expected = np.repeat(expected, 3, axis=2)
    elif expected.shape[2] == 3 and samples.shape[2] == 1:
        samples = np.repeat(samples, 3, axis=2)
    if samples.shape != expected.shape:
        return 'rendering has another shape'
    wrong = np.abs(samples.astype(int) - expected.astype(int)).max(axis=2)
    if not wrong.any():
        return 'rendering agrees'
    return 'rendering differs at %d pixels by up to %d' % (int((wrong > 0).sum()), int(wrong.max()))


# ---- What main reads ----------------------------------------------------

def main_reads(epsconv, eps_path, pnm_path, work):
    """'read' when epsconv recognises the file and converts it to exactly
    the expected pixels, 'wrong' when it converts it to other pixels,
    'not-read' when it does not recognise it."""
    if not epsconv or not os.path.exists(pnm_path):
        return 'not-read', ''
    info = subprocess.run([epsconv, 'info', '--json', eps_path], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    line = info.stdout.decode().strip().splitlines()
    report = json.loads(line[0]) if line else {}
    if not report.get('ok'):
        return 'not-read', ''
    expected, kind = rasterdump.read_pnm(pnm_path)
    out = os.path.join(work, 'main.ppm')
    if os.path.exists(out):
        os.remove(out)
    subprocess.run([epsconv, 'convert', eps_path, out], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if not os.path.exists(out):
        return 'load-fails', ''
    got, got_kind = rasterdump.read_pnm(out)
    if kind == 'P7 CMYK':
        expected = rasterdump.cmyk_to_rgb(expected)
    if expected.shape[2] == 1:
        expected = np.repeat(expected, 3, axis=2)
    if got.shape[2] == 1:
        got = np.repeat(got, 3, axis=2)
    if got.shape != expected.shape:
        return 'wrong', 'read as %dx%d' % (got.shape[1], got.shape[0])
    if (got != expected).any():
        return 'wrong', 'read with other pixels'
    return 'read', ''
