// Bounds on what one metafile may ask of the filter. Each is far above
// what a preview needs and keeps a hostile file from claiming unbounded
// memory or time on a 32-bit host.
#pragma once

#include <cstdint>

// The smaller and the larger of two coordinates or sizes, in the 64 bits
// every bound here is checked in.
inline int64_t minimum(int64_t a, int64_t b) { return a < b ? a : b; }
inline int64_t maximum(int64_t a, int64_t b) { return a > b ? a : b; }

// Largest metafile (or preview section) read into memory.
constexpr int64_t WMF_MAX_SECTION_BYTES = 64 * 1024 * 1024;
// Largest delivered image, bounded by what the metafile holds, as the TIFF
// filter bounds its previews: WMF_PIXELS_PER_STORED_BYTE pixels for each
// byte of the metafile (headroom for run-length bitmaps and for bitmaps
// stretched onto the picture), never less than the floor any small
// metafile gets and never more than the ceiling. Pixels bound the time
// painting takes at any depth; the image's bytes (4-byte aligned rows
// times height) are held to 16 per pixel allowed, and below 1 GiB.
constexpr int64_t WMF_IMAGE_PIXEL_FLOOR = int64_t(1) << 20;
constexpr int64_t WMF_PIXELS_PER_STORED_BYTE = 256;
constexpr int64_t WMF_IMAGE_PIXEL_CEILING = int64_t(1) << 28;
constexpr int64_t WMF_IMAGE_BYTES_PER_PIXEL_ALLOWED = 16;
constexpr int64_t WMF_IMAGE_BYTE_CEILING = int64_t(1) << 30;

// The most pixels the image of a metafile of `sectionBytes` may have.
inline int64_t wmfImagePixelLimit(int64_t sectionBytes) {
  int64_t limit =
      minimum(sectionBytes, WMF_IMAGE_PIXEL_CEILING / WMF_PIXELS_PER_STORED_BYTE) * WMF_PIXELS_PER_STORED_BYTE;
  return maximum(limit, WMF_IMAGE_PIXEL_FLOOR);
}

// The most bytes its image may have.
inline int64_t wmfImageByteLimit(int64_t sectionBytes) {
  return minimum(wmfImagePixelLimit(sectionBytes) * WMF_IMAGE_BYTES_PER_PIXEL_ALLOWED, WMF_IMAGE_BYTE_CEILING);
}
// Largest run-length bitmap once expanded to one byte per pixel.
constexpr int64_t WMF_MAX_PLANE_BYTES = 16 * 1024 * 1024;
// Pixels the raster records may paint in all, counted after clipping to
// the image: this many times the image's pixels, plus a fixed allowance.
constexpr int64_t WMF_PAINT_BUDGET_FACTOR = 1;
constexpr int64_t WMF_PAINT_BUDGET_EXTRA = int64_t(1) << 20;
