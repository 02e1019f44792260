// The host's conversion of bitmaps into 8-bit grey rows and 24-bit colour
// rows.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/test_files.h"
#include "toolkit/host/host.h"

namespace {

using Bytes = std::vector<unsigned char>;

struct Conversion {
  void* descriptor = nullptr;
  void* rowData = nullptr;
  int32_t flags = 0;
  int32_t state = -1;
};

// Starts a conversion to `bits` (8 or 24), reads every storage row, ends
// it; returns the rows by storage index (empty when SaveStart refused).
std::vector<Bytes> convertAll(unsigned char* bitmap, int32_t bits = 8) {
  std::vector<Bytes> rows;
  Conversion c;
  int32_t width = recordGet32(bitmap, BitmapField::width);
  int32_t height = recordGet32(bitmap, BitmapField::height);
  if (hostSaveStart(bitmap, &c.descriptor, bits, &c.flags, &c.rowData, 1, 0, 0, &c.state) != 1) return rows;
  EXPECT_EQ(recordGet32(c.descriptor, ConversionDescriptorField::width), width);
  EXPECT_EQ(recordGet32(c.descriptor, ConversionDescriptorField::height), height);
  for (int32_t r = 0; r < height; r++) {
    EXPECT_EQ(hostSaveGetRow(bitmap, c.descriptor, c.rowData, r, 1, 0, 0, 0, c.state), 1);
    const unsigned char* row = static_cast<const unsigned char*>(c.rowData);
    rows.emplace_back(row, row + width * (bits / 8));
  }
  hostSaveEnd(bitmap, &c.descriptor, &c.flags, &c.rowData, &c.state);
  EXPECT_EQ(c.descriptor, nullptr);
  EXPECT_EQ(c.rowData, nullptr);
  return rows;
}

class HostConversion : public ::testing::Test {
 protected:
  void SetUp() override { hostBitmapClear(bitmap); }
  void TearDown() override {
    hostBitmapRelease(bitmap);
    EXPECT_KERNEL_CLEAN();
    EXPECT_EQ(KernelTestLiveHostObjects(), 0);
  }
  unsigned char bitmap[BITMAP_RECORD_SIZE];
};

// One stored row per case, its palette (blue, green, red, 0 entries; empty:
// none) and the grey values and the blue, green, red bytes it must give.
TEST_F(HostConversion, DepthsAndPalettes) {
  struct Case {
    const char* name;
    int32_t bitsPerPixel;
    int32_t width;
    Bytes palette;
    Bytes pixels;
    Bytes grey;
    Bytes colour;
  };
  const Case cases[] = {
      {"1 bit, no palette: 0 black, 1 white", 1, 3, {}, {0xA0}, {255, 0, 255}, {255, 255, 255, 0, 0, 0, 255, 255, 255}},
      {"1 bit, no palette, ten pixels", 1, 10, {}, {0xA0, 0x40}, {255, 0, 255, 0, 0, 0, 0, 0, 0, 255}, {}},
      {"1 bit, red and blue palette", 1, 3, {0, 0, 255, 0, 255, 0, 0, 0}, {0x40}, {76, 29, 76},
       {0, 0, 255, 255, 0, 0, 0, 0, 255}},
      {"4 bits, no palette: 17 k", 4, 5, {}, {0x0F, 0x8A, 0x10}, {0, 255, 136, 170, 17}, {}},
      {"4 bits, index beyond the palette gives 0", 4, 3, {10, 10, 10, 0, 200, 200, 200, 0}, {0x15, 0x00},
       {200, 0, 10}, {200, 200, 200, 0, 0, 0, 10, 10, 10}},
      {"8 bits, no palette: the sample", 8, 4, {}, {0, 7, 200, 255}, {0, 7, 200, 255},
       {0, 0, 0, 7, 7, 7, 200, 200, 200, 255, 255, 255}},
      {"8 bits, palette entry luma", 8, 2, {0, 0, 0, 0, 10, 20, 30, 0}, {1, 0}, {22, 0}, {10, 20, 30, 0, 0, 0}},
      // BT.601 luma from B, G, R bytes: red 76, green 150, blue 29, white
      // 255; (0, 1, 0) rounds up to 1, (1, 2, 3) down to 2.
      {"24 bits, B G R", 24, 6, {}, {0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 0, 1, 0, 1, 2, 3},
       {76, 150, 29, 255, 1, 2}, {0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 0, 1, 0, 1, 2, 3}},
      {"32 bits, B G R X", 32, 3, {}, {0, 0, 255, 0x99, 0, 255, 0, 0x99, 255, 255, 255, 0xFF}, {76, 150, 255},
       {0, 0, 255, 0, 255, 0, 255, 255, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hostBitmapRelease(bitmap);
    ASSERT_EQ(hostBitmapCreate(bitmap, c.width, 1, c.bitsPerPixel), 1);
    if (!c.palette.empty()) {
      ASSERT_EQ(hostBitmapSetPalette(bitmap, c.palette.data(), int32_t(c.palette.size() / 4)), 1);
    }
    std::memcpy(hostBitmapRow(bitmap, 0), c.pixels.data(), c.pixels.size());
    std::vector<Bytes> rows = convertAll(bitmap);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], c.grey);
    if (!c.colour.empty()) {
      EXPECT_EQ(convertAll(bitmap, 24), std::vector<Bytes>{c.colour});
    }
  }
}

// SaveGetRow's index is the storage row; hostBitmapRow's the image row.
TEST_F(HostConversion, BottomUpRowsAsStored) {
  ASSERT_EQ(hostBitmapCreate(bitmap, 1, 3, 8), 1);
  recordSet32(bitmap, BitmapField::rowOrder, ROW_ORDER_BOTTOM_UP);
  unsigned char* pixels = recordGetPointer<unsigned char*>(bitmap, BitmapField::pixels);
  int32_t rowBytes = recordGet32(bitmap, BitmapField::rowBytes);
  for (int32_t s = 0; s < 3; s++) pixels[s * rowBytes] = (unsigned char)(10 * (s + 1));
  EXPECT_EQ(hostBitmapRow(bitmap, 0)[0], 30);  // top image row: last storage row
  EXPECT_EQ(hostBitmapRow(bitmap, 2)[0], 10);
  EXPECT_EQ(hostBitmapRow(bitmap, 3), nullptr);
  EXPECT_EQ(hostBitmapRow(bitmap, -1), nullptr);
  EXPECT_EQ(convertAll(bitmap), (std::vector<Bytes>{{10}, {20}, {30}}));
}

// What SaveStart refuses (returning 0 and making nothing), and the rows
// SaveGetRow refuses.
TEST_F(HostConversion, Refusals) {
  Conversion c;
  // No storage for a bitmap that has pixels.
  recordSet32(bitmap, BitmapField::width, 4);
  recordSet32(bitmap, BitmapField::height, 2);
  recordSet32(bitmap, BitmapField::bitsPerPixel, 8);
  EXPECT_EQ(hostSaveStart(bitmap, &c.descriptor, 8, &c.flags, &c.rowData, 1, 0, 0, &c.state), 0);
  EXPECT_EQ(c.descriptor, nullptr);
  EXPECT_EQ(c.rowData, nullptr);

  ASSERT_EQ(hostBitmapCreate(bitmap, 4, 2, 8), 1);
  for (int32_t asked : {1, 4, 16, 32})
    EXPECT_EQ(hostSaveStart(bitmap, &c.descriptor, asked, &c.flags, &c.rowData, 1, 0, 0, &c.state), 0) << asked;
  recordSet32(bitmap, BitmapField::bitsPerPixel, 2);
  EXPECT_EQ(hostSaveStart(bitmap, &c.descriptor, 8, &c.flags, &c.rowData, 1, 0, 0, &c.state), 0);
  recordSet32(bitmap, BitmapField::bitsPerPixel, 32);  // rows of 4 bytes cannot hold 4 pixels of 32 bits
  EXPECT_EQ(hostSaveStart(bitmap, &c.descriptor, 8, &c.flags, &c.rowData, 1, 0, 0, &c.state), 0);
  recordSet32(bitmap, BitmapField::bitsPerPixel, 8);
  recordSet32(bitmap, BitmapField::height, 3);  // more rows than the storage holds
  EXPECT_EQ(hostSaveStart(bitmap, &c.descriptor, 8, &c.flags, &c.rowData, 1, 0, 0, &c.state), 0);
  recordSet32(bitmap, BitmapField::height, -2);
  EXPECT_EQ(hostSaveStart(bitmap, &c.descriptor, 8, &c.flags, &c.rowData, 1, 0, 0, &c.state), 0);
  EXPECT_EQ(c.descriptor, nullptr);

  recordSet32(bitmap, BitmapField::height, 2);
  ASSERT_EQ(hostSaveStart(bitmap, &c.descriptor, 8, &c.flags, &c.rowData, 1, 0, 0, &c.state), 1);
  for (int32_t bad : {-1, 2, 1 << 30})
    EXPECT_EQ(hostSaveGetRow(bitmap, c.descriptor, c.rowData, bad, 1, 0, 0, 0, c.state), 0) << bad;
  EXPECT_EQ(hostSaveGetRow(bitmap, c.descriptor, nullptr, 0, 1, 0, 0, 0, c.state), 0);
  EXPECT_EQ(hostSaveGetRow(bitmap, c.descriptor, c.rowData, 1, 1, 0, 0, 0, c.state), 1);
  // The conversion was set up for 8-bit storage: a depth changed since
  // is refused, not read through the wrong tables.
  recordSet32(bitmap, BitmapField::bitsPerPixel, 4);
  EXPECT_EQ(hostSaveGetRow(bitmap, c.descriptor, c.rowData, 1, 1, 0, 0, 0, c.state), 0);
  recordSet32(bitmap, BitmapField::bitsPerPixel, 8);
  hostSaveEnd(bitmap, &c.descriptor, &c.flags, &c.rowData, &c.state);
}

// A bitmap without pixels needs no storage.
TEST_F(HostConversion, EmptyBitmapConverts) {
  ASSERT_EQ(hostBitmapCreate(bitmap, 0, 5, 8), 1);
  Conversion c;
  ASSERT_EQ(hostSaveStart(bitmap, &c.descriptor, 8, &c.flags, &c.rowData, 1, 0, 0, &c.state), 1);
  EXPECT_EQ(recordGet32(c.descriptor, ConversionDescriptorField::width), 0);
  hostSaveEnd(bitmap, &c.descriptor, &c.flags, &c.rowData, &c.state);
}

}  // namespace
