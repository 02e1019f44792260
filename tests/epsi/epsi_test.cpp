// EPSI previews read through the loaded module as a host meets them:
// producers' files checked pixel for pixel against PGMs decoded from their
// preview bits when the fixtures were made, hand-made previews of every
// depth, and the text scan keeping the files it reads.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "interface/codes.h"
#include "interface/records.h"
#include "tests/renderer/pnm_image.h"
#include "tests/support/test_files.h"
#include "toolkit/host/host.h"
#include "toolkit/kernel/kernel_host.h"

namespace {

class EpsiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KernelTestClearFaults();
    ASSERT_EQ(hostOpenFilter(nullptr, &filter), 1);
  }
  void TearDown() override {
    hostCloseFilter(&filter);
    EXPECT_KERNEL_CLEAN();
    EXPECT_EQ(KernelTestLiveHostObjects(), 0);
  }

  // Probes `path` and expects an EPSI preview of that size and depth.
  void expectProbe(const std::string& path, int32_t width, int32_t height, int32_t bits) {
    unsigned char info[IMAGE_INFO_SIZE] = {};
    ASSERT_EQ(hostProbe(&filter, path.c_str(), info), RES_SUCCESS);
    EXPECT_EQ(recordGet32(info, ImageInfoField::format), FMT_EPS_RASTER);
    EXPECT_EQ(recordGet32(info, ImageInfoField::width), width);
    EXPECT_EQ(recordGet32(info, ImageInfoField::height), height);
    EXPECT_EQ(recordGet32(info, ImageInfoField::bitsPerPixel), bits);
    EXPECT_EQ(uint32_t(recordGet32(info, ImageInfoField::imageSize)),
              4u * ((uint32_t(width) * uint32_t(bits) + 31) / 32) * uint32_t(height));
    EXPECT_STREQ(reinterpret_cast<char*>(info) + ImageInfoField::compression, "EPSI preview");
  }

  // Loads `path` and expects every pixel, seen through the bitmap's
  // palette, to have the grey level of `expected` (one byte per pixel).
  void expectLoadedGrey(const std::string& path, int32_t bits, const PnmImage& expected) {
    unsigned char bitmap[BITMAP_RECORD_SIZE];
    hostBitmapClear(bitmap);
    ASSERT_EQ(hostLoad(&filter, path.c_str(), bitmap, nullptr), RES_SUCCESS);
    ASSERT_EQ(recordGet32(bitmap, BitmapField::width), expected.width);
    ASSERT_EQ(recordGet32(bitmap, BitmapField::height), expected.height);
    ASSERT_EQ(recordGet32(bitmap, BitmapField::bitsPerPixel), bits);
    int32_t count = 0;
    const unsigned char* palette = KernelPaletteEntries(recordGet32(bitmap, BitmapField::paletteHandle), &count);
    ASSERT_NE(palette, nullptr);
    ASSERT_EQ(count, 1 << bits);
    EXPECT_EQ(recordGet32(bitmap, BitmapField::paletteCount), count);
    for (int32_t y = 0; y < expected.height; y++) {
      const unsigned char* row = hostBitmapRow(bitmap, y);
      ASSERT_NE(row, nullptr);
      for (int32_t x = 0; x < expected.width; x++) {
        int32_t bit = x * bits;
        int32_t index = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1 << bits) - 1);
        const unsigned char* entry = palette + 4 * index;
        ASSERT_TRUE(entry[0] == entry[1] && entry[1] == entry[2]) << "grey palette";
        ASSERT_EQ(entry[0], pnmSample(expected, x, y, 0)) << "pixel " << x << "," << y;
      }
    }
    hostBitmapRelease(bitmap);
  }

  HostFilter filter = {};
};

struct ProducerFile {
  const char* name;  // in fixtures/, with its PGM beside it
  int32_t depth;     // bits per pixel in the preview
};

// A copy of a producer's file in the test folder with a stroke drawn just
// after its preview: the PostScript evaluator, which reads these files'
// own rasters first, then finds vector painting and leaves the file to
// its preview.
std::string withStrokeAfterPreview(const std::string& path) {
  std::string bytes = readBytes(path);
  size_t end = bytes.find("%%EndPreview");
  size_t lineEnd = end == std::string::npos ? end : bytes.find('\n', end);
  if (lineEnd == std::string::npos) return path;
  bytes.insert(lineEnd + 1, "newpath 0 0 moveto 1 1 lineto stroke\n");
  std::string copy = testPath(path.substr(path.find_last_of('/') + 1));
  writeBytes(copy, bytes);
  return copy;
}

// Each producer lays its lines out its own way: ps2epsi puts a "% " line
// after every row, epstool's grey rows run over two lines, ImageMagick
// writes all rows on one line, LibreOffice ends its header with a blank.
TEST_F(EpsiTest, ProducersPreviewsLoadPixelForPixel) {
  const ProducerFile files[] = {
      {"ps2epsi.epsi", 8}, {"epstool-mono.eps", 1}, {"epstool-grey.eps", 8},
      {"imagemagick.epsi", 1}, {"libreoffice.eps", 1},
  };
  for (const ProducerFile& file : files) {
    SCOPED_TRACE(file.name);
    std::string path = std::string(EPSI_FIXTURE_DIR) + "/" + file.name;
    std::string pgmPath = path.substr(0, path.rfind('.')) + ".pgm";
    PnmImage expected;
    ASSERT_TRUE(parsePnm(readBytes(pgmPath), &expected));
    std::string previewOnly = withStrokeAfterPreview(path);
    expectProbe(previewOnly, expected.width, expected.height, file.depth);
    expectLoadedGrey(previewOnly, file.depth, expected);
  }
}

