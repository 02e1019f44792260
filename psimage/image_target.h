// What an evaluation is run for, and what the image operator found: a
// probe keeps the image's size and depth as the page shows it; a load
// also delivers the rows into the host's bitmap.
#pragma once

#include <cstdint>

#include "kernel/bitmap_setup.h"

enum PsImageMode : int32_t {
  PS_IMAGE_PROBE = 0,
  PS_IMAGE_LOAD = 1,
};

constexpr int32_t PS_COMPRESSION_CAPACITY = 160;

// The raster the images drawn so far make, kept so that a later image
// that tiles it exactly continues it: one raster drawn as bands of rows
// (tiff2ps draws one image a strip). A band continues the raster when it
// has the same width, depth, colour space and Decode, lies on the page
// as the bands before it (same scale and direction, top to bottom), and
// its first row is the row after the last one drawn.
struct PsRasterBands {
  int32_t open;   // the raster may take more bands
  int32_t width;  // data samples a row
  int32_t bitsPerComponent;
  int32_t components;
  int32_t isMask;
  double decode[8];
  int32_t spaceKind;
  int32_t baseKind;
  int32_t highValue;
  unsigned char lookup[256 * 4];  // Indexed: a copy of the table, compared byte for byte
  int32_t lookupLength;
  double page[6];  // the first band's data-to-device transform
  int32_t rows;    // data rows drawn so far, all bands
  int32_t banded;  // load: the bitmap was set up for more rows than the first band's
};

struct PsImageTarget {
  int32_t mode;          // PsImageMode
  // Found by the image operator.
  int32_t found;         // an image was drawn
  int32_t width;         // as the page shows it
  int32_t height;
  int32_t bitsPerPixel;
  char compression[PS_COMPRESSION_CAPACITY];
  PsRasterBands bands;
  // Load: the host's request.
  void* loadRequest;
  LoadRowTarget rows;    // where rows go; its height is set with the bitmap, at the first image
  int32_t orderSetting;  // the bitmap's order setting before the load touched it
  int32_t delivered;     // rows delivered
  int32_t complete;      // every row was delivered
  int32_t expectedWidth;   // load: the size the host's probe found (0: not known), which a raster
  int32_t expectedHeight;  //   drawn in bands needs before its first band ends
};
