// The table of decode filters. The compressing filters live in
// psimage/filters/; their rows are compiled in when that folder is part of
// the build (PSIMAGE_COMPRESSING_FILTERS, set by psimage/CMakeLists.txt),
// and until then their names are filters this module does not have
// (DCTDecode also needs libjpeg: EPS_HAVE_DCT_DECODE). A filter that reads
// its input in blocks hands back what it took beyond its data.
#include "psimage/decode_filter_table.h"

#include <cstring>

#include "psimage/ascii_filters.h"
#include "psimage/ps_stream.h"
#if defined(PSIMAGE_COMPRESSING_FILTERS)
#include "psimage/filters/decode_filters.h"
static_assert(FILTER_UNUSED_INPUT_LIMIT <= PS_UNUSED_INPUT_LIMIT, "a stream takes back all a filter hands back");
#endif

static const DecodeFilterRow DECODE_FILTERS[] = {
    {"ASCIIHexDecode", asciiHexDecodeOpen, asciiHexDecodeClose, 1, 0, nullptr},
    {"ASCII85Decode", ascii85DecodeOpen, ascii85DecodeClose, 1, 0, nullptr},
    {"RunLengthDecode", runLengthDecodeOpen, runLengthDecodeClose, 1, 0, nullptr},
#if defined(PSIMAGE_COMPRESSING_FILTERS)
    {"LZWDecode", lzwDecodeOpen, lzwDecodeClose, 1, 1, lzwDecodeUnusedInput},
    {"FlateDecode", flateDecodeOpen, flateDecodeClose, 1, 1, flateDecodeUnusedInput},
#if defined(EPS_HAVE_DCT_DECODE)
    {"DCTDecode", dctDecodeOpen, dctDecodeClose, 1, 1, dctDecodeUnusedInput},
#endif
    {"CCITTFaxDecode", ccittFaxDecodeOpen, ccittFaxDecodeClose, 1728, 1, ccittFaxDecodeUnusedInput},
#endif
};

const DecodeFilterRow* findDecodeFilter(const char* name) {
  for (const DecodeFilterRow& row : DECODE_FILTERS) {
    if (std::strcmp(row.name, name) == 0) return &row;
  }
  return nullptr;
}
