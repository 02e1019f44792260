// Which TIFF directories the region reader takes, and how it reads them.
#include <algorithm>
#include <cstring>

#include "kernel/kernel_services.h"
#include "toolkit/tiff/tiff_regions.h"

namespace {

// The compression's name for ImageInfo, or null when it is not read here
// (or not built into libtiff: the Windows build may lack JPEG).
const char* regionCompressionName(uint16_t compression) {
  const char* name = nullptr;
  switch (compression) {
    case COMPRESSION_NONE: name = "None"; break;
    case COMPRESSION_PACKBITS: name = "PackBits"; break;
    case COMPRESSION_LZW: name = "LZW"; break;
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE: name = "Deflate"; break;
    case COMPRESSION_CCITTRLE: name = "CCITT RLE"; break;
    case COMPRESSION_CCITTFAX3: name = "CCITT Group 3"; break;
    case COMPRESSION_CCITTFAX4: name = "CCITT Group 4"; break;
    case COMPRESSION_JPEG: name = "JPEG"; break;
    default: break;
  }
  if (name != nullptr && !TIFFIsCODECConfigured(compression)) name = nullptr;
  return name;
}

// The alpha an image's extra samples carry: the first one says it
// (associated or unassociated alpha); unspecified extra samples carry
// nothing to show and are skipped, as libtiff's RGBA reader skips them.
int32_t extraSamplesAlpha(uint16_t extraCount, const uint16_t* extraTypes) {
  if (extraCount == 0 || extraTypes == nullptr) return TIFF_REGION_NO_ALPHA;
  if (extraTypes[0] == EXTRASAMPLE_ASSOCALPHA) return TIFF_REGION_ASSOCIATED;
  if (extraTypes[0] == EXTRASAMPLE_UNASSALPHA) return TIFF_REGION_UNASSOCIATED;
  return TIFF_REGION_NO_ALPHA;
}

// The colour model, delivered depth and palette of the samples. Returns 0
// for a combination not read here. With an alpha sample the image is
// composited over white: grey stays 8-bit grey, palette and RGB become
// 24-bit B,G,R.
int describeRegionSamples(TIFF* tiff, uint16_t compression, TiffImageKind* kind, TiffRegionLayout* layout) {
  int supported = 0;
  uint16_t photometric = 0, bits = 0, samples = 0, planar = 0, sampleFormat = 0, inkSet = 0;
  uint16_t extraCount = 0;
  uint16_t* extraTypes = nullptr;
  int oneSampleBits = 0;
  int colourBits = 0;
  int32_t colours = 0;  // colour samples: all of them but the extra ones
  if (!TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric)) goto cleanup;
  if (!TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits)) goto cleanup;
  if (!TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples)) goto cleanup;
  if (!TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar)) goto cleanup;
  if (!TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &sampleFormat)) goto cleanup;
  if (!TIFFGetFieldDefaulted(tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes)) goto cleanup;
  if (sampleFormat != SAMPLEFORMAT_UINT || extraCount >= samples) goto cleanup;
  if (planar != PLANARCONFIG_CONTIG && planar != PLANARCONFIG_SEPARATE) goto cleanup;
  colours = samples - extraCount;
  layout->alpha = extraSamplesAlpha(extraCount, extraTypes);
  // CCITT codes 1-bit images only; JPEG data is read at 8 bits, and
  // neither carries extra samples here.
  if ((compression == COMPRESSION_CCITTRLE || compression == COMPRESSION_CCITTFAX3 ||
       compression == COMPRESSION_CCITTFAX4) && (bits != 1 || samples != 1)) goto cleanup;
  if (compression == COMPRESSION_JPEG && (bits != 8 || extraCount != 0)) goto cleanup;
  oneSampleBits = colours == 1 && (bits == 1 || bits == 4 || bits == 8 || bits == 12 || bits == 16);
  colourBits = bits == 8 || bits == 12 || bits == 16;
  layout->bitsPerSample = bits;
  layout->samplesPerPixel = samples;
  layout->colourSamples = colours;
  layout->planes = planar == PLANARCONFIG_SEPARATE ? samples : 1;
  if ((photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE) && oneSampleBits) {
    // With extra samples the grey is composited to 8 bits, black first
    // (a min-is-white level is turned around before compositing).
    kind->bitsPerPixel = extraCount != 0 || bits > 4 ? 8 : bits;
    layout->minIsWhite = photometric == PHOTOMETRIC_MINISWHITE;
    setTiffGreyPalette(kind, uint16_t(kind->bitsPerPixel), layout->minIsWhite && extraCount == 0);
    layout->colour = TIFF_REGION_GREY;
    supported = 1;
  } else if (photometric == PHOTOMETRIC_PALETTE && colours == 1 && (bits == 1 || bits == 4 || bits == 8)) {
    if (!setTiffColourMapPalette(tiff, kind, bits)) goto cleanup;
    kind->bitsPerPixel = bits;
    layout->colour = TIFF_REGION_PALETTE;
    if (extraCount != 0) {
      // Composited colours are no entries of the map: delivered as B,G,R.
      std::memcpy(layout->colourMap, kind->palette, sizeof layout->colourMap);
      kind->bitsPerPixel = 24;
      kind->paletteCount = 0;
    }
    supported = 1;
  } else if (photometric == PHOTOMETRIC_RGB && colours == 3 && (colourBits || bits == 4)) {
    kind->bitsPerPixel = 24;
    layout->colour = TIFF_REGION_RGB;
    supported = 1;
  } else if (photometric == PHOTOMETRIC_YCBCR && compression == COMPRESSION_JPEG && samples == 3 &&
             planar == PLANARCONFIG_CONTIG) {
    // libtiff's JPEG codec converts and upsamples to RGB itself.
    if (!TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB)) goto cleanup;
    kind->bitsPerPixel = 24;
    layout->colour = TIFF_REGION_RGB;
    supported = 1;
  } else if (photometric == PHOTOMETRIC_SEPARATED && samples == 4 && colourBits && bits != 12) {
    if (!TIFFGetFieldDefaulted(tiff, TIFFTAG_INKSET, &inkSet) || inkSet != INKSET_CMYK) goto cleanup;
    kind->bitsPerPixel = 24;
    layout->colour = TIFF_REGION_CMYK;
    supported = 1;
  }
