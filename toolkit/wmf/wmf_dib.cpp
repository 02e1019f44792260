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

// The sampled walk reads the run-length stream: pairs of (count, value)
// runs, and escapes (0, 0) end of row, (0, 1) end of bitmap, (0, 2, dx,
// dy) move, (0, n) n literal indices padded to a 16-bit boundary. Every
// step consumes stream bytes, so the walk ends with the stream.

namespace {

// Where the sampled walk stands: the plane row of the stream's current
// row (-1 when that row is not sampled) and the first sampled column not
// yet passed in it.
struct SampledCursor {
  const WmfDib* dib;
  const int32_t* rows;
  int32_t rowCount;
  const int32_t* columns;
  int32_t columnCount;
  unsigned char* plane;
  int32_t rowSearch;  // rows[0 .. rowSearch] may still come (the stream runs bottom-up)
  int32_t planeRow;   // plane row of stream row y, or -1
  int32_t column;     // next entry of `columns` to look at in this row
};

// Moves the cursor to stream row `y` (counted from the bottom) at column 0.
void sampledEnterRow(SampledCursor* cursor, int32_t y) {
  int32_t sourceRow = cursor->dib->height - 1 - y;
  while (cursor->rowSearch >= 0 && cursor->rows[cursor->rowSearch] > sourceRow) cursor->rowSearch--;
  cursor->planeRow = cursor->rowSearch >= 0 && cursor->rows[cursor->rowSearch] == sourceRow ? cursor->rowSearch : -1;
  cursor->column = 0;
}

// Stores the sampled pixels among `count` pixels from column `x` on; pixel
// i takes `indexOf(i)`.
template <typename IndexOf>
void sampledStore(SampledCursor* cursor, int32_t x, int32_t count, IndexOf indexOf) {
  int64_t end = int64_t(x) + count;
  unsigned char* planeRow = nullptr;
  if (cursor->planeRow < 0) return;
  planeRow = cursor->plane + size_t(cursor->planeRow) * size_t(cursor->columnCount);
  while (cursor->column < cursor->columnCount && cursor->columns[cursor->column] < x) cursor->column++;
  while (cursor->column < cursor->columnCount && cursor->columns[cursor->column] < end) {
    planeRow[cursor->column] = indexOf(cursor->columns[cursor->column] - x);
    cursor->column++;
  }
}

}  // namespace

// The same walk as wmfExpandRunLengths, storing only sampled pixels. Rows
// come bottom-up and columns left to right within a row, so one cursor
// over each sorted list finds every sampled pixel without a search.
void wmfExpandSampledRunLengths(const WmfDib* dib, const int32_t* rows, int32_t rowCount, const int32_t* columns,
                                int32_t columnCount, unsigned char* plane) {
  const unsigned char* stream = dib->bits;
  const uint32_t size = dib->bitsSize;
  const int32_t fourBit = dib->compression == DIB_COMPRESSION_RLE4 ? 1 : 0;
  uint32_t position = 0;
  int32_t x = 0;
  int32_t y = 0;
  SampledCursor cursor = {dib, rows, rowCount, columns, columnCount, plane, rowCount - 1, -1, 0};
  if (rowCount <= 0 || columnCount <= 0) return;
  sampledEnterRow(&cursor, 0);
  while (position + 2 <= size && y < dib->height) {
    unsigned char count = stream[position];
    unsigned char value = stream[position + 1];
    position += 2;
    if (count > 0) {
      int32_t stored = x + int32_t(count) > dib->width ? dib->width - x : int32_t(count);
      sampledStore(&cursor, x, stored, [fourBit, value](int32_t i) { return runIndex(fourBit, value, i); });
      x = advance(x, count, dib->width);
    } else if (value == 0) {
      x = 0;
      y++;
      if (y < dib->height) sampledEnterRow(&cursor, y);
    } else if (value == 1) {
      break;
    } else if (value == 2) {
      int32_t movedY = 0;
      if (position + 2 > size) break;
      x = advance(x, stream[position], dib->width);
      movedY = advance(y, stream[position + 1], dib->height);
      position += 2;
      if (movedY != y) {
        int32_t column = x;
        y = movedY;
        if (y < dib->height) sampledEnterRow(&cursor, y);
        // The move keeps the column: sampled columns left of it are passed.
        while (cursor.column < cursor.columnCount && cursor.columns[cursor.column] < column) cursor.column++;
      }
    } else {
      uint32_t literalBytes = fourBit ? (uint32_t(value) + 1) / 2 : value;
      uint32_t present = size - position < literalBytes ? size - position : literalBytes;
      int32_t literalCount = fourBit ? int32_t(present * 2 < value ? present * 2 : value) : int32_t(present);
      int32_t stored = x + literalCount > dib->width ? dib->width - x : literalCount;
      const unsigned char* literal = stream + position;
      sampledStore(&cursor, x, stored, [fourBit, literal](int32_t i) {
        return fourBit ? runIndex(1, literal[i / 2], i) : literal[i];
      });
      x = advance(x, literalCount, dib->width);
      if (present < literalBytes) break;
      position += (literalBytes + 1) & ~uint32_t(1);
    }
  }
}
