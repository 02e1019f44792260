"""Reads EPS in Pillow through the EPS module. Importing this package
registers its reader for the "EPS" format, so Image.open gives EPS files
to the module instead of to Pillow's Ghostscript-based reader; Pillow's
EPS writer stays as it is."""

# Pillow's own EPS plugin is imported first: it registers itself when it is
# imported, and Image.open imports every plugin on its first miss, so
# importing it later would put Ghostscript back in front.
from PIL import EpsImagePlugin, Image  # noqa: F401

from .epsconv import EPSCONV_VARIABLE, EpsconvError, find_epsconv
from .image_file import EpsModuleImageFile, accept

__all__ = ["EPSCONV_VARIABLE", "EpsModuleImageFile", "EpsconvError", "accept", "find_epsconv", "register"]


def register():
    """Makes the module Pillow's reader of EPS files (done on import)."""
    Image.register_open(EpsModuleImageFile.format, EpsModuleImageFile, accept)
    Image.register_extensions(EpsModuleImageFile.format, [".eps", ".epsf", ".epsi", ".ps"])
    Image.register_mime(EpsModuleImageFile.format, "application/postscript")


register()
