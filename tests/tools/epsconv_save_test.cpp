// PNG and PNM input written as EPS: the writer's golden file byte for
// byte, the normalisation of every PNG layout to the grey the EPS holds,
// and the refusals, none of which may leave or damage an output file.
#include <gtest/gtest.h>
#include <png.h>

#include <string>
#include <vector>

#include "tests/support/test_files.h"
#include "tests/tools/epsconv_run.h"
#include "tests/tools/png_test_files.h"

namespace {

const std::string GOLDEN_DIR = EPS_GOLDEN_DIR;

TEST(EpsconvSave, GoldenTinyImageMatchesByteForByte) {
  std::string out = testPath("tiny.eps");
  EpsconvRun run = runEpsconv({"convert", GOLDEN_DIR + "/tiny.pgm", out});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(readBytes(out), readBytes(GOLDEN_DIR + "/tiny.eps"));
}

// Each PNG layout, converted, gives the grey rows of the EPS raster: depths
// brought to 8 bits, alpha and tRNS composited onto white, colour by the
// host's BT.601 luma.
TEST(EpsconvSave, EveryPngLayoutBecomesTheExpectedGrey) {
  struct Case {
    const char* name;
    PngLayout layout;
    std::string grey;
  };
  const Case cases[] = {
      {"grey 8", pngLayout(4, 1, PNG_COLOR_TYPE_GRAY, 8, PNG_INTERLACE_NONE, std::string("\x00\x40\x80\xff", 4)),
       std::string("\x00\x40\x80\xff", 4)},
      {"grey 1", pngLayout(8, 1, PNG_COLOR_TYPE_GRAY, 1, PNG_INTERLACE_NONE, "\xa5"),
       std::string("\xff\x00\xff\x00\x00\xff\x00\xff", 8)},
      {"grey 16", pngLayout(2, 1, PNG_COLOR_TYPE_GRAY, 16, PNG_INTERLACE_NONE, "\x12\x34\xff\xff"), "\x12\xff"},
      {"grey alpha",
       pngLayout(4, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, PNG_INTERLACE_NONE,
               std::string("\x00\xff\x00\x00\x00\x80\xc8\xff", 8)),
       std::string("\x00\xff\x7f\xc8", 4)},
      {"rgb",
       pngLayout(4, 1, PNG_COLOR_TYPE_RGB, 8, PNG_INTERLACE_NONE,
               std::string("\xff\x00\x00\x00\xff\x00\x00\x00\xff\x0a\x0a\x0a", 12)),
       std::string("\x4c\x96\x1d\x0a", 4)},
      {"rgba",
       pngLayout(2, 1, PNG_COLOR_TYPE_RGB_ALPHA, 8, PNG_INTERLACE_NONE,
               std::string("\xff\x00\x00\x00\x00\x00\x00\xff", 8)),
       std::string("\xff\x00", 2)},
      {"palette with tRNS",
       pngLayout(3, 1, PNG_COLOR_TYPE_PALETTE, 8, PNG_INTERLACE_NONE, std::string("\x00\x01\x02", 3),
               {0, 0, 0, 255, 255, 255, 255, 0, 0}, std::string("\xff\xff\x00", 3)),
       std::string("\x00\xff\xff", 3)},
      {"interlaced grey",
       pngLayout(3, 3, PNG_COLOR_TYPE_GRAY, 8, PNG_INTERLACE_ADAM7,
               std::string("\x00\x14\x28\x3c\x50\x64\x78\x8c\xa0", 9)),
       std::string("\x00\x14\x28\x3c\x50\x64\x78\x8c\xa0", 9)},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string folder = testFolder();
    ASSERT_TRUE(writePng(folder + "/in.png", c.layout));
    EpsconvRun run = runEpsconv({"convert", folder + "/in.png", folder + "/out.eps"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::string eps = readBytes(folder + "/out.eps");
    EXPECT_NE(eps.find("%%TemplateBox:0 0 " + std::to_string(c.layout.width) + " " + std::to_string(c.layout.height)),
              std::string::npos);
    EXPECT_EQ(epsRasterBytes(eps), c.grey);
  }
}

// P6 colour reaches the writer as luma, like colour PNG.
TEST(EpsconvSave, PpmColourBecomesLuma) {
  std::string folder = testFolder();
  writeBytes(folder + "/in.ppm", pnmBytes('6', 2, 1, std::string("\xff\x00\x00\x00\x00\xff", 6)));
  EpsconvRun run = runEpsconv({"convert", folder + "/in.ppm", folder + "/out.eps"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(epsRasterBytes(readBytes(folder + "/out.eps")), "\x4c\x1d");
}

// The EPS options choose the written form: the resolution sets the page
// size, --colour keeps red and dark green apart (as grey they are near),
// and each compression reads back through the module to the same colours.
TEST(EpsconvSave, EpsOptionsChooseTheWrittenForm) {
  struct Case {
    std::vector<std::string> options;
    const char* marker;       // text the written EPS holds
    const char* boundingBox;  // its bounding box line
    bool colour;
  };
  const Case cases[] = {
      {{}, "readhexstring", "%%BoundingBox: 0 0 2 1", false},
      {{"--dpi", "36"}, "readhexstring", "%%BoundingBox: 0 0 4 2", false},
      {{"--colour"}, "colorimage", "%%BoundingBox: 0 0 2 1", true},
      {{"--color", "--compress", "flate"}, "/FlateDecode", "%%BoundingBox: 0 0 2 1", true},
      {{"--compress", "rle", "--dpi", "144"}, "/RunLengthDecode", "%%BoundingBox: 0 0 1 1", false},
  };
  std::string folder = testFolder();
  writeBytes(folder + "/in.ppm", pnmBytes('6', 2, 1, std::string("\xff\x00\x00\x00\x64\x00", 6)));
  for (const Case& c : cases) {
    std::vector<std::string> arguments = {"convert"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    arguments.push_back(folder + "/in.ppm");
    arguments.push_back(folder + "/out.eps");
    SCOPED_TRACE(arguments.size() > 3 ? arguments[1] : "no options");
    EpsconvRun run = runEpsconv(arguments);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::string eps = readBytes(folder + "/out.eps");
    EXPECT_NE(eps.find(c.marker), std::string::npos);
    EXPECT_NE(eps.find(c.boundingBox), std::string::npos) << eps.substr(0, 300);
    EpsconvRun back = runEpsconv({"convert", folder + "/out.eps", folder + "/back.ppm"});
    ASSERT_EQ(back.exitCode, 0) << back.err;
    std::string pixels = readBytes(folder + "/back.ppm");
    std::string expected =
        c.colour ? std::string("\xff\x00\x00\x00\x64\x00", 6) : std::string("\x4c\x4c\x4c\x3b\x3b\x3b", 6);
    EXPECT_EQ(pixels.substr(pixels.size() - 6), expected);
  }
  EpsconvRun badDpi = runEpsconv({"convert", "--dpi", "0", folder + "/in.ppm", folder + "/out.eps"});
  EXPECT_EQ(badDpi.exitCode, 2);
  EpsconvRun badKind = runEpsconv({"convert", "--compress", "lzw", folder + "/in.ppm", folder + "/out.eps"});
  EXPECT_EQ(badKind.exitCode, 2);
  EpsconvRun notHere = runEpsconv({"info", "--colour", folder + "/out.eps"});
  EXPECT_EQ(notHere.exitCode, 2);
}

// A refused input is a failure with a sentence; an output file of the same
// name that existed before is left as it was, and no temporary file stays.
TEST(EpsconvSave, RefusedInputsLeaveTheOutputAlone) {
  struct Case {
    const char* name;
    std::string input;
    const char* sentence;
  };
  const Case cases[] = {
      {"ascii pgm", "P2\n1 1\n255\n128\n", "PNM type P2 is not supported"},
      {"bitmap pbm", "P4\n8 1\n\xa5", "PNM type P4 is not supported"},
      {"16-bit pgm", "P5\n1 1\n65535\n\x12\x34", "PNM maxval 65535 is not supported"},
      {"truncated pgm", "P5\n4 4\n255\nabc", "the PNM file ends before its last row"},
      {"damaged header", "P5\nx 4\n255\n", "the PNM header is damaged"},
      {"no pixels", "P5\n0 4\n255\n", "the image has no pixels"},
      {"too large", "P6\n2000000000 2000000000\n255\n", "the image is too large"},
      {"damaged png", "\x89PNG\r\n\x1a\n" + std::string("\0\0\0\r", 4) + "IHDR garbage", "the PNG file is damaged or truncated"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string folder = testFolder();
    writeBytes(folder + "/in.img", c.input);
    writeBytes(folder + "/out.eps", "keep me");
    EpsconvRun run = runEpsconv({"convert", folder + "/in.img", folder + "/out.eps"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find(c.sentence), std::string::npos) << run.err;
    EXPECT_EQ(readBytes(folder + "/out.eps"), "keep me");
    EXPECT_EQ(folderEntries(folder).size(), 2u);
  }
}

TEST(EpsconvSave, UncreatableOutputFails) {
  std::string folder = testFolder();
  writeBytes(folder + "/in.pgm", pnmBytes('5', 1, 1, "\x80"));
  EpsconvRun run = runEpsconv({"convert", folder + "/in.pgm", folder + "/no/such/folder/out.eps"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("cannot create the output file"), std::string::npos) << run.err;
}

}  // namespace
