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
            encoding = {'None': 'ascii85', 'RLE': 'rle', 'LZW': 'lzw', 'Zip': 'flate', 'JPEG': 'dct',
                        'Fax': 'ccitt', 'Group4': 'ccitt'}[compression]
            case('im6-%s-%s-%s' % (fmt, source, compression.lower()), IM,
                 'convert-im6.q16 %s -compress %s %s:' % (' '.join(type_options), compression, fmt),
                 source, encoding, im(fmt, type_options + ['-compress', compression], source_file))
case('im6-eps2-cmyk', IM, 'convert-im6.q16 -colorspace CMYK eps2:', 'cmyk', 'ascii85',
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
        encoding = {'None': 'ascii85', 'RLE': 'rle', 'LZW': 'lzw', 'Zip': 'flate', 'JPEG': 'dct'}[compression]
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


def cairo_paint_once(surface, pixels):
    """Paints `pixels` (rows, columns, 1 or 3 channels) once at the origin
    of the cairo `surface` and finishes it."""
    import cairo
    import numpy as np
    height, width = pixels.shape[:2]
    image = cairo.ImageSurface(cairo.FORMAT_RGB24, width, height)
    stride = image.get_stride()
    buffer = np.zeros((height, stride // 4, 4), dtype=np.uint8)
    rgb = pixels if pixels.shape[2] == 3 else np.repeat(pixels, 3, axis=2)
    buffer[:, :width, 0], buffer[:, :width, 1], buffer[:, :width, 2] = rgb[:, :, 2], rgb[:, :, 1], rgb[:, :, 0]
    buffer[:, :width, 3] = 255
    image.get_data()[:] = buffer.tobytes()
    image.mark_dirty()
    context = cairo.Context(surface)
    context.set_source_surface(image, 0, 0)
    context.paint()
    surface.finish()


def cairo_eps(source, level):
    def make(src, out):
        import cairo
        pixels = src.pixels[source]
        height, width = pixels.shape[:2]
        surface = cairo.PSSurface(out, width, height)
        surface.set_eps(True)
        surface.restrict_to_level(level)
        cairo_paint_once(surface, pixels)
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


# Each file carries Ghostscript's 160 kB reading procedures, so only a few.
for device, source, source_file, compressed in [
        ('eps2write', 'rgb', 'rgb.ppm', True), ('eps2write', 'gray', 'gray.pgm', True),
        ('eps2write', 'bilevel', 'bilevel.pbm', True), ('eps2write', 'rgb', 'rgb.ppm', False),
        ('ps2write', 'rgb', 'rgb.ppm', True)]:
    if compressed:
        case('gs-%s-%s' % (device, source), GS, 'gs -sDEVICE=%s (of a pnmtops file)' % device, source, 'flate',
             ghostscript(device, [], source_file))
    else:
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

# A preview of the user's own: TIFFs with an alpha sample, as illustration
# and layout programs write them (an 8-bit palette with alpha, uncompressed
# and LZW; grey and RGB with alpha), attached to a pnmtops file.
for source, tiff_file, pnm_file in [('palette-alpha', 'palette-alpha.tif', 'palette.ppm'),
                                    ('palette-alpha', 'palette-alpha-lzw.tif', 'palette.ppm'),
                                    ('gray-alpha', 'gray-alpha.tif', 'gray.pgm'),
                                    ('rgb-alpha', 'rgb-alpha.tif', 'rgb.ppm')]:
    def user_preview(tiff_file=tiff_file, pnm_file=pnm_file):
        def make(src, out):
            plain = out + '.in.eps'
            run(['pnmtops'] + PNMTOPS_BASE + [src.path(pnm_file)], out=plain)
            run(['epstool', '--quiet', '--add-user-preview', src.path(tiff_file), plain, out])
            os.remove(plain)
        return make
    case('epstool-user-%s' % tiff_file[:-4], EPSTOOL, 'epstool --add-user-preview %s (of a pnmtops file)' % tiff_file,
         source, 'tiff-preview', user_preview())

# ---- libtiff: tiff2ps --------------------------------------------------------

TIFF2PS = 'libtiff tiff2ps ' + package_version('libtiff-tools')


def tiff2ps(options, source_file):
    def make(src, out):
        run(['tiff2ps'] + options + [src.path(source_file)], out=out)
    return make


for source, source_file in [('rgb', 'rgb.tif'), ('gray', 'gray.tif'), ('bilevel', 'bilevel.tif'),
                            ('palette', 'palette.tif'), ('cmyk', 'cmyk.tif')]:
    for level in ['1', '2', '3']:
        case('tiff2ps-%s-level%s' % (source, level), TIFF2PS, 'tiff2ps -e -%s' % level, source,
             'hex' if level == '1' else 'ascii85', tiff2ps(['-e', '-' + level], source_file))
    case('tiff2ps-%s-level2-hex' % source, TIFF2PS, 'tiff2ps -e -2 -8', source, 'hex',
         tiff2ps(['-e', '-2', '-8'], source_file))
for level in ['2', '3']:
    case('tiff2ps-gray16-level%s' % level, TIFF2PS, 'tiff2ps -e -%s -8 (of a 16-bit TIFF)' % level, 'gray16', 'hex',
         tiff2ps(['-e', '-' + level, '-8'], 'gray16.tif'))
case('tiff2ps-bilevel-imagemask', TIFF2PS, 'tiff2ps -e -2 -m', 'bilevel', 'ascii85',
     tiff2ps(['-e', '-2', '-m'], 'bilevel.tif'))
case('tiff2ps-bilevel-imagemask-hex', TIFF2PS, 'tiff2ps -e -2 -8 -m', 'bilevel', 'hex',
     tiff2ps(['-e', '-2', '-8', '-m'], 'bilevel.tif'))
case('tiff2ps-photo-gray-strips', TIFF2PS, 'tiff2ps -e -2 (of a 400 x 300 LZW TIFF of 16-row strips)', 'photo', 'lzw',
     tiff2ps(['-e', '-2'], 'photo-strips.tif'))
case('tiff2ps-rgb-rotate90', TIFF2PS, 'tiff2ps -e -1 -r 90', 'rgb', 'hex', tiff2ps(['-e', '-1', '-r', '90'], 'rgb.tif'))
case('tiff2ps-gray-rotate180', TIFF2PS, 'tiff2ps -e -1 -r 180', 'gray', 'hex',
     tiff2ps(['-e', '-1', '-r', '180'], 'gray.tif'))

# ---- Ghostscript: ps2epsi ------------------------------------------------------


def ps2epsi(source_file):
    def make(src, out):
        plain = out + '.in.eps'
        run(['pnmtops'] + PNMTOPS_BASE + [src.path(source_file)], out=plain)
        run(['ps2epsi', plain, out])
        os.remove(plain)
    return make


for source, source_file in [('rgb', 'rgb.ppm'), ('gray', 'gray.pgm'), ('bilevel', 'bilevel.pbm')]:
    case('ps2epsi-%s' % source, GS, 'ps2epsi (of a pnmtops file)', source, 'hex', ps2epsi(source_file))

# ---- poppler: pdftops -eps -------------------------------------------------------

POPPLER = 'poppler pdftops ' + package_version('poppler-utils')


def cairo_pdf(src, source, path):
    """A PDF of one page, the size of the image, painting it once."""
    import cairo
    pixels = src.pixels[source]
    height, width = pixels.shape[:2]
    cairo_paint_once(cairo.PDFSurface(path, width, height), pixels)


def pdftops(options, source, via):
    def make(src, out):
        pdf = out + '.in.pdf'
        if via == 'cairo':
            cairo_pdf(src, source, pdf)
        else:
            plain = out + '.in.eps'
            run(['pnmtops'] + PNMTOPS_BASE + [src.path({'rgb': 'rgb.ppm', 'gray': 'gray.pgm',
                                                        'bilevel': 'bilevel.pbm'}[source])], out=plain)
            run(['gs', '-q', '-dSAFER', '-dBATCH', '-dNOPAUSE', '-dEPSCrop', '-sDEVICE=pdfwrite',
                 '-dAutoFilterColorImages=false', '-dAutoFilterGrayImages=false', '-dColorImageFilter=/FlateEncode',
                 '-dGrayImageFilter=/FlateEncode', '-o', pdf, plain])
            os.remove(plain)
        run(['pdftops', '-eps'] + options + [pdf, out])
        os.remove(pdf)
    return make


for source, via in [('rgb', 'cairo'), ('gray', 'cairo'), ('rgb', 'gs'), ('gray', 'gs'), ('bilevel', 'gs')]:
    levels = ['level1', 'level1sep', 'level2', 'level2sep', 'level3', 'level3sep']
    if via == 'gs':
        levels = ['level1', 'level2', 'level3']
    for level in levels:
        encoding = {'1': 'hex', '2': 'lzw', '3': 'flate'}[level[5]]
        case('pdftops-%s-%s-%s' % (via, source, level), POPPLER,
             'pdftops -eps -%s (of a PDF made by %s)' % (level, 'cairo' if via == 'cairo' else 'gs pdfwrite'),
             source, encoding, pdftops(['-' + level], source, via))
    if via == 'gs':
        continue
    case('pdftops-%s-%s-level1-binary' % (via, source), POPPLER, 'pdftops -eps -level1 -binary', source, 'binary',
         pdftops(['-level1', '-binary'], source, via))

# ---- matplotlib ------------------------------------------------------------------

MATPLOTLIB = 'matplotlib ' + package_version('python3-matplotlib')


def matplotlib_eps(source, interpolation, distiller=None):
    def make(src, out):
        import matplotlib
        matplotlib.use('Agg')
        import matplotlib.pyplot as plt
        pixels = src.pixels[source]
        height, width = pixels.shape[:2]
        matplotlib.rcParams['ps.usedistiller'] = distiller
        figure = plt.figure(figsize=(width / 72.0, height / 72.0), dpi=72)
        axes = figure.add_axes([0, 0, 1, 1])
        axes.axis('off')
        options = {} if interpolation is None else {'interpolation': interpolation}
        if pixels.shape[2] == 1:
            axes.imshow(pixels[:, :, 0], cmap='gray', vmin=0, vmax=255, **options)
        else:
            axes.imshow(pixels, **options)
        figure.savefig(out, format='eps', dpi=72, transparent=True)
        plt.close(figure)
    return make


for source in ['rgb', 'gray']:
    for interpolation in [None, 'none', 'nearest']:
        name = interpolation or 'default'
        case('matplotlib-%s-%s' % (source, name), MATPLOTLIB,
             "imshow(%s) savefig(format='eps', dpi=72)" % ('' if interpolation is None else
                                                           "interpolation='%s'" % interpolation),
             source, 'hex', matplotlib_eps(source, interpolation))

# ---- gnuplot ---------------------------------------------------------------------

GNUPLOT = 'gnuplot ' + package_version('gnuplot-nox')


def gnuplot(terminal, source):
    def make(src, out):
        pixels = src.pixels[source]
        height, width = pixels.shape[:2]
        data = out + '.in.bin'
        with open(data, 'wb') as f:
            f.write(pixels[::-1].tobytes())  # gnuplot's rows run upwards
        if pixels.shape[2] == 3:
            plot = "plot '%s' binary array=(%d,%d) format='%%uchar%%uchar%%uchar' with rgbimage" % (data, width, height)
        else:
            plot = ("set palette gray; set cbrange [0:255]; unset colorbox; "
                    "plot '%s' binary array=(%d,%d) format='%%uchar' with image" % (data, width, height))
        script = ('set terminal %s size %.4f,%.4f\nset output "%s"\nunset border; unset tics; unset key\n'
                  'set margins 0,0,0,0\nset xrange [-0.5:%g]; set yrange [-0.5:%g]\n%s\n'
                  % (terminal, width / 72.0, height / 72.0, out, width - 0.5, height - 0.5, plot))
        subprocess.run(['gnuplot'], input=script.encode(), check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=120)
        os.remove(data)
    return make


for source in ['rgb', 'gray']:
    case('gnuplot-postscript-%s' % source, GNUPLOT, 'set terminal postscript eps color; plot with %s'
         % ('rgbimage' if source == 'rgb' else 'image'), source, 'ascii85', gnuplot('postscript eps color', source))
    case('gnuplot-postscript-level1-%s' % source, GNUPLOT, 'set terminal postscript eps color level1',
         source, 'hex', gnuplot('postscript eps color level1', source))
    case('gnuplot-epscairo-%s' % source, GNUPLOT, 'set terminal epscairo; plot with %s'
         % ('rgbimage' if source == 'rgb' else 'image'), source, 'flate', gnuplot('epscairo', source))

# ---- GIMP ------------------------------------------------------------------------

GIMP = 'GIMP ' + package_version('gimp')


def gimp(procedure, source_file, level, rotation=0, eps=1, preview=0):
    def make(src, out):
        path = src.path(source_file)
        width, height = src.pixels['rgb'].shape[1] / 72.0, src.pixels['rgb'].shape[0] / 72.0
        if rotation in (90, 270):
            width, height = height, width
        script = ('(let* ((image (car (gimp-file-load RUN-NONINTERACTIVE "%s" "%s")))'
                  ' (drawable (car (gimp-image-get-active-drawable image))))'
                  ' (%s RUN-NONINTERACTIVE image drawable "%s" "%s" %.6f %.6f 0 0 0 1 %d %d %d %d)'
                  ' (gimp-image-delete image))' % (path, path, procedure, out, out, width, height, rotation, eps,
                                                  preview, level))
        run(['gimp', '-i', '-d', '-f', '-b', script, '-b', '(gimp-quit 0)'])
        if not os.path.exists(out):
            raise RuntimeError('GIMP wrote nothing')
    return make


for source, source_file in [('rgb', 'rgb.png'), ('gray', 'gray.png'), ('palette', 'palette.png'),
                            ('bilevel', 'bilevel.png')]:
    for level in (1, 2):
        case('gimp-%s-level%d' % (source, level), GIMP, 'script-fu file-eps-save, level %d' % level, source,
             'hex' if level == 1 else 'rle', gimp('file-eps-save', source_file, level))
case('gimp-rgb-level2-rotate90', GIMP, 'script-fu file-eps-save, level 2, rotation 90', 'rgb', 'rle',
     gimp('file-eps-save', 'rgb.png', 2, rotation=90))
case('gimp-gray-level1-rotate270', GIMP, 'script-fu file-eps-save, level 1, rotation 270', 'gray', 'hex',
     gimp('file-eps-save', 'gray.png', 1, rotation=270))
case('gimp-rgb-level1-preview', GIMP, 'script-fu file-eps-save, level 1, with a preview', 'rgb', 'hex',
     gimp('file-eps-save', 'rgb.png', 1, preview=256))
case('gimp-rgb-ps-level2', GIMP, 'script-fu file-ps-save (PostScript, not EPS), level 2', 'rgb', 'rle',
     gimp('file-ps-save', 'rgb.png', 2, eps=0))

# ---- Inkscape --------------------------------------------------------------------

INKSCAPE = 'Inkscape ' + package_version('inkscape')


def svg_with_image(src, source_file, path, rendering='optimizeSpeed'):
    """An SVG drawing the size of the image (in px) holding just the PNG."""
    import base64
    height, width = src.pixels['rgb'].shape[:2]
    with open(src.path(source_file), 'rb') as f:
        data = base64.b64encode(f.read()).decode()
    with open(path, 'w') as f:
        f.write('<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" '
                'width="%d" height="%d" viewBox="0 0 %d %d">\n<image width="%d" height="%d" '
                'style="image-rendering:%s" xlink:href="data:image/png;base64,%s"/>\n</svg>\n'
                % (width, height, width, height, width, height, rendering, data))


def inkscape(source_file, level, rendering='optimizeSpeed'):
    def make(src, out):
        svg = out + '.in.svg'
        svg_with_image(src, source_file, svg, rendering)
        run(['inkscape', '--export-type=eps', '--export-ps-level=%d' % level, '--export-filename=' + out, svg])
        os.remove(svg)
    return make


for source, source_file in [('rgb', 'rgb.png'), ('gray', 'gray.png'), ('palette', 'palette.png'),
                            ('bilevel', 'bilevel.png')]:
    for level in (2, 3):
        case('inkscape-%s-level%d' % (source, level), INKSCAPE,
             'inkscape --export-type=eps --export-ps-level=%d (SVG with an embedded PNG image)' % level, source,
             'lzw' if level == 2 else 'flate', inkscape(source_file, level))
case('inkscape-rgb-level3-smooth', INKSCAPE, 'inkscape --export-ps-level=3, image-rendering:auto', 'rgb', 'flate',
     inkscape('rgb.png', 3, rendering='auto'))

# ---- LibreOffice -----------------------------------------------------------------

LIBREOFFICE = 'LibreOffice ' + package_version('libreoffice-core')


def libreoffice(source_file, options):
    """Draw's EPS export of an SVG holding the image: the page is then the
    size of the image (a PNG alone lands on a full page)."""
    def make(src, out):
        import shutil
        folder = out + '.in'
        os.makedirs(folder, exist_ok=True)
        svg = os.path.join(folder, 'image.svg')
        svg_with_image(src, source_file, svg)
        filter_options = ','.join('"%s":{"type":"long","value":"%d"}' % item for item in options.items())
        run(['soffice', '--headless', '-env:UserInstallation=file://' + folder + '/profile',
             '--convert-to', 'eps:draw_eps_Export:{%s}' % filter_options, '--outdir', folder, svg])
        os.replace(os.path.join(folder, 'image.eps'), out)
        shutil.rmtree(folder)
    return make


for source, source_file in [('rgb', 'rgb.png'), ('gray', 'gray.png'), ('palette', 'palette.png'),
                            ('bilevel', 'bilevel.png')]:
    for name, options, encoding in [
            ('level1', {'Version': 1, 'Preview': 0}, 'hex'),
            ('level2', {'Version': 2, 'Preview': 0}, 'lzw'),
            ('tiff-preview', {'Version': 2, 'Preview': 1}, 'tiff-preview'),
            ('epsi-preview', {'Version': 1, 'Preview': 2}, 'hex')]:
        if source in ('palette', 'bilevel') and name not in ('level1', 'level2'):
            continue
        case('libreoffice-%s-%s' % (source, name), LIBREOFFICE,
             'soffice --headless --convert-to eps (of an SVG holding a PNG), %s' % ', '.join('%s=%d' % kv for kv in options.items()),
             source, encoding, libreoffice(source_file, options))
case('libreoffice-rgb-level1-grey', LIBREOFFICE, 'soffice --convert-to eps (of an SVG holding an RGB PNG), Version=1, ColorFormat=2',
     'rgb', 'hex', libreoffice('rgb.png', {'Version': 1, 'Preview': 0, 'ColorFormat': 2}))

# ---- R -----------------------------------------------------------------------------

R = 'R ' + package_version('r-base-core')


def r_postscript(source, colormodel, angle=0):
    def make(src, out):
        pixels = src.pixels[source]
        samples = out + '.in.raw'
        with open(samples, 'wb') as f:
            f.write(pixels.tobytes())
        run(['Rscript', os.path.join(os.path.dirname(os.path.abspath(__file__)), 'raster-image.R'), samples, out,
             str(pixels.shape[2]), colormodel, str(angle)])
        os.remove(samples)
    return make


for source in ['rgb', 'gray']:
    for colormodel in ['srgb', 'rgb', 'gray']:
        case('r-%s-%s' % (source, colormodel), R, 'postscript(onefile=FALSE, horizontal=FALSE, paper="special", '
             'colormodel="%s"); rasterImage(interpolate=FALSE)' % colormodel, source, 'hex',
             r_postscript(source, colormodel))
case('r-rgb-rotated30', R, 'postscript(colormodel="rgb"); rasterImage(angle=30, interpolate=FALSE)', 'rgb', 'hex',
     r_postscript('rgb', 'rgb', 30))

# ---- Files that must stay not recognised or not read: no raster, several
# rasters, a raster with vector painting ------------------------------------------


def cairo_drawing(images, shapes):
    def make(src, out):
        import cairo
        surface = cairo.PSSurface(out, 24, 16)
        surface.set_eps(True)
        context = cairo.Context(surface)
        for k in range(images):
            cairo_eps_paint(context, src.pixels['rgb'], 12 * k)
        if shapes:
            context.set_source_rgb(0.2, 0.4, 0.8)
            context.rectangle(2, 3, 10, 6)
            context.fill()
            context.move_to(0, 0)
            context.line_to(24, 16)
            context.stroke()
        surface.finish()
    return make


def cairo_eps_paint(context, pixels, x):
    import cairo
    import numpy as np
    height, width = pixels.shape[:2]
    image = cairo.ImageSurface(cairo.FORMAT_RGB24, width, height)
    buffer = np.zeros((height, image.get_stride() // 4, 4), dtype=np.uint8)
    buffer[:, :width, 0], buffer[:, :width, 1], buffer[:, :width, 2] = pixels[:, :, 2], pixels[:, :, 1], pixels[:, :, 0]
    buffer[:, :width, 3] = 255
    image.get_data()[:] = buffer.tobytes()
    image.mark_dirty()
    context.save()
    context.translate(x, 0)
    context.scale(0.5, 1)
    context.set_source_surface(image, 0, 0)
    context.paint()
    context.restore()


case('cairo-vector-only', CAIRO, 'cairo PSSurface set_eps(True): a filled rectangle and a line', 'rgb', 'none',
     cairo_drawing(0, True))
case('cairo-two-images', CAIRO, 'cairo PSSurface set_eps(True): the image painted twice, side by side', 'rgb',
     'flate', cairo_drawing(2, False))


def matplotlib_plot(with_image):
    def make(src, out):
        import matplotlib
        matplotlib.use('Agg')
        import matplotlib.pyplot as plt
        figure = plt.figure(figsize=(1.5, 1.0), dpi=72)
        axes = figure.add_subplot(1, 1, 1)
        if with_image:
            axes.imshow(src.pixels['rgb'], interpolation='none')
        else:
            axes.plot([0, 1, 2, 3], [1, 3, 2, 4])
        figure.savefig(out, format='eps', dpi=72)
        plt.close(figure)
    return make


case('matplotlib-vector-only', MATPLOTLIB, 'plot([0, 1, 2, 3], [1, 3, 2, 4]) savefig(format=eps)', 'rgb', 'none',
     matplotlib_plot(False))
case('matplotlib-rgb-axes', MATPLOTLIB, "imshow(interpolation='none') with axes and ticks, savefig(format=eps)",
     'rgb', 'hex', matplotlib_plot(True))


def gnuplot_function(src, out):
    script = ('set terminal postscript eps size 1.5,1\nset output "%s"\nplot sin(x)\n' % out)
    subprocess.run(['gnuplot'], input=script.encode(), check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=120)


case('gnuplot-vector-only', GNUPLOT, 'set terminal postscript eps; plot sin(x)', 'rgb', 'none', gnuplot_function)


def pnmtops_page(src, out):
    # A PostScript page holding no EPS header's promise: pnmtops with
    # -setpage and a showpage, which is ordinary print output.
    run(['pnmtops', '-setpage', '-showpage', src.path('rgb.ppm')], out=out)


case('pnmtops-rgb-setpage', NETPBM, 'pnmtops -setpage -showpage (print output, turned and centred)', 'rgb', 'hex',
     pnmtops_page)

# ---- Masks: black painted through a 1-bit mask (imagemask) -----------------------


def cairo_paint_mask(surface, bilevel):
    """Paints black through an A1 mask that is set where `bilevel` is black."""
    import cairo
    import numpy as np
    height, width = bilevel.shape
    mask = cairo.ImageSurface(cairo.FORMAT_A1, width, height)
    buffer = np.zeros((height, mask.get_stride()), dtype=np.uint8)
    for y, x in zip(*np.nonzero(bilevel == 0)):
        buffer[y, x // 8] |= 1 << (x % 8)  # A1 pixels run from the low bit on little-endian machines
    mask.get_data()[:] = buffer.tobytes()
    mask.mark_dirty()
    context = cairo.Context(surface)
    context.set_source_rgb(0, 0, 0)
    context.mask_surface(mask, 0, 0)
    surface.finish()


def cairo_mask_eps(level):
    def make(src, out):
        import cairo
        bilevel = src.pixels['bilevel'][:, :, 0]
        surface = cairo.PSSurface(out, bilevel.shape[1], bilevel.shape[0])
        surface.set_eps(True)
        surface.restrict_to_level(level)
        cairo_paint_mask(surface, bilevel)
    return make


def pdftops_mask(option):
    def make(src, out):
        import cairo
        bilevel = src.pixels['bilevel'][:, :, 0]
        pdf = out + '.in.pdf'
        cairo_paint_mask(cairo.PDFSurface(pdf, bilevel.shape[1], bilevel.shape[0]), bilevel)
        run(['pdftops', '-eps', option, pdf, out])
        os.remove(pdf)
    return make


import cairo as _cairo  # noqa: E402
for level, name, encoding in [(_cairo.PS_LEVEL_2, 'level2', 'lzw'), (_cairo.PS_LEVEL_3, 'level3', 'flate')]:
    case('cairo-mask-%s' % name, CAIRO, 'cairo PSSurface set_eps(True), restrict_to_level(%s), mask_surface of an '
         'A1 surface' % name[-1], 'bilevel', encoding, cairo_mask_eps(level))
for name, encoding in [('level1', 'hex'), ('level2', 'lzw'), ('level3', 'flate')]:
    case('pdftops-cairo-mask-%s' % name, POPPLER, 'pdftops -eps -%s (of a cairo PDF painting through a 1-bit mask)'
         % name, 'bilevel', encoding, pdftops_mask('-' + name))

# ---- pdftops of img2pdf's PDFs: the PNG or TIFF's own samples, palette and CMYK --

IMG2PDF = 'img2pdf ' + package_version('img2pdf')


def pdftops_img2pdf(option, source_file):
    def make(src, out):
        pdf = out + '.in.pdf'
        run(['img2pdf', src.path(source_file), '-o', pdf])
        run(['pdftops', '-eps', option, pdf, out])
        os.remove(pdf)
    return make


for source, source_file in [('palette', 'palette.png'), ('cmyk', 'cmyk.tif'), ('rgb', 'rgb.png')]:
    for level in ['level1', 'level2', 'level3'] + (['level1sep', 'level2sep'] if source == 'cmyk' else []):
        encoding = {'1': 'hex', '2': 'lzw', '3': 'flate'}[level[5]]
        case('pdftops-img2pdf-%s-%s' % (source, level), POPPLER,
             'pdftops -eps -%s (of a PDF made by %s from a %s)' % (level, IMG2PDF, source_file.split('.')[1].upper()),
             source, encoding, pdftops_img2pdf('-' + level, source_file))
