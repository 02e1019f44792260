// Palette lookup, sample reordering and grey conversion of delivered rows.
#include "tools/row_conversion.h"

#include <cstring>

#include "interface/codes.h"
#include "interface/records.h"
#include "toolkit/host/host.h"
#include "toolkit/kernel/kernel_host.h"

namespace {

// Reads the bitmap's palette into the converter. The entry count is the
// smaller of the record's count and the kernel's, never above 256; with no
// palette at all the indices become an even grey ramp.
void loadPalette(RowConverter* converter, const unsigned char* bitmap) {
  int32_t kernelCount = 0;
  int32_t recordCount = recordGet32(bitmap, BitmapField::paletteCount);
  int32_t handle = recordGet32(bitmap, BitmapField::paletteHandle);
  const unsigned char* entries = handle != 0 ? KernelPaletteEntries(handle, &kernelCount) : nullptr;
  int32_t count = 0;
  if (entries != nullptr && kernelCount > 0) {
    count = kernelCount;
    if (recordCount > 0 && recordCount < count) count = recordCount;
    if (count > ROW_PALETTE_CAPACITY) count = ROW_PALETTE_CAPACITY;
    for (int32_t k = 0; k < count; k++) {
      converter->palette[k][0] = entries[k * 4 + 2];
      converter->palette[k][1] = entries[k * 4 + 1];
      converter->palette[k][2] = entries[k * 4 + 0];
    }
  } else {
    int32_t levels = 1 << converter->bitsPerPixel;
    count = levels;
    for (int32_t k = 0; k < levels; k++) {
      unsigned char level = (unsigned char)(k * 255 / (levels - 1));
      converter->palette[k][0] = converter->palette[k][1] = converter->palette[k][2] = level;
    }
  }
  converter->paletteCount = count;
  converter->paletteIsGrey = 1;
  for (int32_t k = 0; k < count; k++) {
    if (converter->palette[k][0] != converter->palette[k][1] || converter->palette[k][1] != converter->palette[k][2])
      converter->paletteIsGrey = 0;
  }
}

// Every index's grey and R, G, B output; indices beyond the palette give
// black.
void makeIndexTables(RowConverter* converter) {
  converter->indexIsIdentityGrey = converter->bitsPerPixel == 8;
  converter->indexIsGreyRamp = converter->bitsPerPixel == 8;
  for (int32_t k = 0; k < ROW_PALETTE_CAPACITY; k++) {
    unsigned char red = 0, green = 0, blue = 0;
    if (k < converter->paletteCount) {
      red = converter->palette[k][0];
      green = converter->palette[k][1];
      blue = converter->palette[k][2];
    }
    converter->indexRgb[k][0] = red;
    converter->indexRgb[k][1] = green;
    converter->indexRgb[k][2] = blue;
    converter->indexGrey[k] = (unsigned char)hostLuma(blue, green, red);
    if (converter->indexGrey[k] != k) converter->indexIsIdentityGrey = 0;
    if (red != k || green != k || blue != k) converter->indexIsGreyRamp = 0;
  }
}

// The grey of an R, G, B pixel: hostLuma's weighting and rounding, written
// out so the compiler can keep it in the loop.
inline unsigned char lumaOf(unsigned red, unsigned green, unsigned blue) {
  return (unsigned char)((299u * red + 587u * green + 114u * blue + 500u) / 1000u);
}

// Palette rows: one look-up per pixel. 8-bit grey rows whose palette maps
// every index onto itself are copied.
void convertIndexed(const RowConverter* converter, const unsigned char* row, int channels, unsigned char* output) {
  int32_t width = converter->width;
  int32_t bits = converter->bitsPerPixel;
  if (channels == 1 && bits == 8 && converter->indexIsIdentityGrey) {
    std::memcpy(output, row, size_t(width));
    return;
  }
  if (bits == 8 && channels == 3) {
    // The common case of grey and palette rows written as RGB, with the
    // output walked by a pointer.
    const unsigned char(*rgb)[3] = converter->indexRgb;
    unsigned char* pixel = output;
    if (converter->indexIsGreyRamp) {
      for (int32_t x = 0; x < width; x++, pixel += 3) pixel[0] = pixel[1] = pixel[2] = row[x];
      return;
    }
    for (int32_t x = 0; x < width; x++, pixel += 3) {
      const unsigned char* entry = rgb[row[x]];
      pixel[0] = entry[0];
      pixel[1] = entry[1];
      pixel[2] = entry[2];
    }
    return;
  }
  for (int32_t x = 0; x < width; x++) {
    int32_t index;
    if (bits == 8) index = row[x];
    else if (bits == 4) index = (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F;
    else index = (row[x >> 3] >> (7 - (x & 7))) & 0x01;
    if (channels == 1) {
      output[x] = converter->indexGrey[index];
    } else {
      unsigned char* pixel = output + int64_t(x) * 3;
      pixel[0] = converter->indexRgb[index][0];
      pixel[1] = converter->indexRgb[index][1];
      pixel[2] = converter->indexRgb[index][2];
    }
  }
}

// One C, M, Y, K sample pair as the matching R, G or B value, rounded.
unsigned char fromCmyk(unsigned ink, unsigned black) {
  return (unsigned char)(((255u - ink) * (255u - black) + 127u) / 255u);
}

}  // namespace

int rowDepthSupported(int32_t bitsPerPixel) {
  return isBitmapDepth(bitsPerPixel) ? 1 : 0;
}

// The sample order is a matter of who decoded the row: the module's own
// raster loader keeps the file's order, the siblings deliver Windows order.
void rowConverterSetup(RowConverter* converter, int32_t format, int32_t bitsPerPixel, int32_t width,
                       const unsigned char* bitmap) {
  std::memset(converter, 0, sizeof(*converter));
  converter->bitsPerPixel = bitsPerPixel;
  converter->width = width;
  converter->sampleOrder = ROW_SAMPLES_BGR;
  if (format == FMT_EPS_RASTER) converter->sampleOrder = bitsPerPixel == 32 ? ROW_SAMPLES_CMYK : ROW_SAMPLES_RGB;
  if (bitsPerPixel <= 8) {
    loadPalette(converter, bitmap);
    makeIndexTables(converter);
  }
}

int rowConverterNaturalChannels(const RowConverter* converter) {
  return converter->bitsPerPixel <= 8 && converter->paletteIsGrey ? 1 : 3;
}

// Palette rows through the index tables; colour rows with one loop per
// sample order, R, G, B rows copied when R, G, B is asked for.
void rowConvert(const RowConverter* converter, const unsigned char* row, int channels, unsigned char* output) {
  int32_t width = converter->width;
  int32_t bytesPerPixel = converter->bitsPerPixel / 8;
  if (converter->bitsPerPixel <= 8) {
    convertIndexed(converter, row, channels, output);
    return;
  }
  if (converter->sampleOrder == ROW_SAMPLES_RGB && channels == 3 && bytesPerPixel == 3) {
    std::memcpy(output, row, size_t(width) * 3);
    return;
  }
  for (int32_t x = 0; x < width; x++) {
    const unsigned char* pixel = row + int64_t(x) * bytesPerPixel;
    unsigned red, green, blue;
    if (converter->sampleOrder == ROW_SAMPLES_RGB) {
      red = pixel[0], green = pixel[1], blue = pixel[2];
    } else if (converter->sampleOrder == ROW_SAMPLES_CMYK) {
      red = fromCmyk(pixel[0], pixel[3]), green = fromCmyk(pixel[1], pixel[3]), blue = fromCmyk(pixel[2], pixel[3]);
    } else {
      blue = pixel[0], green = pixel[1], red = pixel[2];
    }
    if (channels == 1) {
      output[x] = lumaOf(red, green, blue);
    } else {
      output[int64_t(x) * 3 + 0] = (unsigned char)red;
      output[int64_t(x) * 3 + 1] = (unsigned char)green;
      output[int64_t(x) * 3 + 2] = (unsigned char)blue;
    }
  }
}
