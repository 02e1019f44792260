// The writer behind fltSave: a host bitmap as EPS with an 8-bit grey
// hexadecimal raster.
#pragma once

#include <cstdint>

// Writes the bitmap of a SaveRequest. Returns RES_SUCCESS, SaveStart's own
// success value for a bitmap without rows, ERR_BITS_PER_PIXEL,
// ERR_FILE_CREATE, ERR_NO_MEMORY, ERR_FILE_WRITE, the failing value of
// SaveStart or SaveGetRow, or ERR_FORMAT for a request it cannot serve
// safely (no bitmap, a missing conversion function, a negative height, a
// conversion without descriptor or row buffer).
int32_t writeEps(void* saveRequest);
