// What the first directory of a TIFF holds, reduced to what the host's
// bitmaps take: depth, palette, compression and row layout.
#pragma once

#include <cstdint>

#include <tiffio.h>

#include "kernel/bitmap_setup.h"

// Widest image the filter takes: its row buffer of 4 * width + 16 bytes
// must fit a 32-bit signed size.
constexpr uint32_t TIFF_MAX_WIDTH = (INT32_MAX - 16) / 4;

// Largest image the filter decodes, in pixels, bounded by what the file
// (or the preview section) holds: TIFF_PIXELS_PER_STORED_BYTE pixels for
// each of its bytes, with headroom for compression (CCITT's bilevel pages
// and LZW's flat illustrations stay well below it), never less than the
// floor any small file gets (2048 x 2048) and never more than the ceiling
// (16384 x 16384), at which the bitmap's size still fits 32 bits at every
// depth. So decoding costs a bounded amount per stored byte.
constexpr int64_t TIFF_PIXEL_FLOOR = int64_t(1) << 22;
constexpr int64_t TIFF_PIXELS_PER_STORED_BYTE = 256;
constexpr int64_t TIFF_PIXEL_CEILING = int64_t(1) << 28;

// Most bytes one stored byte can decode to, per compression: 1 without
// compression, 64 for PackBits (2 bytes give a run of 128), and bounds
// above what LZW (about 1,370) and Deflate (about 1,030) can reach.
constexpr uint64_t TIFF_EXPANSION_NONE = 1;
constexpr uint64_t TIFF_EXPANSION_PACKBITS = 64;
constexpr uint64_t TIFF_EXPANSION_LZW = 1400;
constexpr uint64_t TIFF_EXPANSION_DEFLATE = 1100;

struct TiffImageKind {
  int32_t width;
  int32_t height;
  int32_t bitsPerPixel;      // 1, 4, 8 or 24
  int32_t paletteCount;      // 2, 16 or 256 for 1, 4, 8 bits; 0 for 24 bits
  int32_t scanlineBytes;     // bytes libtiff delivers per row
  int swapRedBlue;           // 1: rows come as R,G,B and go out as B,G,R
  const char* compression;   // "None", "PackBits", "LZW" or "Deflate"
  unsigned char palette[BITMAP_PALETTE_CAPACITY * 4];
};

// Describes the current directory of `tiff`. Returns 1 for a kind the
// filter decodes (strips, contiguous samples, unsigned integers, 1-bit
// black/white, 4- or 8-bit grey or palette, 24-bit RGB; no compression,
// PackBits, LZW or Deflate; at most tiffPixelLimit pixels) with `kind`
// filled in, 0 otherwise. Strips that share or overlap their stored
// bytes are refused too, so the cost of decoding stays bounded by what
// the file holds.
int describeTiffImage(TIFF* tiff, TiffImageKind* kind);

// The palette helpers both readers of the filter share. Entry `index` as
// (blue, green, red, 0); grey levels for 1, 4 or 8 bits (entry k is k
// scaled to 0..255, reversed for min-is-white); the colour map's 16-bit
// values rounded to 8 bits (0 when the directory has none).
// True when no two stored strips or tiles share a byte (ordered by
// offset, each ends at or before the next begins; those of no bytes hold
// nothing to share).
bool storedRegionsApart(const uint64_t* offsets, const uint64_t* counts, uint32_t regionCount);

// The most pixels an image of this file may have: TIFF_PIXELS_PER_STORED_BYTE
// for each byte of the file as libtiff's size procedure gives it, within
// TIFF_PIXEL_FLOOR and TIFF_PIXEL_CEILING (the floor alone when the size
// is unknown).
int64_t tiffPixelLimit(TIFF* tiff);

void setTiffPaletteEntry(TiffImageKind* kind, int32_t index, unsigned red, unsigned green, unsigned blue);
void setTiffGreyPalette(TiffImageKind* kind, uint16_t bitsPerSample, int minIsWhite);
int setTiffColourMapPalette(TIFF* tiff, TiffImageKind* kind, uint16_t bitsPerSample);

// Before any buffer is sized by a row: RES_SUCCESS when the first strip's
// bytes (those that lie in the file) can decode to a whole row at the
// compression's most; else ERR_FILE_READ when the file ends before the
// bytes the strip claims, or ERR_FORMAT when the strip claims too few.
// Either way the first row could not be decoded.
int32_t tiffFirstRowFits(TIFF* tiff, const TiffImageKind* kind);
