#!/usr/bin/env bash
# Remakes the CCITT fax fixtures: the bitmaps of make_fax_bitmap.py encoded
# by Ghostscript's CCITTFaxEncode with the parameters of each line of
# fax_cases.txt (name K EncodedByteAlign EndOfLine EndOfBlock BlackIs1
# Columns Rows bitmap), each checked by Ghostscript's CCITTFaxDecode. The
# expected rows are the bitmap (inverted for BlackIs1).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cd "$here"
/usr/bin/python3 make_fax_bitmap.py 203 41 fax203.raw
/usr/bin/python3 make_fax_bitmap.py 1728 60 fax1728.raw
mkdir -p fax
bool() { [ "$1" = 1 ] && echo true || echo false; }
while read -r name k align eol eob black columns rows bitmap; do
  [ -z "$name" ] || [ "${name#\#}" != "$name" ] && continue
  input=$bitmap
  if [ "$black" = 1 ]; then
    /usr/bin/python3 -c "import sys; d=open(sys.argv[1],'rb').read(); open(sys.argv[2],'wb').write(bytes(255-b for b in d))" "$bitmap" /tmp/fax_inverted.raw
    input=/tmp/fax_inverted.raw
  fi
  dict="<< /K $k /EncodedByteAlign $(bool $align) /EndOfLine $(bool $eol) /EndOfBlock $(bool $eob) /BlackIs1 $(bool $black) /Columns $columns /Rows $rows >>"
  gs -q -dNOSAFER -dNODISPLAY -c "/in ($input) (r) file def /out (fax/$name) (w) file $dict /CCITTFaxEncode filter def
    /buf 4096 string def { in buf readstring exch out exch writestring not { exit } if } loop out closefile quit"
  gs -q -dNOSAFER -dNODISPLAY -c "/in (fax/$name) (r) file $dict /CCITTFaxDecode filter def /out (/tmp/fax_check.raw) (w) file def
    /buf 4096 string def { in buf readstring exch out exch writestring not { exit } if } loop out closefile quit"
  cmp "$input" /tmp/fax_check.raw
done < fax_cases.txt
rm -f /tmp/fax_inverted.raw /tmp/fax_check.raw
