"""What the integration tests share: the locations CTest hands them, a PATH
without Ghostscript, the producers' fixtures with their expected images,
photo-sized fixtures made by a real producer at test time, and the pixel
comparison."""

import os
import shutil
import subprocess
import sys

# The exit status CTest takes as "skipped" (SKIP_RETURN_CODE).
SKIPPED = 77


def skip_unless(condition, reason):
    """Ends the test program as skipped when something it needs is missing."""
    if not condition:
        print(f"skipped: {reason}")
        sys.exit(SKIPPED)


def epsconv():
    """The epsconv of the build under test."""
    return os.environ["EPS_TEST_EPSCONV"]


def fixture(fixture_id):
    """Path of the producers' fixture ID.eps."""
    return os.path.join(os.environ["EPS_TEST_PRODUCERS"], fixture_id + ".eps")


def expected_image(fixture_id):
    """The image a reader must deliver for fixture ID (its ID.expected.pnm)."""
    from PIL import Image

    path = os.path.join(os.environ["EPS_TEST_PRODUCERS"], fixture_id + ".expected.pnm")
    with Image.open(path) as image:
        image.load()
        return image.copy()


# Fixtures for the readers the module has, each with the Pillow mode its
# image has: the evaluator on producers' programs (RGB, grey, a colour
# palette, a bilevel mask), the text scan (a pnmtops hex raster, gnuplot's
# EPSF-2.0 header) and DOS EPS previews (TIFF, WMF). (No producer's EPSI
# file is read through its preview: the module reads their rasters.)
READER_CASES = [
    ("cairo-rgb-level2", "RGB"),
    ("cairo-gray-level3", "L"),
    ("cairo-palette-level2", "RGB"),
    ("cairo-bilevel-level2", "L"),
    ("pnmtops-gray-plain", "L"),
    ("gnuplot-postscript-rgb", "RGB"),
    ("epstool-tiff-tiff24nc-rgb", "RGB"),
    ("epstool-wmf-rgb", "RGB"),
]

# A producer's file with no raster: the module refuses it.
REFUSED_CASE = "cairo-vector-only"


def path_without_ghostscript(folder):
    """A PATH for the programs under test: one folder holding only sh (the
    shell ImageMagick runs a delegate's command with), checked to find no
    gs."""
    bin_folder = os.path.join(folder, "bin")
    os.makedirs(bin_folder, exist_ok=True)
    shell = os.path.join(bin_folder, "sh")
    if not os.path.exists(shell):
        os.symlink("/bin/sh", shell)
    assert shutil.which("gs", path=bin_folder) is None
    return bin_folder


def make_photos(folder):
    """Photo-sized fixtures, 1600 x 1200: an RGB image of gradients and a
    fractal's detail, and its grey version, each written as EPS by netpbm's
    pnmtops (hexadecimal raster, page not turned). Returns a list of (EPS
    path, the source image the reader must deliver)."""
    from PIL import Image

    pnmtops = shutil.which("pnmtops", path="/usr/bin:/bin")
    if pnmtops is None:
        return []
    width, height = 1600, 1200
    red = Image.linear_gradient("L").resize((width, height))
    green = Image.effect_mandelbrot((width, height), (-2.2, -1.2, 1.0, 1.2), 64)
    blue = Image.radial_gradient("L").resize((width, height)).rotate(30)
    colour = Image.merge("RGB", (red, green, blue))
    photos = []
    for name, image in (("photo-rgb", colour), ("photo-gray", colour.convert("L"))):
        source = os.path.join(folder, name + (".ppm" if image.mode == "RGB" else ".pgm"))
        image.save(source)
        eps = os.path.join(folder, name + ".eps")
        with open(eps, "wb") as written:
            subprocess.run([pnmtops, "-noturn", source], stdout=written, stderr=subprocess.DEVNULL, check=True)
        photos.append((eps, image))
    return photos


def pixel_difference(image, expected):
    """None when `image` has `expected`'s size and pixels (both compared as
    RGB, so a grey image delivered as RGB with equal channels is the same),
    else a sentence saying where they first differ."""
    if image.size != expected.size:
        return f"size {image.size}, expected {expected.size}"
    got = image.convert("RGB").tobytes()
    want = expected.convert("RGB").tobytes()
    if got == want:
        return None
    index = next(i for i in range(len(got)) if got[i] != want[i]) // 3
    x, y = index % image.size[0], index // image.size[0]
    return f"pixel ({x}, {y}) is {got[index * 3:index * 3 + 3].hex()}, expected {want[index * 3:index * 3 + 3].hex()}"
