// The written forms a host chooses through fltOptions. Through the module
// loaded as a host loads it: each one read back by the module itself
// (fltInfo, fltLoad) to the very pixels it was given, and rendered by
// Ghostscript, when it is installed, to the same pixels at the written
// resolution. Through the writer linked in: the sizes at a chosen
// resolution, and the defaults.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "dispatch/options_entry.h"
#include "epswrite/eps_writer.h"
#include "interface/codes.h"
#include "interface/options_record.h"
#include "tests/epswrite/fake_conversion.h"
#include "tests/renderer/ghostscript.h"
#include "tests/renderer/pnm_image.h"
#include "tests/support/test_files.h"
#include "toolkit/host/host.h"

namespace {

struct FormCase {
  const char* name;
  int32_t writeDpi;
  int32_t form;
  int32_t compression;
  int32_t width;
  int32_t height;
};

// Test names show the case's name, not its bytes.
void PrintTo(const FormCase& c, std::ostream* out) { *out << c.name; }

// Sizes whose box at the written resolution holds whole device pixels, so
// Ghostscript's rendering maps one device pixel to one image pixel; one
// realistic size among them, and rows of odd lengths.
const FormCase FORM_CASES[] = {
    {"grey hex at 300 dpi", 300, OPTIONS_FORM_GREY, OPTIONS_COMPRESSION_HEX, 125, 50},
    {"colour hex at 72 dpi", 72, OPTIONS_FORM_COLOUR, OPTIONS_COMPRESSION_HEX, 61, 37},
    {"colour hex at the fixed size", 0, OPTIONS_FORM_COLOUR, OPTIONS_COMPRESSION_HEX, 64, 48},
    {"grey RunLength", 72, OPTIONS_FORM_GREY, OPTIONS_COMPRESSION_RUNLENGTH, 257, 67},
    {"colour RunLength", 144, OPTIONS_FORM_COLOUR, OPTIONS_COMPRESSION_RUNLENGTH, 130, 41},
    {"grey Flate", 72, OPTIONS_FORM_GREY, OPTIONS_COMPRESSION_FLATE, 199, 73},
    {"colour Flate, a photo's size", 150, OPTIONS_FORM_COLOUR, OPTIONS_COMPRESSION_FLATE, 1200, 800},
    {"colour Flate at the fixed size", 0, OPTIONS_FORM_COLOUR, OPTIONS_COMPRESSION_FLATE, 40, 20},
};

// A picture with flat areas (runs for RunLength), gradients and noise, in
// blue, green, red bytes; pure red and dark green, which share a grey,
// side by side.
void fillPicture(unsigned char* bitmap, int32_t width, int32_t height) {
  uint32_t noise = 12345;
  for (int32_t y = 0; y < height; y++) {
    unsigned char* row = hostBitmapRow(bitmap, y);
    for (int32_t x = 0; x < width; x++) {
      unsigned char* pixel = row + 3 * x;
      noise = noise * 1103515245u + 12345u;
      if (x < width / 4) {
        pixel[0] = 0, pixel[1] = 0, pixel[2] = 255;  // red
      } else if (x < width / 2) {
        pixel[0] = 0, pixel[1] = 130, pixel[2] = 0;  // dark green
      } else if (y % 16 < 8) {
        pixel[0] = (unsigned char)(x * 7), pixel[1] = (unsigned char)(y * 5), pixel[2] = (unsigned char)(x + y);
      } else {
        pixel[0] = (unsigned char)(noise >> 24), pixel[1] = (unsigned char)(noise >> 16),
        pixel[2] = (unsigned char)(noise >> 8);
      }
    }
  }
}

// The pixels the module reads back for the case's form: grey by luma, or
// the colours as red, green, blue bytes (the order in which the module
// delivers a 24-bit EPS raster, where the host's bitmaps hold blue, green,
// red).
std::vector<unsigned char> expectedPixels(unsigned char* source, const FormCase& c) {
  std::vector<unsigned char> pixels;
  for (int32_t y = 0; y < c.height; y++) {
    const unsigned char* row = hostBitmapRow(source, y);
    for (int32_t x = 0; x < c.width; x++) {
      const unsigned char* pixel = row + 3 * x;
      if (c.form == OPTIONS_FORM_COLOUR) {
        pixels.insert(pixels.end(), {pixel[2], pixel[1], pixel[0]});
      } else {
        pixels.push_back((unsigned char)hostLuma(pixel[0], pixel[1], pixel[2]));
      }
    }
  }
  return pixels;
}

class EpsForms : public ::testing::TestWithParam<FormCase> {
 protected:
  void SetUp() override {
    ASSERT_EQ(hostOpenFilter(nullptr, &filter), 1) << hostDefaultModulePath();
    ASSERT_NE(filter.options, nullptr);
    hostBitmapClear(source);
    hostBitmapClear(target);
  }
  void TearDown() override {
    HostOptions defaults = {};
    EXPECT_EQ(hostSetOptions(&filter, &defaults), RES_SUCCESS);
    hostBitmapRelease(target);
    hostBitmapRelease(source);
    hostCloseFilter(&filter);
    EXPECT_EQ(KernelTestLiveHostObjects(), 0);
  }
  HostFilter filter = {};
  unsigned char source[BITMAP_RECORD_SIZE];
  unsigned char target[BITMAP_RECORD_SIZE];
};

TEST_P(EpsForms, ReadBackExactlyAndRenderedAlike) {
  const FormCase& c = GetParam();
  const int32_t bits = c.form == OPTIONS_FORM_COLOUR ? 24 : 8;
  ASSERT_EQ(hostBitmapCreate(source, c.width, c.height, 24), 1);
  fillPicture(source, c.width, c.height);
  HostOptions options = {0, 0, c.writeDpi, c.form, c.compression};
  ASSERT_EQ(hostSetOptions(&filter, &options), RES_SUCCESS);
  std::string path = testPath("form.eps");
  ASSERT_EQ(hostSaveAtDepth(&filter, path.c_str(), source, bits), RES_SUCCESS);
  // The request's depth must be the form's.
  EXPECT_EQ(hostSaveAtDepth(&filter, testPath("other.eps").c_str(), source, 32 - bits), ERR_BITS_PER_PIXEL);

  unsigned char info[IMAGE_INFO_SIZE] = {};
  ASSERT_EQ(hostProbe(&filter, path.c_str(), info), RES_SUCCESS);
  EXPECT_EQ(recordGet32(info, ImageInfoField::format), FMT_EPS_RASTER);
  EXPECT_EQ(recordGet32(info, ImageInfoField::width), c.width);
  EXPECT_EQ(recordGet32(info, ImageInfoField::height), c.height);
  EXPECT_EQ(recordGet32(info, ImageInfoField::bitsPerPixel), bits);
  ASSERT_EQ(hostLoad(&filter, path.c_str(), target, nullptr), RES_SUCCESS);
  ASSERT_EQ(recordGet32(target, BitmapField::bitsPerPixel), bits);
  std::vector<unsigned char> expected = expectedPixels(source, c);
  std::vector<unsigned char> loaded;
  for (int32_t y = 0; y < c.height; y++) {
    const unsigned char* row = hostBitmapRow(target, y);
    ASSERT_NE(row, nullptr);
    loaded.insert(loaded.end(), row, row + c.width * (bits / 8));
  }
  EXPECT_TRUE(loaded == expected) << "the module's own reading differs";

  if (!ghostscriptAvailable()) GTEST_SKIP() << "gs is not on PATH: the rendering is not compared";
  std::string rendering = path + ".ppm";
  std::string resolution = c.writeDpi == 0 ? "57.6" : std::to_string(c.writeDpi);
  ASSERT_TRUE(renderWithGhostscript(path, rendering, resolution, path + ".log")) << readBytes(path + ".log");
  PnmImage rendered;
  ASSERT_TRUE(parsePnm(readBytes(rendering), &rendered));
  ASSERT_GE(rendered.width, c.width);
  ASSERT_GE(rendered.height, c.height);
  // The image sits at the box's bottom left; a box rounded up leaves
  // white above and to the right of it.
  int32_t top = rendered.height - c.height;
  int32_t mismatches = 0;
  for (int32_t y = 0; y < c.height; y++) {
    for (int32_t x = 0; x < c.width; x++) {
      for (int32_t k = 0; k < 3; k++) {
        unsigned char want = c.form == OPTIONS_FORM_COLOUR
                                 ? expected[(size_t(y) * size_t(c.width) + size_t(x)) * 3 + size_t(k)]
                                 : expected[size_t(y) * size_t(c.width) + size_t(x)];
        if (pnmSample(rendered, x, top + y, k) != want) mismatches++;
      }
    }
  }
  EXPECT_EQ(mismatches, 0) << "samples Ghostscript renders otherwise";
}

INSTANTIATE_TEST_SUITE_P(Forms, EpsForms, ::testing::ValuesIn(FORM_CASES),
                         [](const ::testing::TestParamInfo<FormCase>& info) {
                           std::string name;
                           for (const char* p = info.param.name; *p != '\0'; p++)
                             if (std::isalnum((unsigned char)*p)) name += *p;
                           return name;
                         });

}  // namespace

