// FlateDecode against zlib's own deflate: every split of the input and of
// the reader's buffer, truncation, corruption, the budget and failures of
// the source below.
#include <gtest/gtest.h>

#include "interface/codes.h"
#include "tests/psimage_filters/filter_test_support.h"
#include "tests/support/test_files.h"

namespace {

class FlateDecode : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_KERNEL_CLEAN(); }
};

TEST_F(FlateDecode, DecodesDeflateAtEveryLevelAcrossEverySplit) {
  const std::string inputs[] = {std::string(), std::string("x"), readDataFile("plain.bin"),
                                std::string(300000, 'A') + testPattern(70000, 3)};
  for (const std::string& plain : inputs) {
    for (int level : {0, 1, 6, 9}) {
      std::string packed = zlibCompress(plain, level);
      for (int32_t chunk : {1, 2, 3, 4096}) {
        for (int32_t capacity : {1, 5, 4096, 65536}) {
          if (chunk == 1 && capacity == 1 && plain.size() > 10000) continue;  // the slowest pairing once is enough
          SCOPED_TRACE(testing::Message() << plain.size() << " bytes, level " << level << ", chunk " << chunk
                                          << ", capacity " << capacity);
          Decoded decoded = decodeAll(FLATE_FILTER, packed, defaultParameters(), chunk, capacity);
          ASSERT_EQ(decoded.openResult, RES_SUCCESS);
          EXPECT_EQ(decoded.result, 0);
          EXPECT_EQ(decoded.repeated, 0);
          ASSERT_EQ(decoded.bytes.size(), plain.size());
          EXPECT_TRUE(decoded.bytes == plain);
        }
      }
    }
  }
}

// The filter stops at the end of the deflate data; what follows is not
// its data (in a PostScript file, the program goes on).
TEST_F(FlateDecode, EndsAtTheEndOfTheDeflateData) {
  std::string plain = testPattern(5000, 1);
  Decoded decoded = decodeAll(FLATE_FILTER, zlibCompress(plain, 6) + "\nshowpage\n", defaultParameters(), 3);
  EXPECT_EQ(decoded.result, 0);
  EXPECT_TRUE(decoded.bytes == plain);
}

// A stream cut anywhere ends cleanly after a prefix of the data.
TEST_F(FlateDecode, TruncatedDataEndsAfterWhatCouldBeDecoded) {
  std::string plain = testPattern(20000, 2);
  std::string packed = zlibCompress(plain, 6);
  for (size_t cut = 0; cut < packed.size(); cut += cut < 64 ? 1 : 97) {
    SCOPED_TRACE(cut);
    Decoded decoded = decodeAll(FLATE_FILTER, packed.substr(0, cut), defaultParameters(), 7);
    EXPECT_EQ(decoded.result, 0);
    EXPECT_EQ(decoded.repeated, 0);
    EXPECT_TRUE(plain.compare(0, decoded.bytes.size(), decoded.bytes) == 0);
  }
}

TEST_F(FlateDecode, CorruptDataEndsWithAFormatError) {
  std::string plain = testPattern(20000, 4);
  std::string packed = zlibCompress(plain, 9);
  std::string badHeader = packed;
  badHeader[0] = 0x79;  // not deflate with a valid window
  std::string badChecksum = packed;
  badChecksum[badChecksum.size() - 1] ^= 0x40;
  std::string presetDictionary = packed;
  presetDictionary[1] = char(0xBB);  // FDICT set, check bits still valid (0x78BB % 31 == 0)
  for (const std::string* input : {&badHeader, &badChecksum, &presetDictionary}) {
    Decoded decoded = decodeAll(FLATE_FILTER, *input, defaultParameters());
    EXPECT_EQ(decoded.result, ERR_FORMAT);
    EXPECT_EQ(decoded.repeated, ERR_FORMAT);
  }
  // Any flipped byte: a clean end or a format error, never more than was there.
  for (size_t position = 0; position < packed.size(); position += 13) {
    std::string flipped = packed;
    flipped[position] = char(flipped[position] ^ 0x5A);
    Decoded decoded = decodeAll(FLATE_FILTER, flipped, defaultParameters(), 4096, 1000);
    EXPECT_TRUE(decoded.result == 0 || decoded.result == ERR_FORMAT) << position << ": " << decoded.result;
  }
}

