#!/usr/bin/python3
"""expected.py FILE.eps OUT.pnm: runs Ghostscript with dump-images.ps
before FILE.eps, writes the one raster it draws, in page orientation, to
OUT.pnm, and prints what it found as one JSON object:
  rasters  the number of rasters drawn
  paints   the painting operators that ran (fill, stroke, show ...)
  colour, width, height, bits of the first raster
  written  true when OUT.pnm was written (exactly one raster, no painting
           beyond it, axis-aligned)
  problem  why not, in a few words
"""

import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import rasterdump  # noqa: E402

PROLOG = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'dump-images.ps')


def dump(eps_path):
    with tempfile.TemporaryDirectory() as folder:
        out = os.path.join(folder, 'dump.txt')
        run = subprocess.run(['gs', '-q', '-dNOSAFER', '-dBATCH', '-dNOPAUSE', '-sDEVICE=nullpage',
                              '-sDUMP=' + out, PROLOG, eps_path],
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
        if run.returncode != 0 or not os.path.exists(out):
            raise RuntimeError('gs failed: ' + run.stdout.decode(errors='replace')[-400:])
        return rasterdump.read_dump(out)


def colour_of(raster):
    if raster.operator == 'imagemask':
        return 'mask'
    space = raster.get('ColorSpace')
    if space == 'ICCBased':
        space = {1: 'DeviceGray', 3: 'DeviceRGB', 4: 'DeviceCMYK'}[int(raster.get('ICCComponents'))]
    space = {'CIEBasedABC': 'DeviceRGB', 'CIEBasedA': 'DeviceGray'}.get(space, space)
    return {'DeviceGray': 'gray', 'DeviceRGB': 'rgb', 'DeviceCMYK': 'cmyk', 'Indexed': 'indexed'}.get(space, space)


def main():
    eps_path, pnm_path = sys.argv[1], sys.argv[2]
    rasters, paints = dump(eps_path)
    report = {'rasters': len(rasters), 'paints': sorted(set(paints)), 'written': False, 'problem': ''}
    if rasters:
        first = rasters[0]
        report.update(colour=colour_of(first), bits=int(first.get('BitsPerComponent')),
                      form=first.get('Form'), operator=first.operator)
        m = rasterdump.image_to_user(first)
        report['image_to_user'] = [m[0, 0], m[0, 1], m[1, 0], m[1, 1], m[2, 0], m[2, 1]]
        report['samples'] = [int(first.get('Width')), int(first.get('Height'))]
        turn = rasterdump.orientation(first)
        if turn is not None:
            transpose = turn[0]
            w, h = int(first.get('Width')), int(first.get('Height'))
            report.update(width=h if transpose else w, height=w if transpose else h,
                          orientation=['transpose'] * bool(turn[0]) + ['flip rows'] * bool(turn[1]) + ['flip columns'] * bool(turn[2]))
    if not rasters:
        report['problem'] = 'vector only'
    elif len(rasters) > 1 and (paints or rasterdump.bands_image(rasters) is None):
        report['problem'] = 'more than one image'
    elif len(rasters) > 1:
        # Bands of one raster: the raster they make.
        pixels, kind = rasterdump.bands_image(rasters)
        rasterdump.write_pnm(pnm_path, pixels, kind)
        report.update(written=True, bands=len(rasters), height=int(pixels.shape[0]))
    elif paints:
        report['problem'] = 'vector painting'
    elif rasterdump.orientation(rasters[0]) is None:
        report['problem'] = 'rotated or skewed image'
    else:
        pixels, kind = rasterdump.page_image(rasters[0])
        rasterdump.write_pnm(pnm_path, pixels, kind)
        report['written'] = True
    print(json.dumps(report))


if __name__ == '__main__':
    main()
