#!/usr/bin/python3
"""make_corpus.py OUT_FOLDER [--epsconv PATH] [ID_PREFIX ...]

Runs every producer case (or those whose id starts with one of the
prefixes) into OUT_FOLDER/ID.eps, writes OUT_FOLDER/ID.expected.pnm, and
rewrites OUT_FOLDER/manifest.tsv with one row per fixture (rows of cases
not run this time are kept as they were)."""

import argparse
import os
import shutil
import sys
import tempfile
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import corpus  # noqa: E402
import epsi  # noqa: E402
import rasterdump  # noqa: E402

COLUMNS = corpus.MANIFEST_COLUMNS + ['source_check']


def read_manifest(path):
    rows = {}
    if os.path.exists(path):
        with open(path) as f:
            header = f.readline().rstrip('\n').split('\t')
            for line in f:
                values = line.rstrip('\n').split('\t')
                rows[values[0]] = dict(zip(header, values))
    return rows


def write_manifest(path, rows, order):
    with open(path, 'w') as f:
        f.write('\t'.join(COLUMNS) + '\n')
        for case_id in order:
            if case_id in rows:
                f.write('\t'.join(str(rows[case_id].get(c, '')) for c in COLUMNS) + '\n')


def reason_for(case, report, has_epsi_preview):
    """Why main does not read the file, in a few words; `report` is what
    expected_image found (for a file with an EPSI preview, its raster)."""
    if case['reason']:
        return case['reason']
    if report.get('encoding') in ('tiff-preview', 'wmf-preview'):
        if report.get('preview_compression'):
            return 'TIFF preview with %s compression' % report['preview_compression']
        return report.get('problem') or 'preview kind not read'
    if has_epsi_preview:
        return 'EPSI preview not read; raster: ' + reason_for_raster(case, report)
    return reason_for_raster(case, report)


def reason_for_raster(case, report):
    if report.get('problem'):
        return report['problem']
    encoding = case['encoding']
    if encoding != 'hex':
        return {'rle': 'RLE data', 'lzw': 'LZW data', 'flate': 'Flate data', 'dct': 'DCT (JPEG) data',
                'ccitt': 'CCITT fax data', 'ascii85': 'ASCII85 data', 'binary': 'binary data'}.get(encoding,
                                                                                                  encoding + ' data')
    if report.get('form') == 'dict':
        return 'image dictionary'
    if report.get('bits') not in (1, 4, 8) and report.get('colour') != 'mask':
        return '%s-bit samples' % report.get('bits')
    if report.get('operator') == 'imagemask':
        return 'imagemask'
    return 'text scan: operands on earlier lines or inside procedures'


def run_case(case, src, out_folder, epsconv, work):
    case_id = case['id']
    eps_path = os.path.join(out_folder, case_id + '.eps')
    pnm_path = os.path.join(out_folder, case_id + '.expected.pnm')
    for path in (eps_path, pnm_path):
        if os.path.exists(path):
            os.remove(path)
    case['make'](src, eps_path)
    report = corpus.expected_image(eps_path, pnm_path)
    raster_report = dict(report)
    preview = epsi.preview_of(eps_path)
    encoding = report.get('encoding', case['encoding'])
    check = ''
    if report.get('written'):
        expected, kind = rasterdump.read_pnm(pnm_path)
        bits = report.get('bits') if isinstance(report.get('bits'), int) else 8
        check = corpus.compare_with_source(expected, kind, src.pixels[case['source']], bits)
        if report.get('preview') and not check.startswith('same'):
            check = 'preview rendered by the producer: ' + check
        if not report.get('preview'):
            rendering = corpus.render_check(eps_path, pnm_path, raster_report, work)
            if rendering:
                check += '; ' + rendering
    if preview is not None:
        # A file with an EPSI preview may be read through it: the preview is
        # its expected image, and the raster Ghostscript draws is kept
        # beside it as ID.raster.pnm.
        raster_path = os.path.join(out_folder, case_id + '.raster.pnm')
        if report.get('written'):
            os.replace(pnm_path, raster_path)
            check = 'raster (%s, in ID.raster.pnm): %s' % (case['encoding'], check)
        else:
            check = 'raster: ' + report.get('problem', '')
        pixels, bits = preview
        rasterdump.write_pnm(pnm_path, pixels, 'P5')
        report.update(written=True, problem='', colour='gray', bits=bits, width=pixels.shape[1],
                      height=pixels.shape[0], preview=True)
        encoding = 'epsi-preview'
    status, wrong = corpus.main_reads(epsconv, eps_path, pnm_path, work)
    reason = ''
    if status == 'load-fails':
        reason = case['reason'] or 'recognised, but the load fails'
        status = 'not-read'
    elif status == 'wrong':
        reason = 'main reads it wrongly: ' + wrong
        status = 'not-read'
    elif status == 'not-read':
        reason = reason_for(case, raster_report, preview is not None)
    return {
        'id': case_id, 'producer': case['producer'], 'variant': case['variant'], 'status': status,
        'reason': reason, 'colour': report.get('colour', ''), 'width': report.get('width', ''),
        'height': report.get('height', ''), 'bits': report.get('bits', ''), 'encoding': encoding,
        'source_check': check or report.get('problem', ''),
    }


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('out')
    parser.add_argument('--epsconv', default='')
    parser.add_argument('prefixes', nargs='*')
    args = parser.parse_intermixed_args()
    import producers
    os.makedirs(args.out, exist_ok=True)
    manifest = os.path.join(args.out, 'manifest.tsv')
    rows = read_manifest(manifest)
    order = [c['id'] for c in producers.CASES]
    work = tempfile.mkdtemp(prefix='corpus-')
    src = corpus.Sources(os.path.join(work, 'sources'))
    failures = 0
    try:
        for case in producers.CASES:
            if args.prefixes and not any(case['id'].startswith(p) for p in args.prefixes):
                continue
            try:
                row = run_case(case, src, args.out, args.epsconv, work)
            except Exception:
                failures += 1
                print('%s: failed\n%s' % (case['id'], traceback.format_exc(limit=2)), file=sys.stderr)
                rows.pop(case['id'], None)
                for suffix in ('.eps', '.expected.pnm', '.raster.pnm'):
                    path = os.path.join(args.out, case['id'] + suffix)
                    if os.path.exists(path):
                        os.remove(path)
                continue
            rows[case['id']] = row
            print('%-40s %-8s %-40s %s' % (row['id'], row['status'], row['reason'][:40], row['source_check']),
                  flush=True)
            write_manifest(manifest, rows, order)
    finally:
        shutil.rmtree(work)
    write_manifest(manifest, rows, order)
    if not args.prefixes:
        # Files of cases that no longer exist go.
        known = set(order)
        for name in os.listdir(args.out):
            stem = name.split('.')[0]
            if name.endswith(('.eps', '.pnm')) and stem not in known:
                os.remove(os.path.join(args.out, name))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
