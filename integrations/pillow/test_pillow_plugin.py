"""The Pillow plugin against Debian's Pillow, with no Ghostscript on PATH:
Pillow's own EPS reader fails there, and after `import eps_module_pillow`
Image.open reads the producers' files and photo-sized ones exactly, from
paths and from streams; refusals are clear errors that leave nothing
behind; and the package installs with pip from the repository, offline."""

import io
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.environ["EPS_TEST_HELPERS"])
import integration_fixtures as fixtures  # noqa: E402

try:
    import PIL  # noqa: F401
except ImportError:
    fixtures.skip_unless(False, "Pillow (python3-pil) is not installed")

# The plugin first, then every plugin Pillow has (Image.open does that on
# its first miss): ours must stay in front of Pillow's EPS reader.
SOURCE = os.environ["EPS_TEST_PILLOW_SOURCE"]
sys.path.insert(0, SOURCE)
import eps_module_pillow  # noqa: E402
from PIL import Image, UnidentifiedImageError  # noqa: E402

Image.init()
from PIL import EpsImagePlugin  # noqa: E402

WORK = tempfile.mkdtemp(prefix="eps-pillow-test-")


def setUpModule():
    os.environ["PATH"] = fixtures.path_without_ghostscript(WORK)
    os.environ[eps_module_pillow.EPSCONV_VARIABLE] = fixtures.epsconv()
    # Temporary files the plugin makes land here, to be counted.
    os.environ["TMPDIR"] = os.path.join(WORK, "tmp")
    os.makedirs(os.environ["TMPDIR"])
    tempfile.tempdir = None


def tearDownModule():
    shutil.rmtree(WORK, ignore_errors=True)


class WithoutGhostscript(unittest.TestCase):
    def test_pillow_own_reader_fails(self):
        self.assertFalse(EpsImagePlugin.has_ghostscript())
        with EpsImagePlugin.EpsImageFile(fixtures.fixture("cairo-rgb-level2")) as image:
            with self.assertRaises(OSError):
                image.load()

    def test_reads_producer_files(self):
        for fixture_id, mode in fixtures.READER_CASES:
            with self.subTest(fixture_id):
                with Image.open(fixtures.fixture(fixture_id)) as image:
                    self.assertIsInstance(image, eps_module_pillow.EpsModuleImageFile)
                    self.assertEqual((image.format, image.mode), ("EPS", mode))
                    self.assertIsNone(fixtures.pixel_difference(image, fixtures.expected_image(fixture_id)))
                    self.assertIsNone(image.fp, "the file Pillow opened stays open after the load")

    def test_reads_streams_as_files(self):
        for fixture_id in ("cairo-rgb-level2", "epstool-tiff-tiff24nc-rgb", "cairo-gray-level3"):
            with self.subTest(fixture_id):
                with open(fixtures.fixture(fixture_id), "rb") as eps:
                    data = eps.read()
                with Image.open(io.BytesIO(data)) as image:
                    self.assertEqual(image.format, "EPS")
                    self.assertIsNone(fixtures.pixel_difference(image, fixtures.expected_image(fixture_id)))
        self.assertEqual(os.listdir(os.environ["TMPDIR"]), [])

    def test_reads_photo_sized_files(self):
        photos = fixtures.make_photos(WORK)
        if not photos:
            self.skipTest("pnmtops (netpbm) is not installed")
        for eps, source in photos:
            with self.subTest(os.path.basename(eps)):
                with Image.open(eps) as image:
                    self.assertEqual((image.mode, image.size), (source.mode, source.size))
                    self.assertIsNone(fixtures.pixel_difference(image, source))

    def test_scale_repeats_pixels(self):
        with Image.open(fixtures.fixture("cairo-rgb-level2")) as image:
            image.load(scale=2)
            expected = fixtures.expected_image("cairo-rgb-level2")
            self.assertIsNone(
                fixtures.pixel_difference(image, expected.resize((48, 32), Image.NEAREST)))


class Refusals(unittest.TestCase):
    def assertLeavesNothing(self):
        self.assertEqual(os.listdir(os.environ["TMPDIR"]), [])

    def test_file_without_raster(self):
        with open(fixtures.fixture(fixtures.REFUSED_CASE), "rb") as eps:
            data = eps.read()
        for opened in (fixtures.fixture(fixtures.REFUSED_CASE), io.BytesIO(data)):
            with self.subTest(type(opened).__name__):
                with self.assertRaises(UnidentifiedImageError) as refused:
                    Image.open(opened)
                self.assertIn("not recognised", str(refused.exception))
        self.assertLeavesNothing()

    def test_truncated_file(self):
        with open(fixtures.fixture("pnmtops-gray-plain"), "rb") as eps:
            data = eps.read()
        for size in (len(data) // 2, 40, 4):
            with self.subTest(size=size):
                with self.assertRaises(OSError):
                    with Image.open(io.BytesIO(data[:size])) as image:
                        image.load()
        self.assertLeavesNothing()

    def test_epsconv_missing(self):
        os.environ[eps_module_pillow.EPSCONV_VARIABLE] = os.path.join(WORK, "no-such-epsconv")
        try:
            with self.assertRaises(OSError) as refused:
                Image.open(fixtures.fixture("cairo-rgb-level2"))
            self.assertIn("could not be run", str(refused.exception))
        finally:
            os.environ[eps_module_pillow.EPSCONV_VARIABLE] = fixtures.epsconv()

    def test_other_formats_untouched(self):
        with Image.open(os.path.join(os.path.dirname(os.environ["EPS_TEST_PRODUCERS"]), "..", "samples",
                                     "gradient.png")) as image:
            self.assertEqual(image.format, "PNG")


class PipInstall(unittest.TestCase):
    def test_installs_offline_into_a_virtual_environment(self):
        # A copy of the package folder: an in-tree build writes build/ and
        # egg-info beside the sources.
        folder = tempfile.mkdtemp(dir=WORK)
        source = os.path.join(folder, "source")
        shutil.copytree(SOURCE, source, ignore=shutil.ignore_patterns("build", "*.egg-info", "__pycache__"))
        venv = os.path.join(folder, "venv")
        made = subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", venv],
                              capture_output=True, text=True)
        if made.returncode != 0:
            self.skipTest("python3 -m venv is not available: " + made.stderr.strip())
        python = os.path.join(venv, "bin", "python")
        installed = subprocess.run(
            [python, "-m", "pip", "install", "--no-build-isolation", "--no-index", source],
            capture_output=True, text=True)
        self.assertEqual(installed.returncode, 0, installed.stdout + installed.stderr)
        check = ("import eps_module_pillow, sys; from PIL import Image; "
                 "im = Image.open(sys.argv[1]); im.load(); "
                 "print(eps_module_pillow.__file__.startswith(sys.prefix), im.format, im.mode, im.size)")
        ran = subprocess.run([python, "-c", check, fixtures.fixture("cairo-rgb-level2")],
                             capture_output=True, text=True, cwd=folder)
        self.assertEqual(ran.returncode, 0, ran.stderr)
        self.assertEqual(ran.stdout.split(), ["True", "EPS", "RGB", "(24,", "16)"])


if __name__ == "__main__":
    unittest.main()
