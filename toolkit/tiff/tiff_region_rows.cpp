// Reading a TIFF a region at a time: every strip or row of tiles of every
// plane is decoded once into a region buffer, its samples are unpacked into
// a band of rows (one byte per sample), and each row of the band is then
// reduced to the delivered depth and handed to the RowCallback.
#include <cstring>

#include "interface/codes.h"
#include "kernel/kernel_services.h"
#include "toolkit/tiff/tiff_regions.h"

namespace {

// The band of rows being delivered: `rows` rows of `width` pixels of
// `samples` bytes, each a 1- or 4-bit value as it stands or an 8-bit one.
struct RegionBand {
  unsigned char* samples;
  int32_t firstRow;
  int32_t rows;
};

// Unpacks the first `pixels` pixels of a region row into band pixels of
// `samples` bytes: `regionSamples` samples per pixel in the region (all of
// them, or the one of plane `plane`), MSB first as TIFF packs them. 1- and
// 4-bit values stay as they are; 12- and 16-bit ones are scaled to 8 bits,
// rounded (libtiff has put 16-bit samples in native order). One loop per
// sample size, as this runs for every sample of the image.
void unpackRegionRow(const unsigned char* in, int32_t pixels, int32_t bits, int32_t regionSamples, int32_t samples,
                     int32_t plane, unsigned char* out) {
  int32_t count = pixels * regionSamples;  // samples to unpack
  int32_t first = regionSamples == samples ? 0 : plane;
  int32_t step = regionSamples == samples ? 1 : samples;  // band bytes between unpacked samples
  unsigned char* to = out + first;
  if (bits == 8 && step == 1) {
    std::memcpy(out, in, size_t(count));
  } else if (bits == 8) {
    for (int32_t k = 0; k < count; k++) to[k * step] = in[k];
  } else if (bits == 1) {
    for (int32_t k = 0; k < count; k++) to[k * step] = (unsigned char)((in[k >> 3] >> (7 - (k & 7))) & 1);
  } else if (bits == 4) {
    for (int32_t k = 0; k < count; k++) to[k * step] = (unsigned char)((in[k >> 1] >> ((k & 1) ? 0 : 4)) & 15);
  } else if (bits == 12) {
    for (int32_t k = 0; k < count; k++) {
      const unsigned char* at = in + (k * 3) / 2;
      unsigned value = (k & 1) ? ((unsigned(at[0]) & 15u) << 8 | at[1]) : (unsigned(at[0]) << 4 | at[1] >> 4);
      to[k * step] = (unsigned char)((value * 255u + 2047u) / 4095u);
    }
  } else {
    for (int32_t k = 0; k < count; k++) {
      uint16_t wide = 0;
      std::memcpy(&wide, in + 2 * k, sizeof wide);
      to[k * step] = (unsigned char)((unsigned(wide) + 128u) / 257u);
    }
  }
}

// True when band rows hold the delivered packed rows themselves: one
// 1- or 4-bit sample per pixel, delivered at that depth, is copied as it
// stands instead of being unpacked and packed again.
bool bandHoldsPackedRows(const TiffImageKind* kind, const TiffRegionLayout* layout) {
  return layout->samplesPerPixel == 1 && layout->bitsPerSample < 8 && kind->bitsPerPixel == layout->bitsPerSample;
}

// Copies `pixels` packed pixels of `bits` bits from the start of a region
// row to pixel `x0` of a packed band row. Whole bytes are copied when the
// pixels start on a byte and end on one (or end the row: the bits after
// the last pixel are row padding); otherwise bit by bit.
void copyPackedPixels(const unsigned char* in, int32_t pixels, int32_t bits, int32_t x0, bool endsRow,
                      unsigned char* out) {
  int64_t firstBit = int64_t(x0) * bits;
  int64_t bitCount = int64_t(pixels) * bits;
  if (firstBit % 8 == 0 && (bitCount % 8 == 0 || endsRow)) {
    std::memcpy(out + firstBit / 8, in, size_t((bitCount + 7) / 8));
    return;
  }
  for (int64_t k = 0; k < bitCount; k++) {
    int64_t to = firstBit + k;
    unsigned bit = (in[k >> 3] >> (7 - (k & 7))) & 1u;
    unsigned char mask = (unsigned char)(0x80u >> (to & 7));
    out[to >> 3] = (unsigned char)(bit ? (out[to >> 3] | mask) : (out[to >> 3] & ~mask));
  }
}

// Decodes region (`column`, band's first row) of `plane` into `region`.
// Returns RES_SUCCESS, or ERR_FILE_READ / ERR_FORMAT when libtiff cannot
// deliver the rows of it the image has.
int32_t readRegion(TIFF* tiff, const TiffKernelFile* file, const TiffRegionLayout* layout, int32_t column,
                   int32_t firstRow, int32_t rows, int32_t plane, unsigned char* region) {
  tmsize_t got = -1;
  std::memset(region, 0, size_t(layout->regionBytes));
  if (layout->tiled) {
    uint32_t tile = TIFFComputeTile(tiff, uint32_t(column * layout->regionWidth), uint32_t(firstRow), 0, uint16_t(plane));
    got = TIFFReadEncodedTile(tiff, tile, region, layout->regionBytes);
  } else {
    uint32_t strip = TIFFComputeStrip(tiff, uint32_t(firstRow), uint16_t(plane));
    got = TIFFReadEncodedStrip(tiff, strip, region, layout->regionBytes);
  }
  if (got >= 0 && int64_t(got) >= int64_t(rows) * layout->regionRowBytes) return RES_SUCCESS;
  return file->readShort ? ERR_FILE_READ : ERR_FORMAT;
}

// Decodes every region of the band's rows into the band.
int32_t fillBand(TIFF* tiff, const TiffKernelFile* file, const TiffImageKind* kind, const TiffRegionLayout* layout,
                 unsigned char* region, RegionBand* band) {
  int32_t result = RES_SUCCESS;
  int32_t samples = layout->samplesPerPixel;
  int32_t regionSamples = layout->planes == 1 ? samples : 1;
  int32_t columns = (kind->width + layout->regionWidth - 1) / layout->regionWidth;
  bool packed = bandHoldsPackedRows(kind, layout);
  int64_t packedRowBytes = (int64_t(kind->width) * layout->bitsPerSample + 7) / 8;
  for (int32_t plane = 0; plane < layout->planes && result == RES_SUCCESS; plane++) {
    for (int32_t column = 0; column < columns && result == RES_SUCCESS; column++) {
      int32_t x0 = column * layout->regionWidth;
      int32_t pixels = kind->width - x0 < layout->regionWidth ? kind->width - x0 : layout->regionWidth;
      result = readRegion(tiff, file, layout, column, band->firstRow, band->rows, plane, region);
      for (int32_t r = 0; r < band->rows && result == RES_SUCCESS && packed; r++) {
        copyPackedPixels(region + int64_t(r) * layout->regionRowBytes, pixels, layout->bitsPerSample, x0,
                         x0 + pixels == kind->width, band->samples + int64_t(r) * packedRowBytes);
      }
      for (int32_t r = 0; r < band->rows && result == RES_SUCCESS && !packed; r++) {
        unpackRegionRow(region + int64_t(r) * layout->regionRowBytes, pixels, layout->bitsPerSample, regionSamples,
                        samples, plane, band->samples + (int64_t(r) * kind->width + x0) * samples);
      }
    }
  }
  return result;
}

// A band sample as a level of 0..255: 1- and 4-bit values stand as they
// were stored, wider ones were scaled to 8 bits when unpacked.
inline unsigned sampleLevel(unsigned value, int32_t bits) {
  return bits == 1 ? value * 255u : bits == 4 ? value * 17u : value;
}

// A colour level `c` with alpha `a` over white paper. Associated alpha's
// colours are already multiplied by it (paper shows through by 255 - a);
// unassociated ones are weighted here, rounded.
inline unsigned char overWhite(unsigned c, unsigned a, int32_t alpha) {
  if (alpha == TIFF_REGION_ASSOCIATED) return (unsigned char)(c + 255u - a > 255u ? 255u : c + 255u - a);
  return (unsigned char)((c * a + 255u * (255u - a) + 127u) / 255u);
}

// One band row of an image with extra samples, composited over white:
// 8-bit grey for grey (min-is-white turned around first, so the grey
// palette's 0 is black), B,G,R for palette and RGB. Extra samples that are
// no alpha leave the colours opaque.
void compositeRow(const unsigned char* pixels, const TiffImageKind* kind, const TiffRegionLayout* layout,
                  unsigned char* row) {
  int32_t samples = layout->samplesPerPixel;
  int32_t bits = layout->bitsPerSample;
  for (int32_t x = 0; x < kind->width; x++) {
    const unsigned char* pixel = pixels + int64_t(x) * samples;
    unsigned a = layout->alpha == TIFF_REGION_NO_ALPHA ? 255u : sampleLevel(pixel[layout->colourSamples], bits);
    if (layout->colour == TIFF_REGION_GREY) {
      unsigned level = sampleLevel(pixel[0], bits);
      row[x] = overWhite(layout->minIsWhite ? 255u - level : level, a, layout->alpha);
    } else if (layout->colour == TIFF_REGION_PALETTE) {
      const unsigned char* entry = layout->colourMap + 4 * pixel[0];  // blue, green, red
      for (int32_t c = 0; c < 3; c++) row[3 * x + c] = overWhite(entry[c], a, layout->alpha);
    } else {
      for (int32_t c = 0; c < 3; c++) row[3 * x + c] = overWhite(sampleLevel(pixel[2 - c], bits), a, layout->alpha);
    }
  }
}

// One band row in the delivered depth: packed 1- or 4-bit indices, 8-bit
// indices, or B,G,R. CMYK becomes RGB as libtiff's RGBA reader makes it:
// each colour is (255 - ink) * (255 - black) / 255.
void reduceRow(const unsigned char* pixels, const TiffImageKind* kind, const TiffRegionLayout* layout,
               unsigned char* row) {
  int32_t width = kind->width;
  if (layout->samplesPerPixel > layout->colourSamples) {
    compositeRow(pixels, kind, layout, row);
    return;
  }
  if (kind->bitsPerPixel == 1) {
    std::memset(row, 0, size_t((width + 7) / 8));
    for (int32_t x = 0; x < width; x++) row[x >> 3] |= (unsigned char)(pixels[x] << (7 - (x & 7)));
  } else if (kind->bitsPerPixel == 4) {
    std::memset(row, 0, size_t((width + 1) / 2));
    for (int32_t x = 0; x < width; x++) row[x >> 1] |= (unsigned char)(pixels[x] << ((x & 1) ? 0 : 4));
  } else if (kind->bitsPerPixel == 8) {
    std::memcpy(row, pixels, size_t(width));
  } else if (layout->colour == TIFF_REGION_RGB) {
    // 4-bit colours (Ghostscript's 12-bit RGB) scale by 17 to 0..255.
    unsigned scale = layout->bitsPerSample == 4 ? 17u : 1u;
    for (int32_t x = 0; x < width; x++) {
      row[3 * x] = (unsigned char)(pixels[3 * x + 2] * scale);
      row[3 * x + 1] = (unsigned char)(pixels[3 * x + 1] * scale);
      row[3 * x + 2] = (unsigned char)(pixels[3 * x] * scale);
    }
  } else {
    for (int32_t x = 0; x < width; x++) {
      const unsigned char* ink = pixels + 4 * x;
      unsigned paper = 255u - ink[3];
      row[3 * x] = (unsigned char)(paper * (255u - ink[2]) / 255u);
      row[3 * x + 1] = (unsigned char)(paper * (255u - ink[1]) / 255u);
      row[3 * x + 2] = (unsigned char)(paper * (255u - ink[0]) / 255u);
    }
  }
}

}  // namespace

