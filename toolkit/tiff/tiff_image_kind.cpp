// Reduces a TIFF directory to one of the kinds the filter decodes.
#include "toolkit/tiff/tiff_image_kind.h"

#include <cstring>

namespace {

// The compression's name for ImageInfo, or null when it is not decoded.
const char* compressionName(uint16_t compression) {
  const char* name = nullptr;
  if (compression == COMPRESSION_NONE) name = "None";
  if (compression == COMPRESSION_PACKBITS) name = "PackBits";
  if (compression == COMPRESSION_LZW) name = "LZW";
  if (compression == COMPRESSION_ADOBE_DEFLATE || compression == COMPRESSION_DEFLATE) name = "Deflate";
  if (name != nullptr && !TIFFIsCODECConfigured(compression)) name = nullptr;
  return name;
}

// Writes palette entry `index` as (blue, green, red, 0).
void setPaletteEntry(TiffImageKind* kind, int32_t index, unsigned red, unsigned green, unsigned blue) {
  unsigned char* entry = kind->palette + 4 * index;
  entry[0] = (unsigned char)blue;
  entry[1] = (unsigned char)green;
  entry[2] = (unsigned char)red;
  entry[3] = 0;
}

// Grey levels for 1, 4 or 8 bits: entry k is k scaled to 0..255 (17k for
// 4 bits), brightest last for min-is-black and first for min-is-white.
void setGreyPalette(TiffImageKind* kind, uint16_t bitsPerSample, int minIsWhite) {
  int32_t count = int32_t(1) << bitsPerSample;
  int32_t step = 255 / (count - 1);
  for (int32_t k = 0; k < count; k++) {
    unsigned level = unsigned(k * step);
    if (minIsWhite) level = 255 - level;
    setPaletteEntry(kind, k, level, level, level);
  }
  kind->paletteCount = count;
}

// The colour map's 16-bit values scaled to 8 bits, rounded. Returns 0 when
// the directory has no colour map.
int setColourMapPalette(TIFF* tiff, TiffImageKind* kind, uint16_t bitsPerSample) {
  int found = 0;
  uint16_t* red = nullptr;
  uint16_t* green = nullptr;
  uint16_t* blue = nullptr;
  int32_t count = int32_t(1) << bitsPerSample;
  if (!TIFFGetField(tiff, TIFFTAG_COLORMAP, &red, &green, &blue)) goto cleanup;
  if (red == nullptr || green == nullptr || blue == nullptr) goto cleanup;
  for (int32_t k = 0; k < count; k++) {
    setPaletteEntry(kind, k, (red[k] + 128u) / 257u, (green[k] + 128u) / 257u, (blue[k] + 128u) / 257u);
  }
  kind->paletteCount = count;
  found = 1;
cleanup:
  return found;
}

// Depth and palette from photometric interpretation, samples and bits.
// Returns 0 for a combination the filter does not decode.
int describeSamples(TIFF* tiff, TiffImageKind* kind) {
  int supported = 0;
  uint16_t photometric = 0, bitsPerSample = 0, samplesPerPixel = 0, planar = 0, sampleFormat = 0;
  uint16_t extraCount = 0;
  uint16_t* extraTypes = nullptr;
  int oneSampleDepth = 0;
  if (!TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric)) goto cleanup;
  if (!TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bitsPerSample)) goto cleanup;
  if (!TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samplesPerPixel)) goto cleanup;
  if (!TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar)) goto cleanup;
  if (!TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &sampleFormat)) goto cleanup;
  if (!TIFFGetFieldDefaulted(tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes)) goto cleanup;
  if (sampleFormat != SAMPLEFORMAT_UINT || extraCount != 0) goto cleanup;
  oneSampleDepth = samplesPerPixel == 1 && (bitsPerSample == 1 || bitsPerSample == 4 || bitsPerSample == 8);
  if ((photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE) && oneSampleDepth) {
    setGreyPalette(kind, bitsPerSample, photometric == PHOTOMETRIC_MINISWHITE);
    kind->bitsPerPixel = bitsPerSample;
    supported = 1;
  } else if (photometric == PHOTOMETRIC_PALETTE && oneSampleDepth) {
    if (!setColourMapPalette(tiff, kind, bitsPerSample)) goto cleanup;
    kind->bitsPerPixel = bitsPerSample;
    supported = 1;
  } else if (photometric == PHOTOMETRIC_RGB && samplesPerPixel == 3 && bitsPerSample == 8 &&
             planar == PLANARCONFIG_CONTIG) {
    kind->bitsPerPixel = 24;
    kind->swapRedBlue = 1;
    supported = 1;
  }
cleanup:
  return supported;
}

}  // namespace

// Checks the layout first (strips, size, compression), then the samples,
// then that a decoded row fits the row buffer the loader allocates.
int describeTiffImage(TIFF* tiff, TiffImageKind* kind) {
  int supported = 0;
  uint32_t width = 0, height = 0;
  uint16_t compression = 0;
  uint64_t scanline = 0;
  std::memset(kind, 0, sizeof(*kind));
  if (TIFFIsTiled(tiff)) goto cleanup;
  if (!TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height)) {
    goto cleanup;
  }
  if (width == 0 || width > TIFF_MAX_WIDTH || height == 0 || height > uint32_t(INT32_MAX)) goto cleanup;
  if (!TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression)) goto cleanup;
  kind->compression = compressionName(compression);
  if (kind->compression == nullptr) goto cleanup;
  kind->width = int32_t(width);
  kind->height = int32_t(height);
  if (!describeSamples(tiff, kind)) goto cleanup;
  scanline = TIFFScanlineSize64(tiff);
  if (scanline == 0 || scanline > uint64_t(4) * width + 16) goto cleanup;
  kind->scanlineBytes = int32_t(scanline);
  supported = 1;
cleanup:
  return supported;
}

// Unsigned 32-bit arithmetic throughout: a product that wraps wraps the
// same way the host computes it.
uint32_t tiffImageSize(int32_t width, int32_t height, int32_t bitsPerPixel) {
  uint32_t wordsPerRow = (uint32_t(width) * uint32_t(bitsPerPixel) + 31u) / 32u;
  return 4u * wordsPerRow * uint32_t(height);
}
