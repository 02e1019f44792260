// Ghostscript as an independent decoder. Files written by fltSave are
// rendered and the device pixels compared with the grey values the bitmap
// converted to; hand-made image and colorimage rasters are rendered and
// compared with what fltLoad delivers for them.
//
// The renderer writes PPM (ppmraw), not PGM: its 8-bit grey device
// dithers levels whose trip through its internal colour values is not
// exact (a 2 x 2 pattern of -1), while its RGB device reproduces every
// level of a grey image exactly, with R = G = B.
//
// Geometry. The writer's bounding box is 1.25 pt per pixel (width * 1250 /
// 1000, truncated), so at 57.6 dpi (0.8 device pixels per point) a width
// and height that are multiples of 4 give one device pixel per image pixel
// and the comparison is exact. Other sizes give a box a fraction of a
// point short, and the device pixel centres fall slightly off the image
// pixel grid: there each device pixel must hold the value of the image
// pixel under its centre or of one of that pixel's neighbours.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "interface/codes.h"
#include "interface/records.h"
#include "tests/renderer/ghostscript.h"
#include "tests/renderer/pnm_image.h"
#include "tests/support/test_files.h"
#include "toolkit/host/host.h"

namespace {

constexpr double DEVICE_PIXELS_PER_POINT = 0.8;  // 57.6 dpi / 72
const char* const WRITER_RESOLUTION = "57.6";

// Grey source pattern: neighbouring pixels always differ, so a shifted or
// repeated pixel shows.
unsigned char patternGrey(int32_t x, int32_t y) {
  return static_cast<unsigned char>((x * 37 + y * 101 + (x * y) % 7) & 255);
}

class RendererTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ghostscriptAvailable()) GTEST_SKIP() << "gs is not on PATH";
    ASSERT_EQ(hostOpenFilter(nullptr, &filter), 1);
  }
  void TearDown() override {
    hostCloseFilter(&filter);
    EXPECT_KERNEL_CLEAN();
  }

  // Renders `epsPath` at `resolution` into a PPM beside it.
  void render(const std::string& epsPath, const char* resolution, PnmImage* rendered) {
    std::string output = epsPath + ".ppm";
    std::string log = epsPath + ".gs.log";
    ASSERT_TRUE(renderWithGhostscript(epsPath, output, resolution, log)) << readBytes(log);
    ASSERT_TRUE(parsePnm(readBytes(output), rendered));
    ASSERT_EQ(rendered->channels, 3);
  }

  HostFilter filter = {};
};

// ---- fltSave ----------------------------------------------------------

struct SavedCase {
  const char* name;
  int32_t width;
  int32_t height;
  int32_t bitsPerPixel;  // 8: grey storage; 24: B, G, R storage the host converts by luma
  bool bottomUp;         // storage row order 2
};

// Fills the source bitmap and returns the grey value the host's
// conversion gives each pixel, top row first.
std::vector<unsigned char> fillSource(unsigned char* bitmap, const SavedCase& c) {
  std::vector<unsigned char> grey(size_t(c.width) * size_t(c.height));
  if (c.bottomUp) recordSet32(bitmap, BitmapField::rowOrder, ROW_ORDER_BOTTOM_UP);
  for (int32_t y = 0; y < c.height; y++) {
    unsigned char* row = hostBitmapRow(bitmap, y);
    for (int32_t x = 0; x < c.width; x++) {
      unsigned char value = patternGrey(x, y);
      if (c.bitsPerPixel == 8) {
        row[x] = value;
        grey[size_t(y) * size_t(c.width) + size_t(x)] = value;
      } else {
        unsigned char blue = value, green = patternGrey(y, x), red = static_cast<unsigned char>(255 - value);
        row[3 * x] = blue;
        row[3 * x + 1] = green;
        row[3 * x + 2] = red;
        grey[size_t(y) * size_t(c.width) + size_t(x)] = static_cast<unsigned char>(hostLuma(blue, green, red));
      }
    }
  }
  return grey;
}

// The image pixel under the centre of device pixel (deviceX, deviceY).
// The device's origin is its bottom-left corner, so rows are counted from
// the bottom of the rendered box; the image fills the box, top row first.
void imagePixelUnderCentre(const SavedCase& c, const PnmImage& rendered, int32_t deviceX, int32_t deviceY,
                           int32_t* imageX, int32_t* imageY) {
  double pointWidth = double(int32_t(c.width * 1250 / 1000));
  double pointHeight = double(int32_t(c.height * 1250 / 1000));
  double xPoints = (deviceX + 0.5) / DEVICE_PIXELS_PER_POINT;
  double yPoints = (rendered.height - deviceY - 0.5) / DEVICE_PIXELS_PER_POINT;  // from the bottom
  int32_t x = int32_t(std::floor(xPoints * c.width / pointWidth));
  int32_t y = int32_t(std::floor((pointHeight - yPoints) * c.height / pointHeight));
  *imageX = x < 0 ? 0 : (x >= c.width ? c.width - 1 : x);
  *imageY = y < 0 ? 0 : (y >= c.height ? c.height - 1 : y);
}

