// TIFF previews the region reader takes (tiles, separate planes, 12- and
// 16-bit samples, CMYK, CCITT and JPEG compression), made by ImageMagick,
// tiffcp and epstool (fixtures/, remade by fixtures/make-fixtures), probed
// and loaded through the EPS module as DOS EPS previews, and compared
// pixel for pixel with what libtiff's own TIFFReadRGBAImage makes of them.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "interface/codes.h"
#include "tests/renderer/pnm_image.h"
#include "tests/support/test_files.h"
#include "tests/tiff/tiff_test_support.h"

namespace {

std::string fixturePath(const std::string& name) { return std::string(TIFF_FIXTURE_DIR) + "/" + name; }

// The image as R,G,B bytes, top row first, as libtiff's RGBA reader makes
// it; empty when libtiff cannot read it that way.
std::vector<unsigned char> rgbaReference(const std::string& tiffPath, int32_t* width, int32_t* height) {
  std::vector<unsigned char> rgb;
  TIFF* tiff = TIFFOpen(tiffPath.c_str(), "r");
  uint32_t w = 0, h = 0;
  if (tiff == nullptr) return rgb;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &h);
  std::vector<uint32_t> raster(size_t(w) * h);
  if (TIFFReadRGBAImageOriented(tiff, w, h, raster.data(), ORIENTATION_TOPLEFT, 0)) {
    for (uint32_t pixel : raster) {
      rgb.push_back((unsigned char)TIFFGetR(pixel));
      rgb.push_back((unsigned char)TIFFGetG(pixel));
      rgb.push_back((unsigned char)TIFFGetB(pixel));
    }
  }
  TIFFClose(tiff);
  *width = int32_t(w);
  *height = int32_t(h);
  return rgb;
}

// The loaded bitmap as R,G,B bytes: palette entries for 1, 4 and 8 bits,
// B,G,R swapped back for 24 bits.
std::vector<unsigned char> loadedRgb(unsigned char* bitmap) {
  std::vector<unsigned char> rgb;
  int32_t width = recordGet32(bitmap, BitmapField::width);
  int32_t height = recordGet32(bitmap, BitmapField::height);
  int32_t bits = recordGet32(bitmap, BitmapField::bitsPerPixel);
  int32_t count = 0;
  const unsigned char* palette = nullptr;
  if (bits != 24) palette = KernelPaletteEntries(recordGet32(bitmap, BitmapField::paletteHandle), &count);
  for (int32_t y = 0; y < height; y++) {
    const unsigned char* row = hostBitmapRow(bitmap, y);
    for (int32_t x = 0; x < width; x++) {
      if (bits == 24) {
        rgb.push_back(row[3 * x + 2]);
        rgb.push_back(row[3 * x + 1]);
        rgb.push_back(row[3 * x]);
      } else {
        int32_t bit = x * bits;
        int32_t index = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1 << bits) - 1);
        const unsigned char* entry = index < count ? palette + 4 * index : nullptr;
        rgb.push_back(entry ? entry[2] : 0);
        rgb.push_back(entry ? entry[1] : 0);
        rgb.push_back(entry ? entry[0] : 0);
      }
    }
  }
  return rgb;
}

// The TIFF section of a DOS EPS file, found through its header.
std::string tiffSectionOf(const std::string& dosEps) {
  uint32_t offset = 0, length = 0;
  std::memcpy(&offset, dosEps.data() + 20, 4);
  std::memcpy(&length, dosEps.data() + 24, 4);
  return dosEps.substr(offset, length);
}

class TiffRegionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KernelTestClearFaults();
    ASSERT_EQ(hostOpenFilter(hostDefaultModulePath(), &epsModule), 1);
    allocationsWhileLoaded = KernelTestLiveAllocations();
  }
  void TearDown() override {
    hostCloseFilter(&epsModule);
    EXPECT_KERNEL_CLEAN();
  }

  // Probes and loads the DOS EPS file at `epsPath`, expecting that depth
  // and compression text, and returns the loaded pixels as R,G,B.
  std::vector<unsigned char> probeAndLoad(const std::string& epsPath, int32_t bits, const char* compression,
                                          int32_t* width, int32_t* height) {
    std::vector<unsigned char> rgb;
    unsigned char info[IMAGE_INFO_SIZE] = {};
    EXPECT_EQ(hostProbe(&epsModule, epsPath.c_str(), info), RES_SUCCESS);
    EXPECT_EQ(recordGet32(info, ImageInfoField::format), FMT_EPS_TIFF_PREVIEW);
    EXPECT_EQ(recordGet32(info, ImageInfoField::bitsPerPixel), bits);
    EXPECT_STREQ(reinterpret_cast<char*>(info) + ImageInfoField::compression, compression);
    *width = recordGet32(info, ImageInfoField::width);
    *height = recordGet32(info, ImageInfoField::height);
    EXPECT_EQ(KernelTestLiveAllocations(), allocationsWhileLoaded);
    unsigned char bitmap[BITMAP_RECORD_SIZE];
    hostBitmapClear(bitmap);
    RowRecord record;
    HostLoadOptions options = recordingOptions(&record);
    EXPECT_EQ(hostLoad(&epsModule, epsPath.c_str(), bitmap, &options), RES_SUCCESS);
    EXPECT_EQ(recordGet32(bitmap, BitmapField::bitsPerPixel), bits);
    expectRowFlags(record, *height);
    rgb = loadedRgb(bitmap);
    hostBitmapRelease(bitmap);
    EXPECT_EQ(KernelTestLiveAllocations(), allocationsWhileLoaded);
    EXPECT_EQ(KernelTestOpenHandles(), 0);
    return rgb;
  }

  HostFilter epsModule;
  int32_t allocationsWhileLoaded = 0;
};

struct RegionCase {
  const char* file;
  int32_t bits;             // delivered bits per pixel
  const char* compression;  // ImageInfo's text
  uint16_t codec;           // skipped when libtiff lacks it
  const char* reference = nullptr;  // the file libtiff reads for the expected pixels, when not `file`
  int tolerance = 0;                // largest difference allowed per channel
};

// Expects two R,G,B images of the same size to differ by at most
// `tolerance` in any channel.
void expectSameRgb(const std::vector<unsigned char>& loaded, const std::vector<unsigned char>& reference,
                   int tolerance) {
  ASSERT_EQ(loaded.size(), reference.size());
  if (tolerance == 0) {
    EXPECT_EQ(loaded, reference);
    return;
  }
  for (size_t index = 0; index < loaded.size(); index++) {
    ASSERT_LE(std::abs(int(loaded[index]) - int(reference[index])), tolerance) << "byte " << index;
  }
}

TEST_F(TiffRegionTest, EveryKindLoadsAsLibtiffReadsIt) {
  const RegionCase cases[] = {
      {"rgb-jpeg.tif", 24, "JPEG", COMPRESSION_JPEG},
      {"rgb-jpeg-tiled.tif", 24, "JPEG", COMPRESSION_JPEG},
      {"grey-jpeg.tif", 8, "JPEG", COMPRESSION_JPEG},
      {"grey-lzw-tiled.tif", 8, "LZW", COMPRESSION_LZW},
      // libtiff's RGBA reader truncates the 16-bit colour map to 8 bits;
      // the filter rounds it, as its scanline reader does.
      {"palette-deflate-tiled.tif", 4, "Deflate", COMPRESSION_ADOBE_DEFLATE, nullptr, 1},
      {"rgb-planar.tif", 24, "None", COMPRESSION_NONE},
      {"rgb-planar-lzw-tiled.tif", 24, "LZW", COMPRESSION_LZW},
      {"bilevel-g3.tif", 1, "CCITT Group 3", COMPRESSION_CCITTFAX3},
      {"bilevel-g3-2d.tif", 1, "CCITT Group 3", COMPRESSION_CCITTFAX3},
      {"bilevel-g4.tif", 1, "CCITT Group 4", COMPRESSION_CCITTFAX4},
      {"bilevel-g4-tiled.tif", 1, "CCITT Group 4", COMPRESSION_CCITTFAX4},
      {"grey16.tif", 8, "None", COMPRESSION_NONE},
      {"rgb16-lzw.tif", 24, "LZW", COMPRESSION_LZW},
      {"cmyk.tif", 24, "LZW", COMPRESSION_LZW},
      {"cmyk-planar.tif", 24, "LZW", COMPRESSION_LZW},
      // libtiff's RGBA reader takes no 16-bit inks; the fixture holds the
      // 8-bit one's inks times 257.
      {"cmyk16.tif", 24, "None", COMPRESSION_NONE, "cmyk.tif"},
  };
  const std::string postscript = "%!PS-Adobe-3.0 EPSF-3.0\r\n%%BoundingBox: 0 0 40 20\r\n";
  for (const RegionCase& c : cases) {
    SCOPED_TRACE(c.file);
    if (!TIFFIsCODECConfigured(c.codec)) continue;
    int32_t referenceWidth = 0, referenceHeight = 0, width = 0, height = 0;
    std::vector<unsigned char> reference =
        rgbaReference(fixturePath(c.reference ? c.reference : c.file), &referenceWidth, &referenceHeight);
    ASSERT_FALSE(reference.empty());
    std::string path = testPath(std::string(c.file) + ".eps");
    writeBytes(path, dosEpsWithTiffPreview(postscript, readBytes(fixturePath(c.file))));
    std::vector<unsigned char> loaded = probeAndLoad(path, c.bits, c.compression, &width, &height);
    EXPECT_EQ(width, referenceWidth);
    EXPECT_EQ(height, referenceHeight);
    expectSameRgb(loaded, reference, c.tolerance);
  }
}

