// The sibling WMF filter: fltInfo and fltLoad over a Windows metafile
// whose picture is made of raster records, or over a DOS EPS file's WMF
// preview section while the EPS module redirects the kernel's open, seek
// and close to that section.
#pragma once

#include <cstdint>

// Format code written into ImageInfo offset 0 for a plain metafile. The
// EPS module overwrites it with its preview code after a delegated probe.
constexpr int32_t FMT_WMF = 9;

// Probes the file of a ProbeRequest (handle at offset 4, owned by the
// caller and never closed here) and fills its ImageInfo: format, width,
// height, bits per pixel, image size and compression name. Returns 1 for a
// metafile with raster records this filter can load, 0 otherwise,
// ERR_NO_MEMORY when the file cannot be held in memory.
int32_t probeWmf(void* probeRequest);

// Opens the file of a LoadRequest through the kernel, sets up the bitmap
// and palette and hands the rows top-down to the RowCallback. Returns
// RES_SUCCESS, ERR_FILE_OPEN, ERR_FILE_READ, ERR_FORMAT, ERR_NO_MEMORY, or
// the value with which RowCallback refused a row.
int32_t loadWmf(void* loadRequest);
