"""The producers and their option variants. Each case is
    case(id, producer, variant, source, encoding, make)
where `make(src, out)` writes the EPS file `out` from the Sources `src`,
`variant` is the command as a person would type it, `source` names the
source image it starts from (gray, rgb, bilevel, palette, cmyk) and
`encoding` how the raster is stored in the file. An optional `reason`
explains why main does not read the file when the obvious one (the
encoding) does not say it.
"""

import os
import subprocess

from corpus import package_version

CASES = []


def case(case_id, producer, variant, source, encoding, make, reason=''):
    CASES.append(dict(id=case_id, producer=producer, variant=variant, source=source, encoding=encoding,
                      make=make, reason=reason))


def run(command, out=None, env=None, cwd=None, stdin=None):
    full_env = dict(os.environ)
    full_env.update(env or {})
    with open(out, 'wb') if out else open(os.devnull, 'wb') as sink:
        subprocess.run(command, stdout=sink, stderr=subprocess.DEVNULL, env=full_env, cwd=cwd, check=True,
                       stdin=stdin, timeout=300)


# ---- netpbm: pnmtops -----------------------------------------------------

NETPBM = 'netpbm pnmtops ' + package_version('netpbm')


def pnmtops(options, source_file):
    def make(src, out):
        run(['pnmtops'] + options + [src.path(source_file)], out=out)
    return make


PNMTOPS_BASE = ['-dpi', '72', '-equalpixels', '-noturn', '-nocenter']
for source, source_file in [('rgb', 'rgb.ppm'), ('gray', 'gray.pgm'), ('bilevel', 'bilevel.pbm')]:
    for name, options, encoding in [
            ('plain', [], 'hex'),
            ('rle', ['-rle'], 'rle'),
            ('level1', ['-level', '1'], 'hex'),
            ('level2-psfilter', ['-level', '2', '-psfilter'], 'hex'),
            ('level2-ascii85', ['-level', '2', '-psfilter', '-ascii85'], 'ascii85'),
            ('level3-flate', ['-level', '3', '-psfilter', '-flate'], 'flate'),
            ('level3-flate-ascii85', ['-level', '3', '-psfilter', '-flate', '-ascii85'], 'flate'),
            ('dict', ['-dict'], 'hex'),
            ('vmreclaim', ['-vmreclaim'], 'hex')]:
        if source == 'rgb' and name == 'level1':
            continue  # pnmtops writes colour at level 2 and up only
        reason = ''
        if name == 'level2-psfilter' and source == 'rgb':
            reason = 'text scan: data taken from after \'} exec\'; the load fails'
        case('pnmtops-%s-%s' % (source, name), NETPBM, 'pnmtops ' + ' '.join(PNMTOPS_BASE + options),
             source, encoding, pnmtops(PNMTOPS_BASE + options, source_file), reason)
case('pnmtops-gray-bits12', NETPBM, 'pnmtops %s -level 2 -psfilter -bitspersample 12 (of a 12-bit PGM)' % ' '.join(PNMTOPS_BASE),
     'gray12', 'hex', pnmtops(PNMTOPS_BASE + ['-level', '2', '-psfilter', '-bitspersample', '12'], 'gray12.pgm'))
for bits in ['1', '2', '4']:
    case('pnmtops-gray-bits%s' % bits, NETPBM, 'pnmtops %s -bitspersample %s' % (' '.join(PNMTOPS_BASE), bits),
         'gray', 'hex', pnmtops(PNMTOPS_BASE + ['-bitspersample', bits], 'gray.pgm'))
case('pnmtops-rgb-bits4', NETPBM, 'pnmtops %s -bitspersample 4' % ' '.join(PNMTOPS_BASE), 'rgb', 'hex',
     pnmtops(PNMTOPS_BASE + ['-bitspersample', '4'], 'rgb.ppm'))
case('pnmtops-rgb-turn', NETPBM, 'pnmtops -dpi 72 -equalpixels -turn -nocenter', 'rgb', 'hex',
     pnmtops(['-dpi', '72', '-equalpixels', '-turn', '-nocenter'], 'rgb.ppm'))
case('pnmtops-gray-turn-rle', NETPBM, 'pnmtops -dpi 72 -equalpixels -turn -nocenter -rle', 'gray', 'rle',
     pnmtops(['-dpi', '72', '-equalpixels', '-turn', '-nocenter', '-rle'], 'gray.pgm'))
case('pnmtops-rgb-centred', NETPBM, 'pnmtops (defaults: centred on the page, scaled)', 'rgb', 'hex',
     pnmtops([], 'rgb.ppm'))

# ---- ImageMagick 6 ---------------------------------------------------------

IM = 'ImageMagick ' + package_version('imagemagick-6.q16')
IM_CONVERT = '/usr/bin/convert-im6.q16'
IM_ENV = {}  # filled by make-corpus: XDG_CONFIG_HOME with a policy that allows the PostScript coders


