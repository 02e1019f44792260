// Format codes and result codes of the filter interface.
#pragma once

#include <cstdint>

// Format codes, ImageInfo offset 0.
constexpr int32_t FMT_EPS_RASTER = 16;        // plain PostScript with a hexadecimal raster
constexpr int32_t FMT_EPS_TIFF_PREVIEW = 63;  // DOS EPS read through its TIFF preview
constexpr int32_t FMT_EPS_WMF_PREVIEW = 64;   // DOS EPS read through its WMF preview

// Result codes of the entry points.
constexpr int32_t RES_SUCCESS = 1;
constexpr int32_t RES_NOT_RECOGNIZED = 0;
constexpr int32_t ERR_NO_MEMORY = -1;
constexpr int32_t ERR_FILE_WRITE = -5;
constexpr int32_t ERR_FILE_READ = -7;
constexpr int32_t ERR_FORMAT = -9;
constexpr int32_t ERR_FILE_OPEN = -10;
constexpr int32_t ERR_FILE_CREATE = -14;
constexpr int32_t ERR_BITS_PER_PIXEL = -27;
// fltOptions only: a record whose size word is below the smallest record
// or does not end at a field boundary (or no record at all), and a field
// outside its documented range. A refused record changes nothing.
constexpr int32_t ERR_OPTIONS_SIZE = -60;
constexpr int32_t ERR_OPTIONS_VALUE = -61;

// Row flags handed to RowCallback.
constexpr int32_t ROW_FLAGS_ALWAYS = 3;  // the host's bits 1 and 2, always set
constexpr int32_t ROW_FLAG_FIRST = 4;
constexpr int32_t ROW_FLAG_LAST = 8;

// Save flags bit set by the writer before conversion starts.
constexpr int32_t SAVE_FLAG_WRITER = 0x800;
