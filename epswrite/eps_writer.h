// The writer behind fltSave: a host bitmap as EPS with an 8-bit grey
// hexadecimal raster.
#pragma once

#include <cstdint>

// Writes the bitmap of a SaveRequest. Returns RES_SUCCESS, SaveStart's own
// success value for a bitmap without rows, an error code, or the failing
// value of SaveStart or SaveGetRow.
int32_t writeEps(void* saveRequest);
