// Compositing the raster records.
#include "toolkit/wmf/wmf_paint.h"

#include <algorithm>
#include <cstring>

#include "interface/codes.h"
#include "kernel/kernel_services.h"
#include "toolkit/wmf/wmf_format.h"
#include "toolkit/wmf/wmf_limits.h"

namespace {

struct PaintTarget {
  const WmfPicture* picture;
  unsigned char* image;
};

// One axis of a record's placement: the clipped pixel span it covers and
// how a pixel in it finds its source coordinate.
struct AxisMap {
  int64_t first, end;     // clipped pixels [first, end)
  int64_t low;            // unclipped start of the destination
  int64_t length;         // unclipped destination length, 1 or more
  int32_t mirrored;       // 1 when the source runs against the pixels
  int64_t sourceStart;    // source coordinate at the destination's source-start edge
  int64_t sourceLength;   // source length, 1 or more
};

// Sets up one axis from the destination's source-start edge `from` and
// source-end edge `to`, clipped to [0, limit).
void mapAxis(int64_t from, int64_t to, int64_t limit, int64_t sourceStart, int64_t sourceLength, AxisMap* axis) {
  axis->low = minimum(from, to);
  axis->length = maximum(from, to) - axis->low;
  axis->mirrored = to < from ? 1 : 0;
  axis->first = maximum(0, axis->low);
  axis->end = minimum(limit, axis->low + axis->length);
  axis->sourceStart = sourceStart;
  axis->sourceLength = sourceLength;
}

// Source coordinate of pixel `p` (nearest neighbour: the source cell that
// holds the pixel's left or top edge).
inline int64_t sourceOf(const AxisMap* axis, int64_t p) {
  int64_t offset = p - axis->low;
  if (axis->mirrored) offset = axis->length - 1 - offset;
  return axis->sourceStart + (offset * axis->sourceLength) / axis->length;
}

// Fills `table` with the source column of each clipped destination column
// [columns->first, columns->end), or -1 where the source column lies
// outside the bitmap. The quotient and remainder of
// offset * sourceLength / length move by a fixed step from column to
// column (backward when mirrored), so there is no division per column.
void mapColumns(const AxisMap* columns, int32_t bitmapWidth, int32_t* table) {
  int64_t offset = columns->first - columns->low;
  if (columns->mirrored) offset = columns->length - 1 - offset;
  int64_t quotient = (offset * columns->sourceLength) / columns->length;
  int64_t remainder = (offset * columns->sourceLength) % columns->length;
  const int64_t step = columns->sourceLength / columns->length;
  const int64_t stepRemainder = columns->sourceLength % columns->length;
  for (int64_t x = columns->first; x < columns->end; x++) {
    int64_t source = columns->sourceStart + quotient;
    table[x - columns->first] = source >= 0 && source < bitmapWidth ? int32_t(source) : -1;
    if (!columns->mirrored) {
      quotient += step;
      remainder += stepRemainder;
      if (remainder >= columns->length) {
        remainder -= columns->length;
        quotient++;
      }
    } else {
      quotient -= step;
      remainder -= stepRemainder;
      if (remainder < 0) {
        remainder += columns->length;
        quotient--;
      }
    }
  }
}

// Writes one pixel value: a palette index at 1, 4 or 8 bits, or three
// bytes of blue, green, red at 24.
inline void storePixel(unsigned char* row, int32_t bitsPerPixel, int64_t x, uint32_t index,
                       const unsigned char* blueGreenRed) {
  if (bitsPerPixel == 24) {
    std::memcpy(row + 3 * x, blueGreenRed, 3);
  } else if (bitsPerPixel == 8) {
    row[x] = (unsigned char)index;
  } else if (bitsPerPixel == 4) {
    unsigned char* byte = row + (x >> 1);
    *byte = (x & 1) ? (unsigned char)((*byte & 0xF0) | (index & 0x0F)) : (unsigned char)((*byte & 0x0F) | (index << 4));
  } else {
    unsigned char mask = (unsigned char)(0x80 >> (x & 7));
    if (index & 1) row[x >> 3] |= mask;
    else row[x >> 3] &= (unsigned char)~mask;
  }
}

// The stored row of an uncompressed bitmap that holds source row
// `sourceRow` (counted from the top), or null when its bits do not hold it.
const unsigned char* storedRow(const WmfDib* dib, int64_t sourceRow) {
  int64_t stored = 0;
  if (sourceRow < 0 || sourceRow >= dib->height) return nullptr;
  if (dib->topDown) {
    stored = sourceRow;
  } else {
    stored = int64_t(dib->height) - 1 - sourceRow - dib->firstScan;
  }
  if (stored < 0 || stored >= dib->storedRows) return nullptr;
  return dib->bits + size_t(stored) * dib->stride;
}

// The sampled part of a run-length bitmap: one plane row per distinct
// source row the record paints and one plane column per distinct source
// column, so the plane is never larger than the pixels painted.
struct SampledPlane {
  unsigned char* pixels;    // rowCount x columnCount indices
  int32_t* rows;            // distinct source rows, ascending
  int32_t rowCount;
  int32_t* columns;         // distinct source columns, ascending
  int32_t columnCount;
  int32_t* rowOfPixelRow;   // plane row of each clipped destination row, or -1
};

// Sorts `values` and keeps each value once; returns how many are left.
int32_t sortDistinct(int32_t* values, int32_t count) {
  std::sort(values, values + count);
  return int32_t(std::unique(values, values + count) - values);
}

// Position of `value` in the sorted distinct `values`, or -1.
int32_t positionOf(const int32_t* values, int32_t count, int32_t value) {
  const int32_t* found = std::lower_bound(values, values + count, value);
  return found != values + count && *found == value ? int32_t(found - values) : -1;
}

// Frees what a sampled plane holds.
void releaseSampledPlane(SampledPlane* sampled) {
  if (sampled->pixels != nullptr) KernelFree(sampled->pixels);
  if (sampled->rows != nullptr) KernelFree(sampled->rows);
  if (sampled->columns != nullptr) KernelFree(sampled->columns);
  if (sampled->rowOfPixelRow != nullptr) KernelFree(sampled->rowOfPixelRow);
}

// Expands the sampled part of a run-length record and turns
// `sourceColumns` (bitmap columns, -1 outside) into plane columns.
// Returns RES_SUCCESS or ERR_NO_MEMORY.
int32_t expandSampled(const WmfDib* dib, const AxisMap* columns, const AxisMap* rows, int32_t* sourceColumns,
                      SampledPlane* sampled) {
  const int32_t columnSpan = int32_t(columns->end - columns->first);
  const int32_t rowSpan = int32_t(rows->end - rows->first);
  int32_t used = 0;
  sampled->columns = static_cast<int32_t*>(KernelAllocate(columnSpan * 4));
  sampled->rows = static_cast<int32_t*>(KernelAllocate(rowSpan * 4));
  sampled->rowOfPixelRow = static_cast<int32_t*>(KernelAllocate(rowSpan * 4));
  if (sampled->columns == nullptr || sampled->rows == nullptr || sampled->rowOfPixelRow == nullptr) return ERR_NO_MEMORY;
  for (int32_t i = 0; i < columnSpan; i++) {
    if (sourceColumns[i] >= 0) sampled->columns[used++] = sourceColumns[i];
  }
  sampled->columnCount = sortDistinct(sampled->columns, used);
  for (int32_t i = 0; i < columnSpan; i++) {
    if (sourceColumns[i] >= 0) sourceColumns[i] = positionOf(sampled->columns, sampled->columnCount, sourceColumns[i]);
  }
  used = 0;
  for (int32_t i = 0; i < rowSpan; i++) {
    int64_t sourceRow = sourceOf(rows, rows->first + i);
    sampled->rowOfPixelRow[i] = sourceRow >= 0 && sourceRow < dib->height ? int32_t(sourceRow) : -1;
    if (sampled->rowOfPixelRow[i] >= 0) sampled->rows[used++] = sampled->rowOfPixelRow[i];
  }
  sampled->rowCount = sortDistinct(sampled->rows, used);
  for (int32_t i = 0; i < rowSpan; i++) {
    if (sampled->rowOfPixelRow[i] >= 0) {
      sampled->rowOfPixelRow[i] = positionOf(sampled->rows, sampled->rowCount, sampled->rowOfPixelRow[i]);
    }
  }
  if (sampled->rowCount == 0 || sampled->columnCount == 0) return RES_SUCCESS;
  sampled->pixels =
      static_cast<unsigned char*>(KernelAllocate(int32_t(int64_t(sampled->rowCount) * sampled->columnCount)));
  if (sampled->pixels == nullptr) return ERR_NO_MEMORY;
  std::memset(sampled->pixels, 0, size_t(sampled->rowCount) * size_t(sampled->columnCount));
  wmfExpandSampledRunLengths(dib, sampled->rows, sampled->rowCount, sampled->columns, sampled->columnCount,
                             sampled->pixels);
  return RES_SUCCESS;
}

// Paints one record's rows. `sampled` holds the expanded indices of a
// run-length bitmap (one byte per pixel), and `sourceColumns` then maps
// the clipped columns to plane columns; for an uncompressed bitmap
// `sampled` is null and `sourceColumns` maps to bitmap columns.
void paintRows(const PaintTarget* target, const WmfRaster* raster, const SampledPlane* sampled,
               const AxisMap* columns, const AxisMap* rows, const int32_t* sourceColumns) {
  const WmfPicture* picture = target->picture;
  const WmfDib* dib = &raster->dib;
  const int32_t indexed = picture->bitsPerPixel <= 8 ? 1 : 0;
  const int32_t first = int32_t(columns->first);
  const int32_t count = int32_t(columns->end - columns->first);
  for (int64_t y = rows->first; y < rows->end; y++) {
    const unsigned char* source = nullptr;
    if (sampled == nullptr) {
      source = storedRow(dib, sourceOf(rows, y));
    } else if (sampled->pixels != nullptr && sampled->rowOfPixelRow[y - rows->first] >= 0) {
      source = sampled->pixels + size_t(sampled->rowOfPixelRow[y - rows->first]) * size_t(sampled->columnCount);
    }
    unsigned char* row = target->image + size_t(y) * picture->rowBytes;
    if (source == nullptr) continue;
    for (int32_t i = 0; i < count; i++) {
      int32_t sourceX = sourceColumns[i];
      uint32_t index = 0;
      unsigned char colour[3] = {0, 0, 0};
      if (sourceX < 0) continue;
      if (sampled != nullptr) {
        index = source[sourceX];
      } else if (dib->bitCount == 24) {
        std::memcpy(colour, source + 3 * sourceX, 3);
      } else {
        index = wmfDibIndex(source, dib->bitCount, sourceX);
      }
      if (!indexed && (sampled != nullptr || dib->bitCount != 24)) wmfDibColour(dib, index, colour);
      storePixel(row, picture->bitsPerPixel, first + i, index, colour);
    }
  }
}

// Visitor of the paint walk: places the record, maps its columns once,
// and paints uncompressed bitmaps straight from the record and run-length
// ones through a plane of just the pixels it samples, which lives for
// this record.
int32_t paintRecord(void* context, const WmfRaster* raster) {
  const PaintTarget* target = static_cast<const PaintTarget*>(context);
  const WmfPicture* picture = target->picture;
  int32_t result = RES_SUCCESS;
  int32_t* sourceColumns = nullptr;
  SampledPlane sampled = {nullptr, nullptr, 0, nullptr, 0, nullptr};
  AxisMap columns, rows;
  int64_t x0, y0, x1, y1;
  if (!wmfRasterDraws(raster)) goto cleanup;
  wmfDestinationPixels(picture, raster, &x0, &y0, &x1, &y1);
  mapAxis(x0, x1, picture->width, raster->sourceX, raster->sourceWidth, &columns);
  mapAxis(y0, y1, picture->height, raster->sourceTop, raster->sourceHeight, &rows);
  if (columns.first >= columns.end || rows.first >= rows.end) goto cleanup;
  result = ERR_NO_MEMORY;
  sourceColumns = static_cast<int32_t*>(KernelAllocate(int32_t((columns.end - columns.first) * 4)));
  if (sourceColumns == nullptr) goto cleanup;
  mapColumns(&columns, raster->dib.width, sourceColumns);
  if (raster->dib.compression != DIB_COMPRESSION_NONE) {
    result = expandSampled(&raster->dib, &columns, &rows, sourceColumns, &sampled);
    if (result != RES_SUCCESS) goto cleanup;
    paintRows(target, raster, &sampled, &columns, &rows, sourceColumns);
  } else {
    paintRows(target, raster, nullptr, &columns, &rows, sourceColumns);
  }
  result = RES_SUCCESS;
cleanup:
  releaseSampledPlane(&sampled);
  if (sourceColumns != nullptr) KernelFree(sourceColumns);
  return result;
}

// Fills every row with the colour of uncovered pixels.
void fillUncovered(const WmfPicture* picture, unsigned char* image) {
  unsigned char pattern = 0xFF;
  uint32_t fill = uint32_t(picture->fillIndex);
  if (picture->bitsPerPixel == 8) pattern = (unsigned char)fill;
  else if (picture->bitsPerPixel == 4) pattern = (unsigned char)((fill << 4) | fill);
  else if (picture->bitsPerPixel == 1) pattern = fill ? 0xFF : 0x00;
  std::memset(image, pattern, size_t(picture->rowBytes) * size_t(picture->height));
}

}  // namespace

// Fills the image, then walks the records once more to paint them.
int32_t wmfPaintPicture(const unsigned char* data, uint32_t size, const WmfPicture* picture, unsigned char* image) {
  PaintTarget target = {picture, image};
  WmfFileHeader header;
  fillUncovered(picture, image);
  return wmfWalkRecords(data, size, &header, paintRecord, &target);
}
