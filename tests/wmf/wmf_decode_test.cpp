// Metafiles made of raster records, probed and loaded through the host and
// compared pixel for pixel with the images that produced them.
#include <gtest/gtest.h>

#include <ostream>

#include "interface/codes.h"
#include "tests/wmf/wmf_test_support.h"
#include "toolkit/kernel/kernel_host.h"

using namespace wmf_fixture;

namespace {

constexpr int32_t FMT_WMF = 9;
constexpr uint32_t WHITE = 0xFFFFFF;

uint32_t expectedImageSize(int width, int height, int bitsPerPixel) {
  return 4u * ((uint32_t(width) * uint32_t(bitsPerPixel) + 31u) / 32u) * uint32_t(height);
}

// One picture of the round-trip table.
struct RoundTrip {
  const char* name;
  int width, height, bitCount;
  int bands;
  bool placeable;
  int compression;
  const char* compressionName;
};

const RoundTrip ROUND_TRIPS[] = {
    {"OneBitOneRecord", 37, 21, 1, 1, false, COMPRESSION_NONE, "None"},
    {"OneBitBandsPlaceable", 64, 30, 1, 4, true, COMPRESSION_NONE, "None"},
    {"FourBitOneRecordPlaceable", 19, 7, 4, 1, true, COMPRESSION_NONE, "None"},
    {"FourBitBands", 33, 40, 4, 3, false, COMPRESSION_NONE, "None"},
    {"EightBitOneRecord", 50, 20, 8, 1, false, COMPRESSION_NONE, "None"},
    {"EightBitBandsPlaceable", 45, 61, 8, 5, true, COMPRESSION_NONE, "None"},
    {"TwentyFourBitOneRecord", 23, 17, 24, 1, false, COMPRESSION_NONE, "None"},
    {"TwentyFourBitBandsPlaceable", 41, 33, 24, 3, true, COMPRESSION_NONE, "None"},
    {"Rle8OneRecord", 40, 25, 8, 1, false, COMPRESSION_RLE8, "RLE8"},
    {"Rle8BandsPlaceable", 31, 29, 8, 4, true, COMPRESSION_RLE8, "RLE8"},
    {"Rle4Bands", 27, 18, 4, 2, false, COMPRESSION_RLE4, "RLE4"},
};

// GoogleTest shows a picture by what it is, not as raw bytes (pointers
// included).
void PrintTo(const RoundTrip& roundTrip, std::ostream* out) {
  *out << roundTrip.name << ": " << roundTrip.width << " x " << roundTrip.height << ", " << roundTrip.bitCount
       << " bits, " << roundTrip.bands << " bands, " << (roundTrip.placeable ? "placeable, " : "")
       << roundTrip.compressionName;
}

class WmfRoundTripTest : public WmfFilterTest, public ::testing::WithParamInterface<RoundTrip> {};

}  // namespace

// Each picture probes with its size, depth and compression and loads back
// with its own depth and palette, pixel for pixel.
TEST_P(WmfRoundTripTest, ProbesAndLoadsPixelForPixel) {
  const RoundTrip& c = GetParam();
  Image image = patternImage(c.width, c.height, c.bitCount);
  std::string path = writeFile(buildWmf(bandedPicture(image, c.bands, c.placeable, c.compression)));

  ProbeOutcome info = probe(path);
  EXPECT_EQ(info.result, RES_SUCCESS);
  EXPECT_EQ(info.format, FMT_WMF);
  EXPECT_EQ(info.width, c.width);
  EXPECT_EQ(info.height, c.height);
  EXPECT_EQ(info.bitsPerPixel, c.bitCount);
  EXPECT_EQ(info.imageSize, expectedImageSize(c.width, c.height, c.bitCount));
  EXPECT_EQ(info.compression, c.compressionName);

  LoadOutcome loaded;
  load(path, &loaded);
  ASSERT_EQ(loaded.result, RES_SUCCESS);
  EXPECT_EQ(loaded.bitsPerPixel(), c.bitCount);
  EXPECT_EQ(recordGet32(loaded.bitmap, BitmapField::paletteCount), c.bitCount <= 8 ? 1 << c.bitCount : 0);
  expectImage(&loaded, image);
}

