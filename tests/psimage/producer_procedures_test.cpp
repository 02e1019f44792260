// Images decoded by the file's own procedures at a photograph's size: the
// decoding program pnmtops -rle writes (a procedure per colour that runs
// each repeat byte by byte), over the run-length packets it writes for
// each row of each colour, at 1600 x 1200. Such a file takes many more
// steps per byte it holds than a plain hexadecimal one: a packet of 4
// digits stands for 128 samples, each stored by a procedure of its own.
// Every sample must come back as the source image has it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "interface/codes.h"
#include "tests/psimage/evaluator_harness.h"
#include "tests/support/test_files.h"

namespace {

// pnmtops -rle's procedures for an RGB image of `width` samples a row.
std::string pnmtopsRleProgram(int width, int height) {
  std::string w = std::to_string(width), h = std::to_string(height);
  return "%%BoundingBox: 0 0 " + w + " " + h +
         "\n%%EndComments\n%%BeginSetup\n/rlestr1 1 string def\n/readrlestring {\n  /rlestr exch def\n"
         "  currentfile rlestr1 readhexstring pop\n  0 get\n  dup 127 le {\n    currentfile rlestr 0\n"
         "    4 3 roll\n    1 add  getinterval\n    readhexstring pop\n    length\n  } {\n"
         "    257 exch sub dup\n    currentfile rlestr1 readhexstring pop\n    0 get\n"
         "    exch 0 exch 1 exch 1 sub {\n      rlestr exch 2 index put\n    } for\n    pop\n  } ifelse\n"
         "} bind def\n/readstring {\n  dup length 0 {\n    3 copy exch\n    1 index sub\n    getinterval\n"
         "    readrlestring\n    add\n    2 copy le { exit } if\n  } loop\n  pop pop\n} bind def\n"
         "/rpicstr " + w + " string def\n/gpicstr " + w + " string def\n/bpicstr " + w +
         " string def\n%%EndSetup\n%%Page: 1 1\ngsave\n0 0 translate\n" + w + " " + h + " scale\n" + w + " " + h +
         " 8\n[ " + w + " 0 0 -" + h + " 0 " + h + " ]\n{ rpicstr readstring }\n{ gpicstr readstring }\n"
         "{ bpicstr readstring }\ntrue 3\ncolorimage\n";
}

// Run-length packets of one row of one colour, as pnmtops makes them:
// a repeat of 2 to 128 samples is 257 - count and the sample, anything
// else a literal run of up to 128 samples, count - 1 and the samples.
void appendPackets(const std::vector<unsigned char>& samples, std::vector<unsigned char>* packets) {
  size_t at = 0;
  while (at < samples.size()) {
    size_t same = 1;
    while (at + same < samples.size() && same < 128 && samples[at + same] == samples[at]) same++;
    if (same >= 2) {
      packets->push_back(static_cast<unsigned char>(257 - same));
      packets->push_back(samples[at]);
      at += same;
      continue;
    }
    size_t end = at + 1;
    while (end < samples.size() && end - at < 128 && !(end + 1 < samples.size() && samples[end] == samples[end + 1]))
      end++;
    packets->push_back(static_cast<unsigned char>(end - at - 1));
    packets->insert(packets->end(), samples.begin() + long(at), samples.begin() + long(end));
    at = end;
  }
}

// The whole file for an RGB image (R G B per pixel, rows top to bottom):
// the program, then the packets of each row's red, green and blue as
// hexadecimal digits in lines of 80, as pnmtops writes them.
std::string pnmtopsRleFile(const std::vector<unsigned char>& rgb, int width, int height) {
  std::vector<unsigned char> packets, plane(size_t(width), 0);
  for (int y = 0; y < height; y++) {
    for (int c = 0; c < 3; c++) {
      for (int x = 0; x < width; x++) plane[size_t(x)] = rgb[(size_t(y) * size_t(width) + size_t(x)) * 3 + size_t(c)];
      appendPackets(plane, &packets);
    }
  }
  std::string text = pnmtopsRleProgram(width, height);
  std::string digits = hexOf(packets);
  for (size_t at = 0; at < digits.size(); at += 80) text += digits.substr(at, 80) + "\n";
  return text + "grestore\nshowpage\n%%Trailer\n";
}

// A photograph's kind of content: a sky of flat bands (long repeats), a
// smooth gradient, and a noisy ground (literal runs), R G B per pixel.
std::vector<unsigned char> photoLike(int width, int height) {
  std::vector<unsigned char> rgb;
  uint32_t noise = 12345;
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++) {
      noise = noise * 1103515245u + 12345u;
      int grain = int((noise >> 16) % 9) - 4;
      int r, g, b;
      if (y < height / 3) {
        r = 90 + y / 16 * 4, g = 140 + y / 16 * 2, b = 230;  // sky: flat bands
      } else if (y < 2 * height / 3) {
        r = x * 255 / width, g = y * 255 / height, b = (x + y) % 256;  // smooth gradient
      } else {
        r = 100 + grain * 3, g = 80 + x % 50 + grain, b = 40 + grain;  // ground: grain
      }
      rgb.push_back(static_cast<unsigned char>(r));
      rgb.push_back(static_cast<unsigned char>(g));
      rgb.push_back(static_cast<unsigned char>(b));
    }
  }
  return rgb;
}

std::vector<unsigned char> oneColour(int width, int height) {
  std::vector<unsigned char> rgb;
  for (int pixel = 0; pixel < width * height; pixel++) rgb.insert(rgb.end(), {200, 120, 40});
  return rgb;
}

TEST(ProducerProcedures, PnmtopsRunLengthAtAPhotographsSizeReadsExactly) {
  KernelTestClearFaults();
  const int width = 1600, height = 1200;
  struct {
    const char* name;
    std::vector<unsigned char> rgb;
  } cases[] = {
      {"photograph-like", photoLike(width, height)},
      {"one colour: the most steps per byte the format allows", oneColour(width, height)},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    EvaluatorOutcome outcome = runEvaluator(pnmtopsRleFile(row.rgb, width, height));
    ASSERT_EQ(outcome.probeResult, RES_SUCCESS);
    EXPECT_EQ(outcome.width, width);
    EXPECT_EQ(outcome.height, height);
    ASSERT_EQ(outcome.loadResult, RES_SUCCESS);
    EXPECT_EQ(outcome.rowsDelivered, height);
    ASSERT_EQ(outcome.channels, 3);
    EXPECT_TRUE(outcome.pixels == row.rgb) << "the samples differ from the source image";
  }
  EXPECT_KERNEL_CLEAN();
}

}  // namespace