// Previews with an alpha sample, as illustration and layout programs write
// them (fixtures/make-alpha-fixtures): composited over white, palette and
// RGB as 24-bit colour, grey as 8-bit grey, against the images Pillow's
// pixels give by the compositing rule.
TEST_F(TiffRegionTest, AlphaPreviewsCompositeOverWhite) {
  const struct AlphaCase {
    const char* file;
    int32_t bits;
    const char* compression;
    const char* expected;
  } cases[] = {
      {"palette8-alpha.tif", 24, "None", "palette8-alpha.expected.ppm"},
      {"palette8-alpha-lzw.tif", 24, "LZW", "palette8-alpha.expected.ppm"},
      {"palette8-assoc.tif", 24, "None", "palette8-assoc.expected.ppm"},
      {"palette8-assoc-lzw.tif", 24, "LZW", "palette8-assoc.expected.ppm"},
      {"grey-alpha.tif", 8, "None", "grey-alpha.expected.ppm"},
      {"rgb-alpha.tif", 24, "None", "rgb-alpha.expected.ppm"},
      {"rgb-assoc.tif", 24, "None", "rgb-assoc.expected.ppm"},
  };
  for (const AlphaCase& c : cases) {
    SCOPED_TRACE(c.file);
    PnmImage expected;
    ASSERT_TRUE(parsePnm(readBytes(fixturePath(c.expected)), &expected));
    std::string path = testPath(std::string(c.file) + ".eps");
    writeBytes(path, dosEpsWithTiffPreview("%!PS-Adobe-3.0 EPSF-3.0\r\n", readBytes(fixturePath(c.file))));
    int32_t width = 0, height = 0;
    std::vector<unsigned char> loaded = probeAndLoad(path, c.bits, c.compression, &width, &height);
    ASSERT_EQ(width, expected.width);
    ASSERT_EQ(height, expected.height);
    EXPECT_EQ(loaded, std::vector<unsigned char>(expected.pixels.begin(), expected.pixels.end()));
  }
}

// A preview at a realistic size (600 x 400, LZW, flat colours on a clear
// background): libtiff's own scanlines (index, alpha) looked up in its
// colour map and composited by the unassociated rule.
TEST_F(TiffRegionTest, LargeAlphaPaletteMatchesLibtiffScanlines) {
  std::string tiffPath = fixturePath("palette8-alpha-600x400-lzw.tif");
  TIFF* tiff = TIFFOpen(tiffPath.c_str(), "r");
  ASSERT_NE(tiff, nullptr);
  uint32_t tiffWidth = 0, tiffHeight = 0;
  uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &tiffWidth);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &tiffHeight);
  ASSERT_TRUE(TIFFGetField(tiff, TIFFTAG_COLORMAP, &red, &green, &blue));
  std::vector<unsigned char> scanline(size_t(TIFFScanlineSize(tiff)));
  std::vector<unsigned char> expected;
  for (uint32_t y = 0; y < tiffHeight; y++) {
    ASSERT_EQ(TIFFReadScanline(tiff, scanline.data(), y, 0), 1);
    for (uint32_t x = 0; x < tiffWidth; x++) {
      unsigned index = scanline[2 * x], alpha = scanline[2 * x + 1];
      for (const uint16_t* map : {red, green, blue}) {
        unsigned level = (map[index] + 128u) / 257u;
        expected.push_back((unsigned char)((level * alpha + 255u * (255u - alpha) + 127u) / 255u));
      }
    }
  }
  TIFFClose(tiff);
  std::string path = testPath("large-alpha.eps");
  writeBytes(path, dosEpsWithTiffPreview("%!PS-Adobe-3.0 EPSF-3.0\r\n", readBytes(tiffPath)));
  int32_t width = 0, height = 0;
  std::vector<unsigned char> loaded = probeAndLoad(path, 24, "LZW", &width, &height);
  EXPECT_EQ(uint32_t(width), tiffWidth);
  EXPECT_EQ(uint32_t(height), tiffHeight);
  EXPECT_EQ(loaded, expected);
}

