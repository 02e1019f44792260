// The raster probe and loader as a host meets them: the module loaded by
// path, files written by its own fltSave, probed with fltInfo and loaded
// back with fltLoad into host bitmaps.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "interface/codes.h"
#include "interface/records.h"
#include "tests/support/fixtures/eps_fixtures.h"
#include "tests/support/test_files.h"
#include "toolkit/host/host.h"

namespace {

// Row flags the host saw, in delivery order.
int32_t FLT_CALL noteFlags(void* context, const unsigned char* bitmap, const unsigned char* row, int32_t rowIndex,
                           int32_t flags) {
  static_cast<std::vector<int32_t>*>(context)->push_back(flags);
  return 1;
}

class RasterThroughHost : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(hostOpenFilter(nullptr, &filter), 1); }
  void TearDown() override {
    hostCloseFilter(&filter);
    EXPECT_KERNEL_CLEAN();
    EXPECT_EQ(KernelTestLiveHostObjects(), 0);
  }
  HostFilter filter = {};
};

// Every file the writer writes from a bitmap at least one pixel wide and
// one row high loads back with the same width, height and rows.
TEST_F(RasterThroughHost, WrittenFilesLoadBack) {
  struct Size {
    int32_t width, height;
  } sizes[] = {{1, 1}, {7, 1}, {60, 3}, {100, 50}, {121, 2}, {1, 40}};
  for (const Size& size : sizes) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    std::string path = testPath("round.eps");
    unsigned char source[BITMAP_RECORD_SIZE];
    unsigned char loaded[BITMAP_RECORD_SIZE];
    hostBitmapClear(source);
    hostBitmapClear(loaded);
    ASSERT_EQ(hostBitmapCreate(source, size.width, size.height, 8), 1);
    std::vector<std::string> rows = eps_fixtures::patternRows(uint32_t(size.width), uint32_t(size.height));
    for (int32_t row = 0; row < size.height; row++) {
      std::memcpy(hostBitmapRow(source, row), rows[size_t(row)].data(), size_t(size.width));
    }
    ASSERT_EQ(hostSave(&filter, path.c_str(), source), RES_SUCCESS);
    // The unit tests' writer-shaped files are byte for byte what it writes.
    EXPECT_EQ(readBytes(path), eps_fixtures::writerShapedFile(uint32_t(size.width), uint32_t(size.height), rows));

    unsigned char imageInfo[IMAGE_INFO_SIZE] = {};
    ASSERT_EQ(hostProbe(&filter, path.c_str(), imageInfo), RES_SUCCESS);
    EXPECT_EQ(recordGet32(imageInfo, ImageInfoField::format), FMT_EPS_RASTER);
    EXPECT_EQ(recordGet32(imageInfo, ImageInfoField::width), size.width);
    EXPECT_EQ(recordGet32(imageInfo, ImageInfoField::height), size.height);
    EXPECT_EQ(recordGet32(imageInfo, ImageInfoField::bitsPerPixel), 8);

    std::vector<int32_t> flags;
    HostLoadOptions options = {0, 1, noteFlags, &flags};
    ASSERT_EQ(hostLoad(&filter, path.c_str(), loaded, &options), RES_SUCCESS);
    EXPECT_EQ(recordGet32(loaded, BitmapField::width), size.width);
    EXPECT_EQ(recordGet32(loaded, BitmapField::height), size.height);
    EXPECT_EQ(recordGet32(loaded, BitmapField::bitsPerPixel), 8);
    for (int32_t row = 0; row < size.height; row++) {
      ASSERT_NE(hostBitmapRow(loaded, row), nullptr);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(hostBitmapRow(loaded, row)), size_t(size.width)),
                rows[size_t(row)])
          << "row " << row;
    }
    ASSERT_EQ(flags.size(), size_t(size.height));
    EXPECT_EQ(flags.front() & 4, 4);
    EXPECT_EQ(flags.back() & 8, 8);
    if (size.height == 1) {
      EXPECT_EQ(flags.front(), 15);
    }

    hostBitmapRelease(source);
    hostBitmapRelease(loaded);
  }
}

// The host's own refusal of a row comes back from fltLoad unchanged.
TEST_F(RasterThroughHost, HostRefusalIsReturned) {
  std::string path = testPath("refused.eps");
  writeBytes(path, eps_fixtures::writerShapedFile(4, 3, eps_fixtures::patternRows(4, 3)));
  unsigned char loaded[BITMAP_RECORD_SIZE];
  hostBitmapClear(loaded);
  HostLoadOptions options = {0, 1,
                             [](void*, const unsigned char*, const unsigned char*, int32_t rowIndex, int32_t) {
                               return rowIndex == 2 ? int32_t(-77) : int32_t(1);
                             },
                             nullptr};
  EXPECT_EQ(hostLoad(&filter, path.c_str(), loaded, &options), -77);
  hostBitmapRelease(loaded);
}

}  // namespace

