// Windows metafile layout as this filter reads it: the optional placeable
// header, the metafile header, the records that carry raster images, the
// device-independent bitmap headers, and little-endian readers over a byte
// span. Every reader takes an offset that the caller has checked against
// the span.
#pragma once

#include <cstdint>

// Placeable header: 22 bytes in front of the metafile header.
constexpr uint32_t WMF_PLACEABLE_KEY = 0x9AC6CDD7u;
constexpr uint32_t WMF_PLACEABLE_SIZE = 22;
constexpr uint32_t WMF_PLACEABLE_BOX = 6;  // left, top, right, bottom: signed 16-bit each

// Metafile header: 18 bytes, 9 words.
constexpr uint32_t WMF_HEADER_SIZE = 18;
constexpr uint16_t WMF_HEADER_WORDS = 9;
constexpr uint16_t WMF_TYPE_MEMORY = 1;
constexpr uint16_t WMF_TYPE_DISK = 2;
constexpr uint16_t WMF_VERSION_1 = 0x0100;
constexpr uint16_t WMF_VERSION_3 = 0x0300;

// Every record starts with its size in 16-bit words (32 bits) and its
// function (16 bits).
constexpr uint32_t WMF_RECORD_HEADER_SIZE = 6;
constexpr uint32_t WMF_RECORD_MIN_WORDS = 3;

// Record functions the filter acts on.
constexpr uint16_t WMF_EOF = 0x0000;
constexpr uint16_t WMF_SETWINDOWORG = 0x020B;
constexpr uint16_t WMF_SETWINDOWEXT = 0x020C;
constexpr uint16_t WMF_STRETCHDIB = 0x0F43;
constexpr uint16_t WMF_DIBSTRETCHBLT = 0x0B41;
constexpr uint16_t WMF_DIBBITBLT = 0x0940;
constexpr uint16_t WMF_SETDIBTODEV = 0x0D33;

// Where each raster record's bitmap starts (bytes from the record start),
// and the size in words of the two block-transfer records when they carry
// no bitmap (they then copy from the device and draw nothing here).
constexpr uint32_t WMF_STRETCHDIB_BITMAP = 28;
constexpr uint32_t WMF_DIBSTRETCHBLT_BITMAP = 26;
constexpr uint32_t WMF_DIBBITBLT_BITMAP = 22;
constexpr uint32_t WMF_SETDIBTODEV_BITMAP = 24;
constexpr uint32_t WMF_DIBSTRETCHBLT_NO_BITMAP_WORDS = 14;
constexpr uint32_t WMF_DIBBITBLT_NO_BITMAP_WORDS = 12;

// Colour usage of STRETCHDIB and SETDIBTODEV: only explicit colours are
// read (palette-index tables need a logical palette this filter has not).
constexpr uint16_t WMF_DIB_RGB_COLORS = 0;

// Bitmap headers.
constexpr uint32_t DIB_CORE_HEADER_SIZE = 12;  // 16-bit width and height, 3-byte colours
constexpr uint32_t DIB_INFO_HEADER_SIZE = 40;  // and its longer versions: 4-byte colours
constexpr uint32_t DIB_COMPRESSION_NONE = 0;
constexpr uint32_t DIB_COMPRESSION_RLE8 = 1;
constexpr uint32_t DIB_COMPRESSION_RLE4 = 2;

// Little-endian readers.
inline uint16_t wmfGetU16(const unsigned char* data, uint32_t offset) {
  return uint16_t(data[offset] | (data[offset + 1] << 8));
}
inline int16_t wmfGetS16(const unsigned char* data, uint32_t offset) { return int16_t(wmfGetU16(data, offset)); }
inline uint32_t wmfGetU32(const unsigned char* data, uint32_t offset) {
  return uint32_t(data[offset]) | (uint32_t(data[offset + 1]) << 8) | (uint32_t(data[offset + 2]) << 16) |
         (uint32_t(data[offset + 3]) << 24);
}
inline int32_t wmfGetS32(const unsigned char* data, uint32_t offset) { return int32_t(wmfGetU32(data, offset)); }
