// DCTDecode against the samples Ghostscript's DCTDecode delivers for JPEGs
// made by libjpeg's encoder in every colour arrangement (data/make_data.sh),
// across splits, and on truncated, corrupt and oversized images.
#include <gtest/gtest.h>

#include <cstdlib>

#include "interface/codes.h"
#include "tests/psimage_filters/filter_test_support.h"
#include "tests/support/test_files.h"

namespace {

class DctDecode : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_KERNEL_CLEAN(); }
};

constexpr int32_t IMAGE_WIDTH = 37;

// Largest difference between two sample strings of equal length.
int largestDifference(const std::string& a, const std::string& b) {
  int largest = 0;
  for (size_t index = 0; index < a.size() && index < b.size(); index++) {
    int difference = std::abs(int(uint8_t(a[index])) - int(uint8_t(b[index])));
    if (difference > largest) largest = difference;
  }
  return largest;
}

TEST_F(DctDecode, DeliversWhatGhostscriptDelivers) {
  struct Case {
    const char* jpeg;
    int32_t colorTransform;
    const char* expected;
  };
  const Case cases[] = {
      {"grey.jpg", -1, "grey.gs"},
      {"ycc.jpg", -1, "ycc.gs"},
      {"ycc_progressive.jpg", -1, "ycc_progressive.gs"},
      {"ycc_plain.jpg", -1, "ycc_plain.gs"},
      {"ycc_plain.jpg", 0, "ycc_plain_ct0.gs"},      // no Adobe marker: the dictionary decides
      {"ycc_adobe1.jpg", -1, "ycc_adobe1.gs"},
      {"ycc_adobe1.jpg", 0, "ycc_adobe1_ct0.gs"},    // the marker wins over the dictionary
      {"rgb_adobe0.jpg", -1, "rgb_adobe0.gs"},
      {"rgb_adobe0.jpg", 1, "rgb_adobe0.gs"},
      {"cmyk_adobe0.jpg", -1, "cmyk_adobe0.gs"},     // stored inverted, delivered as stored
      {"ycck_adobe2.jpg", -1, "ycck_adobe2.gs"},
  };
  for (const Case& c : cases) {
    std::string jpeg = readDataFile(c.jpeg);
    std::string expected = readDataFile(c.expected);
    FilterParameters parameters = defaultParameters();
    parameters.colorTransform = c.colorTransform;
    for (int32_t chunk : {1, 2, 3, 4096}) {
      SCOPED_TRACE(testing::Message() << c.jpeg << ", ColorTransform " << c.colorTransform << ", chunk " << chunk);
      Decoded decoded = decodeAll(DCT_FILTER, jpeg, parameters, chunk, chunk == 3 ? 50 : 4096);
      ASSERT_EQ(decoded.openResult, RES_SUCCESS);
      EXPECT_EQ(decoded.result, 0);
      EXPECT_EQ(decoded.repeated, 0);
      ASSERT_EQ(decoded.bytes.size(), expected.size());
      EXPECT_LE(largestDifference(decoded.bytes, expected), 0);
    }
  }
}

// A baseline image cut anywhere delivers whole rows of the image and then
// ends; nothing libjpeg would have to invent comes out.
TEST_F(DctDecode, TruncatedDataDeliversOnlyRealRows) {
  std::string jpeg = readDataFile("ycc.jpg");
  std::string full = readDataFile("ycc.gs");
  size_t rowBytes = size_t(IMAGE_WIDTH) * 3;
  for (size_t cut = 0; cut < jpeg.size(); cut += 7) {
    SCOPED_TRACE(cut);
    Decoded decoded = decodeAll(DCT_FILTER, jpeg.substr(0, cut), defaultParameters(), 64);
    EXPECT_TRUE(decoded.result == 0 || decoded.result == ERR_FORMAT) << decoded.result;
    EXPECT_EQ(decoded.bytes.size() % rowBytes, 0u);
    EXPECT_LT(decoded.bytes.size(), full.size());
    EXPECT_EQ(largestDifference(decoded.bytes, full.substr(0, decoded.bytes.size())), 0);
  }
  std::string progressive = readDataFile("ycc_progressive.jpg");
  for (size_t cut = 0; cut < progressive.size(); cut += 11) {
    Decoded decoded = decodeAll(DCT_FILTER, progressive.substr(0, cut), defaultParameters(), 64);
    EXPECT_TRUE(decoded.result == 0 || decoded.result == ERR_FORMAT) << cut;
  }
}

