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
// Largest delivered image: 4-byte aligned rows times height, and pixels
// (which bound the time painting takes at any depth).
constexpr int64_t WMF_MAX_IMAGE_BYTES = 16 * 1024 * 1024;
constexpr int64_t WMF_MAX_IMAGE_PIXELS = int64_t(1) << 20;
// Largest run-length bitmap once expanded to one byte per pixel.
constexpr int64_t WMF_MAX_PLANE_BYTES = 16 * 1024 * 1024;
// Pixels the raster records may paint in all, counted after clipping to
// the image: this many times the image's pixels, plus a fixed allowance.
constexpr int64_t WMF_PAINT_BUDGET_FACTOR = 1;
constexpr int64_t WMF_PAINT_BUDGET_EXTRA = int64_t(1) << 20;
