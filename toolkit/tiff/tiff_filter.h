// The sibling TIFF filter: fltInfo and fltLoad over a TIFF file, or over a
// DOS EPS file's TIFF preview section while the EPS module redirects the
// kernel's open, seek and close to that section.
#pragma once

#include <cstdint>

// Format code written into ImageInfo offset 0 for a plain TIFF file. The
// EPS module overwrites it with its preview code after a delegated probe.
constexpr int32_t FMT_TIFF = 7;

// Probes the file of a ProbeRequest (handle at offset 4, owned by the
// caller and never closed here) and fills its ImageInfo. Returns 1 for a
// TIFF this filter can load, 0 otherwise, ERR_NO_MEMORY when the decoder
// cannot be set up.
int32_t probeTiff(void* probeRequest);

// Opens the file of a LoadRequest through the kernel, sets up the bitmap
// and palette and hands the rows top-down to the RowCallback. Returns
// RES_SUCCESS, an error code, or the value with which RowCallback refused
// a row.
int32_t loadTiff(void* loadRequest);
