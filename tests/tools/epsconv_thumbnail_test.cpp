// `epsconv thumbnail`: every sample gives a PNG that fits the box with the
// freedesktop thumbnail metadata; the reduction is an exact area average;
// an unreadable input gives exit 1 and no file.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>

#include <cstdlib>

#include "tests/support/test_files.h"
#include "tests/tools/epsconv_run.h"
#include "tests/tools/png_test_files.h"

namespace {

const std::string SAMPLES_DIR = EPS_SAMPLES_DIR;

bool isImageSample(const std::string& name) {
  for (const char* extension : {".eps", ".png", ".pgm", ".ppm"}) {
    std::string tail = extension;
    if (name.size() > tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0) return true;
  }
  return false;
}

// Each sample at a box smaller than it, and at a box larger (which keeps
// the original size, so it tells the size the metadata must carry).
TEST(EpsconvThumbnail, EverySampleGivesAThumbnailWithItsMetadata) {
  int samplesSeen = 0;
  for (const std::string& name : folderEntries(SAMPLES_DIR)) {
    if (!isImageSample(name)) continue;
    SCOPED_TRACE(name);
    samplesSeen++;
    std::string input = SAMPLES_DIR + "/" + name, folder = testFolder();
    EpsconvRun whole = runEpsconv({"thumbnail", "-s", "4096", input, folder + "/whole.png"});
    ASSERT_EQ(whole.exitCode, 0) << whole.err;
    EpsconvRun small = runEpsconv({"thumbnail", "-s", "20", input, folder + "/small.png"});
    ASSERT_EQ(small.exitCode, 0) << small.err;
    PngFacts original, thumbnail;
    ASSERT_TRUE(readPngFacts(readBytes(folder + "/whole.png"), &original));
    ASSERT_TRUE(readPngFacts(readBytes(folder + "/small.png"), &thumbnail));
    int longSide = std::max(original.width, original.height);
    EXPECT_EQ(std::max(thumbnail.width, thumbnail.height), 20);
    EXPECT_NEAR(double(thumbnail.width) / thumbnail.height, double(original.width) / original.height,
                20.0 / longSide * 2) << "the aspect is kept to a pixel";
    struct stat info;
    ASSERT_EQ(stat(input.c_str(), &info), 0);
#if defined(_WIN32)
    // A drive letter leads the path on Windows ("file:///Z:/work/...").
    std::string uri = pngText(thumbnail, "Thumb::URI");
    EXPECT_EQ(uri.compare(0, 8, "file:///"), 0) << uri;
    EXPECT_EQ(uri.substr(uri.size() - std::min(uri.size(), input.size())), input);
#else
    EXPECT_EQ(pngText(thumbnail, "Thumb::URI"), "file://" + input);
#endif
    EXPECT_EQ(pngText(thumbnail, "Thumb::MTime"), std::to_string(info.st_mtime));
    EXPECT_EQ(pngText(thumbnail, "Thumb::Size"), std::to_string(info.st_size));
    EXPECT_EQ(pngText(thumbnail, "Thumb::Image::Width"), std::to_string(original.width));
    EXPECT_EQ(pngText(thumbnail, "Thumb::Image::Height"), std::to_string(original.height));
    EXPECT_EQ(pngText(thumbnail, "Software"), "epsconv");
    EXPECT_EQ(pngText(original, "Thumb::Image::Width"), std::to_string(original.width));
  }
  EXPECT_GE(samplesSeen, 5);
}

// Each output pixel is the mean of the input area it covers; pixels cut
// by its edge count by the part inside.
TEST(EpsconvThumbnail, ReductionIsAnExactAreaAverage) {
  struct Case {
    const char* name;
    std::string input;
    const char* size;
    int width, height, colorType;
    std::string pixels;
  };
  std::string uniform(600 * 300, char(77));
  const Case cases[] = {
      {"thirds across", pnmBytes('5', 3, 1, std::string("\x00\x5a\xff", 3)), "2", 2, 1, PNG_COLOR_TYPE_GRAY,
       std::string("\x1e\xc8", 2)},
      {"thirds down", pnmBytes('5', 1, 3, std::string("\x00\x5a\xff", 3)), "2", 1, 2, PNG_COLOR_TYPE_GRAY,
       std::string("\x1e\xc8", 2)},
      {"two by two blocks", pnmBytes('5', 4, 2, std::string("\x00\x10\x20\x40\x08\x18\x60\x80", 8)), "2", 2, 1,
       PNG_COLOR_TYPE_GRAY, std::string("\x0c\x50", 2)},
      {"colour", pnmBytes('6', 2, 1, std::string("\xff\x00\x10\x00\xff\x20", 6)), "1", 1, 1, PNG_COLOR_TYPE_RGB,
       std::string("\x80\x80\x18", 3)},
      {"large and flat", pnmBytes('5', 600, 300, uniform), "256", 256, 128, PNG_COLOR_TYPE_GRAY,
       std::string(256 * 128, char(77))},
      {"small keeps its size", pnmBytes('5', 2, 1, "\x01\x02"), "256", 2, 1, PNG_COLOR_TYPE_GRAY, "\x01\x02"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string folder = testFolder();
    writeBytes(folder + "/in.pnm", c.input);
    EpsconvRun run = runEpsconv({"thumbnail", "-s", c.size, folder + "/in.pnm", folder + "/out.png"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    PngPicture picture;
    ASSERT_TRUE(readPng(folder + "/out.png", &picture));
    EXPECT_EQ(picture.width, c.width);
    EXPECT_EQ(picture.height, c.height);
    EXPECT_EQ(picture.colorType, c.colorType);
    EXPECT_EQ(picture.pixels, c.pixels);
  }
}

// The desktop falls back to its own icon only when no file appears.
TEST(EpsconvThumbnail, UnreadableInputGivesExitOneAndNoFile) {
  struct Case {
    const char* name;
    std::string input;
    const char* sentence;
  };
  const Case cases[] = {
      {"text", "hello\n", "the file is not recognised as an EPS image"},
      {"eps without raster", "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\nnewpath\n",
       "the file is not recognised as an EPS image"},
      {"truncated raster", "%!PS-Adobe-3.0 EPSF-3.0\n/picstr 4 string def\n4 4 8 [4 0 0 -4 0 4]\n"
                           "{currentfile picstr readhexstring pop} image\n00112233\n",
       ""},
      {"truncated pgm", "P5\n4 4\n255\nab", "the PNM file ends before its last row"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string folder = testFolder();
    writeBytes(folder + "/in.eps", c.input);
    EpsconvRun run = runEpsconv({"thumbnail", folder + "/in.eps", folder + "/out.png"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find(c.sentence), std::string::npos) << run.err;
    EXPECT_EQ(folderEntries(folder), std::vector<std::string>{"in.eps"});
  }
  std::string folder = testFolder();
  EpsconvRun missing = runEpsconv({"thumbnail", folder + "/missing.eps", folder + "/out.png"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_TRUE(folderEntries(folder).empty());
  // OUT is written in place, so it may not be IN itself.
  std::string own = folder + "/own.eps", bytes = readBytes(SAMPLES_DIR + "/badge.eps");
  writeBytes(own, bytes);
  EpsconvRun itself = runEpsconv({"thumbnail", own, own});
  EXPECT_EQ(itself.exitCode, 2);
  EXPECT_NE(itself.err.find("cannot be written over its own input"), std::string::npos) << itself.err;
  EXPECT_EQ(readBytes(own), bytes);
}

// A source larger than the thumbnail's pixel limit is refused before it
// is read, whichever reader reads it; --max-pixels sets the limit.
TEST(EpsconvThumbnail, SourcesAboveThePixelLimitAreRefused) {
  struct Case {
    const char* sample;
    const char* limit;
    int exitCode;
  };
  const Case cases[] = {
      {"badge.eps", "1023", 1},   // a 32 x 32 TIFF preview
      {"badge.eps", "1024", 0},
      {"rings.pgm", "100", 1},    // the PNM reader
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.sample) + " " + c.limit);
    std::string folder = testFolder();
    EpsconvRun run =
        runEpsconv({"thumbnail", "--max-pixels", c.limit, SAMPLES_DIR + "/" + c.sample, folder + "/t.png"});
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    if (c.exitCode == 0) continue;
    EXPECT_NE(run.err.find(std::string("more than the limit of ") + c.limit + "; --max-pixels raises it"),
              std::string::npos)
        << run.err;
    EXPECT_TRUE(folderEntries(folder).empty());
  }
}

// Thumb::URI is the file:// URI of the absolute path, percent-encoded,
// also for a relative name given in another folder.
TEST(EpsconvThumbnail, UriIsTheAbsolutePathPercentEncoded) {
#if defined(_WIN32)
  GTEST_SKIP() << "POSIX only: runs epsconv from a shell in another folder";
#endif
  std::string folder = testFolder();
  std::string name = "a b%\xc3\xbc#.eps";
  writeBytes(folder + "/" + name, readBytes(SAMPLES_DIR + "/badge.eps"));
  EpsconvRun run = runShell("cd " + shellQuoted(folder) + " && " + shellQuoted(besideTestBinary("epsconv")) +
                            " thumbnail -s 8 " + shellQuoted("./" + name) + " t.png");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  PngFacts facts;
  ASSERT_TRUE(readPngFacts(readBytes(folder + "/t.png"), &facts));
  EXPECT_EQ(pngText(facts, "Thumb::URI"), "file://" + folder + "/a%20b%25%C3%BC%23.eps");
}

// A thumbnail of standard input has no URI, time or size to tell.
TEST(EpsconvThumbnail, StandardInputToStandardOutput) {
#if defined(_WIN32)
  GTEST_SKIP() << "POSIX only: feeds standard input from a shell";
#endif
  EpsconvRun run = runShell(shellQuoted(besideTestBinary("epsconv")) + " thumbnail -s 16 - - < " +
                            shellQuoted(SAMPLES_DIR + "/banner.eps"));
  ASSERT_EQ(run.exitCode, 0) << run.err;
  PngFacts facts;
  ASSERT_TRUE(readPngFacts(run.out, &facts));
  EXPECT_EQ(std::max(facts.width, facts.height), 16);
  EXPECT_EQ(pngText(facts, "Thumb::URI"), "(absent)");
  EXPECT_NE(pngText(facts, "Thumb::Image::Width"), "(absent)");
}

TEST(EpsconvThumbnail, SizeOutOfRangeIsAUsageError) {
  for (const char* size : {"0", "4097", "12x", ""}) {
    SCOPED_TRACE(size);
    std::string folder = testFolder();
    EpsconvRun run = runEpsconv({"thumbnail", "-s", size, SAMPLES_DIR + "/badge.eps", folder + "/t.png"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("-s needs a size from 1 to 4096"), std::string::npos) << run.err;
    EXPECT_TRUE(folderEntries(folder).empty());
  }
}

}  // namespace