namespace {

// The hexadecimal rows of a 4 x 3 grey raster, as the file holds them.
const char SMALL_RASTER_ROWS[] = "00102030\r\n40506070\r\n8090A0B0\r\n";

// That raster drawn by `image` after `before`, with the data from
// `source` and then `data` (the rows, unless the source holds them).
std::string smallRaster(const std::string& before, const std::string& matrix, const std::string& source,
                        const std::string& data = SMALL_RASTER_ROWS) {
  return "%!PS-Adobe-3.0 EPSF-3.0\r\n%%BoundingBox: 0 0 4 3\r\n/picstr 4 string def\r\n" + before + "4 3 8 " + matrix +
         " " + source + " image\r\n" + data + "showpage\r\n";
}

}  // namespace

// Whichever reader reads a raster, its rows come out as the page shows
// them (each case checked against Ghostscript's rendering at one pixel per
// sample). The text scan takes the rows in file order, so it claims only
// top-down rows read by readhexstring with nothing before them that
// mirrors or turns the page, and leaves the rest to the evaluator: rows
// drawn bottom-up by the matrix (as Paint Shop Pro writes them, with a
// translation), a mirrored page, a flip inside a procedure, and data in a
// string literal.
TEST_F(RasterThroughHost, RowsComeOutAsThePageShowsThem) {
  const std::string readhex = "{currentfile picstr readhexstring pop}";
  const std::string topDown =
      "00102030"
      "40506070"
      "8090A0B0";
  const std::string bottomUp =
      "8090A0B0"
      "40506070"
      "00102030";
  struct OrientationCase {
    const char* name;
    std::string file;
    bool byTextScan;
    std::string rows;  // hexadecimal, top row first
  } cases[] = {
      {"top-down matrix", smallRaster("4 3 scale\r\n", "[4 0 0 -3 0 3]", readhex), true, topDown},
      {"top-down through names and neg",
       smallRaster("/w 4 def\r\n/h 3 def\r\nw h scale\r\n", "[w 0 0 h neg 0 h]", readhex), true, topDown},
      {"procedure defined by name", smallRaster("/src " + readhex + " def\r\n", "[4 0 0 -3 0 3]", "{src}"), true,
       topDown},
      {"bottom-up matrix", smallRaster("4 3 scale\r\n", "[4 0 0 3 0 0]", readhex), false, bottomUp},
      {"bottom-up after a translation",
       smallRaster("/width 4 def\r\n/height 3 def\r\n0 height neg translate\r\nwidth height scale\r\n",
                   "[width 0 0 height 0 height neg]", readhex),
       false, bottomUp},
      {"mirrored page", smallRaster("4 0 translate\r\n-1 1 scale\r\n4 3 scale\r\n", "[4 0 0 -3 0 3]", readhex), false,
       "30201000"
       "70605040"
       "B0A09080"},
      {"flip inside a procedure",
       smallRaster("/flip {0 3 translate 1 -1 scale} def\r\nflip\r\n4 3 scale\r\n", "[4 0 0 -3 0 3]", readhex), false,
       bottomUp},
      {"string literal data", smallRaster("4 3 scale\r\n", "[4 0 0 -3 0 3]", "<00102030 40506070 8090A0B0>", ""), false,
       topDown},
  };
  for (const OrientationCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = testPath("oriented.eps");
    writeBytes(path, c.file);
    unsigned char imageInfo[IMAGE_INFO_SIZE] = {};
    ASSERT_EQ(hostProbe(&filter, path.c_str(), imageInfo), RES_SUCCESS);
    std::string compression(reinterpret_cast<const char*>(imageInfo) + ImageInfoField::compression);
    EXPECT_EQ(compression == "None", c.byTextScan) << compression;
    unsigned char loaded[BITMAP_RECORD_SIZE];
    hostBitmapClear(loaded);
    ASSERT_EQ(hostLoad(&filter, path.c_str(), loaded, nullptr), RES_SUCCESS);
    ASSERT_EQ(recordGet32(loaded, BitmapField::width), 4);
    ASSERT_EQ(recordGet32(loaded, BitmapField::height), 3);
    std::string rows;
    for (int32_t row = 0; row < 3; row++) {
      for (int32_t x = 0; x < 4; x++) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02X", hostBitmapRow(loaded, row)[x]);
        rows += digits;
      }
    }
    EXPECT_EQ(rows, c.rows);
    hostBitmapRelease(loaded);
  }
}
