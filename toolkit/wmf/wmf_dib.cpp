// Bitmap headers, colour tables and run-length expansion.
#include "toolkit/wmf/wmf_dib.h"

#include <cstring>

#include "interface/codes.h"
#include "toolkit/wmf/wmf_format.h"
#include "toolkit/wmf/wmf_limits.h"

namespace {

// True for the depths this filter reads.
bool isReadableDepth(int32_t bitCount) { return bitCount == 1 || bitCount == 4 || bitCount == 8 || bitCount == 24; }

// Reads the fixed part of either header into `dib` (size, depth,
// compression, colour table size). Returns RES_SUCCESS or ERR_FORMAT.
int32_t readHeader(const unsigned char* data, uint32_t size, uint32_t* headerSize, uint32_t* colourUsed, WmfDib* dib) {
  int32_t result = ERR_FORMAT;
  int64_t height = 0;
  uint32_t planes = 0;
  if (size < 4) goto cleanup;
  *headerSize = wmfGetU32(data, 0);
  if (*headerSize == DIB_CORE_HEADER_SIZE) {
    if (size < DIB_CORE_HEADER_SIZE) goto cleanup;
    dib->width = wmfGetU16(data, 4);
    height = wmfGetU16(data, 6);
    planes = wmfGetU16(data, 8);
    dib->bitCount = wmfGetU16(data, 10);
    dib->compression = DIB_COMPRESSION_NONE;
    dib->colourEntrySize = 3;
    *colourUsed = 0;
  } else if (*headerSize >= DIB_INFO_HEADER_SIZE && *headerSize <= size) {
    dib->width = wmfGetS32(data, 4);
    height = wmfGetS32(data, 8);
    planes = wmfGetU16(data, 12);
    dib->bitCount = wmfGetU16(data, 14);
    dib->compression = wmfGetU32(data, 16);
    dib->colourEntrySize = 4;
    *colourUsed = wmfGetU32(data, 32);
  } else {
    goto cleanup;
  }
  if (planes != 1 || !isReadableDepth(dib->bitCount)) goto cleanup;
  if (dib->width < 1 || height == 0) goto cleanup;
  dib->topDown = height < 0 ? 1 : 0;
  if (height < 0) height = -height;
  if (height > INT32_MAX) goto cleanup;
  dib->height = int32_t(height);
  if (dib->compression == DIB_COMPRESSION_RLE8 && (dib->bitCount != 8 || dib->topDown)) goto cleanup;
  if (dib->compression == DIB_COMPRESSION_RLE4 && (dib->bitCount != 4 || dib->topDown)) goto cleanup;
  if (dib->compression != DIB_COMPRESSION_NONE && dib->compression != DIB_COMPRESSION_RLE8 &&
      dib->compression != DIB_COMPRESSION_RLE4)
    goto cleanup;
  result = RES_SUCCESS;
cleanup:
  return result;
}

// Stores one expanded pixel, if it lies inside the image (`y` counts rows
// from the bottom, as the stream does).
inline void putPixel(const WmfDib* dib, unsigned char* plane, int32_t x, int32_t y, unsigned char index) {
  if (x < dib->width && y < dib->height) plane[size_t(dib->height - 1 - y) * size_t(dib->width) + size_t(x)] = index;
}

// The `i`-th index of a run or literal: every byte for 8 bits; for 4 bits
// the high half, then the low half of each byte.
inline unsigned char runIndex(int32_t fourBit, unsigned char value, int32_t i) {
  if (!fourBit) return value;
  return (i & 1) ? (value & 0x0F) : (value >> 4);
}

// Adds `step` to a coordinate and clips it at `limit`: a position at the
// limit writes nothing, and clipping keeps the sum from overflowing.
inline int32_t advance(int32_t position, int32_t step, int32_t limit) {
  int64_t next = int64_t(position) + step;
  return next > limit ? limit : int32_t(next);
}

}  // namespace

