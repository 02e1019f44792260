#!/usr/bin/env bash
# Remakes the filter test data in this folder from independent encoders and
# decoders: LZW from Ghostscript's LZWEncode and from lzw_encode.py (both
# checked by Ghostscript's LZWDecode), JPEGs from libjpeg's encoder
# (make_jpegs.c), and the samples a PostScript interpreter delivers for
# each JPEG from Ghostscript's DCTDecode (*.gs, raw interleaved samples).
# Needs gs, gcc, python3 and libjpeg62-turbo-dev (native).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# Copies the decoded form of file $1 through filter dictionary $3 and filter $4 to $2.
gs_decode() {
  gs -q -dNOSAFER -dNODISPLAY -c "/in ($1) (r) file $3 /$4 filter def /out ($2) (w) file def
    /buf 4096 string def { in buf readstring exch out exch writestring not { exit } if } loop out closefile quit"
}

/usr/bin/python3 "$here/make_plain.py" plain.bin
gs -q -dNOSAFER -dNODISPLAY -c "/in (plain.bin) (r) file def /out (plain_gs.lzw) (w) file /LZWEncode filter def
  /buf 4096 string def { in buf readstring exch out exch writestring not { exit } if } loop out closefile quit"
for early in 0 1; do
  /usr/bin/python3 "$here/lzw_encode.py" $early plain.bin plain_early$early.lzw
  gs_decode plain_early$early.lzw check.bin "<< /EarlyChange $early >>" LZWDecode
  cmp plain.bin check.bin
done
gs_decode plain_gs.lzw check.bin "" LZWDecode
cmp plain.bin check.bin

gcc -O1 -o make_jpegs "$here/make_jpegs.c" -ljpeg
./make_jpegs
for name in grey ycc ycc_progressive ycc_plain ycc_adobe1 rgb_adobe0 cmyk_adobe0 ycck_adobe2; do
  gs_decode $name.jpg $name.gs "" DCTDecode
done
# The dictionary's /ColorTransform applies when no Adobe marker says otherwise.
gs_decode ycc_plain.jpg ycc_plain_ct0.gs "<< /ColorTransform 0 >>" DCTDecode
gs_decode ycc_adobe1.jpg ycc_adobe1_ct0.gs "<< /ColorTransform 0 >>" DCTDecode

cp plain.bin plain_gs.lzw plain_early0.lzw plain_early1.lzw *.jpg *.gs "$here/"
