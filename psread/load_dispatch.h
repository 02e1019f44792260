// The load behind fltLoad: identify through InfoCallback, then decode.
#pragma once

#include <cstdint>

// Loads the file of a LoadRequest: a hexadecimal raster here, a preview
// through the sibling filters. Returns RES_SUCCESS, an error code, or the
// value a RowCallback or sibling filter returned.
int32_t dispatchLoad(void* loadRequest);