namespace {

// Sets the calling thread's options in the module's objects linked into
// this program (the writer called directly).
void setOptions(int32_t writeDpi, int32_t form, int32_t compression) {
  unsigned char record[OPTIONS_RECORD_SIZE];
  HostOptions options = {0, 0, writeDpi, form, compression};
  hostBuildOptionsRecord(record, &options);
  ASSERT_EQ(setThreadOptions(record), RES_SUCCESS);
}

// At a chosen resolution the page is width * 72 / dpi points wide: the
// bounding box rounded up to whole points, the exact size beside it and
// as the scale, to six places at most.
TEST(EpsResolution, BoxRoundedUpAndExactScale) {
  struct Case {
    int32_t width, height, dpi;
    const char* box;
    const char* exact;  // "w h"
  };
  const Case cases[] = {
      {100, 50, 72, "100 50", "100 50"},
      {101, 37, 300, "25 9", "24.24 8.88"},
      {10, 1, 7, "103 11", "102.857143 10.285714"},
      {1, 3, 9600, "1 1", "0.0075 0.0225"},
      {4000, 3000, 600, "480 360", "480 360"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " at " << c.dpi);
    setOptions(c.dpi, OPTIONS_FORM_GREY, OPTIONS_COMPRESSION_HEX);
    unsigned char bitmap[BITMAP_RECORD_SIZE];
    unsigned char request[SAVE_REQUEST_SIZE];
    std::string path = testPath("dpi.eps");
    fake = FakeConversion();
    scriptFakePatternSave(request, bitmap, path.c_str(), c.width, c.height);
    ASSERT_EQ(writeEps(request), RES_SUCCESS);
    std::string text = readBytes(path);
    std::string exact = c.exact;
    std::string exactWidth = exact.substr(0, exact.find(' ')), exactHeight = exact.substr(exact.find(' ') + 1);
    std::string header = "%!PS-Adobe-3.0 EPSF-3.0\r\n%%TemplateBox:0 0 " + std::to_string(c.width) + " " +
                         std::to_string(c.height) + "\r\n%%BoundingBox: 0 0 " + c.box + "\r\n%%HiResBoundingBox: 0 0 " +
                         exact + "\r\n%%PageOrigin:0 0\r\n/width " + std::to_string(c.width) + " def\r\n/height " +
                         std::to_string(c.height) + " def\r\n/pixwidth " + exactWidth + " def\r\n/pixheight " +
                         exactHeight + " def\r\n";
    EXPECT_EQ(text.substr(0, header.size()), header);
    // The rest is the fixed-size file's, line for line.
    EXPECT_NE(text.find("pixwidth pixheight scale\r\ndopic\r\n" + hexRowText(fake.rows[0])), std::string::npos);
  }
  setOptions(0, OPTIONS_FORM_GREY, OPTIONS_COMPRESSION_HEX);
  EXPECT_KERNEL_CLEAN();
}

// A host that hands over options of all defaults gets the fixed-size grey
// file byte for byte, as one that never calls fltOptions does.
TEST(EpsResolution, DefaultOptionsKeepTheFixedSizeFile) {
  unsigned char bitmap[BITMAP_RECORD_SIZE];
  unsigned char request[SAVE_REQUEST_SIZE];
  std::string path = testPath("defaults.eps");
  setOptions(300, OPTIONS_FORM_COLOUR, OPTIONS_COMPRESSION_FLATE);
  setOptions(0, OPTIONS_FORM_GREY, OPTIONS_COMPRESSION_HEX);
  fake = FakeConversion();
  scriptFakePatternSave(request, bitmap, path.c_str(), 100, 3);
  ASSERT_EQ(writeEps(request), RES_SUCCESS);
  std::string expected = prologueText("100", "3", "125", "3", "125", "3");
  for (const std::string& row : fake.rows) expected += hexRowText(row);
  EXPECT_TRUE(readBytes(path) == expected + TRAILER_TEXT);
  EXPECT_KERNEL_CLEAN();
}

}  // namespace