def im(format_prefix, options, source_file, env=IM_ENV):
    def make(src, out):
        run([IM_CONVERT, src.path(source_file)] + options + [format_prefix + ':' + out], env=env)
    return make


IM_SOURCES = [('rgb', 'rgb.png', []), ('gray', 'gray.png', ['-type', 'Grayscale']),
              ('bilevel', 'bilevel.png', ['-type', 'Bilevel']), ('palette', 'palette.png', ['-type', 'Palette'])]
for source, source_file, type_options in IM_SOURCES:
    for fmt in ['eps', 'epsf', 'epsi', 'ps']:
        case('im6-%s-%s' % (fmt, source), IM, 'convert-im6.q16 %s %s:' % (' '.join(type_options), fmt),
             source, 'hex', im(fmt, type_options, source_file))
    case('im6-eps-%s-rle' % source, IM, 'convert-im6.q16 %s -compress RLE eps:' % ' '.join(type_options),
         source, 'rle', im('eps', type_options + ['-compress', 'RLE'], source_file))
    for fmt, compressions in [('eps2', ['None', 'RLE', 'LZW', 'JPEG', 'Fax']),
                              ('eps3', ['None', 'RLE', 'LZW', 'Zip', 'JPEG', 'Fax', 'Group4'])]:
        for compression in compressions:
            if compression in ('Fax', 'Group4') and source != 'bilevel':
                continue
            encoding = {'None': 'hex', 'RLE': 'rle', 'LZW': 'lzw', 'Zip': 'flate', 'JPEG': 'dct', 'Fax': 'ccitt',
                        'Group4': 'ccitt'}[compression]
            case('im6-%s-%s-%s' % (fmt, source, compression.lower()), IM,
                 'convert-im6.q16 %s -compress %s %s:' % (' '.join(type_options), compression, fmt),
                 source, encoding, im(fmt, type_options + ['-compress', compression], source_file))
case('im6-eps2-cmyk', IM, 'convert-im6.q16 -colorspace CMYK eps2:', 'cmyk', 'hex',
     im('eps2', ['-colorspace', 'CMYK'], 'cmyk.tif'))
case('im6-eps3-cmyk-zip', IM, 'convert-im6.q16 -colorspace CMYK -compress Zip eps3:', 'cmyk', 'flate',
     im('eps3', ['-colorspace', 'CMYK', '-compress', 'Zip'], 'cmyk.tif'))
for fmt in ['ept', 'ept2', 'ept3']:
    for source, source_file, type_options in IM_SOURCES[:2]:
        case('im6-%s-%s' % (fmt, source), IM, 'convert-im6.q16 %s %s: (DOS EPS, TIFF preview)'
             % (' '.join(type_options), fmt), source, 'tiff-preview', im(fmt, type_options, source_file))

# ---- GraphicsMagick --------------------------------------------------------

GM = 'GraphicsMagick ' + package_version('graphicsmagick')


def gm(format_prefix, options, source_file):
    def make(src, out):
        run(['gm', 'convert', src.path(source_file)] + options + [format_prefix + ':' + out])
    return make


for source, source_file, type_options in IM_SOURCES:
    case('gm-eps-%s' % source, GM, 'gm convert %s eps:' % ' '.join(type_options), source, 'hex',
         gm('eps', type_options, source_file))
    case('gm-eps-%s-rle' % source, GM, 'gm convert %s -compress RLE eps:' % ' '.join(type_options), source,
         'rle', gm('eps', type_options + ['-compress', 'RLE'], source_file))
    for compression in ['None', 'LZW', 'Zip', 'JPEG', 'RLE']:
        encoding = {'None': 'hex', 'RLE': 'rle', 'LZW': 'lzw', 'Zip': 'flate', 'JPEG': 'dct'}[compression]
        for fmt in ['eps2', 'eps3']:
            if fmt == 'eps2' and compression == 'Zip':
                continue
            case('gm-%s-%s-%s' % (fmt, source, compression.lower()), GM,
                 'gm convert %s -compress %s %s:' % (' '.join(type_options), compression, fmt), source, encoding,
                 gm(fmt, type_options + ['-compress', compression], source_file))

# ---- Pillow ----------------------------------------------------------------

PILLOW = 'Pillow ' + package_version('python3-pil')


def pillow(mode, source_file):
    def make(src, out):
        from PIL import Image
        Image.open(src.path(source_file)).convert(mode).save(out, 'EPS')
    return make


case('pillow-gray', PILLOW, "Image.save(f, 'EPS') of an L image", 'gray', 'hex', pillow('L', 'gray.png'))
case('pillow-rgb', PILLOW, "Image.save(f, 'EPS') of an RGB image", 'rgb', 'hex', pillow('RGB', 'rgb.png'))
case('pillow-cmyk', PILLOW, "Image.save(f, 'EPS') of a CMYK image", 'cmyk', 'hex', pillow('CMYK', 'cmyk.tif'))

