// EPS read through the module and written as PGM, PPM or PNG: round trips
// of epsconv's own EPS, each raster depth through the palette or in the
// file's byte order, a DOS EPS preview in Windows byte order, and input
// the module does not recognise.
#include <gtest/gtest.h>
#include <png.h>

#include "tests/support/test_files.h"
#include "tests/tools/epsconv_run.h"
#include "tests/tools/png_test_files.h"

namespace {

const std::string SAMPLES_DIR = EPS_SAMPLES_DIR;

// A grey test pattern whose rows differ.
std::string greyPattern(int width, int height) {
  std::string samples;
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) samples.push_back(char((x * 37 + y * 101) & 0xFF));
  return samples;
}

// Converts `input` to `output` and expects success.
void convertOk(const std::string& input, const std::string& output) {
  EpsconvRun run = runEpsconv({"convert", input, output});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
}

// 61 pixels wide: each row is one full 120-digit line and a short one.
TEST(EpsconvLoad, GreyRoundTripsExactlyThroughPgmAndPng) {
  std::string folder = testFolder();
  std::string samples = greyPattern(61, 5);
  writeBytes(folder + "/in.pgm", pnmBytes('5', 61, 5, samples));
  convertOk(folder + "/in.pgm", folder + "/mid.eps");
  convertOk(folder + "/mid.eps", folder + "/back.pgm");
  EXPECT_EQ(readBytes(folder + "/back.pgm"), pnmBytes('5', 61, 5, samples));

  ASSERT_TRUE(writePng(folder + "/in.png", pngLayout(61, 5, PNG_COLOR_TYPE_GRAY, 8, PNG_INTERLACE_NONE, samples)));
  convertOk(folder + "/in.png", folder + "/png.eps");
  convertOk(folder + "/png.eps", folder + "/back.png");
  PngPicture picture;
  ASSERT_TRUE(readPng(folder + "/back.png", &picture));
  EXPECT_EQ(picture.colorType, PNG_COLOR_TYPE_GRAY);
  EXPECT_EQ(picture.bitDepth, 8);
  EXPECT_EQ(picture.width, 61);
  EXPECT_EQ(picture.height, 5);
  EXPECT_EQ(picture.pixels, samples);
}

// Colour goes into the EPS as luma and comes back as that grey in every
// channel of a PPM.
TEST(EpsconvLoad, ColourRoundTripGivesLumaInEveryChannel) {
  std::string folder = testFolder();
  writeBytes(folder + "/in.ppm", pnmBytes('6', 2, 1, std::string("\xff\x00\x00\x00\xff\x00", 6)));
  convertOk(folder + "/in.ppm", folder + "/mid.eps");
  convertOk(folder + "/mid.eps", folder + "/back.ppm");
  EXPECT_EQ(readBytes(folder + "/back.ppm"), pnmBytes('6', 2, 1, "\x4c\x4c\x4c\x96\x96\x96"));
}

// Hand-written rasters of every depth the loader decodes. 1- and 4-bit
// rows go through the loader's grey palettes, 24-bit rows are R, G, B as
// the file holds them, 32-bit rows C, M, Y, K.
TEST(EpsconvLoad, EachRasterDepthConverts) {
  struct Case {
    const char* name;
    std::string statement;  // the raster statement and its hexadecimal rows
    std::string expectedPpm;
    std::string expectedPgm;
    int pngColorType;
  };
  const std::string proc = " {currentfile picstr readhexstring pop}";
  const Case cases[] = {
      {"1 bit", "8 1 1 [8 0 0 -1 0 1]" + proc + " image\nA5\n",
       std::string("\xff\xff\xff\0\0\0\xff\xff\xff\0\0\0\0\0\0\xff\xff\xff\0\0\0\xff\xff\xff", 24),
       std::string("\xff\0\xff\0\0\xff\0\xff", 8), PNG_COLOR_TYPE_GRAY},
      {"4 bit", "4 1 4 [4 0 0 -1 0 1]" + proc + " image\n0F8a\n",
       std::string("\0\0\0\xf0\xf0\xf0\x80\x80\x80\xa0\xa0\xa0", 12), std::string("\0\xf0\x80\xa0", 4),
       PNG_COLOR_TYPE_GRAY},
      {"24 bit", "3 1 8 [3 0 0 -1 0 1]" + proc + " false 3 colorimage\nFF0000 00FF00\n0000FF\n",
       std::string("\xff\0\0\0\xff\0\0\0\xff", 9), "\x4c\x96\x1d", PNG_COLOR_TYPE_RGB},
      {"32 bit", "2 1 8 [2 0 0 -1 0 1]" + proc + " false 4 colorimage\n00000000FF000080\n",
       std::string("\xff\xff\xff\0\x7f\x7f", 6), std::string("\xff\x59", 2), PNG_COLOR_TYPE_RGB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string folder = testFolder();
    writeBytes(folder + "/in.eps", "%!PS-Adobe-3.0 EPSF-3.0\n" + c.statement);
    convertOk(folder + "/in.eps", folder + "/out.ppm");
    convertOk(folder + "/in.eps", folder + "/out.pgm");
    convertOk(folder + "/in.eps", folder + "/out.png");
    char type = 0;
    int width = 0, height = 0;
    std::string samples;
    ASSERT_TRUE(parsePnm(readBytes(folder + "/out.ppm"), &type, &width, &height, &samples));
    EXPECT_EQ(type, '6');
    EXPECT_EQ(samples, c.expectedPpm);
    ASSERT_TRUE(parsePnm(readBytes(folder + "/out.pgm"), &type, &width, &height, &samples));
    EXPECT_EQ(type, '5');
    EXPECT_EQ(samples, c.expectedPgm);
    PngPicture picture;
    ASSERT_TRUE(readPng(folder + "/out.png", &picture));
    EXPECT_EQ(picture.colorType, c.pngColorType);
    EXPECT_EQ(picture.pixels, c.pngColorType == PNG_COLOR_TYPE_GRAY ? c.expectedPgm : c.expectedPpm);
  }
}

// The sample's TIFF preview reaches epsconv through the TIFF sibling in
// B, G, R order; the PPM must show the true colours of the badge.
TEST(EpsconvLoad, DosEpsPreviewKeepsItsColours) {
  std::string folder = testFolder();
  convertOk(SAMPLES_DIR + "/badge.eps", folder + "/badge.ppm");
  char type = 0;
  int width = 0, height = 0;
  std::string samples;
  ASSERT_TRUE(parsePnm(readBytes(folder + "/badge.ppm"), &type, &width, &height, &samples));
  ASSERT_EQ(width, 32);
  ASSERT_EQ(height, 32);
  auto pixel = [&](int x, int y) { return samples.substr(size_t(y * 32 + x) * 3, 3); };
  EXPECT_EQ(pixel(16, 16), "\xff\xcc\x1a");  // yellow centre
  EXPECT_EQ(pixel(16, 4), "\x33\x66\xcc");   // blue ring
  EXPECT_EQ(pixel(0, 0), "\xff\xff\xff");    // white corner
}

TEST(EpsconvLoad, UnrecognisedInputLeavesNoOutput) {
  std::string folder = testFolder();
  writeBytes(folder + "/notes.txt", "just some text, no PostScript\n");
  EpsconvRun run = runEpsconv({"convert", folder + "/notes.txt", folder + "/out.png"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "epsconv: " + folder + "/notes.txt: the file is not recognised as an EPS image\n");
  EXPECT_EQ(folderEntries(folder).size(), 1u);
}

}  // namespace