TEST_F(DctDecode, CorruptDataEndsCleanly) {
  for (const char* name : {"ycc.jpg", "ycc_progressive.jpg", "ycck_adobe2.jpg"}) {
    std::string jpeg = readDataFile(name);
    for (size_t position = 0; position < jpeg.size(); position += 5) {
      std::string flipped = jpeg;
      flipped[position] = char(flipped[position] ^ (position % 2 ? 0xFF : 0x10));
      Decoded decoded = decodeAll(DCT_FILTER, flipped, defaultParameters(), 4096, 100);
      EXPECT_TRUE(decoded.result == 0 || decoded.result == ERR_FORMAT) << name << " " << position;
    }
  }
  EXPECT_EQ(decodeAll(DCT_FILTER, std::string(), defaultParameters()).result, ERR_FORMAT);
  EXPECT_EQ(decodeAll(DCT_FILTER, std::string("not a jpeg at all"), defaultParameters()).result, ERR_FORMAT);
}

// The size in the frame header: an image larger than the budget is refused
// before anything is decoded; a huge image with almost no data delivers
// nothing that is not there.
TEST_F(DctDecode, BoundsImagesByTheBudgetAndTheirData) {
  std::string jpeg = readDataFile("grey.jpg");
  FilterParameters parameters = defaultParameters();
  parameters.outputBudget = IMAGE_WIDTH * 23 - 1;
  Decoded decoded = decodeAll(DCT_FILTER, jpeg, parameters);
  EXPECT_EQ(decoded.result, ERR_FORMAT);
  EXPECT_TRUE(decoded.bytes.empty());
  parameters.outputBudget = IMAGE_WIDTH * 23;
  EXPECT_EQ(decodeAll(DCT_FILTER, jpeg, parameters).result, 0);

  // The same data claiming 60000 x 60000 pixels (SOF0 height and width).
  size_t frame = jpeg.find("\xFF\xC0");
  ASSERT_NE(frame, std::string::npos);
  std::string huge = jpeg;
  huge[frame + 5] = char(0xEA);
  huge[frame + 6] = char(0x60);
  huge[frame + 7] = char(0xEA);
  huge[frame + 8] = char(0x60);
  parameters.outputBudget = int64_t(1) << 40;
  decoded = decodeAll(DCT_FILTER, huge, parameters);
  EXPECT_TRUE(decoded.result == 0 || decoded.result == ERR_FORMAT);
  EXPECT_LE(decoded.bytes.size(), size_t(60000) * 16);
  parameters.colorTransform = 2;
  EXPECT_EQ(decodeAll(DCT_FILTER, jpeg, parameters).openResult, ERR_FORMAT);
}

TEST_F(DctDecode, PassesOnAFailureOfTheSourceBelow) {
  std::string jpeg = readDataFile("ycc.jpg");
  for (int64_t failAt : {int64_t(0), int64_t(300), int64_t(1000)}) {
    ChunkedSource state;
    ByteSource below = chunkedSource(&state, &jpeg, 100);
    state.failAt = failAt;
    Decoded decoded = decodeFrom(DCT_FILTER, below, defaultParameters(), 4096);
    EXPECT_EQ(decoded.result, ERR_FILE_READ) << failAt;
    EXPECT_EQ(decoded.repeated, ERR_FILE_READ) << failAt;
  }
}

}  // namespace

namespace {

// libjpeg's memory is charged to the account before libjpeg takes it (the
// decompressor at the open, the row and coefficient buffers once the
// header is read) and credited back when the filter closes. An account
// without room for the buffers refuses the read, before anything is
// decoded.
TEST_F(DctDecode, ChargesItsDecoderToTheAccountAndGivesItBack) {
  std::string jpeg = readDataFile("ycc_progressive.jpg");
  for (bool roomy : {true, false}) {
    SCOPED_TRACE(roomy ? "room for the decoder" : "no room for the buffers");
    PsBudget account;
    psBudgetForFile(&account, 0);
    FilterParameters parameters = defaultParameters();
    parameters.account = &account;
    ChunkedSource state;
    ByteSource below = chunkedSource(&state, &jpeg, 4096);
    ByteSource decoded = {nullptr, nullptr};
    ASSERT_EQ(DCT_FILTER.open(&below, &parameters, &decoded), RES_SUCCESS);
    int64_t afterOpen = account.memoryHeld;
    EXPECT_GT(afterOpen, 32 * 1024);
    if (!roomy) account.memoryLimit = afterOpen + 1000;
    unsigned char row[IMAGE_WIDTH * 3];
    int32_t result = decoded.read(decoded.context, row, int32_t(sizeof row));
    if (roomy) {
      EXPECT_EQ(result, int32_t(sizeof row));
      EXPECT_GT(account.memoryHeld, afterOpen + 1000);  // the coefficient buffers of every scan
      EXPECT_FALSE(psBudgetSpent(&account));
    } else {
      EXPECT_EQ(result, ERR_NO_MEMORY);
      EXPECT_EQ(account.spent, PS_BUDGET_MEMORY);
    }
    DCT_FILTER.close(&decoded);
    EXPECT_EQ(account.memoryHeld, 0);
  }
}

}  // namespace
