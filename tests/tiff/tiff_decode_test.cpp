// The sibling TIFF filter loaded as a host loads it: every supported kind
// probed and decoded pixel for pixel, the row protocol, the bitmap set-up
// and concurrent use.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <atomic>
#include <cstring>
#include <ostream>
#include <thread>
#include <vector>

#include "interface/codes.h"
#include "tests/support/test_files.h"
#include "tests/tiff/tiff_test_support.h"

namespace {

constexpr int32_t FMT_TIFF = 7;

class TiffFilterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KernelTestClearFaults();
    ASSERT_EQ(openTiffFilter(&filter), 1);
  }
  void TearDown() override { hostCloseFilter(&filter); }
  HostFilter filter;
};

struct DecodeCase {
  TiffFixtureKind kind;
  uint16_t compression;
};

// GoogleTest shows a case by its fixture's name, not as raw bytes.
void PrintTo(const DecodeCase& decodeCase, std::ostream* out) {
  *out << tiffFixtureName({decodeCase.kind, decodeCase.compression, 1, 1, 0});
}

class TiffDecodeTest : public TiffFilterTest, public ::testing::WithParamInterface<DecodeCase> {};

std::vector<DecodeCase> allDecodeCases() {
  std::vector<DecodeCase> cases;
  const TiffFixtureKind kinds[] = {TIFF_FIXTURE_BILEVEL_MIN_IS_BLACK, TIFF_FIXTURE_BILEVEL_MIN_IS_WHITE,
                                   TIFF_FIXTURE_GREY4,    TIFF_FIXTURE_GREY8,
                                   TIFF_FIXTURE_PALETTE4, TIFF_FIXTURE_PALETTE8,
                                   TIFF_FIXTURE_RGB24};
  const uint16_t compressions[] = {COMPRESSION_NONE, COMPRESSION_PACKBITS, COMPRESSION_LZW,
                                   COMPRESSION_ADOBE_DEFLATE};
  for (TiffFixtureKind kind : kinds)
    for (uint16_t compression : compressions) cases.push_back({kind, compression});
  return cases;
}

const char* compressionText(uint16_t compression) {
  switch (compression) {
    case COMPRESSION_NONE: return "None";
    case COMPRESSION_PACKBITS: return "PackBits";
    case COMPRESSION_LZW: return "LZW";
    default: return "Deflate";
  }
}

// An odd width pads every row; three rows per strip put strip boundaries
// inside the image.
TEST_P(TiffDecodeTest, ProbesAndLoadsPixelForPixel) {
  TiffFixture fixture = {GetParam().kind, GetParam().compression, 13, 7, 3};
  int32_t bits = tiffFixtureBitsPerPixel(fixture.kind);
  std::string path = testPath(tiffFixtureName(fixture) + ".tif");
  ASSERT_TRUE(writeTiffFixture(path, fixture));

  unsigned char info[IMAGE_INFO_SIZE];
  std::memset(info, 0xAB, sizeof(info));
  ASSERT_EQ(hostProbe(&filter, path.c_str(), info), RES_SUCCESS);
  EXPECT_EQ(recordGet32(info, ImageInfoField::format), FMT_TIFF);
  EXPECT_EQ(recordGet32(info, ImageInfoField::width), 13);
  EXPECT_EQ(recordGet32(info, ImageInfoField::height), 7);
  EXPECT_EQ(recordGet32(info, ImageInfoField::bitsPerPixel), bits);
  EXPECT_EQ(uint32_t(recordGet32(info, ImageInfoField::imageSize)), 4u * ((13u * bits + 31) / 32) * 7u);
  EXPECT_STREQ(reinterpret_cast<char*>(info) + ImageInfoField::compression, compressionText(fixture.compression));
  EXPECT_KERNEL_CLEAN();

  unsigned char bitmap[BITMAP_RECORD_SIZE];
  hostBitmapClear(bitmap);
  recordSet32(bitmap, BitmapField::orderSetting, 1);
  RowRecord record;
  HostLoadOptions options = recordingOptions(&record);
  ASSERT_EQ(hostLoad(&filter, path.c_str(), bitmap, &options), RES_SUCCESS);
  expectBitmapHoldsFixture(bitmap, fixture);
  expectRowFlags(record, fixture.height);
  EXPECT_EQ(recordGet32(bitmap, BitmapField::orderSetting), 1);
  hostBitmapRelease(bitmap);
  EXPECT_KERNEL_CLEAN();
  EXPECT_EQ(KernelTestLiveHostObjects(), 0);
}