// A preview of `width` x `height` at `depth` bits whose value at (x, y)
// is (x + 3y) mod 2^depth, rows `digitsPerLine` digits to a line, after a
// header whose PostScript draws no raster; the grey levels it must load
// as go to `expected`.
std::string handMadePreview(int32_t width, int32_t height, int32_t depth, size_t digitsPerLine, PnmImage* expected) {
  const char* hex = "0123456789ABCDEF";
  int32_t top = (1 << depth) - 1;
  int32_t rowBytes = (width * depth + 7) / 8;
  std::string digits;
  expected->width = width;
  expected->height = height;
  expected->channels = 1;
  expected->pixels.clear();
  for (int32_t y = 0; y < height; y++) {
    std::vector<unsigned char> row(size_t(rowBytes), 0);
    for (int32_t x = 0; x < width; x++) {
      int32_t value = (x + 3 * y) & top;
      int32_t bit = x * depth;
      row[size_t(bit / 8)] |= (unsigned char)(value << (8 - depth - bit % 8));
      expected->pixels += char(255 - value * 255 / top);
    }
    for (unsigned char byte : row) {
      digits += hex[byte >> 4];
      digits += hex[byte & 15];
    }
  }
  std::string lines;
  for (size_t start = 0; start < digits.size(); start += digitsPerLine)
    lines += "%" + digits.substr(start, digitsPerLine) + "\n";
  return "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 " + std::to_string(width) + " " + std::to_string(height) +
         "\n%%EndComments\n%%BeginPreview: " + std::to_string(width) + " " + std::to_string(height) + " " +
         std::to_string(depth) + " 7\n" + lines + "%%EndPreview\nnewpath 0 0 moveto 1 1 lineto stroke\nshowpage\n";
}

// 2-bit previews are widened to 8-bit grey levels (0 white, 3 black); 1-,
// 4- and 8-bit ones keep their values and get a palette with 0 white.
// Digits run on over lines of any length, so rows may share a line.
TEST_F(EpsiTest, EveryDepthLoadsWithZeroWhite) {
  struct DepthCase {
    int32_t depth, deliveredBits, width, height;
    size_t digitsPerLine;
  } cases[] = {{1, 1, 13, 5, 3}, {2, 8, 9, 4, 64}, {2, 8, 1, 1, 1}, {4, 4, 7, 6, 5}, {8, 8, 5, 3, 255}};
  for (const DepthCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.depth) + " bits, " + std::to_string(c.width) + " wide");
    PnmImage expected;
    std::string path = testPath("depth.eps");
    writeBytes(path, handMadePreview(c.width, c.height, c.depth, c.digitsPerLine, &expected));
    expectProbe(path, c.width, c.height, c.deliveredBits);
    expectLoadedGrey(path, c.deliveredBits, expected);
  }
}

// A file whose raster the text scan reads keeps that answer: its preview
// is not looked at.
TEST_F(EpsiTest, RasterTheScanReadsWinsOverThePreview) {
  std::string path = testPath("both.eps");
  writeBytes(path,
             "%!PS-Adobe-3.0 EPSF-3.0\n%%BeginPreview: 4 1 8 1\n%00000000\n%%EndPreview\n"
             "2 1 8 [2 0 0 -1 0 1] {currentfile picstr readhexstring pop} image\n00FF\n");
  unsigned char info[IMAGE_INFO_SIZE] = {};
  ASSERT_EQ(hostProbe(&filter, path.c_str(), info), RES_SUCCESS);
  EXPECT_EQ(recordGet32(info, ImageInfoField::width), 2);
  EXPECT_STREQ(reinterpret_cast<char*>(info) + ImageInfoField::compression, "None");
}

// The host's RowCallback refusing a row ends the load with its value.
TEST_F(EpsiTest, RefusedRowEndsTheLoad) {
  PnmImage expected;
  std::string path = testPath("refused.eps");
  writeBytes(path, handMadePreview(8, 6, 8, 16, &expected));
  struct Refusal {
    static int32_t FLT_CALL atRowTwo(void* context, const unsigned char*, const unsigned char*, int32_t rowIndex,
                                     int32_t) {
      ++*static_cast<int32_t*>(context);
      return rowIndex == 2 ? 42 : 1;
    }
  };
  int32_t rows = 0;
  HostLoadOptions options = {0, 1, Refusal::atRowTwo, &rows};
  unsigned char bitmap[BITMAP_RECORD_SIZE];
  hostBitmapClear(bitmap);
  EXPECT_EQ(hostLoad(&filter, path.c_str(), bitmap, &options), 42);
  EXPECT_EQ(rows, 3);
  hostBitmapRelease(bitmap);
}

}  // namespace
