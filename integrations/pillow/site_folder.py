"""Prints the folder under PREFIX (the first argument) where the package
eps_module_pillow is installed, and on a second line "searched" when this
interpreter searches that folder for packages or "not-searched" when it
does not (it must then be put on PYTHONPATH). Used by install_package.cmake."""

import os
import site
import sys
import sysconfig


def searched_folder(prefix):
    """The first package folder this interpreter searches that lies under
    `prefix` (the user site folder included), or None."""
    prefix = os.path.normpath(os.path.abspath(prefix))
    candidates = list(sys.path)
    if site.ENABLE_USER_SITE is not False:
        candidates.append(site.getusersitepackages())
    for folder in candidates:
        folder = os.path.normpath(os.path.abspath(folder)) if folder else ""
        if not folder.endswith(("site-packages", "dist-packages")):
            continue
        inside = os.path.relpath(folder, prefix)
        # lib/... only: /usr/local/lib/... is not /usr's folder.
        if inside.split(os.sep)[0] == "lib":
            return folder
    return None


def main():
    if len(sys.argv) != 2:
        print("usage: site_folder.py PREFIX", file=sys.stderr)
        return 2
    prefix = sys.argv[1]
    folder = searched_folder(prefix)
    if folder is not None:
        print(folder)
        print("searched")
    else:
        print(sysconfig.get_path("purelib", "posix_prefix", vars={"base": prefix, "platbase": prefix}))
        print("not-searched")
    return 0


if __name__ == "__main__":
    sys.exit(main())