// Checks header, colour table and bits against the record's bytes.
int32_t wmfParseDib(const unsigned char* data, uint32_t size, int32_t startScan, int32_t scanCount, WmfDib* dib) {
  int32_t result = ERR_FORMAT;
  uint32_t headerSize = 0;
  uint32_t colourUsed = 0;
  uint32_t sizeImage = 0;
  int64_t tableBytes = 0;
  int64_t bitsOffset = 0;
  int64_t stride = 0;
  int64_t needed = 0;
  int64_t available = 0;
  std::memset(dib, 0, sizeof(*dib));
  if (readHeader(data, size, &headerSize, &colourUsed, dib) != RES_SUCCESS) goto cleanup;
  if (dib->bitCount <= 8) {
    uint32_t fullTable = uint32_t(1) << dib->bitCount;
    if (colourUsed > fullTable) goto cleanup;
    dib->colourCount = int32_t(colourUsed == 0 ? fullTable : colourUsed);
  } else {
    // A 24-bit bitmap may carry a table for display hints; it is skipped.
    if (colourUsed > 256) goto cleanup;
    dib->colourCount = int32_t(colourUsed);
  }
  tableBytes = int64_t(dib->colourCount) * dib->colourEntrySize;
  bitsOffset = int64_t(headerSize) + tableBytes;
  if (bitsOffset > int64_t(size)) goto cleanup;
  dib->colours = data + headerSize;
  dib->bits = data + bitsOffset;
  available = int64_t(size) - bitsOffset;
  stride = ((int64_t(dib->width) * dib->bitCount + 31) / 32) * 4;
  if (stride > UINT32_MAX) goto cleanup;
  dib->stride = uint32_t(stride);
  if (dib->compression == DIB_COMPRESSION_NONE) {
    dib->firstScan = 0;
    dib->storedRows = dib->height;
    if (scanCount >= 0 && !dib->topDown) {
      dib->firstScan = startScan;
      dib->storedRows = scanCount < dib->height ? scanCount : dib->height;
    }
    needed = stride * dib->storedRows;
    if (needed > available) goto cleanup;
    dib->bitsSize = uint32_t(needed);
  } else {
    // The stream is the image size the header names, or the rest of the
    // record when it names none.
    sizeImage = wmfGetU32(data, 20);
    if (int64_t(sizeImage) > available) goto cleanup;
    dib->bitsSize = sizeImage != 0 ? sizeImage : uint32_t(available);
    if (wmfDibPlaneBytes(dib) > WMF_MAX_PLANE_BYTES) goto cleanup;
    dib->firstScan = 0;
    dib->storedRows = dib->height;
  }
  result = RES_SUCCESS;
cleanup:
  return result;
}

// Walks the run-length stream: pairs of (count, value) runs, and escapes
// (0, 0) end of row, (0, 1) end of bitmap, (0, 2, dx, dy) move, (0, n)
// n literal indices padded to a 16-bit boundary. Every step consumes
// stream bytes, so the walk ends with the stream.
void wmfExpandRunLengths(const WmfDib* dib, unsigned char* plane) {
  const unsigned char* stream = dib->bits;
  const uint32_t size = dib->bitsSize;
  const int32_t fourBit = dib->compression == DIB_COMPRESSION_RLE4 ? 1 : 0;
  uint32_t position = 0;
  int32_t x = 0;
  int32_t y = 0;
  while (position + 2 <= size && y < dib->height) {
    unsigned char count = stream[position];
    unsigned char value = stream[position + 1];
    position += 2;
    if (count > 0) {
      for (int32_t i = 0; i < count && x + i < dib->width; i++) putPixel(dib, plane, x + i, y, runIndex(fourBit, value, i));
      x = advance(x, count, dib->width);
    } else if (value == 0) {
      x = 0;
      y++;
    } else if (value == 1) {
      break;
    } else if (value == 2) {
      if (position + 2 > size) break;
      x = advance(x, stream[position], dib->width);
      y = advance(y, stream[position + 1], dib->height);
      position += 2;
    } else {
      uint32_t literalBytes = fourBit ? (uint32_t(value) + 1) / 2 : value;
      uint32_t present = size - position < literalBytes ? size - position : literalBytes;
      int32_t literalCount = fourBit ? int32_t(present * 2 < value ? present * 2 : value) : int32_t(present);
      for (int32_t i = 0; i < literalCount && x + i < dib->width; i++) {
        unsigned char byte = stream[position + uint32_t(fourBit ? i / 2 : i)];
        putPixel(dib, plane, x + i, y, fourBit ? runIndex(1, byte, i) : byte);
      }
      x = advance(x, literalCount, dib->width);
      if (present < literalBytes) break;
      position += (literalBytes + 1) & ~uint32_t(1);
    }
  }
}