// The band is as tall as a region (at most the image), so every region is
// decoded exactly once; both buffers are sized from the image and the
// region as described, within TIFF_REGION_MAX_BAND_BYTES and _MAX_BYTES.
int32_t deliverTiffRegionRows(const LoadRowTarget* target, TIFF* tiff, TiffKernelFile* file, const TiffImageKind* kind,
                              const TiffRegionLayout* layout, unsigned char* row) {
  int32_t result = RES_SUCCESS;
  int32_t bandHeight = layout->regionHeight < kind->height ? layout->regionHeight : kind->height;
  int64_t bandBytes = int64_t(kind->width) * bandHeight * layout->samplesPerPixel;
  unsigned char* region = static_cast<unsigned char*>(KernelAllocate(layout->regionBytes));
  unsigned char* samples = static_cast<unsigned char*>(KernelAllocate(int32_t(bandBytes)));
  RegionBand band = {samples, 0, 0};
  bool packed = bandHoldsPackedRows(kind, layout);
  int64_t packedRowBytes = (int64_t(kind->width) * layout->bitsPerSample + 7) / 8;
  if (region == nullptr || samples == nullptr) {
    result = ERR_NO_MEMORY;
    goto cleanup;
  }
  for (band.firstRow = 0; band.firstRow < kind->height && result == RES_SUCCESS; band.firstRow += bandHeight) {
    band.rows = kind->height - band.firstRow < bandHeight ? kind->height - band.firstRow : bandHeight;
    result = fillBand(tiff, file, kind, layout, region, &band);
    for (int32_t r = 0; r < band.rows && result == RES_SUCCESS; r++) {
      int32_t rowIndex = band.firstRow + r;
      int32_t answer = 0;
      if (packed) {
        std::memcpy(row, samples + r * packedRowBytes, size_t(packedRowBytes));
      } else {
        reduceRow(samples + int64_t(r) * kind->width * layout->samplesPerPixel, kind, layout, row);
      }
      answer = deliverLoadRow(target, row, rowIndex);
      if (answer != 1) result = answer;
    }
  }
cleanup:
  if (samples != nullptr) KernelFree(samples);
  if (region != nullptr) KernelFree(region);
  return result;
}
