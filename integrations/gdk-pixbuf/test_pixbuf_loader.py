"""The gdk-pixbuf loader with Debian's gdk-pixbuf: gdk-pixbuf-query-loaders
makes its loaders.cache entry; with the system's loaders alone
(GDK_PIXBUF_MODULE_FILE naming a private cache) gdk-pixbuf cannot read EPS,
with the entry added it reads the producers' files and photo-sized ones
exactly, through gdk_pixbuf_new_from_file and through a GdkPixbufLoader fed
in pieces (what viewers use), and gdk-pixbuf-thumbnailer makes thumbnails of
them; a file the module refuses gives gdk-pixbuf's error with the module's
reason and leaves nothing behind."""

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

LOADER = os.environ["EPS_TEST_PIXBUF_LOADER"]
QUERY_LOADERS = shutil.which("gdk-pixbuf-query-loaders",
                             path="/usr/lib/x86_64-linux-gnu/gdk-pixbuf-2.0:/usr/bin")
THUMBNAILER = shutil.which("gdk-pixbuf-thumbnailer", path="/usr/bin")
fixtures.skip_unless(QUERY_LOADERS, "gdk-pixbuf-query-loaders is not installed (libgdk-pixbuf2.0-bin)")
fixtures.skip_unless(subprocess.run([sys.executable, "-c", "import gi; gi.require_version('GdkPixbuf', '2.0'); "
                                     "from gi.repository import GdkPixbuf"], capture_output=True).returncode == 0,
                     "GdkPixbuf's Python bindings are not installed (python3-gi, gir1.2-gdkpixbuf-2.0)")

WORK = tempfile.mkdtemp(prefix="eps-pixbuf-test-")

# Run in a child with the cache under test: loads each input (argv[2::2])
# through gdk_pixbuf_new_from_file ("file") or a GdkPixbufLoader fed 4 KiB
# at a time ("pieces"), saving it as PNG to the path after it, or printing
# the error.
READER = r"""
import sys
import gi
gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf, GLib
way = sys.argv[1]
for source, target in zip(sys.argv[2::2], sys.argv[3::2]):
    try:
        if way == "file":
            pixbuf = GdkPixbuf.Pixbuf.new_from_file(source)
        else:
            loader = GdkPixbuf.PixbufLoader.new()
            with open(source, "rb") as data:
                while True:
                    piece = data.read(4096)
                    if not piece:
                        break
                    loader.write(piece)
            loader.close()
            pixbuf = loader.get_pixbuf()
        pixbuf.savev(target, "png", [], [])
    except GLib.Error as error:
        print(source, error.message)
"""


def loaders_cache(name, *modules):
    """A loaders.cache made by gdk-pixbuf-query-loaders: the system's
    loaders, and the entries of `modules` after them."""
    path = os.path.join(WORK, name)
    system = subprocess.run([QUERY_LOADERS], capture_output=True, text=True, check=True).stdout
    ours = subprocess.run([QUERY_LOADERS, *modules], capture_output=True, text=True, check=True).stdout if modules else ""
    with open(path, "w", encoding="utf-8") as cache:
        cache.write(system + ours)
    return path


def environment(cache):
    """A child's environment: the cache under test, temporary files in a
    folder of the test's own, PATH without gs."""
    temporary = os.path.join(WORK, "tmp")
    os.makedirs(temporary, exist_ok=True)
    return {"GDK_PIXBUF_MODULE_FILE": cache, "TMPDIR": temporary, "HOME": WORK,
            "PATH": fixtures.path_without_ghostscript(WORK)}


def read_all(cache, way, sources):
    """Reads every source in one child; returns ({source: image}, the
    child's printed errors)."""
    targets = [os.path.join(WORK, f"{way}-{index}.png") for index in range(len(sources))]
    for target in targets:
        if os.path.exists(target):
            os.remove(target)
    arguments = [item for pair in zip(sources, targets) for item in pair]
    finished = subprocess.run([sys.executable, "-c", READER, way, *arguments], env=environment(cache),
                              capture_output=True, text=True)
    images = {}
    for source, target in zip(sources, targets):
        if os.path.exists(target):
            with Image.open(target) as image:
                image.load()
                images[source] = image.copy()
    return images, finished.stdout + finished.stderr


def tearDownModule():
    shutil.rmtree(WORK, ignore_errors=True)


class Loader(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.before = loaders_cache("system.cache")
        cls.after = loaders_cache("with-eps.cache", LOADER)
        cls.photos = fixtures.make_photos(WORK)

    def test_cache_entry(self):
        with open(self.after, encoding="utf-8") as cache:
            text = cache.read()
        self.assertIn(f'"{LOADER}"', text)
        self.assertIn('"%!PS" "" 100', text)
        self.assertIn(r'"\305\320\323\306" "" 100', text)

    def test_system_loaders_cannot_read_eps(self):
        source = fixtures.fixture("cairo-rgb-level2")
        images, errors = read_all(self.before, "file", [source])
        self.assertEqual(images, {})
        self.assertIn("recognize", errors)

    def test_reads_producer_files_and_photos(self):
        cases = [(fixtures.fixture(fixture_id), fixtures.expected_image(fixture_id))
                 for fixture_id, _mode in fixtures.READER_CASES] + self.photos
        sources = [source for source, _expected in cases]
        for way in ("file", "pieces"):
            images, errors = read_all(self.after, way, sources)
            for source, expected in cases:
                with self.subTest(f"{way} {os.path.basename(source)}"):
                    self.assertIn(source, images, errors)
                    self.assertIsNone(fixtures.pixel_difference(images[source], expected))

    def test_other_formats_still_read(self):
        gradient = os.path.join(os.environ["EPS_TEST_PRODUCERS"], "..", "..", "samples", "gradient.png")
        images, errors = read_all(self.after, "file", [gradient])
        with Image.open(gradient) as original:
            self.assertIsNone(fixtures.pixel_difference(images[gradient], original), errors)

    def test_refusals_leave_nothing(self):
        refused = fixtures.fixture(fixtures.REFUSED_CASE)
        with open(fixtures.fixture("pnmtops-gray-plain"), "rb") as eps:
            data = eps.read()
        truncated = os.path.join(WORK, "truncated.eps")
        with open(truncated, "wb") as cut:
            cut.write(data[: len(data) // 2])
        for way in ("file", "pieces"):
            with self.subTest(way):
                images, errors = read_all(self.after, way, [refused, truncated])
                self.assertEqual(images, {})
                self.assertIn("EPS module: the file is not recognised as an EPS image", errors)
                self.assertEqual(errors.count("EPS module"), 2, errors)
        self.assertEqual(os.listdir(os.path.join(WORK, "tmp")), [])

    def test_thumbnailer(self):
        if not THUMBNAILER:
            self.skipTest("gdk-pixbuf-thumbnailer is not installed (libgdk-pixbuf2.0-bin)")
        if not self.photos:
            self.skipTest("pnmtops (netpbm) is not installed")
        source = self.photos[0][0]
        thumbnail = os.path.join(WORK, "thumbnail.png")
        for cache, works in ((self.before, False), (self.after, True)):
            with self.subTest(os.path.basename(cache)):
                if os.path.exists(thumbnail):
                    os.remove(thumbnail)
                finished = subprocess.run([THUMBNAILER, "-s", "128", source, thumbnail], env=environment(cache),
                                          capture_output=True, text=True)
                self.assertEqual(finished.returncode == 0 and os.path.exists(thumbnail), works, finished.stderr)
        with Image.open(thumbnail) as image:
            self.assertEqual(image.size, (128, 96))


if __name__ == "__main__":
    unittest.main()
