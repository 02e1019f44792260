"""The installed layout: `cmake --install` of this build (epsconv's files
and this folder's component) into a temporary prefix whose name holds a
space and an ampersand, then Pillow and ImageMagick read EPS from what was
installed alone: the plugin finds the installed epsconv through the path
written beside it, ImageMagick through the installed delegates.xml, and
on the native build gdk-pixbuf's tools load the installed loader, which
finds the module beside itself. An
install staged with DESTDIR lands under DESTDIR and names the real prefix."""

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
    fixtures.skip_unless(False, "Pillow (python3-pil) is not installed")

BUILD = os.environ["EPS_TEST_BUILD_DIR"]
CMAKE = os.environ["EPS_TEST_CMAKE"]
COMPONENT = os.environ["EPS_TEST_COMPONENT"]
CONVERT = shutil.which("convert-im6.q16", path="/usr/bin") or shutil.which("convert", path="/usr/bin")
PYTHON_VERSION = f"python{sys.version_info.major}.{sys.version_info.minor}"

WORK = tempfile.mkdtemp(prefix="eps-installed-test-")


def install(prefix, destdir=None):
    """Installs epsconv (CMake's default component) and this folder's
    component under `prefix`, staged under `destdir` when given; returns
    the install's output."""
    environment = dict(os.environ)
    environment.pop("DESTDIR", None)
    if destdir:
        environment["DESTDIR"] = destdir
    output = ""
    for component in ("Unspecified", COMPONENT):
        finished = subprocess.run(
            [CMAKE, "--install", BUILD, "--prefix", prefix, "--component", component],
            env=environment, capture_output=True, text=True)
        if finished.returncode != 0:
            raise AssertionError(f"cmake --install failed:\n{finished.stdout}{finished.stderr}")
        output += finished.stdout
    return output


def tearDownModule():
    shutil.rmtree(WORK, ignore_errors=True)


class Installed(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.prefix = os.path.join(WORK, "inst all & co")
        cls.output = install(cls.prefix)
        cls.site = os.path.join(cls.prefix, "lib", PYTHON_VERSION, "site-packages")
        cls.path = fixtures.path_without_ghostscript(WORK)

    def test_files_in_place(self):
        for relative in ("bin/epsconv", "lib/epsconv/KVXEPSFM.DLL", "share/epsconv/imagemagick/magic.xml",
                         "share/epsconv/imagemagick/delegates.xml"):
            self.assertTrue(os.path.isfile(os.path.join(self.prefix, relative)), relative)
        with open(os.path.join(self.site, "eps_module_pillow", "epsconv-path.txt"), encoding="utf-8") as named:
            self.assertEqual(named.read(), os.path.join(self.prefix, "bin", "epsconv") + "\n")
        self.assertIn("add " + self.site + " to PYTHONPATH", self.output)

    def test_pillow_reads_through_the_installed_epsconv(self):
        environment = {"PATH": self.path, "PYTHONPATH": self.site, "PYTHONDONTWRITEBYTECODE": "1"}
        check = ("import sys, eps_module_pillow; from PIL import Image; "
                 "im = Image.open(sys.argv[1]); im.load(); sys.stdout.buffer.write(im.convert('RGB').tobytes())")
        for fixture_id in ("cairo-rgb-level2", "epstool-tiff-tiff24nc-rgb"):
            with self.subTest(fixture_id):
                ran = subprocess.run([sys.executable, "-c", check, fixtures.fixture(fixture_id)],
                                     env=environment, capture_output=True)
                self.assertEqual(ran.returncode, 0, ran.stderr.decode())
                self.assertEqual(ran.stdout, fixtures.expected_image(fixture_id).convert("RGB").tobytes())

    def test_imagemagick_reads_through_the_installed_entries(self):
        if not CONVERT:
            self.skipTest("ImageMagick's convert is not installed (imagemagick-6.q16)")
        output = os.path.join(WORK, "out.png")
        environment = {"PATH": self.path, "HOME": WORK,
                       "MAGICK_CONFIGURE_PATH": os.path.join(self.prefix, "share", "epsconv", "imagemagick")}
        finished = subprocess.run([CONVERT, fixtures.fixture("cairo-rgb-level2"), output],
                                  env=environment, capture_output=True, text=True)
        self.assertEqual(finished.returncode, 0, finished.stderr)
        with Image.open(output) as image:
            self.assertIsNone(fixtures.pixel_difference(image, fixtures.expected_image("cairo-rgb-level2")))

    def test_pixbuf_loader_reads_from_its_installed_folder(self):
        name = os.environ.get("EPS_TEST_PIXBUF_LOADER_NAME")
        query = shutil.which("gdk-pixbuf-query-loaders", path="/usr/lib/x86_64-linux-gnu/gdk-pixbuf-2.0:/usr/bin")
        thumbnailer = shutil.which("gdk-pixbuf-thumbnailer", path="/usr/bin")
        if not (name and query and thumbnailer):
            self.skipTest("no gdk-pixbuf loader in this build, or gdk-pixbuf's tools are missing")
        loader = os.path.join(self.prefix, "lib", "epsconv", name)
        entry = subprocess.run([query, loader], capture_output=True, text=True)
        self.assertIn('"eps-module"', entry.stdout, entry.stderr)
        cache = os.path.join(WORK, "loaders.cache")
        with open(cache, "w", encoding="utf-8") as written:
            written.write(entry.stdout)
        thumbnail = os.path.join(WORK, "thumbnail.png")
        finished = subprocess.run([thumbnailer, "-s", "16", fixtures.fixture("cairo-rgb-level2"), thumbnail],
                                  env={"PATH": self.path, "HOME": WORK, "GDK_PIXBUF_MODULE_FILE": cache},
                                  capture_output=True, text=True)
        self.assertEqual(finished.returncode, 0, finished.stderr)
        with Image.open(thumbnail) as image:
            self.assertEqual(image.size, (16, 11))


class Staged(unittest.TestCase):
    def test_destdir_install_names_the_real_prefix(self):
        stage = os.path.join(WORK, "stage")
        install("/usr/local", destdir=stage)
        staged = os.path.join(stage, "usr", "local")
        self.assertTrue(os.path.isfile(os.path.join(staged, "bin", "epsconv")))
        with open(os.path.join(staged, "share", "epsconv", "imagemagick", "delegates.xml"), encoding="utf-8") as xml:
            self.assertIn("&quot;/usr/local/bin/epsconv&quot;", xml.read())
        packages = [os.path.join(root, "epsconv-path.txt") for root, _dirs, files in os.walk(staged)
                    if "epsconv-path.txt" in files]
        self.assertEqual(len(packages), 1, packages)
        with open(packages[0], encoding="utf-8") as named:
            self.assertEqual(named.read(), "/usr/local/bin/epsconv\n")


if __name__ == "__main__":
    unittest.main()
