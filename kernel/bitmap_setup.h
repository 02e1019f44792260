// The loader kit: what every loader of the toolkit (this module's readers
// and the sibling TIFF and WMF filters) does around its own decoding, done
// one way: setting up the host's bitmap (storage, palette, row order and
// order setting), the row buffer and its limit, delivering each row to the
// host's RowCallback with its flags, and filling a probe's ImageInfo.
// Built on the kernel's API only, so each filter binary compiles it in.
#pragma once

#include <cstdint>

#include "interface/callbacks.h"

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

// ---- The row buffer -------------------------------------------------------

// Largest row buffer a loader sets up: a claimed width beyond it is
// refused before anything is allocated, instead of making and clearing
// hundreds of megabytes before the first byte of data is read.
constexpr int64_t LOAD_ROW_BUFFER_LIMIT = 64 * 1024 * 1024;

// Bytes of the row buffer for an image `imageWidth` pixels wide: 4 bytes a
// pixel of the wider of the image and the bitmap, and 16 more, so it is as
// wide as any row the host may copy out of it. A null `bitmap` (a probe,
// which has none) counts the image's width alone.
int64_t loadRowBufferSize(const void* bitmap, int32_t imageWidth);

// Allocates the zeroed row buffer of loadRowBufferSize bytes, with
// `extraBytes` more behind it for the loader's own use; its size without
// the extra goes to `rowBufferSize`. RES_SUCCESS, or ERR_NO_MEMORY when
// the whole passes LOAD_ROW_BUFFER_LIMIT or the kernel has no memory (the
// buffer is then null). The caller frees it with KernelFree.
int32_t allocateLoadRowBuffer(const void* bitmap, int32_t imageWidth, int64_t extraBytes, unsigned char** buffer,
                              int64_t* rowBufferSize);

// ---- Delivering rows ------------------------------------------------------

// Where a load's rows go, as the host's LoadRequest says.
struct LoadRowTarget {
  void* bitmap;
  RowCallback rowCallback;
  RowCallbackValue firstValue;  // the RowCallback's first and last arguments
  RowCallbackValue lastValue;
  int32_t height;  // rows of the image, for the first and last flags
};

// Reads the bitmap, the RowCallback and its two values from `loadRequest`.
LoadRowTarget loadRowTarget(const void* loadRequest, int32_t height);

// Hands row `rowIndex` to the host with its flags: 1 to go on, or the
// callback's other answer, which ends the load and is its result.
int32_t deliverLoadRow(const LoadRowTarget* target, unsigned char* row, int32_t rowIndex);

// ---- A probe's answer -----------------------------------------------------

// Fills the ImageInfo fields a probe reports: the format code, the size
// and depth, the image size as the host computes it, and the compression
// text (cut to the record's capacity, always terminated).
void fillImageInfo(void* imageInfo, int32_t format, int32_t width, int32_t height, int32_t bitsPerPixel,
                   const char* compression);
