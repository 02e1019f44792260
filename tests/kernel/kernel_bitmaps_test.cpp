// Palettes and bitmap set-up of the kernel stand-in.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "interface/records.h"
#include "tests/support/test_files.h"

namespace {

class KernelBitmaps : public ::testing::Test {
 protected:
  void TearDown() override {
    EXPECT_EQ(KernelTestLiveHostObjects(), 0);
    EXPECT_KERNEL_CLEAN();
  }
};

TEST_F(KernelBitmaps, InitSetsRowBytesAndZeroedStorage) {
  struct Case {
    int32_t width, height, bitsPerPixel, rowBytes;
  };
  const Case cases[] = {
      {1, 1, 1, 4},  {32, 2, 1, 4},  {33, 2, 1, 8},   {5, 3, 4, 4},   {9, 1, 4, 8},
      {7, 2, 8, 8},  {3, 4, 24, 12}, {10, 10, 32, 40}, {1, 0, 8, 4},
  };
  for (const Case& c : cases) {
    unsigned char bitmap[BITMAP_RECORD_SIZE] = {};
    KernelInitBitmap(bitmap, c.width, c.height, c.bitsPerPixel);
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.bitsPerPixel);
    EXPECT_EQ(recordGet32(bitmap, BitmapField::recordSize), int32_t(BITMAP_RECORD_SIZE));
    EXPECT_EQ(recordGet32(bitmap, BitmapField::width), c.width);
    EXPECT_EQ(recordGet32(bitmap, BitmapField::height), c.height);
    EXPECT_EQ(recordGet32(bitmap, BitmapField::bitsPerPixel), c.bitsPerPixel);
    EXPECT_EQ(recordGet32(bitmap, BitmapField::rowBytes), c.rowBytes);
    EXPECT_EQ(recordGet32(bitmap, BitmapField::pixelBytes), c.rowBytes * c.height);
    unsigned char* pixels = recordGetPointer<unsigned char*>(bitmap, BitmapField::pixels);
    ASSERT_NE(pixels, nullptr) << "an empty bitmap still has storage, so success is visible";
    for (int32_t i = 0; i < c.rowBytes * c.height; ++i) ASSERT_EQ(pixels[i], 0);
    EXPECT_EQ(KernelTestLiveHostObjects(), 1);
    KernelReleaseBitmap(bitmap);
    EXPECT_EQ(recordGetPointer<void*>(bitmap, BitmapField::pixels), nullptr);
    EXPECT_EQ(recordGet32(bitmap, BitmapField::pixelBytes), 0);
  }
}

TEST_F(KernelBitmaps, InitRefusesBadOrOversizedRequestsWithoutStorage) {
  struct Case {
    int32_t width, height, bitsPerPixel;
  };
  const Case cases[] = {
      {0, 1, 8},          {-1, 1, 8},          {1, -1, 8},     {1, 1, 0},    {1, 1, 2},
      {1, 1, 16},         {65536, 65536, 32},  {INT32_MAX, 1, 32}, {INT32_MAX, INT32_MAX, 32},
      {100000, 100000, 24}, {16385, 16385, 32},
  };
  for (const Case& c : cases) {
    unsigned char bitmap[BITMAP_RECORD_SIZE] = {};
    KernelInitBitmap(bitmap, c.width, c.height, c.bitsPerPixel);
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.bitsPerPixel);
    EXPECT_EQ(recordGetPointer<void*>(bitmap, BitmapField::pixels), nullptr);
    EXPECT_EQ(recordGet32(bitmap, BitmapField::pixelBytes), 0);
    EXPECT_EQ(recordGet32(bitmap, BitmapField::width), c.width);
    EXPECT_EQ(recordGet32(bitmap, BitmapField::height), c.height);
    EXPECT_EQ(recordGet32(bitmap, BitmapField::bitsPerPixel), c.bitsPerPixel);
  }
  KernelInitBitmap(nullptr, 1, 1, 8);  // ignored
}

TEST_F(KernelBitmaps, InitAgainReplacesStorageAndLeavesOtherFieldsAlone) {
  unsigned char bitmap[BITMAP_RECORD_SIZE] = {};
  recordSet32(bitmap, BitmapField::flags, 0x55);
  recordSet32(bitmap, BitmapField::rowOrder, ROW_ORDER_BOTTOM_UP);
  recordSet32(bitmap, BitmapField::orderSetting, 9);
  recordSet32(bitmap, BitmapField::paletteCount, 3);
  KernelInitBitmap(bitmap, 10, 10, 8);
  KernelInitBitmap(bitmap, 20, 5, 24);
  EXPECT_EQ(KernelTestLiveHostObjects(), 1) << "the first storage was freed";
  EXPECT_EQ(recordGet32(bitmap, BitmapField::rowBytes), 60);
  KernelInitBitmap(bitmap, 0, 5, 24);
  EXPECT_EQ(KernelTestLiveHostObjects(), 0) << "a refused init frees the old storage too";
  EXPECT_EQ(recordGet32(bitmap, BitmapField::flags), 0x55);
  EXPECT_EQ(recordGet32(bitmap, BitmapField::rowOrder), ROW_ORDER_BOTTOM_UP);
  EXPECT_EQ(recordGet32(bitmap, BitmapField::orderSetting), 9);
  EXPECT_EQ(recordGet32(bitmap, BitmapField::paletteCount), 3);
}

TEST_F(KernelBitmaps, PaletteRoundTripsAndIsReleasedWithTheBitmap) {
  std::vector<unsigned char> entries(256 * 4);
  for (size_t i = 0; i < entries.size(); ++i) entries[i] = (i % 4 == 3) ? 0 : (unsigned char)(i * 7);
  int32_t full = KernelCreatePalette(entries.data(), 256);
  int32_t two = KernelCreatePalette(entries.data(), 2);
  ASSERT_NE(full, 0);
  ASSERT_NE(two, 0);
  EXPECT_NE(full, two);
  entries[0] = 0xEE;  // the palette holds its own copy
  int32_t count = 0;
  const unsigned char* stored = KernelPaletteEntries(full, &count);
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(count, 256);
  EXPECT_EQ(stored[0], 0);
  EXPECT_EQ(std::memcmp(stored + 4, entries.data() + 4, 255 * 4), 0);
  EXPECT_NE(KernelPaletteEntries(two, &count), nullptr);
  EXPECT_EQ(count, 2);

  unsigned char bitmap[BITMAP_RECORD_SIZE] = {};
  KernelInitBitmap(bitmap, 4, 4, 8);
  recordSet32(bitmap, BitmapField::paletteHandle, full);
  recordSet32(bitmap, BitmapField::paletteCount, 256);
  EXPECT_EQ(KernelTestLiveHostObjects(), 3);
  KernelReleaseBitmap(bitmap);
  EXPECT_EQ(recordGet32(bitmap, BitmapField::paletteHandle), 0);
  EXPECT_EQ(KernelPaletteEntries(full, &count), nullptr);
  EXPECT_EQ(count, 0);
  KernelDestroyPalette(two);
  KernelDestroyPalette(two);  // unknown now: ignored
  KernelDestroyPalette(0);
}

TEST_F(KernelBitmaps, PaletteRefusesBadCounts) {
  unsigned char entries[257 * 4] = {};
  const int32_t counts[] = {0, -1, 257, INT32_MAX};
  for (int32_t count : counts) EXPECT_EQ(KernelCreatePalette(entries, count), 0) << count;
  EXPECT_EQ(KernelCreatePalette(nullptr, 1), 0);
  EXPECT_EQ(KernelPaletteEntries(12345, nullptr), nullptr);
}

}  // namespace