cleanup:
  return supported;
}

// True when no two stored strips or tiles share a byte: ordered by offset,
// each ends at or before the next begins (those of no bytes hold nothing
// to share). Regions that share their bytes would make a small file decode
// the same bytes over and over. The order takes a kernel block of one
// number per region; libtiff read the offsets from the file, so the block
// is bounded by its size.
bool regionsApart(TIFF* tiff, int tiled) {
  bool apart = false;
  uint64_t* offsets = nullptr;
  uint64_t* counts = nullptr;
  uint32_t regionCount = tiled ? TIFFNumberOfTiles(tiff) : TIFFNumberOfStrips(tiff);
  ttag_t offsetTag = tiled ? TIFFTAG_TILEOFFSETS : TIFFTAG_STRIPOFFSETS;
  ttag_t countTag = tiled ? TIFFTAG_TILEBYTECOUNTS : TIFFTAG_STRIPBYTECOUNTS;
  if (regionCount == 0) goto cleanup;
  if (!TIFFGetField(tiff, offsetTag, &offsets) || !TIFFGetField(tiff, countTag, &counts)) goto cleanup;
  if (offsets == nullptr || counts == nullptr) goto cleanup;
  apart = storedRegionsApart(offsets, counts, regionCount);
cleanup:
  return apart;
}

// The longest tile side taken for an image side.
uint32_t tileSideLimit(int32_t imageSide) {
  uint32_t rounded = (uint32_t(imageSide) + 15u) & ~15u;
  return rounded > TIFF_REGION_SMALL_TILE_SIDE ? rounded : TIFF_REGION_SMALL_TILE_SIDE;
}

