// The hexadecimal raster loader: the rows that follow the raster statement
// the text scan found.
#pragma once

#include <cstdint>

// Read buffer size used when the LoadRequest asks for less than one byte.
constexpr int32_t DEFAULT_READ_BUFFER_SIZE = 4096;

// Loads the raster of the LoadRequest's file into its bitmap, row by row
// through the RowCallback. `handle` is the open file, standing just after
// the statement that draws the raster; `imageInfo` is what the text scan's
// probe of it filled in (format FMT_EPS_RASTER), and `orderSetting` the
// bitmap's order setting as the host left it. The request's bitmap and
// RowCallback are set. Returns RES_SUCCESS, ERR_FORMAT, ERR_NO_MEMORY,
// ERR_FILE_READ (the data ends before the last row), or the first value
// other than 1 that the RowCallback returned. Every buffer is freed on
// every path; the file stays open.
int32_t loadRaster(void* loadRequest, int32_t handle, const unsigned char* imageInfo, int32_t orderSetting);
