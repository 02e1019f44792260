// LZWDecode against Ghostscript's LZWEncode and an encoder written from
// the format's description, both early-change settings, hand-made code
// sequences for the corner cases, truncation, corruption and the budget.
#include <gtest/gtest.h>

#include "interface/codes.h"
#include "tests/psimage_filters/filter_test_support.h"
#include "tests/support/test_files.h"

namespace {

class LzwDecode : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_KERNEL_CLEAN(); }
};

// Packs codes most significant bit first at the given widths.
std::string packCodes(const std::vector<std::pair<int, int>>& codes) {
  std::string out;
  uint32_t bits = 0;
  int count = 0;
  for (const auto& code : codes) {
    bits = (bits << code.second) | uint32_t(code.first);
    count += code.second;
    while (count >= 8) {
      count -= 8;
      out.push_back(char((bits >> count) & 255));
    }
  }
  if (count > 0) out.push_back(char((bits << (8 - count)) & 255));
  return out;
}

TEST_F(LzwDecode, DecodesIndependentEncodersAcrossEverySplit) {
  std::string plain = readDataFile("plain.bin");
  struct Case {
    const char* file;
    int32_t earlyChange;
  };
  const Case cases[] = {{"plain_gs.lzw", 1}, {"plain_early1.lzw", 1}, {"plain_early0.lzw", 0}};
  for (const Case& c : cases) {
    std::string packed = readDataFile(c.file);
    FilterParameters parameters = defaultParameters();
    parameters.earlyChange = c.earlyChange;
    for (int32_t chunk : {1, 2, 3, 4096}) {
      for (int32_t capacity : {1, 3, 4096}) {
        SCOPED_TRACE(testing::Message() << c.file << ", chunk " << chunk << ", capacity " << capacity);
        Decoded decoded = decodeAll(LZW_FILTER, packed, parameters, chunk, capacity);
        ASSERT_EQ(decoded.openResult, RES_SUCCESS);
        EXPECT_EQ(decoded.result, 0);
        EXPECT_EQ(decoded.repeated, 0);
        ASSERT_EQ(decoded.bytes.size(), plain.size());
        EXPECT_TRUE(decoded.bytes == plain);
      }
    }
    // The other early-change setting reads different codes from the point
    // the widths part.
    parameters.earlyChange = 1 - c.earlyChange;
    EXPECT_FALSE(decodeAll(LZW_FILTER, packed, parameters).bytes == plain) << c.file;
  }
}

TEST_F(LzwDecode, HandlesTheCornerCodes) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, int>> codes;
    std::string expected;
    int32_t result;
  };
  const Case cases[] = {
      {"no leading clear", {{'a', 9}, {'b', 9}, {257, 9}}, "ab", 0},
      {"a code for the string being made", {{256, 9}, {'a', 9}, {258, 9}, {257, 9}}, "aaa", 0},
      {"clears in a row and in the middle", {{256, 9}, {256, 9}, {'x', 9}, {256, 9}, {'y', 9}, {258, 9}, {257, 9}},
       "xyyy", 0},
      {"no end code", {{'a', 9}, {'b', 9}, {258, 9}}, "abab", 0},
      {"nothing but the end", {{257, 9}}, "", 0},
      {"data after the end code is not read", {{'a', 9}, {257, 9}, {'b', 9}}, "a", 0},
      {"a code beyond the table", {{256, 9}, {'a', 9}, {300, 9}}, "a", ERR_FORMAT},
      {"a new string's code right after a clear", {{256, 9}, {258, 9}}, "", ERR_FORMAT},
  };
  for (const Case& c : cases) {
    for (int32_t chunk : {1, 4096}) {
      Decoded decoded = decodeAll(LZW_FILTER, packCodes(c.codes), defaultParameters(), chunk, 1);
      EXPECT_EQ(decoded.bytes, c.expected) << c.what;
      EXPECT_EQ(decoded.result, c.result) << c.what;
      EXPECT_EQ(decoded.repeated, c.result) << c.what;
    }
  }
}

// A table that fills without a clear stays full: codes keep 12 bits and
// name the strings made before.
TEST_F(LzwDecode, KeepsAFullTable) {
  std::vector<std::pair<int, int>> codes = {{256, 9}};
  std::string expected;
  int next = 258;
  codes.push_back({'q', 9});
  expected += "q";
  // Each code names the string just made: q, qq, qqq, ... until the table is full.
  while (next < 4096 + 3) {
    int width = next + 1 >= 2048 ? 12 : next + 1 >= 1024 ? 11 : next + 1 >= 512 ? 10 : 9;
    int code = next < 4096 ? next : 4095;
    codes.push_back({code, width});
    expected += std::string(size_t(code - 256), 'q');
    next++;
  }
  codes.push_back({257, 12});
  Decoded decoded = decodeAll(LZW_FILTER, packCodes(codes), defaultParameters());
  EXPECT_EQ(decoded.result, 0);
  EXPECT_EQ(decoded.bytes.size(), expected.size());
  EXPECT_TRUE(decoded.bytes == expected);
}

TEST_F(LzwDecode, TruncatedAndCorruptDataEndCleanly) {
  std::string plain = testPattern(30000, 7);
  std::string packed = lzwCompress(plain, 1);
  for (size_t cut = 0; cut < packed.size(); cut += cut < 40 ? 1 : 211) {
    Decoded decoded = decodeAll(LZW_FILTER, packed.substr(0, cut), defaultParameters(), 5);
    EXPECT_EQ(decoded.result, 0) << cut;
    EXPECT_TRUE(plain.compare(0, decoded.bytes.size(), decoded.bytes) == 0) << cut;
  }
  for (size_t position = 0; position < packed.size(); position += 17) {
    std::string flipped = packed;
    flipped[position] = char(flipped[position] ^ 0xA5);
    Decoded decoded = decodeAll(LZW_FILTER, flipped, defaultParameters(), 4096, 777);
    EXPECT_TRUE(decoded.result == 0 || decoded.result == ERR_FORMAT) << position;
  }
}

TEST_F(LzwDecode, StopsAtTheOutputBudget) {
  std::string bomb = lzwCompress(std::string(8 << 20, 'z'), 1);  // strings of up to 4 KB per code
  FilterParameters parameters = defaultParameters();
  parameters.outputBudget = 100000;
  Decoded decoded = decodeAll(LZW_FILTER, bomb, parameters, 4096, 3000);
  EXPECT_EQ(decoded.result, ERR_FORMAT);
  EXPECT_EQ(decoded.bytes.size(), size_t(100000));
  parameters.outputBudget = 8 << 20;
  decoded = decodeAll(LZW_FILTER, bomb, parameters);
  EXPECT_EQ(decoded.result, 0);
  EXPECT_EQ(decoded.bytes.size(), size_t(8 << 20));
}

TEST_F(LzwDecode, RefusesAnUnknownEarlyChangeAndPassesOnSourceFailures) {
  FilterParameters parameters = defaultParameters();
  parameters.earlyChange = 2;
  EXPECT_EQ(decodeAll(LZW_FILTER, std::string(), parameters).openResult, ERR_FORMAT);
  std::string packed = lzwCompress(testPattern(40000, 8), 1);
  ChunkedSource state;
  ByteSource below = chunkedSource(&state, &packed, 512);
  state.failAt = 3000;
  Decoded decoded = decodeFrom(LZW_FILTER, below, defaultParameters(), 4096);
  EXPECT_EQ(decoded.result, ERR_FILE_READ);
  EXPECT_EQ(decoded.repeated, ERR_FILE_READ);
}

}  // namespace
