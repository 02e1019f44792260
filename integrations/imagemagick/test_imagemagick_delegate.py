"""ImageMagick's convert, and vips through ImageMagick, with no Ghostscript
on PATH: without the entries of this folder they cannot read EPS (Debian's
policy refuses ImageMagick's PostScript reader; elsewhere it would need gs);
with them (MAGICK_CONFIGURE_PATH naming the build's magic.xml and
delegates.xml) they read the producers' files and photo-sized ones
exactly, and a file the module refuses fails with nothing left behind."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.environ["EPS_TEST_HELPERS"])
import integration_fixtures as fixtures  # noqa: E402

try:
    from PIL import Image
except ImportError:
    fixtures.skip_unless(False, "Pillow (python3-pil) is not installed, which compares the pixels")

# Debian's ImageMagick 6 (imagemagick-6.q16); vips from libvips-tools.
CONVERT = shutil.which("convert-im6.q16", path="/usr/bin") or shutil.which("convert", path="/usr/bin")
VIPS = shutil.which("vips", path="/usr/bin")
fixtures.skip_unless(CONVERT, "ImageMagick's convert is not installed (imagemagick-6.q16)")

WORK = tempfile.mkdtemp(prefix="eps-magick-test-")
CONFIG = os.environ["EPS_TEST_MAGICK_CONFIG"]


def environment(config_folder):
    """The environment the programs run in: PATH without gs, ImageMagick's
    configuration from `config_folder` (no user files: HOME is the test's
    folder) and its temporary files in a folder of the test's own."""
    temporary = os.path.join(WORK, "tmp")
    os.makedirs(temporary, exist_ok=True)
    return {
        "PATH": fixtures.path_without_ghostscript(WORK),
        "HOME": WORK,
        "MAGICK_CONFIGURE_PATH": config_folder,
        "MAGICK_TEMPORARY_PATH": temporary,
        "TMPDIR": temporary,
    }


def read_with(program, eps, config_folder):
    """Runs `program` ("convert" or "vips") to turn `eps` into a PNG;
    returns (the finished process, the PNG image or None)."""
    output = os.path.join(WORK, os.path.basename(eps) + "." + program + ".png")
    if os.path.exists(output):
        os.remove(output)
    command = [CONVERT, eps, output] if program == "convert" else [VIPS, "copy", eps, output]
    finished = subprocess.run(command, env=environment(config_folder), capture_output=True, text=True)
    if not os.path.exists(output):
        return finished, None
    with Image.open(output) as image:
        image.load()
        return finished, image.copy()


def tearDownModule():
    shutil.rmtree(WORK, ignore_errors=True)


class Before(unittest.TestCase):
    def test_no_reader_without_the_entries(self):
        empty = os.path.join(WORK, "no-config")
        os.makedirs(empty, exist_ok=True)
        programs = ["convert"] + (["vips"] if VIPS else [])
        for program in programs:
            with self.subTest(program):
                finished, image = read_with(program, fixtures.fixture("cairo-rgb-level2"), empty)
                self.assertNotEqual(finished.returncode, 0)
                self.assertIsNone(image)


class After(unittest.TestCase):
    def assertReads(self, program, eps, expected):
        finished, image = read_with(program, eps, CONFIG)
        self.assertEqual(finished.returncode, 0, finished.stderr)
        self.assertIsNotNone(image, finished.stderr)
        self.assertIsNone(fixtures.pixel_difference(image, expected))

    def test_convert_reads_producer_files(self):
        for fixture_id, _mode in fixtures.READER_CASES:
            with self.subTest(fixture_id):
                self.assertReads("convert", fixtures.fixture(fixture_id), fixtures.expected_image(fixture_id))

    def test_vips_reads_through_imagemagick(self):
        if not VIPS:
            self.skipTest("vips is not installed (libvips-tools)")
        for fixture_id in ("cairo-rgb-level2", "pnmtops-gray-plain", "epstool-tiff-tiff24nc-rgb"):
            with self.subTest(fixture_id):
                self.assertReads("vips", fixtures.fixture(fixture_id), fixtures.expected_image(fixture_id))

    def test_photo_sized_files(self):
        photos = fixtures.make_photos(WORK)
        if not photos:
            self.skipTest("pnmtops (netpbm) is not installed")
        programs = ["convert"] + (["vips"] if VIPS else [])
        for eps, source in photos:
            for program in programs:
                with self.subTest(f"{program} {os.path.basename(eps)}"):
                    self.assertReads(program, eps, source)

    def test_refused_file_leaves_nothing(self):
        finished, image = read_with("convert", fixtures.fixture(fixtures.REFUSED_CASE), CONFIG)
        self.assertNotEqual(finished.returncode, 0)
        self.assertIsNone(image)
        self.assertIn("not recognised", finished.stderr)
        self.assertEqual(os.listdir(os.path.join(WORK, "tmp")), [])


if __name__ == "__main__":
    unittest.main()
