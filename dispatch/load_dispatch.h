// The load behind fltLoad: identify through InfoCallback, then decode.
#pragma once

#include <cstdint>

// Loads the file of a LoadRequest: a raster through the reader that reads
// it (the text scan, the PostScript evaluator or the EPSI preview), a DOS
// EPS preview through the sibling filters. Returns RES_SUCCESS, an error
// code, or the value a RowCallback or sibling filter returned.
int32_t dispatchLoad(void* loadRequest);
