// TIFF previews the scanline reader does not take: tiles, one plane per
// sample, 12- and 16-bit samples, 4-bit RGB, CMYK, an alpha sample, and
// CCITT- or JPEG-compressed data. They are read a region at a time (one strip, or
// one row of tiles) with libtiff's encoded strip and tile readers,
// unpacked, and delivered in a depth the host knows: 1, 4 or 8 bits with a
// palette, or 24-bit B,G,R.
#pragma once

#include <cstdint>

#include <tiffio.h>

#include "kernel/bitmap_setup.h"
#include "toolkit/tiff/tiff_image_kind.h"
#include "toolkit/tiff/tiff_kernel_file.h"

// Images read this way are bounded like the scanline reader's, by what
// the file holds (tiffPixelLimit). The decoded band of rows (width x band
// height x samples, one byte each) is kept within this, whatever the layout.
constexpr int64_t TIFF_REGION_MAX_BAND_BYTES = 64 * 1024 * 1024;
// Largest decoded strip or tile taken (a 4000 x 4000 preview of four
// 8-bit samples in one strip fits).
constexpr int64_t TIFF_REGION_MAX_BYTES = 64 * 1024 * 1024;
// Tiles may be larger than a small image (tiffcp writes 256 x 256 tiles
// whatever the size), but no side may exceed the image's side rounded up to
// 16 or this, whichever is larger: the region buffer is sized from the
// image, never from a tile size claimed alone.
constexpr uint32_t TIFF_REGION_SMALL_TILE_SIDE = 512;

// How the samples of the image become the delivered pixels.
enum TiffRegionColour {
  TIFF_REGION_GREY,     // one sample, a grey palette (1, 4 or 8 bits delivered)
  TIFF_REGION_PALETTE,  // one sample, the colour map (1, 4 or 8 bits delivered)
  TIFF_REGION_RGB,      // three samples (JPEG's YCbCr is converted to RGB by libtiff)
  TIFF_REGION_CMYK,     // four inks, converted to RGB as libtiff's RGBA reader does
};

// What an extra sample after the colour samples says, when it is alpha.
enum TiffRegionAlpha {
  TIFF_REGION_NO_ALPHA,      // no extra sample, or none that is alpha
  TIFF_REGION_ASSOCIATED,    // colours already multiplied by alpha
  TIFF_REGION_UNASSOCIATED,  // colours as they stand
};

struct TiffRegionLayout {
  int tiled;                // 1: tiles; 0: strips of the full width
  int32_t regionWidth;      // tile width, or the image width
  int32_t regionHeight;     // tile length, or rows per strip (at most the image height)
  int32_t planes;           // 1 for contiguous samples, else one plane per sample
  int32_t samplesPerPixel;  // colour samples and extra samples
  int32_t bitsPerSample;    // 1, 4, 8, 12 or 16 (4 for RGB too)
  int32_t colour;           // TiffRegionColour
  int32_t alpha;            // TiffRegionAlpha: the sample right after the colour ones
  int32_t colourSamples;    // 1 for grey and palette, 3 for RGB, 4 for CMYK
  int minIsWhite;           // grey: 0 is white
  int32_t regionRowBytes;   // bytes of one row of one region (one plane)
  int32_t regionBytes;      // bytes of one decoded region
  // With alpha, a palette image is delivered as B,G,R: its colour map
  // (blue, green, red, 0 per entry) is kept here instead of the bitmap's.
  unsigned char colourMap[BITMAP_PALETTE_CAPACITY * 4];
};

// Describes the current directory when it is one of these kinds (within
// the limits above, and with no two strips or tiles sharing stored bytes): `kind` is filled as for the scanline reader
// (depth, palette, compression text), `layout` with how to read it.
// Returns 1 for a kind read this way, 0 otherwise, and 0 for every image
// without one of the features above (those are the scanline reader's). For JPEG-compressed
// YCbCr it asks libtiff to deliver RGB.
int describeTiffRegionImage(TIFF* tiff, TiffImageKind* kind, TiffRegionLayout* layout);

// Decodes the image band by band and hands every row, top-down, to the
// load's RowCallback (`target`) through `row` (the loader kit's row buffer
// of 4 * width + 16 bytes or more). Returns RES_SUCCESS, ERR_NO_MEMORY for
// the band buffers, ERR_FILE_READ when the file ran short, ERR_FORMAT for
// data libtiff cannot decode, or the value with which RowCallback refused
// a row.
int32_t deliverTiffRegionRows(const LoadRowTarget* target, TIFF* tiff, TiffKernelFile* file, const TiffImageKind* kind,
                              const TiffRegionLayout* layout, unsigned char* row);
