// Reduces a TIFF directory to one of the kinds the filter decodes.
#include "toolkit/tiff/tiff_image_kind.h"

#include <algorithm>
#include <cstring>

#include "interface/codes.h"
#include "kernel/kernel_services.h"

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
    setTiffGreyPalette(kind, bitsPerSample, photometric == PHOTOMETRIC_MINISWHITE);
    kind->bitsPerPixel = bitsPerSample;
    supported = 1;
  } else if (photometric == PHOTOMETRIC_PALETTE && oneSampleDepth) {
    if (!setTiffColourMapPalette(tiff, kind, bitsPerSample)) goto cleanup;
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

// The most bytes one stored byte decodes to under `compression`.
uint64_t expansionLimit(uint16_t compression) {
  uint64_t limit = TIFF_EXPANSION_NONE;
  if (compression == COMPRESSION_PACKBITS) limit = TIFF_EXPANSION_PACKBITS;
  if (compression == COMPRESSION_LZW) limit = TIFF_EXPANSION_LZW;
  if (compression == COMPRESSION_ADOBE_DEFLATE || compression == COMPRESSION_DEFLATE) limit = TIFF_EXPANSION_DEFLATE;
  return limit;
}


// True when no two stored strips share a byte.
bool stripsDoNotShare(TIFF* tiff) {
  uint64_t* offsets = nullptr;
  uint64_t* counts = nullptr;
  uint32_t stripCount = TIFFNumberOfStrips(tiff);
  if (stripCount == 0) return false;
  if (!TIFFGetField(tiff, TIFFTAG_STRIPOFFSETS, &offsets) || !TIFFGetField(tiff, TIFFTAG_STRIPBYTECOUNTS, &counts)) {
    return false;
  }
  if (offsets == nullptr || counts == nullptr) return false;
  return storedRegionsApart(offsets, counts, stripCount);
}

}  // namespace

// True when no two strips share a stored byte: the strips, ordered by
// offset, each end at or before the next one begins (strips of no bytes
// hold nothing to share). Sorting takes a kernel block of one number per
// strip; the offsets themselves came from the file, so the block is
// bounded by its size.
bool storedRegionsApart(const uint64_t* offsets, const uint64_t* counts, uint32_t stripCount) {
  bool apart = false;
  uint32_t* order = nullptr;
  uint32_t used = 0;
  if (uint64_t(stripCount) * 4 > uint64_t(INT32_MAX - 4)) goto cleanup;
  order = static_cast<uint32_t*>(KernelAllocate(int32_t(stripCount * 4 + 4)));
  if (order == nullptr) goto cleanup;
  for (uint32_t strip = 0; strip < stripCount; strip++) {
    if (counts[strip] == 0) continue;
    if (offsets[strip] + counts[strip] < offsets[strip]) goto cleanup;  // wraps around
    order[used++] = strip;
  }
  std::sort(order, order + used, [offsets](uint32_t a, uint32_t b) { return offsets[a] < offsets[b]; });
  apart = true;
  for (uint32_t k = 1; k < used && apart; k++) {
    apart = offsets[order[k - 1]] + counts[order[k - 1]] <= offsets[order[k]];
  }
cleanup:
  if (order != nullptr) KernelFree(order);
  return apart;
}

// Pixels in proportion to the file's bytes, between the floor and the
// ceiling.
int64_t tiffPixelLimit(TIFF* tiff) {
  uint64_t fileBytes = TIFFGetSizeProc(tiff)(TIFFClientdata(tiff));
  int64_t limit = TIFF_PIXEL_CEILING;
  if (fileBytes < uint64_t(TIFF_PIXEL_CEILING / TIFF_PIXELS_PER_STORED_BYTE))
    limit = int64_t(fileBytes) * TIFF_PIXELS_PER_STORED_BYTE;
  return limit < TIFF_PIXEL_FLOOR ? TIFF_PIXEL_FLOOR : limit;
}

// Writes palette entry `index` as (blue, green, red, 0).
void setTiffPaletteEntry(TiffImageKind* kind, int32_t index, unsigned red, unsigned green, unsigned blue) {
  unsigned char* entry = kind->palette + 4 * index;
  entry[0] = (unsigned char)blue;
  entry[1] = (unsigned char)green;
  entry[2] = (unsigned char)red;
  entry[3] = 0;
}

