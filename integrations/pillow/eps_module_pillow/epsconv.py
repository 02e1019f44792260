"""Finding and running epsconv, the command-line host that reads EPS
through the module. Every read runs in its own process, so a file's cost
(time, memory, a fault) stays out of the Python process that asked."""

import json
import os
import shutil
import subprocess

# Names the epsconv program to run, ahead of every other place.
EPSCONV_VARIABLE = "EPS_MODULE_EPSCONV"


class EpsconvError(OSError):
    """epsconv could not be found or run, or it refused the file."""


# Written beside the package by `make install`: the installed epsconv.
_INSTALLED_PATH_FILE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "epsconv-path.txt")


def find_epsconv():
    """The epsconv to run: the one $EPS_MODULE_EPSCONV names, else the one
    `make install` installed with this package (named in epsconv-path.txt),
    else epsconv on PATH."""
    named = os.environ.get(EPSCONV_VARIABLE)
    if named:
        return named
    try:
        with open(_INSTALLED_PATH_FILE, encoding="utf-8") as recorded:
            installed = recorded.read().rstrip("\n")
    except OSError:
        installed = ""
    if installed and os.access(installed, os.X_OK):
        return installed
    found = shutil.which("epsconv")
    if found:
        return found
    raise EpsconvError(
        "epsconv was not found: install it (make install) or name it in " + EPSCONV_VARIABLE
    )


def _run(arguments):
    """Runs epsconv with `arguments`, standard input closed; returns the
    finished process with its output and error text as bytes."""
    program = find_epsconv()
    try:
        return subprocess.run(
            [program] + arguments,
            stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            check=False,
        )
    except OSError as error:
        raise EpsconvError(f"{program} could not be run: {error.strerror or error}") from error


def _last_line(text):
    """The last non-empty line of epsconv's error output, which holds its
    sentence on why a file failed."""
    lines = [line.strip() for line in text.decode("utf-8", "replace").splitlines() if line.strip()]
    return lines[-1] if lines else ""


def probe(path):
    """What the module finds in the file at `path`: the object of
    `epsconv info --json` (fields ok, width, height, bitsPerPixel,
    compression, reader on success; result and reason otherwise)."""
    finished = _run(["info", "--json", path])
    first = finished.stdout.decode("utf-8", "replace").splitlines()[:1]
    try:
        found = json.loads(first[0]) if first else None
    except ValueError:
        found = None
    if not isinstance(found, dict):
        reason = _last_line(finished.stderr) or f"exit status {finished.returncode}"
        raise EpsconvError(f"epsconv info gave no answer: {reason}")
    return found


def convert(path, output_format):
    """The image the module reads from `path`, as the bytes of a PNG, PGM
    or PPM file (`output_format` "png", "pgm" or "ppm")."""
    finished = _run(["convert", "--to", output_format, path, "-"])
    if finished.returncode != 0:
        reason = _last_line(finished.stderr) or f"exit status {finished.returncode}"
        raise EpsconvError(reason)
    return finished.stdout
