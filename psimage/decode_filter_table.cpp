// The table of decode filters. The compressing filters live in
// psimage/filters/; their rows are compiled in when that folder is part of
// the build (PSIMAGE_COMPRESSING_FILTERS, set by psimage/CMakeLists.txt),
// and until then their names are filters this module does not have.
#include "psimage/decode_filter_table.h"

#include <cstring>

#include "psimage/ascii_filters.h"
#if defined(PSIMAGE_COMPRESSING_FILTERS)
#include "psimage/filters/decode_filters.h"
#endif

static const DecodeFilterRow DECODE_FILTERS[] = {
    {"ASCIIHexDecode", asciiHexDecodeOpen, asciiHexDecodeClose, 1, 0},
    {"ASCII85Decode", ascii85DecodeOpen, ascii85DecodeClose, 1, 0},
    {"RunLengthDecode", runLengthDecodeOpen, runLengthDecodeClose, 1, 0},
#if defined(PSIMAGE_COMPRESSING_FILTERS)
    {"LZWDecode", lzwDecodeOpen, lzwDecodeClose, 1, 1},
    {"FlateDecode", flateDecodeOpen, flateDecodeClose, 1, 1},
    {"DCTDecode", dctDecodeOpen, dctDecodeClose, 1, 1},
    {"CCITTFaxDecode", ccittFaxDecodeOpen, ccittFaxDecodeClose, 1728, 1},
#endif
};

const DecodeFilterRow* findDecodeFilter(const char* name) {
  for (const DecodeFilterRow& row : DECODE_FILTERS) {
    if (std::strcmp(row.name, name) == 0) return &row;
  }
  return nullptr;
}