// libtiff's RGBA reader does not take 12-bit samples: the expected grey
// levels are those of the 8-bit image the fixture was made from.
TEST_F(TiffRegionTest, TwelveBitGreyLoadsAsItsSource) {
  PnmImage source;
  ASSERT_TRUE(parsePnm(readBytes(fixturePath("grey.pgm")), &source));
  std::string path = testPath("grey12.eps");
  writeBytes(path, dosEpsWithTiffPreview("%!PS-Adobe-3.0 EPSF-3.0\r\n", readBytes(fixturePath("grey12.tif"))));
  int32_t width = 0, height = 0;
  std::vector<unsigned char> loaded = probeAndLoad(path, 8, "None", &width, &height);
  ASSERT_EQ(width, source.width);
  ASSERT_EQ(height, source.height);
  std::vector<unsigned char> expected;
  for (char grey : source.pixels) expected.insert(expected.end(), 3, (unsigned char)grey);
  EXPECT_EQ(loaded, expected);
}

// epstool's previews of the module's own EPS: the TIFF 4 and TIFF 6 ones
// take the scanline reader, the CCITT and 16-bit ones the region reader.
TEST_F(TiffRegionTest, EpstoolPreviewsLoadAsLibtiffReadsThem) {
  const RegionCase cases[] = {
      {"epstool-t4.eps", 1, "None", COMPRESSION_NONE},
      {"epstool-t6u.eps", 24, "None", COMPRESSION_NONE},
      {"epstool-t6p.eps", 24, "PackBits", COMPRESSION_PACKBITS},
      {"epstool-tg-g3.eps", 1, "CCITT Group 3", COMPRESSION_CCITTFAX3},
      {"epstool-tg-g4.eps", 1, "CCITT Group 4", COMPRESSION_CCITTFAX4},
      {"epstool-tg-crle.eps", 1, "CCITT RLE", COMPRESSION_CCITTRLE},
      {"epstool-tg-rgb48.eps", 24, "None", COMPRESSION_NONE},
  };
  for (const RegionCase& c : cases) {
    SCOPED_TRACE(c.file);
    if (!TIFFIsCODECConfigured(c.codec)) continue;
    std::string section = testPath(std::string(c.file) + ".tif");
    writeBytes(section, tiffSectionOf(readBytes(fixturePath(c.file))));
    int32_t referenceWidth = 0, referenceHeight = 0, width = 0, height = 0;
    std::vector<unsigned char> reference = rgbaReference(section, &referenceWidth, &referenceHeight);
    ASSERT_FALSE(reference.empty());
    std::vector<unsigned char> loaded = probeAndLoad(fixturePath(c.file), c.bits, c.compression, &width, &height);
    EXPECT_EQ(width, referenceWidth);
    EXPECT_EQ(height, referenceHeight);
    EXPECT_EQ(loaded, reference);
  }
}

}  // namespace

// Ghostscript's 12-bit RGB (4 bits a colour), which libtiff's RGBA reader
// does not take: the expected colours are the file's samples, read with
// libtiff's scanline reader, times 17.
TEST_F(TiffRegionTest, FourBitRgbPreviewScalesItsSamples) {
  std::string eps = fixturePath("epstool-tg-rgb12.eps");
  std::string section = testPath("rgb12.tif");
  writeBytes(section, tiffSectionOf(readBytes(eps)));
  std::vector<unsigned char> expected;
  TIFF* tiff = TIFFOpen(section.c_str(), "r");
  ASSERT_NE(tiff, nullptr);
  uint32_t tiffWidth = 0, tiffHeight = 0;
  uint16_t bits = 0;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &tiffWidth);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &tiffHeight);
  TIFFGetField(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
  ASSERT_EQ(bits, 4);
  std::vector<unsigned char> scanline(size_t(TIFFScanlineSize(tiff)));
  for (uint32_t y = 0; y < tiffHeight; y++) {
    ASSERT_EQ(TIFFReadScanline(tiff, scanline.data(), y, 0), 1);
    for (uint32_t k = 0; k < 3 * tiffWidth; k++)
      expected.push_back((unsigned char)(((scanline[k / 2] >> (k % 2 ? 0 : 4)) & 15) * 17));
  }
  TIFFClose(tiff);
  int32_t width = 0, height = 0;
  std::vector<unsigned char> loaded = probeAndLoad(eps, 24, "None", &width, &height);
  EXPECT_EQ(uint32_t(width), tiffWidth);
  EXPECT_EQ(loaded, expected);
}

