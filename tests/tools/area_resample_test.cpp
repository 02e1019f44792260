// The streaming area average against a direct computation of the same
// mean: for every output pixel, each input pixel weighted by the area it
// shares with it, in exact integer units. Sizes and ratios are drawn at
// random, so uneven cuts on both axes are covered.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "tools/area_resample.h"

namespace {

// Overlap of [a, a + aLength) and [b, b + bLength).
int64_t overlap(int64_t a, int64_t aLength, int64_t b, int64_t bLength) {
  int64_t start = std::max(a, b), end = std::min(a + aLength, b + bLength);
  return end > start ? end - start : 0;
}

std::vector<unsigned char> directAverage(const std::vector<unsigned char>& input, int inW, int inH, int outW,
                                         int outH, int channels) {
  std::vector<unsigned char> output(size_t(outW) * outH * channels);
  for (int oy = 0; oy < outH; oy++)
    for (int ox = 0; ox < outW; ox++)
      for (int c = 0; c < channels; c++) {
        int64_t sum = 0;
        for (int iy = 0; iy < inH; iy++) {
          int64_t wy = overlap(int64_t(iy) * outH, outH, int64_t(oy) * inH, inH);
          if (wy == 0) continue;
          for (int ix = 0; ix < inW; ix++) {
            int64_t wx = overlap(int64_t(ix) * outW, outW, int64_t(ox) * inW, inW);
            sum += wx * wy * input[(size_t(iy) * inW + ix) * channels + c];
          }
        }
        int64_t area = int64_t(inW) * inH;
        output[(size_t(oy) * outW + ox) * channels + c] = (unsigned char)((2 * sum + area) / (2 * area));
      }
  return output;
}

TEST(AreaResample, MatchesTheDirectAreaAverage) {
  std::mt19937 random(20261224);
  for (int trial = 0; trial < 300; trial++) {
    int inW = 1 + int(random() % 37), inH = 1 + int(random() % 37);
    int outW = 1 + int(random() % inW), outH = 1 + int(random() % inH);
    int channels = random() % 2 ? 3 : 1;
    SCOPED_TRACE(std::to_string(inW) + "x" + std::to_string(inH) + " -> " + std::to_string(outW) + "x" +
                 std::to_string(outH) + " channels " + std::to_string(channels));
    std::vector<unsigned char> input(size_t(inW) * inH * channels);
    for (unsigned char& value : input) value = (unsigned char)(random() % 256);
    AreaResampler resampler;
    ASSERT_TRUE(areaResamplerStart(&resampler, inW, inH, outW, outH, channels));
    for (int y = 0; y < inH; y++) {
      EXPECT_FALSE(areaResamplerDone(&resampler));
      areaResamplerTakeRow(&resampler, input.data() + size_t(y) * inW * channels);
    }
    ASSERT_TRUE(areaResamplerDone(&resampler));
    std::vector<unsigned char> expected = directAverage(input, inW, inH, outW, outH, channels);
    EXPECT_EQ(std::vector<unsigned char>(resampler.pixels, resampler.pixels + expected.size()), expected);
    areaResamplerRelease(&resampler);
  }
}

// Columns thousands of pixels wide, as a thumbnail of a large image has
// them: the whole pixels of a column are summed in rounds of many bytes,
// bright ones too (every byte 255 fills the partial sums the most).
TEST(AreaResample, WideColumnsMatchTheDirectAreaAverage) {
  struct Case {
    int inW, inH, outW, outH, channels;
    bool bright;
  };
  const Case cases[] = {
      {5000, 3, 2, 1, 1, false}, {5000, 3, 2, 1, 1, true}, {4099, 2, 3, 2, 3, false},
      {70001, 1, 3, 1, 1, true}, {9000, 2, 7, 1, 1, false},
  };
  std::mt19937 random(20261229);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.inW) + " -> " + std::to_string(c.outW) + (c.bright ? " bright" : ""));
    std::vector<unsigned char> input(size_t(c.inW) * c.inH * c.channels);
    for (unsigned char& value : input) value = c.bright ? 255 : (unsigned char)(random() % 256);
    AreaResampler resampler;
    ASSERT_TRUE(areaResamplerStart(&resampler, c.inW, c.inH, c.outW, c.outH, c.channels));
    for (int y = 0; y < c.inH; y++) areaResamplerTakeRow(&resampler, input.data() + size_t(y) * c.inW * c.channels);
    ASSERT_TRUE(areaResamplerDone(&resampler));
    std::vector<unsigned char> expected = directAverage(input, c.inW, c.inH, c.outW, c.outH, c.channels);
    EXPECT_EQ(std::vector<unsigned char>(resampler.pixels, resampler.pixels + expected.size()), expected);
    areaResamplerRelease(&resampler);
  }
}

TEST(AreaResample, FitsTheBoxKeepingTheAspect) {
  struct Case {
    int width, height, box, fittedWidth, fittedHeight;
  };
  const Case cases[] = {
      {600, 300, 256, 256, 128}, {300, 600, 256, 128, 256}, {100, 50, 256, 100, 50},
      {3000, 1, 256, 256, 1},    {1, 3000, 16, 1, 16},      {1001, 1000, 10, 10, 10},
      {2147483647, 3, 256, 256, 1},
  };
  for (const Case& c : cases) {
    int32_t width = 0, height = 0;
    fitInsideBox(c.width, c.height, c.box, &width, &height);
    EXPECT_EQ(width, c.fittedWidth) << c.width << "x" << c.height;
    EXPECT_EQ(height, c.fittedHeight) << c.width << "x" << c.height;
  }
  AreaResampler resampler;
  EXPECT_FALSE(areaResamplerStart(&resampler, 4, 4, 5, 4, 1)) << "never enlarges";
  EXPECT_FALSE(areaResamplerStart(&resampler, 4, 4, 2, 2, 2)) << "1 or 3 channels";
}

}  // namespace