// Whether `value` is the grey of image pixel (x, y) or of one of its
// eight neighbours.
bool nearbyGrey(const std::vector<unsigned char>& grey, const SavedCase& c, int32_t x, int32_t y, unsigned char value) {
  for (int32_t dy = -1; dy <= 1; dy++) {
    for (int32_t dx = -1; dx <= 1; dx++) {
      int32_t nx = x + dx, ny = y + dy;
      if (nx >= 0 && nx < c.width && ny >= 0 && ny < c.height &&
          grey[size_t(ny) * size_t(c.width) + size_t(nx)] == value)
        return true;
    }
  }
  return false;
}

// Sizes whose box maps one pixel to one device pixel are compared exactly
// (a multiple of 60 bytes per row puts an empty line after every row);
// the others within the neighbour tolerance.
TEST_F(RendererTest, SavedFilesRenderAsTheirGreyRows) {
  const SavedCase cases[] = {
      {"grey 64x48", 64, 48, 8, false},
      {"grey 120x40, rows of 120 bytes", 120, 40, 8, false},
      {"grey 36x20 bottom-up", 36, 20, 8, true},
      {"colour 48x32 by luma", 48, 32, 24, false},
      {"grey 640x480", 640, 480, 8, false},
      {"grey 101x37, box rounded", 101, 37, 8, false},
      {"grey 59x61, box rounded", 59, 61, 8, false},
      {"grey 3x5, box rounded", 3, 5, 8, false},
  };
  for (const SavedCase& c : cases) {
    SCOPED_TRACE(c.name);
    bool exactGeometry = c.width % 4 == 0 && c.height % 4 == 0;
    std::string path = testPath("saved.eps");
    unsigned char bitmap[BITMAP_RECORD_SIZE];
    hostBitmapClear(bitmap);
    ASSERT_EQ(hostBitmapCreate(bitmap, c.width, c.height, c.bitsPerPixel), 1);
    std::vector<unsigned char> grey = fillSource(bitmap, c);
    ASSERT_EQ(hostSave(&filter, path.c_str(), bitmap), RES_SUCCESS);
    hostBitmapRelease(bitmap);

    PnmImage rendered;
    ASSERT_NO_FATAL_FAILURE(render(path, WRITER_RESOLUTION, &rendered));
    double expectedWidth = int32_t(c.width * 1250 / 1000) * DEVICE_PIXELS_PER_POINT;
    double expectedHeight = int32_t(c.height * 1250 / 1000) * DEVICE_PIXELS_PER_POINT;
    if (exactGeometry) {
      ASSERT_EQ(rendered.width, c.width);
      ASSERT_EQ(rendered.height, c.height);
    } else {
      ASSERT_LE(std::fabs(rendered.width - expectedWidth), 1.0);
      ASSERT_LE(std::fabs(rendered.height - expectedHeight), 1.0);
    }
    int32_t mismatches = 0;
    for (int32_t y = 0; y < rendered.height && mismatches < 5; y++) {
      for (int32_t x = 0; x < rendered.width && mismatches < 5; x++) {
        unsigned char value = pnmSample(rendered, x, y, 0);
        bool isGrey = pnmSample(rendered, x, y, 1) == value && pnmSample(rendered, x, y, 2) == value;
        int32_t imageX, imageY;
        imagePixelUnderCentre(c, rendered, x, y, &imageX, &imageY);
        bool matches = exactGeometry ? value == grey[size_t(y) * size_t(c.width) + size_t(x)]
                                     : nearbyGrey(grey, c, imageX, imageY, value);
        if (!isGrey || !matches) {
          ADD_FAILURE() << "device pixel (" << x << ", " << y << ") is " << int(value) << "; image pixel (" << imageX
                        << ", " << imageY << ") is " << int(grey[size_t(imageY) * size_t(c.width) + size_t(imageX)]);
          mismatches++;
        }
      }
    }
  }
}

// ---- fltLoad ----------------------------------------------------------

struct HandMadeRaster {
  const char* name;
  int32_t width;
  int32_t height;
  int32_t bitsPerPixel;  // 1 (image, 1 bit per sample) or 24 (false 3 colorimage)
};

// Row bytes of a hand-made raster: R, G, B for 24 bits, packed bits (high
// bit first) for 1 bit.
std::string handMadeRow(const HandMadeRaster& raster, int32_t y) {
  std::string row;
  if (raster.bitsPerPixel == 24) {
    for (int32_t x = 0; x < raster.width; x++) {
      row += char(patternGrey(x, y));
      row += char(patternGrey(y, x) ^ 0x5A);
      row += char((x * 255) / raster.width);
    }
  } else {
    row.assign(size_t((raster.width + 7) / 8), '\0');
    for (int32_t x = 0; x < raster.width; x++) {
      if ((patternGrey(x, y) >> 3) & 1) row[size_t(x / 8)] = char(row[size_t(x / 8)] | (0x80 >> (x % 8)));
    }
  }
  return row;
}