namespace {

// A hand-made grey image of width x height at `bits` (1 or 4) in tiles of
// a width no writer would choose (not a multiple of 16 or of a byte), so
// tiles meet in the middle of a byte of the delivered row. Tile data is a
// byte pattern.
std::string oddTiles(uint32_t width, uint32_t height, uint16_t bits, uint32_t tileWidth, uint32_t tileLength) {
  uint32_t across = (width + tileWidth - 1) / tileWidth;
  uint32_t down = (height + tileLength - 1) / tileLength;
  uint32_t tiles = across * down;
  uint32_t tileBytes = (tileWidth * bits + 7) / 8 * tileLength;
  std::vector<TiffEntry> entries = {
      {256, TIFF_TYPE_LONG, 1, width},      {257, TIFF_TYPE_LONG, 1, height}, {258, TIFF_TYPE_SHORT, 1, bits},
      {259, TIFF_TYPE_SHORT, 1, 1},         {262, TIFF_TYPE_SHORT, 1, 1},     {277, TIFF_TYPE_SHORT, 1, 1},
      {322, TIFF_TYPE_LONG, 1, tileWidth},  {323, TIFF_TYPE_LONG, 1, tileLength},
      {324, TIFF_TYPE_LONG, tiles, 0},      {325, TIFF_TYPE_LONG, tiles, 0},
  };
  uint32_t payload = classicTiffPayloadOffset(entries.size());
  std::string bytes;
  auto put32 = [&bytes](uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) bytes += char((value >> shift) & 0xFF);
  };
  entries[8].value = payload;
  entries[9].value = payload + 4 * tiles;
  for (uint32_t tile = 0; tile < tiles; tile++) put32(payload + 8 * tiles + tile * tileBytes);
  for (uint32_t tile = 0; tile < tiles; tile++) put32(tileBytes);
  for (uint32_t index = 0; index < tiles * tileBytes; index++) bytes += char((index * 37 + 11) & 0xFF);
  return buildClassicTiff(entries, bytes);
}

}  // namespace

TEST_F(TiffRegionTest, TilesMeetingInsideAByteLoadAsLibtiffReadsThem) {
  struct Odd {
    uint32_t width, height;
    uint16_t bits;
    uint32_t tileWidth, tileLength;
  };
  // libtiff's RGBA reader skips the unused part of a tile at the right
  // edge in whole bytes, so the cases keep that part a whole number of
  // bytes (28 = 2 x 12 + 4: 8 pixels of 1 bit unused) to stay a reference.
  const Odd cases[] = {{28, 7, 1, 12, 4}, {23, 5, 4, 5, 3}, {9, 3, 1, 3, 3}};
  TIFFErrorHandler oldWarning = TIFFSetWarningHandler(nullptr);  // libtiff warns about such tile widths
  for (const Odd& c : cases) {
    SCOPED_TRACE(std::to_string(c.bits) + " bits in tiles " + std::to_string(c.tileWidth) + " wide");
    std::string tiff = oddTiles(c.width, c.height, c.bits, c.tileWidth, c.tileLength);
    std::string tiffPath = testPath("odd.tif");
    writeBytes(tiffPath, tiff);
    int32_t referenceWidth = 0, referenceHeight = 0, width = 0, height = 0;
    std::vector<unsigned char> reference = rgbaReference(tiffPath, &referenceWidth, &referenceHeight);
    ASSERT_FALSE(reference.empty());
    std::string path = testPath("odd.eps");
    writeBytes(path, dosEpsWithTiffPreview("%!PS-Adobe-3.0 EPSF-3.0\r\n", tiff));
    std::vector<unsigned char> loaded = probeAndLoad(path, c.bits, "None", &width, &height);
    EXPECT_EQ(width, referenceWidth);
    EXPECT_EQ(loaded, reference);
  }
  TIFFSetWarningHandler(oldWarning);
}