# ---- cairo -----------------------------------------------------------------

CAIRO = 'cairo %s (python3-cairo %s)' % (package_version('libcairo2'), package_version('python3-cairo'))


def cairo_eps(source, level):
    def make(src, out):
        import cairo
        import numpy as np
        pixels = src.pixels[source]
        height, width = pixels.shape[:2]
        surface = cairo.PSSurface(out, width, height)
        surface.set_eps(True)
        surface.restrict_to_level(level)
        image = cairo.ImageSurface(cairo.FORMAT_RGB24, width, height)
        stride = image.get_stride()
        buffer = np.zeros((height, stride // 4, 4), dtype=np.uint8)
        rgb = pixels if pixels.shape[2] == 3 else np.repeat(pixels, 3, axis=2)
        buffer[:, :width, 0] = rgb[:, :, 2]
        buffer[:, :width, 1] = rgb[:, :, 1]
        buffer[:, :width, 2] = rgb[:, :, 0]
        buffer[:, :width, 3] = 255
        image.get_data()[:] = buffer.tobytes()
        image.mark_dirty()
        context = cairo.Context(surface)
        context.set_source_surface(image, 0, 0)
        context.paint()
        surface.finish()
    return make


for source in ['rgb', 'gray', 'bilevel', 'palette']:
    for level, level_name in [(2, 'level2'), (3, 'level3')]:
        import cairo as _cairo
        case('cairo-%s-%s' % (source, level_name), CAIRO, 'cairo PSSurface set_eps(True), restrict_to_level(%d), '
             'paint of an RGB24 ImageSurface' % level, source, 'flate' if level == 3 else 'lzw',
             cairo_eps(source, _cairo.PS_LEVEL_2 if level == 2 else _cairo.PS_LEVEL_3))

# ---- Ghostscript: eps2write and ps2write -----------------------------------

GS = 'Ghostscript ' + package_version('ghostscript')


def ghostscript(device, options, source_file):
    def make(src, out):
        plain = out + '.in.eps'
        run(['pnmtops'] + PNMTOPS_BASE + [src.path(source_file)], out=plain)
        run(['gs', '-q', '-dSAFER', '-dBATCH', '-dNOPAUSE', '-sDEVICE=' + device] + options +
            ['-o', out, plain])
        os.remove(plain)
    return make


for device in ['eps2write', 'ps2write']:
    for source, source_file in [('rgb', 'rgb.ppm'), ('gray', 'gray.pgm'), ('bilevel', 'bilevel.pbm')]:
        case('gs-%s-%s' % (device, source), GS, 'gs -sDEVICE=%s (of a pnmtops file)' % device, source, 'flate',
             ghostscript(device, [], source_file))
        case('gs-%s-%s-uncompressed' % (device, source), GS,
             'gs -sDEVICE=%s -dCompressPages=false -dEncodeColorImages=false -dEncodeGrayImages=false '
             '-dEncodeMonoImages=false' % device, source, 'binary',
             ghostscript(device, ['-dCompressPages=false', '-dEncodeColorImages=false', '-dEncodeGrayImages=false',
                                  '-dEncodeMonoImages=false'], source_file))

# ---- epstool ---------------------------------------------------------------

EPSTOOL = 'epstool ' + package_version('epstool')


def epstool(command, source_file, extra=()):
    def make(src, out):
        plain = out + '.in.eps'
        run(['pnmtops'] + PNMTOPS_BASE + [src.path(source_file)], out=plain)
        run(['epstool', '--quiet'] + list(extra) + [command, plain, out])
        os.remove(plain)
    return make


for source, source_file in [('rgb', 'rgb.ppm'), ('gray', 'gray.pgm')]:
    for command, name in [('--add-tiff4-preview', 'tiff4'), ('--add-tiff6u-preview', 'tiff6u'),
                          ('--add-tiff6p-preview', 'tiff6p')]:
        case('epstool-%s-%s' % (name, source), EPSTOOL, 'epstool %s (of a pnmtops file)' % command, source,
             'tiff-preview', epstool(command, source_file))
    for device in ['tiffgray', 'tiff24nc', 'tifflzw', 'tiffpack', 'tiffg3', 'tiffg4']:
        case('epstool-tiff-%s-%s' % (device, source), EPSTOOL, 'epstool --add-tiff-preview --device %s' % device,
             source, 'tiff-preview', epstool('--add-tiff-preview', source_file, ['--device', device]))
    case('epstool-wmf-%s' % source, EPSTOOL, 'epstool --add-metafile-preview (of a pnmtops file)', source,
         'wmf-preview', epstool('--add-metafile-preview', source_file))
    case('epstool-epsi-%s' % source, EPSTOOL, 'epstool --add-interchange-preview (of a pnmtops file)', source,
         'hex', epstool('--add-interchange-preview', source_file))