// The region grid and its sizes, checked against the limits: the decoded
// region must hold every row of its plane at the row size computed here.
int describeRegions(TIFF* tiff, int32_t width, int32_t height, TiffRegionLayout* layout) {
  int described = 0;
  uint32_t regionWidth = 0, regionHeight = 0;
  uint64_t regionBytes = 0;
  int64_t samplesPerRegionRow = 0;
  int64_t rowBytes = 0;
  layout->tiled = TIFFIsTiled(tiff) ? 1 : 0;
  if (layout->tiled) {
    if (!TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &regionWidth) || !TIFFGetField(tiff, TIFFTAG_TILELENGTH, &regionHeight))
      goto cleanup;
    regionBytes = TIFFTileSize64(tiff);
  } else {
    if (!TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &regionHeight)) goto cleanup;
    if (regionHeight > uint32_t(height)) regionHeight = uint32_t(height);
    regionWidth = uint32_t(width);
    regionBytes = TIFFStripSize64(tiff);
  }
  if (regionWidth == 0 || regionHeight == 0 || regionBytes == 0) goto cleanup;
  if (regionWidth > tileSideLimit(width) || regionHeight > tileSideLimit(height)) goto cleanup;
  if (uint64_t(regionWidth) * regionHeight > uint64_t(TIFF_REGION_MAX_BYTES)) goto cleanup;
  if (regionBytes > uint64_t(TIFF_REGION_MAX_BYTES)) goto cleanup;
  samplesPerRegionRow = int64_t(regionWidth) * (layout->planes == 1 ? layout->samplesPerPixel : 1);
  rowBytes = (samplesPerRegionRow * layout->bitsPerSample + 7) / 8;
  if (uint64_t(rowBytes) * regionHeight > regionBytes) goto cleanup;
  // The band: as tall as a region (at most the image), the image's width.
  if (int64_t(width) * (regionHeight < uint32_t(height) ? regionHeight : uint32_t(height)) * layout->samplesPerPixel >
      TIFF_REGION_MAX_BAND_BYTES)
    goto cleanup;
  if (!regionsApart(tiff, layout->tiled)) goto cleanup;
  layout->regionWidth = int32_t(regionWidth);
  layout->regionHeight = int32_t(regionHeight);
  layout->regionRowBytes = int32_t(rowBytes);
  layout->regionBytes = int32_t(regionBytes);
  described = 1;
cleanup:
  return described;
}

// True when the image has something the scanline reader does not take:
// tiles, separate planes, 12- or 16-bit samples, 4-bit RGB, CMYK, extra
// samples, or CCITT or JPEG compression. Any other image is the scanline reader's alone, so
// whatever it refuses (a size, a strip layout) stays refused.
bool needsRegionReader(uint16_t compression, const TiffRegionLayout* layout) {
  bool codec = compression == COMPRESSION_CCITTRLE || compression == COMPRESSION_CCITTFAX3 ||
               compression == COMPRESSION_CCITTFAX4 || compression == COMPRESSION_JPEG;
  bool samples = layout->bitsPerSample == 12 || layout->bitsPerSample == 16 || layout->colour == TIFF_REGION_CMYK ||
                 (layout->colour == TIFF_REGION_RGB && layout->bitsPerSample == 4);
  bool extra = layout->samplesPerPixel > layout->colourSamples;
  return codec || samples || extra || layout->tiled || layout->planes > 1;
}

}  // namespace

// Size first, then compression, samples and regions; the ImageInfo parts
// of `kind` are those the scanline reader fills (scanlineBytes and
// swapRedBlue stay 0: the region reader delivers B,G,R itself).
int describeTiffRegionImage(TIFF* tiff, TiffImageKind* kind, TiffRegionLayout* layout) {
  int supported = 0;
  uint32_t width = 0, height = 0;
  uint16_t compression = 0;
  std::memset(kind, 0, sizeof(*kind));
  std::memset(layout, 0, sizeof(*layout));
  if (!TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height)) {
    goto cleanup;
  }
  if (width == 0 || height == 0 || int64_t(width) * height > tiffPixelLimit(tiff)) goto cleanup;
  if (!TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression)) goto cleanup;
  kind->compression = regionCompressionName(compression);
  if (kind->compression == nullptr) goto cleanup;
  kind->width = int32_t(width);
  kind->height = int32_t(height);
  if (!describeRegionSamples(tiff, compression, kind, layout)) goto cleanup;
  if (!describeRegions(tiff, kind->width, kind->height, layout)) goto cleanup;
  if (!needsRegionReader(compression, layout)) goto cleanup;
  supported = 1;
cleanup:
  return supported;
}
