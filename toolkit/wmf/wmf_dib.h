// Device-independent bitmaps inside raster records: header and colour
// table checked against the bytes the record holds, pixel access for the
// uncompressed forms, and expansion of the run-length forms.
#pragma once

#include <cstddef>
#include <cstdint>

// A bitmap as it lies in the record. Every pointer points into the record
// and every byte range behind it has been checked to lie inside it.
struct WmfDib {
  int32_t width;                  // pixels per row, 1 or more
  int32_t height;                 // rows, 1 or more
  int32_t topDown;                // 1: the first stored row is the top row
  int32_t bitCount;               // 1, 4, 8 or 24
  uint32_t compression;           // DIB_COMPRESSION_NONE, _RLE8 or _RLE4
  const unsigned char* colours;   // colour table: blue, green, red (, reserved)
  int32_t colourCount;            // entries in the table
  int32_t colourEntrySize;        // 3 after a core header, 4 otherwise
  const unsigned char* bits;      // stored rows, or the run-length stream
  uint32_t bitsSize;              // bytes at `bits`
  uint32_t stride;                // bytes per stored row (uncompressed)
  int32_t firstScan;              // scan (counted from the bottom) of the first stored row
  int32_t storedRows;             // rows held at `bits` (uncompressed)
};

// Reads the bitmap at data[0, size). `scanCount` below 0 means the bits
// hold every row; otherwise (a bottom-up, uncompressed bitmap of a
// SETDIBTODEV record) they hold `scanCount` rows starting at scan
// `startScan`. Returns RES_SUCCESS, or ERR_FORMAT for a bitmap that is
// malformed, does not fit, or has a form this filter does not read.
int32_t wmfParseDib(const unsigned char* data, uint32_t size, int32_t startScan, int32_t scanCount, WmfDib* dib);

// The colour table entry `index` as blue, green, red; black for an index
// the table does not hold.
inline void wmfDibColour(const WmfDib* dib, uint32_t index, unsigned char* blueGreenRed) {
  const unsigned char* entry = nullptr;
  if (index >= uint32_t(dib->colourCount)) {
    blueGreenRed[0] = blueGreenRed[1] = blueGreenRed[2] = 0;
    return;
  }
  entry = dib->colours + size_t(index) * size_t(dib->colourEntrySize);
  blueGreenRed[0] = entry[0];
  blueGreenRed[1] = entry[1];
  blueGreenRed[2] = entry[2];
}

// The pixel value (colour index, or 0 for 24 bits) at column `x` of a
// stored row of an uncompressed bitmap.
inline uint32_t wmfDibIndex(const unsigned char* row, int32_t bitCount, int32_t x) {
  uint32_t value = 0;
  if (bitCount == 8) value = row[x];
  else if (bitCount == 4) value = (x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4);
  else if (bitCount == 1) value = (row[x >> 3] >> (7 - (x & 7))) & 1;
  return value;
}

// Bytes of a run-length bitmap expanded to one colour index per pixel.
inline int64_t wmfDibPlaneBytes(const WmfDib* dib) { return int64_t(dib->width) * dib->height; }

// Expands a run-length bitmap only where it is painted: `rows` holds the
// `rowCount` source rows a record samples (counted from the top, distinct,
// ascending) and `columns` the `columnCount` source columns (distinct,
// ascending). Plane row k, column j (`columnCount` bytes per row) gets the
// index of source pixel (columns[j], rows[k]); the caller has zeroed the
// plane, so pixels the stream skips or never reaches keep index 0, as in
// a full expansion. The walk costs the stream's bytes plus the pixels
// stored, never the bitmap's full size.
void wmfExpandSampledRunLengths(const WmfDib* dib, const int32_t* rows, int32_t rowCount, const int32_t* columns,
                                int32_t columnCount, unsigned char* plane);

