// The kinds of DOS EPS preview the module reads, one row each: its format
// code, where the header locates its section, the sibling filter that
// reads it and the names epsconv shows. The probe, the load, the sibling
// loading and `epsconv info` all go by this table, so a new kind is a new
// row and a new sibling.
#pragma once

#include <cstddef>
#include <cstdint>

#include "interface/codes.h"
#include "interface/dos_eps_header.h"
#include "interface/outcome_record.h"

// File names of the sibling filters, next to this module.
#define SIBLING_TIFF_FILE_NAME "KVXTIFFM.DLL"
#define SIBLING_WMF_FILE_NAME "KVXWMFFM.DLL"

struct PreviewKind {
  int32_t format;               // ImageInfo format code of a file read through this preview
  size_t offsetField;           // DosEpsHeaderField of the section's offset (0 there: no such preview)
  size_t lengthField;           // DosEpsHeaderField of the section's length
  const char* siblingFileName;  // the sibling filter's module, beside this one
  const char* formatName;       // `epsconv info`: the format
  const char* readerName;       // `epsconv info`: the reader, in its `reader` field
  int32_t reader;               // READER_*: its code in fltOutcome
};

// The rows in order of precedence: the probe takes the first kind whose
// section the header names (the TIFF preview wins when there is one), and
// the siblings load in this order, a sibling that does not load stopping
// the ones after it.
inline constexpr PreviewKind PREVIEW_KINDS[] = {
    {FMT_EPS_TIFF_PREVIEW, DosEpsHeaderField::tiffOffset, DosEpsHeaderField::tiffLength, SIBLING_TIFF_FILE_NAME,
     "DOS EPS with TIFF preview", "TIFF preview", READER_TIFF_PREVIEW},
    {FMT_EPS_WMF_PREVIEW, DosEpsHeaderField::wmfOffset, DosEpsHeaderField::wmfLength, SIBLING_WMF_FILE_NAME,
     "DOS EPS with WMF preview", "WMF preview", READER_WMF_PREVIEW},
};
inline constexpr int32_t PREVIEW_KIND_COUNT = int32_t(sizeof PREVIEW_KINDS / sizeof PREVIEW_KINDS[0]);

// The row of a format code, or -1 when the code is no preview kind.
inline int32_t previewKindIndex(int32_t format) {
  int32_t found = -1;
  for (int32_t index = 0; index < PREVIEW_KIND_COUNT && found < 0; index++) {
    if (PREVIEW_KINDS[index].format == format) found = index;
  }
  return found;
}
