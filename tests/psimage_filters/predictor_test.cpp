// The TIFF and PNG predictors under FlateDecode and LZWDecode, against the
// reference encoders of the test support, for every depth, several colour
// counts, odd widths, short last rows and splits of the input.
#include <gtest/gtest.h>

#include "interface/codes.h"
#include "tests/psimage_filters/filter_test_support.h"
#include "tests/support/test_files.h"

namespace {

class Predictors : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_KERNEL_CLEAN(); }
};

struct Layout {
  int32_t colors, bits, columns;
};
const Layout LAYOUTS[] = {{1, 1, 13}, {1, 2, 7}, {3, 2, 5}, {1, 4, 9}, {2, 4, 3}, {1, 8, 17},
                          {3, 8, 11}, {4, 8, 1}, {1, 16, 6}, {3, 16, 5}, {32, 16, 2}};

FilterParameters parametersFor(int32_t predictor, const Layout& layout) {
  FilterParameters parameters = defaultParameters();
  parameters.predictor = predictor;
  parameters.colors = layout.colors;
  parameters.bitsPerComponent = layout.bits;
  parameters.columns = layout.columns;
  return parameters;
}

// Nine rows, the last one short: the predictor undoes what arrived.
std::string imageFor(const FilterParameters& parameters, uint32_t seed) {
  size_t rowBytes = size_t(rowBytesOf(parameters));
  return testPattern(rowBytes * 8 + (rowBytes > 1 ? rowBytes / 2 : 0), seed);
}

TEST_F(Predictors, TiffPredictorUnderBothCompressors) {
  for (const Layout& layout : LAYOUTS) {
    FilterParameters parameters = parametersFor(2, layout);
    std::string raw = imageFor(parameters, uint32_t(layout.columns));
    std::string coded = tiffPredict(raw, parameters);
    // The padding bits of a row pass through as they are.
    for (int32_t chunk : {1, 3, 4096}) {
      SCOPED_TRACE(testing::Message() << layout.colors << "x" << layout.bits << " bits, " << layout.columns
                                      << " columns, chunk " << chunk);
      Decoded flate = decodeAll(FLATE_FILTER, zlibCompress(coded, 6), parameters, chunk, chunk == 3 ? 2 : 4096);
      EXPECT_EQ(flate.result, 0);
      EXPECT_TRUE(flate.bytes == raw);
      Decoded lzw = decodeAll(LZW_FILTER, lzwCompress(coded, 1), parameters, chunk);
      EXPECT_EQ(lzw.result, 0);
      EXPECT_TRUE(lzw.bytes == raw);
    }
  }
}

TEST_F(Predictors, PngPredictorsWithEveryFilterType) {
  const std::vector<std::vector<int>> typeOrders = {{0}, {1}, {2}, {3}, {4}, {4, 3, 2, 1, 0}, {2, 4, 1, 3}};
  for (int32_t predictor = 10; predictor <= 15; predictor++) {
    for (const Layout& layout : LAYOUTS) {
      FilterParameters parameters = parametersFor(predictor, layout);
      std::string raw = imageFor(parameters, uint32_t(predictor * 100 + layout.columns));
      const std::vector<int>& types = typeOrders[size_t(predictor + layout.columns) % typeOrders.size()];
      std::string coded = pngPredict(raw, parameters, types);
      SCOPED_TRACE(testing::Message() << "predictor " << predictor << ", " << layout.colors << "x" << layout.bits
                                      << " bits, " << layout.columns << " columns");
      for (int32_t chunk : {1, 4096}) {
        Decoded flate = decodeAll(FLATE_FILTER, zlibCompress(coded, 6), parameters, chunk, chunk == 1 ? 3 : 4096);
        EXPECT_EQ(flate.result, 0);
        EXPECT_TRUE(flate.bytes == raw);
      }
      FilterParameters earlyZero = parameters;
      earlyZero.earlyChange = 0;
      Decoded lzw = decodeAll(LZW_FILTER, lzwCompress(coded, 0), earlyZero, 2);
      EXPECT_EQ(lzw.result, 0);
      EXPECT_TRUE(lzw.bytes == raw);
    }
  }
  // Every type in every row, under LZW as well.
  FilterParameters parameters = parametersFor(15, Layout{3, 8, 40});
  std::string raw = testPattern(size_t(rowBytesOf(parameters)) * 30, 9);
  std::string coded = pngPredict(raw, parameters, {0, 1, 2, 3, 4, 4, 3});
  Decoded lzw = decodeAll(LZW_FILTER, lzwCompress(coded, 1), parameters, 3, 7);
  EXPECT_EQ(lzw.result, 0);
  EXPECT_TRUE(lzw.bytes == raw);
}

TEST_F(Predictors, UnknownPngFilterTypeIsAFormatError) {
  FilterParameters parameters = parametersFor(12, Layout{1, 8, 4});
  std::string coded = std::string("\x01\x05\x05\x05\x05", 5) + std::string("\x05\x01\x01\x01\x01", 5);
  Decoded decoded = decodeAll(FLATE_FILTER, zlibCompress(coded, 6), parameters);
  EXPECT_EQ(decoded.bytes, std::string("\x05\x0a\x0f\x14", 4));
  EXPECT_EQ(decoded.result, ERR_FORMAT);
  EXPECT_EQ(decoded.repeated, ERR_FORMAT);
}

// Rows far wider than the data or the budget: the row buffers follow the
// data that arrives, and the budget ends the read.
TEST_F(Predictors, ClaimedWideRowsCostOnlyWhatArrives) {
  FilterParameters parameters = parametersFor(11, Layout{4, 16, 50000000});  // 400 MB rows
  std::string raw = testPattern(20000, 10);
  std::string coded = std::string(1, '\x01') + raw;
  std::string expected = raw;
  for (size_t index = 8; index < expected.size(); index++) expected[index] = char(expected[index] + expected[index - 8]);
  Decoded decoded = decodeAll(FLATE_FILTER, zlibCompress(coded, 6), parameters);
  EXPECT_EQ(decoded.result, 0);
  EXPECT_TRUE(decoded.bytes == expected);
  parameters.outputBudget = 5000;
  decoded = decodeAll(LZW_FILTER, lzwCompress(coded, 1), parameters);
  EXPECT_EQ(decoded.result, ERR_FORMAT);
  EXPECT_TRUE(decoded.bytes == expected.substr(0, 5000));
}

}  // namespace
