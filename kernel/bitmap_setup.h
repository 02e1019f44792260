// Setting up the host's bitmap for a load, as every loader of the toolkit
// does it (this module's raster loader and the sibling TIFF and WMF
// filters): storage, palette, row order and order setting, and the flags
// each delivered row carries. Built on the kernel's API only, so each
// filter binary compiles it in.
#pragma once

#include <cstdint>

// Palette entries a bitmap can carry, 4 bytes each (blue, green, red, 0).
constexpr int32_t BITMAP_PALETTE_CAPACITY = 256;

// Sets up `bitmap` for a width x height image at `bitsPerPixel`:
// - storage through KernelInitBitmap, unless the host prepared the bitmap
//   (flags bit 0);
// - `paletteCount` entries of `palette` (none when 0) become the bitmap's
//   palette entry count;
// - a kernel palette is made for whatever count the bitmap then holds (the
//   host's own when the image brings none); a count above
//   BITMAP_PALETTE_CAPACITY is lowered to it, in the record too, so the
//   record always matches the palette made;
// - rows arrive top-down (row order 0), and the order setting keeps
//   `rememberedOrderSetting` when that is 0 or 1, else becomes 0.
void setUpLoadBitmap(void* bitmap, int32_t width, int32_t height, int32_t bitsPerPixel, const unsigned char* palette,
                     int32_t paletteCount, int32_t rememberedOrderSetting);

// The flags of row `rowIndex` of `height`: the host's bits 1 and 2 always,
// plus ROW_FLAG_FIRST on the first row and ROW_FLAG_LAST on the last.
int32_t loadRowFlags(int32_t rowIndex, int32_t height);