// A raster written the way other producers write one: one point per
// pixel, the operator statement on one line, digits in either case in
// lines of 50 with stray blanks and tabs, lines not aligned with rows.
std::string handMadeFile(const HandMadeRaster& raster) {
  static const char upper[] = "0123456789ABCDEF";
  static const char lower[] = "0123456789abcdef";
  int32_t rowBytes = raster.bitsPerPixel == 24 ? 3 * raster.width : (raster.width + 7) / 8;
  std::string operands = std::to_string(raster.width) + " " + std::to_string(raster.height) + " " +
                         (raster.bitsPerPixel == 24 ? "8" : "1") + " [" + std::to_string(raster.width) + " 0 0 -" +
                         std::to_string(raster.height) + " 0 " + std::to_string(raster.height) + "]";
  std::string text = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 " + std::to_string(raster.width) + " " +
                     std::to_string(raster.height) + "\n/picstr " + std::to_string(rowBytes) + " string def\n" +
                     std::to_string(raster.width) + " " + std::to_string(raster.height) + " scale\n" + operands +
                     " {currentfile picstr readhexstring pop} " +
                     (raster.bitsPerPixel == 24 ? "false 3 colorimage" : "image") + "\n";
  int32_t digitsOnLine = 0;
  for (int32_t y = 0; y < raster.height; y++) {
    const char* digits = y % 2 ? lower : upper;
    for (unsigned char byte : handMadeRow(raster, y)) {
      text += digits[byte >> 4];
      text += digits[byte & 15];
      digitsOnLine += 2;
      if (digitsOnLine % 14 == 0) text += (digitsOnLine % 28 == 0) ? "\t" : "  ";
      if (digitsOnLine >= 50) {
        text += "\n";
        digitsOnLine = 0;
      }
    }
  }
  return text + "\nshowpage\n";
}

// The renderer's reading of each hand-made raster equals what fltLoad
// delivers for it, pixel for pixel (one point per pixel at 72 dpi is
// exact), and fltLoad's rows are the bytes the file holds.
TEST_F(RendererTest, HandMadeRastersLoadAsTheyRender) {
  const HandMadeRaster rasters[] = {
      {"colorimage 37x23", 37, 23, 24},
      {"colorimage 64x1", 64, 1, 24},
      {"image 1 bit 45x7", 45, 7, 1},
  };
  for (const HandMadeRaster& raster : rasters) {
    SCOPED_TRACE(raster.name);
    std::string path = testPath("hand-made.eps");
    writeBytes(path, handMadeFile(raster));

    unsigned char bitmap[BITMAP_RECORD_SIZE];
    hostBitmapClear(bitmap);
    ASSERT_EQ(hostLoad(&filter, path.c_str(), bitmap, nullptr), RES_SUCCESS);
    ASSERT_EQ(recordGet32(bitmap, BitmapField::width), raster.width);
    ASSERT_EQ(recordGet32(bitmap, BitmapField::height), raster.height);
    ASSERT_EQ(recordGet32(bitmap, BitmapField::bitsPerPixel), raster.bitsPerPixel);
    std::vector<std::string> loaded;
    for (int32_t y = 0; y < raster.height; y++) {
      std::string expected = handMadeRow(raster, y);
      loaded.emplace_back(reinterpret_cast<const char*>(hostBitmapRow(bitmap, y)), expected.size());
      EXPECT_EQ(loaded.back(), expected) << "row " << y;
    }
    hostBitmapRelease(bitmap);

    PnmImage rendered;
    ASSERT_NO_FATAL_FAILURE(render(path, "72", &rendered));
    ASSERT_EQ(rendered.width, raster.width);
    ASSERT_EQ(rendered.height, raster.height);
    int32_t mismatches = 0;
    for (int32_t y = 0; y < raster.height && mismatches < 5; y++) {
      const std::string& row = loaded[size_t(y)];
      for (int32_t x = 0; x < raster.width && mismatches < 5; x++) {
        for (int32_t channel = 0; channel < 3; channel++) {
          unsigned char expected;
          if (raster.bitsPerPixel == 24) {
            expected = static_cast<unsigned char>(row[size_t(3 * x + channel)]);
          } else {
            // Palette index 1 is white, 0 black, as the image operator
            // paints 1-bit samples.
            expected = (static_cast<unsigned char>(row[size_t(x / 8)]) & (0x80 >> (x % 8))) ? 255 : 0;
          }
          unsigned char value = pnmSample(rendered, x, y, channel);
          if (value != expected) {
            ADD_FAILURE() << "pixel (" << x << ", " << y << ") channel " << channel << ": rendered " << int(value)
                          << ", loaded " << int(expected);
            mismatches++;
          }
        }
      }
    }
  }
}

}  // namespace
