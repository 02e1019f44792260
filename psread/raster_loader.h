// The hexadecimal raster loader behind fltLoad for FMT_EPS_RASTER files.
#pragma once

#include <cstdint>

// Read buffer size used when the LoadRequest asks for less than one byte.
constexpr int32_t DEFAULT_READ_BUFFER_SIZE = 4096;

// Loads the raster of the LoadRequest's file into its bitmap, row by row
// through the RowCallback. `imageInfo` is the caller's 1128-byte ImageInfo
// as InfoCallback filled it; the loader probes the file again into it.
// Returns RES_SUCCESS, ERR_FORMAT, ERR_FILE_OPEN, ERR_NO_MEMORY,
// ERR_FILE_READ (the data ends before the last row), or the first value
// other than 1 that the RowCallback returned. The file is closed and every
// buffer freed on every path.
int32_t loadRaster(void* loadRequest, unsigned char* imageInfo);
