// The text of a written EPS file: the point size, the prologue for each
// written form, the hexadecimal rows and the trailer.
#pragma once

#include <cstdint>

#include "epswrite/eps_sink.h"
#include "hex/hex_encode.h"

// Hexadecimal digits on a full raster line (60 bytes).
constexpr int32_t EPS_DIGITS_PER_LINE = 120;

// What the prologue describes.
struct EpsLayout {
  int32_t rasterWidth;  // the conversion's width and height, in pixels
  int32_t rasterHeight;
  int32_t bitmapWidth;  // the bitmap's, which give the size in points
  int32_t bitmapHeight;
  int32_t writeDpi;     // 0: 1.25 points a pixel
  int32_t form;         // OPTIONS_FORM_*
  int32_t compression;  // OPTIONS_COMPRESSION_*
};

// The point size of `pixels` pixels at 1.25 points per pixel: pixels *
// 1250 / 1000 in 32-bit signed arithmetic, the product wrapping modulo 2^32
// and the quotient truncated toward zero.
int32_t epsPointSize(int32_t pixels);

// Writes "%!PS-Adobe-3.0 EPSF-3.0" and CR LF straight to the file. True
// when every byte reached it.
bool epsWriteFirstLine(int32_t handle);

// Puts the rest of the prologue: the comments (the bounding box in whole
// points, rounded up at a chosen resolution, with the exact box beside it),
// the sizes, the procedure that draws the raster in the chosen form, and
// the line that calls it, after which the raster's data follows.
void epsPutPrologue(EpsSink* sink, const EpsLayout* layout);

// Puts one raster row of `byteCount` bytes as uppercase hexadecimal lines
// of at most 120 digits, the last one (possibly empty) ended at the row's
// end, encoding on `path` (hexEncodeBestPath's answer or slower).
void epsPutHexRow(EpsSink* sink, HexEncodePath path, const unsigned char* row, int32_t byteCount);

// Writes "%%Trailer" and "showpage", each with CR LF, straight to the
// file, the second even when the first fell short. True when both reached
// the file in full.
bool epsWriteTrailer(int32_t handle);