INSTANTIATE_TEST_SUITE_P(AllKinds, TiffDecodeTest, ::testing::ValuesIn(allDecodeCases()),
                         [](const ::testing::TestParamInfo<DecodeCase>& info) {
                           return tiffFixtureName({info.param.kind, info.param.compression, 1, 1, 0});
                         });

TEST_F(TiffFilterTest, OneRowImageGetsFlags15) {
  TiffFixture fixture = {TIFF_FIXTURE_RGB24, COMPRESSION_LZW, 5, 1, 0};
  std::string path = testPath("one-row.tif");
  ASSERT_TRUE(writeTiffFixture(path, fixture));
  unsigned char bitmap[BITMAP_RECORD_SIZE];
  hostBitmapClear(bitmap);
  RowRecord record;
  HostLoadOptions options = recordingOptions(&record);
  ASSERT_EQ(hostLoad(&filter, path.c_str(), bitmap, &options), RES_SUCCESS);
  EXPECT_EQ(record.flags, std::vector<int32_t>{15});
  expectBitmapHoldsFixture(bitmap, fixture);
  hostBitmapRelease(bitmap);
  EXPECT_KERNEL_CLEAN();
}

// The callback's own value ends the load, whatever it is; rows before the
// refused one were delivered and nothing stays open.
TEST_F(TiffFilterTest, RefusedRowEndsLoadWithCallbackValue) {
  TiffFixture fixture = {TIFF_FIXTURE_GREY8, COMPRESSION_LZW, 16, 10, 4};
  std::string path = testPath("refused.tif");
  ASSERT_TRUE(writeTiffFixture(path, fixture));
  for (int32_t refusal : {0, 42, -3, 2}) {
    SCOPED_TRACE(refusal);
    unsigned char bitmap[BITMAP_RECORD_SIZE];
    hostBitmapClear(bitmap);
    RowRecord record;
    record.refuseAtRow = 5;
    record.refusal = refusal;
    HostLoadOptions options = recordingOptions(&record);
    EXPECT_EQ(hostLoad(&filter, path.c_str(), bitmap, &options), refusal);
    EXPECT_EQ(record.rowIndices, (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
    hostBitmapRelease(bitmap);
    EXPECT_KERNEL_CLEAN();
  }
}

// Flags bit 0: the host's own storage stays; the palette, the row order
// and the order setting are still set. The order setting survives only as
// 0 or 1.
TEST_F(TiffFilterTest, PreparedBitmapKeepsItsStorageAndOrderSettingRule) {
  TiffFixture fixture = {TIFF_FIXTURE_PALETTE4, COMPRESSION_PACKBITS, 9, 4, 0};
  std::string path = testPath("prepared.tif");
  ASSERT_TRUE(writeTiffFixture(path, fixture));
  struct {
    int32_t before, after;
  } orderCases[] = {{0, 0}, {1, 1}, {5, 0}, {-1, 0}};
  for (const auto& order : orderCases) {
    SCOPED_TRACE(order.before);
    unsigned char bitmap[BITMAP_RECORD_SIZE];
    hostBitmapClear(bitmap);
    ASSERT_EQ(hostBitmapCreate(bitmap, 9, 4, 4), 1);
    void* storage = recordGetPointer<void*>(bitmap, BitmapField::pixels);
    recordSet32(bitmap, BitmapField::flags, BITMAP_FLAG_PREPARED);
    recordSet32(bitmap, BitmapField::rowOrder, ROW_ORDER_BOTTOM_UP);
    recordSet32(bitmap, BitmapField::orderSetting, order.before);
    ASSERT_EQ(hostLoad(&filter, path.c_str(), bitmap, nullptr), RES_SUCCESS);
    EXPECT_EQ(recordGetPointer<void*>(bitmap, BitmapField::pixels), storage);
    EXPECT_EQ(recordGet32(bitmap, BitmapField::orderSetting), order.after);
    expectBitmapHoldsFixture(bitmap, fixture);
    hostBitmapRelease(bitmap);
    EXPECT_KERNEL_CLEAN();
    EXPECT_EQ(KernelTestLiveHostObjects(), 0);
  }
}

// The probe starts from the beginning whatever the position, and the
// host's handle is still open and usable afterwards.
TEST_F(TiffFilterTest, ProbeRewindsAndLeavesTheHandleOpen) {
  TiffFixture fixture = {TIFF_FIXTURE_GREY4, COMPRESSION_NONE, 7, 3, 0};
  std::string path = testPath("borrowed.tif");
  ASSERT_TRUE(writeTiffFixture(path, fixture));
  int32_t handle = KernelOpen(path.c_str(), KERNEL_OPEN_BINARY, KERNEL_PERMISSION_READ);
  ASSERT_GE(handle, 0);
  ASSERT_EQ(KernelSeek(handle, 17, 0), 17);
  unsigned char info[IMAGE_INFO_SIZE] = {};
  unsigned char probe[PROBE_REQUEST_SIZE] = {};
  recordSet32(probe, ProbeRequestField::handle, handle);
  recordSetPointer<void*>(probe, ProbeRequestField::imageInfo, info);
  EXPECT_EQ(filter.info(probe), RES_SUCCESS);
  EXPECT_EQ(recordGet32(info, ImageInfoField::width), 7);
  EXPECT_EQ(KernelTestOpenHandles(), 1);
  char magic[2] = {};
  EXPECT_EQ(KernelSeek(handle, 0, 0), 0);
  EXPECT_EQ(KernelRead(handle, magic, 2), 2);
  EXPECT_EQ(std::string(magic, 2), "II");
  KernelClose(handle);
  EXPECT_KERNEL_CLEAN();
}

// No shared mutable state: threads probing and loading different files at
// once all get their own, correct answers.
TEST_F(TiffFilterTest, ConcurrentProbesAndLoadsStayIndependent) {
  std::vector<TiffFixture> fixtures = {
      {TIFF_FIXTURE_RGB24, COMPRESSION_LZW, 31, 17, 5},
      {TIFF_FIXTURE_BILEVEL_MIN_IS_WHITE, COMPRESSION_PACKBITS, 45, 20, 0},
      {TIFF_FIXTURE_PALETTE8, COMPRESSION_ADOBE_DEFLATE, 12, 30, 7},
      {TIFF_FIXTURE_GREY4, COMPRESSION_NONE, 19, 11, 2},
  };
  std::vector<std::string> paths;
  for (const TiffFixture& fixture : fixtures) {
    paths.push_back(testPath(tiffFixtureName(fixture) + ".tif"));
    ASSERT_TRUE(writeTiffFixture(paths.back(), fixture));
  }
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (size_t t = 0; t < 8; t++) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 25; round++) {
        size_t which = (t + size_t(round)) % fixtures.size();
        const TiffFixture& fixture = fixtures[which];
        unsigned char info[IMAGE_INFO_SIZE] = {};
        if (hostProbe(&filter, paths[which].c_str(), info) != RES_SUCCESS ||
            recordGet32(info, ImageInfoField::width) != fixture.width) {
          failures++;
          continue;
        }
        unsigned char bitmap[BITMAP_RECORD_SIZE];
        hostBitmapClear(bitmap);
        if (hostLoad(&filter, paths[which].c_str(), bitmap, nullptr) != RES_SUCCESS) failures++;
        for (int32_t y = 0; y < fixture.height; y++) {
          std::vector<unsigned char> expected = tiffFixtureExpectedRow(fixture, y);
          unsigned char* row = hostBitmapRow(bitmap, y);
          if (row == nullptr || std::memcmp(row, expected.data(), expected.size()) != 0) failures++;
        }
        hostBitmapRelease(bitmap);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_KERNEL_CLEAN();
  EXPECT_EQ(KernelTestLiveHostObjects(), 0);
}

}  // namespace