// Grey levels for 1, 4 or 8 bits: entry k is k scaled to 0..255 (17k for
// 4 bits), brightest last for min-is-black and first for min-is-white.
void setTiffGreyPalette(TiffImageKind* kind, uint16_t bitsPerSample, int minIsWhite) {
  int32_t count = int32_t(1) << bitsPerSample;
  int32_t step = 255 / (count - 1);
  for (int32_t k = 0; k < count; k++) {
    unsigned level = unsigned(k * step);
    if (minIsWhite) level = 255 - level;
    setTiffPaletteEntry(kind, k, level, level, level);
  }
  kind->paletteCount = count;
}

// The colour map's 16-bit values scaled to 8 bits, rounded. Returns 0 when
// the directory has no colour map.
int setTiffColourMapPalette(TIFF* tiff, TiffImageKind* kind, uint16_t bitsPerSample) {
  int found = 0;
  uint16_t* red = nullptr;
  uint16_t* green = nullptr;
  uint16_t* blue = nullptr;
  int32_t count = int32_t(1) << bitsPerSample;
  if (!TIFFGetField(tiff, TIFFTAG_COLORMAP, &red, &green, &blue)) goto cleanup;
  if (red == nullptr || green == nullptr || blue == nullptr) goto cleanup;
  for (int32_t k = 0; k < count; k++) {
    setTiffPaletteEntry(kind, k, (red[k] + 128u) / 257u, (green[k] + 128u) / 257u, (blue[k] + 128u) / 257u);
  }
  kind->paletteCount = count;
  found = 1;
cleanup:
  return found;
}


// The first strip against the file: the bytes of it that lie in the file
// (all it claims when the file's size tells nothing, as for a section
// whose length is 0 or wraps) must be able to decode to a whole row.
int32_t tiffFirstRowFits(TIFF* tiff, const TiffImageKind* kind) {
  uint64_t* offsets = nullptr;
  uint64_t* counts = nullptr;
  uint16_t compression = 0;
  uint64_t fileSize = TIFFGetSizeProc(tiff)(TIFFClientdata(tiff));
  uint64_t firstBytes = 0;
  int32_t result = ERR_FORMAT;
  if (TIFFNumberOfStrips(tiff) == 0 || !TIFFGetField(tiff, TIFFTAG_STRIPOFFSETS, &offsets) ||
      !TIFFGetField(tiff, TIFFTAG_STRIPBYTECOUNTS, &counts) || offsets == nullptr || counts == nullptr ||
      !TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression)) {
    goto cleanup;
  }
  firstBytes = counts[0];
  if (fileSize > offsets[0] && fileSize - offsets[0] < firstBytes) {
    firstBytes = fileSize - offsets[0];
    result = ERR_FILE_READ;  // the bytes the strip claims are not there
  }
  if (firstBytes * expansionLimit(compression) >= uint64_t(kind->scanlineBytes)) result = RES_SUCCESS;
cleanup:
  return result;
}

// Checks the layout first (strips, size, compression), then the samples,
// then that a decoded row fits the row buffer the loader allocates and
// that the stored strips can hold what they claim.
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
  if (int64_t(width) * height > tiffPixelLimit(tiff)) goto cleanup;
  if (!TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression)) goto cleanup;
  kind->compression = compressionName(compression);
  if (kind->compression == nullptr) goto cleanup;
  kind->width = int32_t(width);
  kind->height = int32_t(height);
  if (!describeSamples(tiff, kind)) goto cleanup;
  scanline = TIFFScanlineSize64(tiff);
  // A scanline is read whole into the loader kit's row buffer, which is
  // at least this wide.
  if (scanline == 0 || scanline > uint64_t(loadRowBufferSize(nullptr, kind->width))) goto cleanup;
  if (!stripsDoNotShare(tiff)) goto cleanup;
  kind->scanlineBytes = int32_t(scanline);
  supported = 1;
cleanup:
  return supported;
}

