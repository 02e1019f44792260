// Reading a TIFF a region at a time: every strip or row of tiles of every
// plane is decoded once into a region buffer, its samples are unpacked into
// a band of rows (one byte per sample), and each row of the band is then
// reduced to the delivered depth and handed to the RowCallback.
#include <cstring>

#include "interface/callbacks.h"
#include "interface/codes.h"
#include "interface/records.h"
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

// Sample `index` (counted in samples from the row's start) of a region
// row, MSB first as TIFF packs them; 12- and 16-bit samples are scaled to
// 8 bits, rounded. libtiff has already put 16-bit samples in native order.
unsigned sampleAt(const unsigned char* regionRow, int64_t index, int32_t bits) {
  unsigned value = 0;
  int64_t bit = index * bits;
  const unsigned char* at = regionRow + bit / 8;
  uint16_t wide = 0;
  switch (bits) {
    case 1: value = (at[0] >> (7 - bit % 8)) & 1u; break;
    case 4: value = (at[0] >> (4 - bit % 8)) & 15u; break;
    case 8: value = at[0]; break;
    case 12:
      value = ((unsigned(at[0]) << 8 | at[1]) >> (4 - bit % 8)) & 0xFFFu;
      value = (value * 255u + 2047u) / 4095u;
      break;
    default:
      std::memcpy(&wide, at, sizeof wide);
      value = (unsigned(wide) + 128u) / 257u;
      break;
  }
  return value;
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
  for (int32_t plane = 0; plane < layout->planes && result == RES_SUCCESS; plane++) {
    for (int32_t column = 0; column < columns && result == RES_SUCCESS; column++) {
      int32_t x0 = column * layout->regionWidth;
      int32_t pixels = kind->width - x0 < layout->regionWidth ? kind->width - x0 : layout->regionWidth;
      result = readRegion(tiff, file, layout, column, band->firstRow, band->rows, plane, region);
      for (int32_t r = 0; r < band->rows && result == RES_SUCCESS; r++) {
        const unsigned char* regionRow = region + int64_t(r) * layout->regionRowBytes;
        unsigned char* out = band->samples + (int64_t(r) * kind->width + x0) * samples;
        for (int32_t x = 0; x < pixels; x++) {
          for (int32_t s = 0; s < regionSamples; s++) {
            out[int64_t(x) * samples + (layout->planes == 1 ? s : plane)] =
                (unsigned char)sampleAt(regionRow, int64_t(x) * regionSamples + s, layout->bitsPerSample);
          }
        }
      }
    }
  }
  return result;
}

// One band row in the delivered depth: packed 1- or 4-bit indices, 8-bit
// indices, or B,G,R. CMYK becomes RGB as libtiff's RGBA reader makes it:
// each colour is (255 - ink) * (255 - black) / 255.
void reduceRow(const unsigned char* pixels, const TiffImageKind* kind, const TiffRegionLayout* layout,
               unsigned char* row) {
  int32_t width = kind->width;
  if (kind->bitsPerPixel == 1 || kind->bitsPerPixel == 4) {
    std::memset(row, 0, size_t((int64_t(width) * kind->bitsPerPixel + 7) / 8));
    for (int32_t x = 0; x < width; x++) {
      int64_t bit = int64_t(x) * kind->bitsPerPixel;
      row[bit / 8] |= (unsigned char)(pixels[x] << (8 - kind->bitsPerPixel - bit % 8));
    }
  } else if (kind->bitsPerPixel == 8) {
    std::memcpy(row, pixels, size_t(width));
  } else if (layout->colour == TIFF_REGION_RGB) {
    for (int32_t x = 0; x < width; x++) {
      row[3 * x] = pixels[3 * x + 2];
      row[3 * x + 1] = pixels[3 * x + 1];
      row[3 * x + 2] = pixels[3 * x];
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

int32_t regionRowFlags(int32_t rowIndex, int32_t height) {
  int32_t flags = ROW_FLAGS_ALWAYS;
  if (rowIndex == 0) flags |= ROW_FLAG_FIRST;
  if (rowIndex == height - 1) flags |= ROW_FLAG_LAST;
  return flags;
}

}  // namespace

// The band is as tall as a region (at most the image), so every region is
// decoded exactly once; both buffers are sized from the image and the
// region as described, within TIFF_REGION_MAX_PIXELS and _MAX_BYTES.
int32_t deliverTiffRegionRows(void* loadRequest, TIFF* tiff, TiffKernelFile* file, const TiffImageKind* kind,
                              const TiffRegionLayout* layout, unsigned char* row) {
  int32_t result = RES_SUCCESS;
  void* bitmap = recordGetPointer<void*>(loadRequest, LoadRequestField::bitmap);
  RowCallback rowCallback = recordGetPointer<RowCallback>(loadRequest, LoadRequestField::rowCallback);
  int32_t firstValue = recordGet32(loadRequest, LoadRequestField::rowCallbackFirst);
  int32_t lastValue = recordGet32(loadRequest, LoadRequestField::rowCallbackLast);
  int32_t bandHeight = layout->regionHeight < kind->height ? layout->regionHeight : kind->height;
  int64_t bandBytes = int64_t(kind->width) * bandHeight * layout->samplesPerPixel;
  unsigned char* region = static_cast<unsigned char*>(KernelAllocate(layout->regionBytes));
  unsigned char* samples = static_cast<unsigned char*>(KernelAllocate(int32_t(bandBytes)));
  RegionBand band = {samples, 0, 0};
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
      reduceRow(samples + int64_t(r) * kind->width * layout->samplesPerPixel, kind, layout, row);
      answer = rowCallback(firstValue, bitmap, row, regionRowFlags(rowIndex, kind->height), rowIndex, 1, lastValue);
      if (answer != 1) result = answer;
    }
  }
cleanup:
  if (samples != nullptr) KernelFree(samples);
  if (region != nullptr) KernelFree(region);
  return result;
}
