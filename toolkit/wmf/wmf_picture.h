// What a metafile's raster records add up to: the image size, how logical
// destinations become pixels, and the depth and palette delivered.
//
// Image size: the window extent in force at the first raster record
// (logical units are pixels, the window origin is pixel 0); without one,
// the placeable header's box; without that, the bounding box of the raster
// records' destinations.
//
// Depth: when every raster record has the same depth of 8 bits or less,
// the same colour table (expanded to the full 2, 16 or 256 entries, black
// where the file's table stops) and that table holds white, the image has
// that depth and that palette, and uncovered pixels take the first white
// entry. Otherwise the image is 24-bit, blue, green, red per pixel as
// Windows bitmaps store them, and uncovered pixels are white.
#pragma once

#include <cstdint>

#include "toolkit/wmf/wmf_records.h"

// How logical destinations become pixels.
constexpr int32_t WMF_MAP_WINDOW = 1;  // through each record's window, scaled to the first window's extent
constexpr int32_t WMF_MAP_BOX = 2;     // logical minus the placeable box's corner
constexpr int32_t WMF_MAP_BOUNDS = 3;  // logical minus the destinations' bounding box corner

constexpr int32_t WMF_PALETTE_CAPACITY = 256;

struct WmfPicture {
  int32_t width, height;   // image in pixels, each 1 or more
  int32_t bitsPerPixel;    // 1, 4, 8 or 24
  uint32_t rowBytes;       // bytes per image row, a multiple of 4
  int32_t paletteCount;    // palette entries for 1, 4 and 8 bits; 0 for 24
  unsigned char palette[WMF_PALETTE_CAPACITY * 4];  // blue, green, red, 0
  int32_t fillIndex;       // palette index of white, for uncovered pixels
  const char* compression; // "RLE8" when any raster is RLE8, else "RLE4" when any is RLE4, else "None"
  int32_t mapping;         // WMF_MAP_*
  int32_t originX, originY;  // WMF_MAP_BOX and WMF_MAP_BOUNDS: logical point of pixel (0, 0)
};

// Walks the metafile in data[0, size) and works out its picture. Returns
// RES_SUCCESS, or ERR_FORMAT when the walk fails, there is no raster
// record, the image would be empty or larger than WMF_MAX_IMAGE_BYTES or
// WMF_MAX_IMAGE_PIXELS, or the records would paint more than the paint
// budget.
int32_t wmfReadPicture(const unsigned char* data, uint32_t size, WmfPicture* picture);

// The pixel rectangle a raster record draws into, before clipping: the
// source's left edge lands on `x0`, its right edge on `x1`, its top on
// `y0`, its bottom on `y1` (so x1 < x0 or y1 < y0 mirrors the bitmap).
void wmfDestinationPixels(const WmfPicture* picture, const WmfRaster* raster, int64_t* x0, int64_t* y0, int64_t* x1,
                          int64_t* y1);

// True when the record draws anything at all (positive source size and a
// destination that is not empty).
inline bool wmfRasterDraws(const WmfRaster* raster) {
  return raster->sourceWidth > 0 && raster->sourceHeight > 0 && raster->destWidth != 0 && raster->destHeight != 0;
}