TEST_F(FlateDecode, StopsAtTheOutputBudget) {
  std::string plain(10 << 20, '\0');  // 10 MiB of zeros, about 10 KB deflated
  std::string bomb = zlibCompress(plain, 9);
  FilterParameters parameters = defaultParameters();
  parameters.outputBudget = 1 << 20;
  Decoded decoded = decodeAll(FLATE_FILTER, bomb, parameters);
  EXPECT_EQ(decoded.result, ERR_FORMAT);
  EXPECT_EQ(decoded.bytes.size(), size_t(1 << 20));
  // Data that fits the budget exactly ends cleanly; one byte less does not.
  std::string small = testPattern(1000, 5);
  parameters.outputBudget = 1000;
  EXPECT_EQ(decodeAll(FLATE_FILTER, zlibCompress(small, 6), parameters).result, 0);
  parameters.outputBudget = 999;
  decoded = decodeAll(FLATE_FILTER, zlibCompress(small, 6), parameters, 4096, 10);
  EXPECT_EQ(decoded.result, ERR_FORMAT);
  EXPECT_EQ(decoded.bytes.size(), size_t(999));
  parameters.outputBudget = 0;
  EXPECT_EQ(decodeAll(FLATE_FILTER, zlibCompress(std::string(), 6), parameters).result, 0);
  EXPECT_EQ(decodeAll(FLATE_FILTER, zlibCompress(small, 6), parameters).result, ERR_FORMAT);
}

TEST_F(FlateDecode, PassesOnAFailureOfTheSourceBelow) {
  std::string packed = zlibCompress(testPattern(50000, 6), 6);
  for (int32_t failure : {ERR_FILE_READ, ERR_NO_MEMORY}) {
    ChunkedSource state;
    ByteSource below = chunkedSource(&state, &packed, 1000);
    state.failAt = 5000;
    state.failure = failure;
    Decoded decoded = decodeFrom(FLATE_FILTER, below, defaultParameters(), 4096);
    EXPECT_EQ(decoded.result, failure);
    EXPECT_EQ(decoded.repeated, failure);
  }
}

// Parameters the filter cannot serve are refused at open, leaving nothing
// to close; a reader's empty buffer is refused without ending the filter.
TEST_F(FlateDecode, RefusesParametersItCannotServe) {
  struct Case {
    int32_t predictor, colors, bits, columns;
  };
  const Case cases[] = {{3, 1, 8, 1}, {16, 1, 8, 1}, {0, 1, 8, 1}, {2, 1, 3, 1}, {12, 0, 8, 1},
                        {12, 33, 8, 1}, {2, 1, 8, 0}, {10, 32, 16, 0x7FFFFFFF}};
  for (const Case& c : cases) {
    FilterParameters parameters = defaultParameters();
    parameters.predictor = c.predictor;
    parameters.colors = c.colors;
    parameters.bitsPerComponent = c.bits;
    parameters.columns = c.columns;
    EXPECT_EQ(decodeAll(FLATE_FILTER, std::string(), parameters).openResult, ERR_FORMAT) << c.predictor;
  }
  std::string packed = zlibCompress("abc", 6);
  ChunkedSource state;
  ByteSource below = chunkedSource(&state, &packed, 10);
  FilterParameters parameters = defaultParameters();
  ByteSource filter{nullptr, nullptr};
  unsigned char out[8];
  ASSERT_EQ(flateDecodeOpen(&below, &parameters, &filter), RES_SUCCESS);
  EXPECT_EQ(filter.read(filter.context, out, 0), ERR_FORMAT);
  EXPECT_EQ(filter.read(filter.context, out, 8), 3);
  flateDecodeClose(&filter);
  flateDecodeClose(&filter);  // a second close finds nothing
}

}  // namespace
