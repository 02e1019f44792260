// Turning the rows the EPS module delivers into grey or RGB output pixels.
//
// What a delivered row holds depends on its depth and on who decoded it:
//   - 1, 4 and 8 bits: palette indices, 1- and 4-bit pixels from the high
//     bits of each byte first. The palette is the one the loader attached
//     to the bitmap record (entries blue, green, red, 0); without one, the
//     indices are taken as an even grey ramp from black to white. Indices
//     beyond the palette give black.
//   - 24 bits: for an EPS raster (FMT_EPS_RASTER) the bytes are R, G, B, as
//     "colorimage" holds them in the file; for a DOS EPS preview (the TIFF
//     and WMF sibling filters) they are B, G, R as in Windows bitmaps.
//   - 32 bits: for an EPS raster the four bytes are C, M, Y, K (a
//     four-component "colorimage"), converted with R = (255 - C)(255 - K)
//     / 255 and likewise for G and B; for a preview they are B, G, R and an
//     unused fourth byte, which is dropped.
// Grey output of a colour pixel is its BT.601 luma, the weighting the host
// uses when it converts a bitmap for saving.
#pragma once

#include <cstdint>

constexpr int ROW_PALETTE_CAPACITY = 256;

enum RowSampleOrder {
  ROW_SAMPLES_RGB,   // 24-bit EPS raster
  ROW_SAMPLES_CMYK,  // 32-bit EPS raster
  ROW_SAMPLES_BGR,   // 24- or 32-bit preview rows
};

struct RowConverter {
  int32_t bitsPerPixel;
  int32_t width;
  RowSampleOrder sampleOrder;  // 24 and 32 bits
  int32_t paletteCount;        // 1, 4 and 8 bits: entries in `palette`
  int paletteIsGrey;           // every entry has red = green = blue
  unsigned char palette[ROW_PALETTE_CAPACITY][3];  // red, green, blue
  // 1, 4 and 8 bits: every possible index's output, black beyond the
  // palette, so a pixel costs one look-up.
  unsigned char indexGrey[ROW_PALETTE_CAPACITY];
  unsigned char indexRgb[ROW_PALETTE_CAPACITY][3];
  int indexIsIdentityGrey;  // indexGrey[k] == k for every k: grey rows are copied
  int indexIsGreyRamp;      // indexRgb[k] == (k, k, k) for every k: RGB output repeats the index
};

// True for the depths the converter reads: 1, 4, 8, 24 and 32.
int rowDepthSupported(int32_t bitsPerPixel);

// Prepares the conversion for rows of `width` pixels at `bitsPerPixel`
// delivered for a file of format code `format`, taking the palette from
// the bitmap record the rows were delivered for.
void rowConverterSetup(RowConverter* converter, int32_t format, int32_t bitsPerPixel, int32_t width,
                       const unsigned char* bitmap);

// 1 when grey output loses nothing (palette rows with a grey palette),
// else 3.
int rowConverterNaturalChannels(const RowConverter* converter);

// Converts one delivered row into width pixels of `channels` bytes (1 grey
// or 3 R, G, B) in `output`.
void rowConvert(const RowConverter* converter, const unsigned char* row, int channels, unsigned char* output);