INSTANTIATE_TEST_SUITE_P(Pictures, WmfRoundTripTest, ::testing::ValuesIn(ROUND_TRIPS),
                         [](const ::testing::TestParamInfo<RoundTrip>& info) { return std::string(info.param.name); });

// Each raster record kind and bitmap form draws the same picture.
TEST_F(WmfFilterTest, EveryRecordKindAndBitmapFormDraws) {
  struct Kind {
    const char* name;
    uint16_t function;
    bool coreHeader, topDown;
  } kinds[] = {
      {"STRETCHDIB core header", FUNCTION_STRETCHDIB, true, false},
      {"STRETCHDIB top-down", FUNCTION_STRETCHDIB, false, true},
      {"DIBSTRETCHBLT", FUNCTION_DIBSTRETCHBLT, false, false},
      {"DIBBITBLT", FUNCTION_DIBBITBLT, false, false},
      {"DIBBITBLT core header", FUNCTION_DIBBITBLT, true, false},
      {"SETDIBTODEV", FUNCTION_SETDIBTODEV, false, false},
      {"SETDIBTODEV top-down", FUNCTION_SETDIBTODEV, false, true},
  };
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    Image image = patternImage(29, 13, 24);
    Picture picture = bandedPicture(image, 2, false);
    for (Raster& raster : picture.rasters) {
      raster.function = kind.function;
      raster.dib.coreHeader = kind.coreHeader;
      raster.dib.topDown = kind.topDown;
    }
    LoadOutcome loaded;
    loadBytes(buildWmf(picture), &loaded);
    ASSERT_EQ(loaded.result, RES_SUCCESS);
    expectImage(&loaded, image);
  }
}

// A source rectangle picks part of the bitmap; a bottom-up bitmap's
// source is measured from its lower left corner for the bitmap-to-device
// records and from the top for the block transfers.
TEST_F(WmfFilterTest, SourceRectanglePicksPartOfTheBitmap) {
  Image whole = patternImage(20, 16, 24);
  struct Case {
    uint16_t function;
    int sourceY;  // as the record stores it, for rows 4..11 counted from the top
  } cases[] = {{FUNCTION_STRETCHDIB, 16 - 4 - 8}, {FUNCTION_DIBSTRETCHBLT, 4}, {FUNCTION_DIBBITBLT, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.function);
    Picture picture;
    picture.setWindowExt = true;
    picture.extX = 6;
    picture.extY = 8;
    Raster raster;
    raster.function = c.function;
    raster.dib.image = whole;
    raster.sourceX = 3;
    raster.sourceY = c.sourceY;
    raster.sourceWidth = raster.destWidth = 6;
    raster.sourceHeight = raster.destHeight = 8;
    picture.rasters.push_back(raster);
    LoadOutcome loaded;
    loadBytes(buildWmf(picture), &loaded);
    ASSERT_EQ(loaded.result, RES_SUCCESS);
    for (int y = 0; y < 8; y++)
      for (int x = 0; x < 6; x++) ASSERT_EQ(loaded.colourAt(x, y), whole.colourAt(x + 3, y + 4)) << x << "," << y;
  }
}

// A SETDIBTODEV record whose bits hold only some scans draws those rows
// and leaves the others uncovered.
TEST_F(WmfFilterTest, SetDibToDevDrawsOnlyTheScansItHolds) {
  Image image = patternImage(10, 8, 24);
  Picture picture;
  picture.setWindowExt = true;
  picture.extX = 10;
  picture.extY = 8;
  Raster raster;
  raster.function = FUNCTION_SETDIBTODEV;
  raster.dib.image = image;
  raster.dib.startScan = 2;  // scans 2..4 from the bottom: rows 3..5 from the top
  raster.dib.scanCount = 3;
  raster.destWidth = raster.sourceWidth = 10;
  raster.destHeight = raster.sourceHeight = 8;
  picture.rasters.push_back(raster);
  LoadOutcome loaded;
  loadBytes(buildWmf(picture), &loaded);
  ASSERT_EQ(loaded.result, RES_SUCCESS);
  expectFilled(&loaded, 0, 0, 10, 3, WHITE);
  expectFilled(&loaded, 0, 6, 10, 8, WHITE);
  for (int y = 3; y < 6; y++)
    for (int x = 0; x < 10; x++) EXPECT_EQ(loaded.colourAt(x, y), image.colourAt(x, y));
}

