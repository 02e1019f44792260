// The readers of the module by code, with the names `epsconv info` shows
// for them (the `reader` field of --json): the PostScript readers in the
// order a probe tries them, then the DOS EPS previews of
// interface/preview_kinds.h. The probe and load of each PostScript reader
// stand in the dispatch's table (dispatch/ps_reader_table.h); the codes
// travel to a host through fltOutcome (interface/outcome_record.h).
#pragma once

#include <cstdint>

#include "interface/outcome_record.h"

struct ReaderName {
  int32_t code;      // READER_*
  const char* name;  // `epsconv info`: the reader
};

inline constexpr ReaderName READER_NAMES[] = {
    {READER_TEXT_SCAN, "text scan"},       {READER_EVALUATOR, "PostScript evaluator"},
    {READER_EPSI_PREVIEW, "EPSI preview"}, {READER_TIFF_PREVIEW, "TIFF preview"},
    {READER_WMF_PREVIEW, "WMF preview"},
};

// The name of a reader code, or null for READER_NONE and unknown codes.
inline const char* readerDisplayName(int32_t code) {
  for (const ReaderName& row : READER_NAMES) {
    if (row.code == code) return row.name;
  }
  return nullptr;
}
