"""The Pillow image file class that reads EPS through the module, by way of
epsconv."""

import contextlib
import io
import os
import tempfile

from PIL import Image, ImageFile, UnidentifiedImageError

from . import epsconv

# Plain EPS starts with "%!PS"; a DOS EPS file with its binary header.
_PLAIN_SIGNATURE = b"%!PS"
_DOS_SIGNATURE = b"\xc5\xd0\xd3\xc6"


def accept(prefix):
    """Whether the first bytes of a file are those of an EPS file the module
    may read: plain PostScript text or a DOS EPS header."""
    return prefix[:4] in (_PLAIN_SIGNATURE, _DOS_SIGNATURE)


def _set_mode(image, mode):
    """Sets the image's mode, which newer Pillow keeps behind a read-only
    property."""
    if isinstance(getattr(type(image), "mode", None), property):
        image._mode = mode
    else:
        image.mode = mode


def _decode(data, output_format):
    """The Pillow image of the PNG or PNM bytes epsconv wrote, decoded."""
    pillow_format = "PNG" if output_format == "png" else "PPM"
    decoded = Image.open(io.BytesIO(data), formats=[pillow_format])
    decoded.load()
    return decoded


class EpsModuleImageFile(ImageFile.ImageFile):
    """An EPS file read by the module. Opening probes the file (epsconv
    info); loading converts it (epsconv convert) and takes the pixels. The
    size is the raster's own size in pixels, the mode "RGB" for images of
    more than 8 bits per pixel and, for 1, 4 and 8 bits, "L" when the image
    is grey and "RGB" when its palette has colour: that palette is known
    only once the image is decoded, so such images are decoded when they
    are opened."""

    format = "EPS"
    format_description = "Encapsulated PostScript (read by the EPS module)"

    def _open(self):
        # A stream without a file name is held in memory and written to a
        # private temporary file for each epsconv run.
        self._source_path = None
        self._source_bytes = None
        if isinstance(self.filename, str) and self.filename and os.path.isfile(self.filename):
            self._source_path = os.path.abspath(self.filename)
        else:
            self.fp.seek(0)
            self._source_bytes = self.fp.read()
        with self._readable_path() as path:
            found = epsconv.probe(path)
        if not found.get("ok"):
            raise UnidentifiedImageError(
                f"the EPS module does not read {self._display_name()}: {found.get('reason', 'no reason given')}"
            )
        width, height, bits = found.get("width"), found.get("height"), found.get("bitsPerPixel")
        if not all(isinstance(value, int) and value > 0 for value in (width, height, bits)):
            raise UnidentifiedImageError(f"epsconv gave no image size for {self._display_name()}")
        self._size = (width, height)
        self.info["compression"] = found.get("compression", "")
        self.info["reader"] = found.get("reader", "")
        self.tile = []
        self._decoded = None
        if bits > 8:
            self._output_format = "ppm"
            _set_mode(self, "RGB")
        else:
            self._output_format = "png"
            self._decoded = self._convert()
            _set_mode(self, self._decoded.mode)

    def _display_name(self):
        """The file's name for messages, or a word for a stream."""
        return self._source_path or "the stream"

    @contextlib.contextmanager
    def _readable_path(self):
        """A path epsconv can read the file from: the file itself, or the
        stream's bytes in a private temporary folder removed afterwards."""
        if self._source_path is not None:
            yield self._source_path
            return
        with tempfile.TemporaryDirectory(prefix="eps-module-pillow-") as folder:
            path = os.path.join(folder, "input.eps")
            with open(path, "wb") as spooled:
                spooled.write(self._source_bytes)
            yield path

    def _convert(self):
        """The decoded image epsconv writes for the file, checked against the
        size the probe gave."""
        with self._readable_path() as path:
            try:
                data = epsconv.convert(path, self._output_format)
            except epsconv.EpsconvError as error:
                raise OSError(f"the EPS module could not read {self._display_name()}: {error}") from error
        decoded = _decode(data, self._output_format)
        if decoded.size != self.size:
            raise OSError(
                f"epsconv wrote a {decoded.size[0]} x {decoded.size[1]} image for {self._display_name()}, "
                f"probed as {self.size[0]} x {self.size[1]}"
            )
        return decoded

    def load(self, scale=1, transparency=False):
        """Decodes the image on first use. The arguments are those of Pillow's
        own EPS reader: `scale` enlarges the raster by that whole factor
        (each pixel repeated, as the file's pixels are the data);
        `transparency` is accepted and changes nothing, the images the
        module reads being opaque."""
        if self.im is None:
            decoded = self._decoded if self._decoded is not None else self._convert()
            self._decoded = None
            self._source_bytes = None
            scale = int(scale) or 1
            if scale > 1:
                decoded = decoded.resize((self.size[0] * scale, self.size[1] * scale), Image.NEAREST)
                self._size = decoded.size
            _set_mode(self, decoded.mode)
            self.im = decoded.im
            self._close_exclusive_file()
        return Image.Image.load(self)

    def load_seek(self, *args, **kwargs):
        # Pillow's incremental parser loads through load() when a class
        # defines this.
        pass

    def _close_exclusive_file(self):
        """Closes the file Pillow opened for this image once its pixels are
        in memory, as Pillow's own loaders do."""
        if getattr(self, "_exclusive_fp", False) and getattr(self, "_close_exclusive_fp_after_loading", True):
            if self.fp is not None:
                self.fp.close()
            self.fp = None