// Nearest-neighbour scaling: up by two, down by two, and mirrored by a
// negative destination width.
TEST_F(WmfFilterTest, ScalesBitmapsIntoTheirDestination) {
  Image source = patternImage(4, 4, 24);
  struct Case {
    const char* name;
    int destX, destWidth, destHeight;
    int imageWidth, imageHeight;
    int (*sourceX)(int);
    int (*sourceY)(int);
  } cases[] = {
      {"double", 0, 8, 8, 8, 8, [](int x) { return x / 2; }, [](int y) { return y / 2; }},
      {"half", 0, 2, 2, 2, 2, [](int x) { return x * 2; }, [](int y) { return y * 2; }},
      {"mirrored", 4, -4, 4, 4, 4, [](int x) { return 3 - x; }, [](int y) { return y; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Picture picture;
    picture.setWindowExt = true;
    picture.extX = c.imageWidth;
    picture.extY = c.imageHeight;
    Raster raster;
    raster.dib.image = source;
    raster.destX = c.destX;
    raster.destWidth = c.destWidth;
    raster.destHeight = c.destHeight;
    raster.sourceWidth = raster.sourceHeight = 4;
    picture.rasters.push_back(raster);
    LoadOutcome loaded;
    loadBytes(buildWmf(picture), &loaded);
    ASSERT_EQ(loaded.result, RES_SUCCESS);
    for (int y = 0; y < c.imageHeight; y++)
      for (int x = 0; x < c.imageWidth; x++)
        ASSERT_EQ(loaded.colourAt(x, y), source.colourAt(c.sourceX(x), c.sourceY(y))) << x << "," << y;
  }
}

// The window origin is pixel (0, 0); destinations outside the window are
// clipped, and what no record covers is white, in 24 bits and in a
// palette image alike.
TEST_F(WmfFilterTest, OriginClippingAndUncoveredWhite) {
  for (int bitCount : {8, 24}) {
    SCOPED_TRACE(bitCount);
    Image band = patternImage(10, 6, bitCount);
    Picture picture;
    picture.setWindowOrg = true;
    picture.orgX = 100;
    picture.orgY = 200;
    picture.setWindowExt = true;
    picture.extX = 16;
    picture.extY = 12;
    Raster raster;
    raster.dib.image = band;
    raster.destX = 100 + 10;  // pixels 10..19: the last four are clipped
    raster.destY = 200 + 3;
    raster.destWidth = raster.sourceWidth = 10;
    raster.destHeight = raster.sourceHeight = 6;
    picture.rasters.push_back(raster);
    LoadOutcome loaded;
    loadBytes(buildWmf(picture), &loaded);
    ASSERT_EQ(loaded.result, RES_SUCCESS);
    EXPECT_EQ(loaded.bitsPerPixel(), bitCount);
    ASSERT_EQ(loaded.width(), 16);
    expectFilled(&loaded, 0, 0, 16, 3, WHITE);
    expectFilled(&loaded, 0, 3, 10, 9, WHITE);
    expectFilled(&loaded, 0, 9, 16, 12, WHITE);
    for (int y = 3; y < 9; y++)
      for (int x = 10; x < 16; x++) ASSERT_EQ(loaded.colourAt(x, y), band.colourAt(x - 10, y - 3));
  }
}

// Without a window extent the placeable box sizes the image; without
// either, the destinations' bounding box does.
TEST_F(WmfFilterTest, SizeFromPlaceableBoxElseFromDestinations) {
  Image band = patternImage(5, 4, 24);
  Raster raster;
  raster.dib.image = band;
  raster.destX = 30;
  raster.destY = 40;
  raster.destWidth = raster.sourceWidth = 5;
  raster.destHeight = raster.sourceHeight = 4;

  Picture boxed;
  boxed.placeable = true;
  boxed.boxLeft = 28;
  boxed.boxTop = 40;
  boxed.boxRight = 36;
  boxed.boxBottom = 46;
  boxed.rasters.push_back(raster);
  ProbeOutcome info = probeBytes(buildWmf(boxed));
  EXPECT_EQ(info.result, RES_SUCCESS);
  EXPECT_EQ(info.width, 8);
  EXPECT_EQ(info.height, 6);
  LoadOutcome loadedBox;
  loadBytes(buildWmf(boxed), &loadedBox);
  ASSERT_EQ(loadedBox.result, RES_SUCCESS);
  expectFilled(&loadedBox, 0, 0, 2, 6, WHITE);
  EXPECT_EQ(loadedBox.colourAt(2, 0), band.colourAt(0, 0));

  Picture bare;
  bare.rasters.push_back(raster);
  LoadOutcome loadedBare;
  loadBytes(buildWmf(bare), &loadedBare);
  ASSERT_EQ(loadedBare.result, RES_SUCCESS);
  expectImage(&loadedBare, band);
}

// The depth rule: one shared depth and palette with white keeps the
// palette; anything else gives 24 bits with the same colours.
TEST_F(WmfFilterTest, MixedBandsFallBackToTwentyFourBits) {
  Image image = patternImage(12, 9, 8);
  struct Case {
    const char* name;
    void (*change)(Picture&);
    int bitsPerPixel;
  } cases[] = {
      {"shared palette", [](Picture&) {}, 8},
      {"palettes differ", [](Picture& p) { p.rasters[1].dib.image.palette[3] ^= 0x010101; }, 24},
      {"depths differ",
       [](Picture& p) {
         Image& band = p.rasters[1].dib.image;
         for (uint32_t& pixel : band.pixels) pixel = band.palette[pixel];
         band.bitCount = 24;
       },
       24},
      {"no white", [](Picture& p) { for (Raster& r : p.rasters) r.dib.image.palette[255] = 0x808080; }, 24},
      {"short table",
       [](Picture& p) {
         for (Raster& r : p.rasters) r.dib.colourCount = 200;  // indices 200..255 read as black
       },
       24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Picture picture = bandedPicture(image, 2, false);
    c.change(picture);
    ProbeOutcome info = probeBytes(buildWmf(picture));
    EXPECT_EQ(info.bitsPerPixel, c.bitsPerPixel);
    LoadOutcome loaded;
    loadBytes(buildWmf(picture), &loaded);
    ASSERT_EQ(loaded.result, RES_SUCCESS);
    EXPECT_EQ(loaded.bitsPerPixel(), c.bitsPerPixel);
    for (const Raster& raster : picture.rasters) {
      const Image& band = raster.dib.image;
      for (int y = 0; y < band.height; y++)
        for (int x = 0; x < band.width; x++) {
          uint32_t want = band.bitCount == 24 ? band.at(x, y)
                          : int(band.at(x, y)) < (raster.dib.colourCount ? raster.dib.colourCount : 256)
                              ? band.palette[band.at(x, y)]
                              : 0;
          ASSERT_EQ(loaded.colourAt(x, raster.destY + y), want) << x << "," << raster.destY + y;
        }
    }
  }
}

// Records around the rasters that draw nothing here are stepped over: a
// block transfer without a bitmap, unknown functions, and data after the
// end record.
TEST_F(WmfFilterTest, StepsOverRecordsThatDrawNothing) {
  Image image = patternImage(9, 7, 24);
  Picture picture = bandedPicture(image, 1, false);
  std::string copyFromDevice;
  put32(copyFromDevice, 0x00CC0020);
  for (int i = 0; i < 9; i++) put16(copyFromDevice, 2);
  picture.recordsBefore.push_back(record(FUNCTION_DIBSTRETCHBLT, copyFromDevice));
  picture.recordsBefore.push_back(record(0x0418, std::string(8, '\x11')));  // an ellipse
  std::string bytes = buildWmf(picture) + std::string(7, '\xEE');
  LoadOutcome loaded;
  loadBytes(bytes, &loaded);
  ASSERT_EQ(loaded.result, RES_SUCCESS);
  expectImage(&loaded, image);
}

// A metafile without any raster record is not recognised.
TEST_F(WmfFilterTest, MetafileWithoutRasterIsNotRecognised) {
  Picture picture;
  picture.setWindowExt = true;
  picture.extX = 10;
  picture.extY = 10;
  std::string bytes = buildWmf(picture);
  EXPECT_EQ(probeBytes(bytes).result, RES_NOT_RECOGNIZED);
  LoadOutcome loaded;
  loadBytes(bytes, &loaded);
  EXPECT_EQ(loaded.result, ERR_FORMAT);
}

// Each record maps through the window in force when it comes: a later,
// larger extent draws at a smaller scale, a moved origin moves the record,
// and a negative extent (y running up from an origin at the bottom edge)
// keeps the picture upright.
TEST_F(WmfFilterTest, EachRecordMapsThroughItsOwnWindow) {
  auto window = [](uint16_t function, int x, int y) {
    std::string p;
    put16(p, uint32_t(y));
    put16(p, uint32_t(x));
    return record(function, p);
  };
  Image tile = patternImage(4, 4, 24);
  auto stretch = [&](int destX, int destY, int destWidth, int destHeight) {
    Raster raster;
    raster.dib.image = tile;
    raster.destX = destX;
    raster.destY = destY;
    raster.destWidth = destWidth;
    raster.destHeight = destHeight;
    raster.sourceWidth = raster.sourceHeight = 4;
    return encodeRaster(raster);
  };
  Picture picture;
  picture.recordsBefore = {
      window(FUNCTION_SETWINDOWEXT, 12, 8), stretch(0, 0, 4, 4),          // pixels (0..3, 0..3)
      window(FUNCTION_SETWINDOWEXT, 24, 16), stretch(8, 8, 8, 8),         // half scale: (4..7, 4..7)
      window(FUNCTION_SETWINDOWORG, -16, 0), window(FUNCTION_SETWINDOWEXT, 12, 8),
      stretch(-8, 0, 4, 4),                                               // (8..11, 0..3)
      window(FUNCTION_SETWINDOWORG, 0, 8), window(FUNCTION_SETWINDOWEXT, 12, -8),
      stretch(8, 4, 4, -4),                                               // y up: (8..11, 4..7)
  };
  LoadOutcome loaded;
  loadBytes(buildWmf(picture), &loaded);
  ASSERT_EQ(loaded.result, RES_SUCCESS);
  ASSERT_EQ(loaded.width(), 12);
  ASSERT_EQ(loaded.height(), 8);
  const int corners[][2] = {{0, 0}, {4, 4}, {8, 0}, {8, 4}};
  for (const auto& corner : corners)
    for (int y = 0; y < 4; y++)
      for (int x = 0; x < 4; x++)
        ASSERT_EQ(loaded.colourAt(corner[0] + x, corner[1] + y), tile.colourAt(x, y))
            << "tile at " << corner[0] << "," << corner[1] << " pixel " << x << "," << y;
  expectFilled(&loaded, 4, 0, 8, 4, WHITE);
  expectFilled(&loaded, 0, 4, 4, 8, WHITE);
}

// The image is bounded by what the metafile holds: a 1200 x 1000 bitmap
// (3.6 MB of pixels, above the floor of 1 Mi pixels any metafile gets) is
// read pixel for pixel, while a 4 x 4 bitmap stretched to the same size by
// a metafile of a few hundred bytes is not recognised.
TEST_F(WmfFilterTest, ImageSizeIsBoundedByWhatTheMetafileHolds) {
  Image large = patternImage(1200, 1000, 24);
  std::string held = buildWmf(bandedPicture(large, 1, false));
  ProbeOutcome info = probeBytes(held);
  ASSERT_EQ(info.result, RES_SUCCESS);
  EXPECT_EQ(info.width, 1200);
  EXPECT_EQ(info.height, 1000);
  LoadOutcome loaded;
  loadBytes(held, &loaded);
  ASSERT_EQ(loaded.result, RES_SUCCESS);
  expectImage(&loaded, large);

  Raster stretched;
  stretched.dib.image = patternImage(4, 4, 24);
  stretched.sourceWidth = stretched.sourceHeight = 4;
  stretched.destWidth = 1200;
  stretched.destHeight = 1000;
  Picture claimed;
  claimed.rasters.push_back(stretched);
  EXPECT_EQ(probeBytes(buildWmf(claimed)).result, RES_NOT_RECOGNIZED);
}
