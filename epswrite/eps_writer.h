// The writer behind fltSave: a host bitmap as EPS, by default with an
// 8-bit grey hexadecimal raster at 1.25 points a pixel; the calling
// thread's options (fltOptions) choose another resolution, 24-bit colour
// and RunLength or Flate data under ASCII85.
#pragma once

#include <cstdint>

// Writes the bitmap of a SaveRequest. Returns RES_SUCCESS, SaveStart's own
// success value for a bitmap without rows, ERR_BITS_PER_PIXEL (a request
// for other than 8 bits, or 24 in the colour form), ERR_FILE_CREATE,
// ERR_NO_MEMORY, ERR_FILE_WRITE, the failing value of SaveStart or
// SaveGetRow, or ERR_FORMAT for a request it cannot serve safely (no
// bitmap, a missing conversion function, a negative height, a conversion
// without descriptor or row buffer).
int32_t writeEps(void* saveRequest);
