// Shared pieces of the TIFF filter tests.
#include "tests/tiff/tiff_test_support.h"

#include <cstring>

#include "interface/codes.h"
#include "toolkit/kernel/kernel_host.h"

int openTiffFilter(HostFilter* filter) {
  char path[4096];
  hostPathBesideExecutable("KVXTIFFM.DLL", path, sizeof(path));
  return hostOpenFilter(path, filter);
}

int32_t recordingSink(void* context, const unsigned char* bitmap, const unsigned char* row, int32_t rowIndex,
                      int32_t flags) {
  RowRecord* record = static_cast<RowRecord*>(context);
  record->rowIndices.push_back(rowIndex);
  record->flags.push_back(flags);
  return rowIndex == record->refuseAtRow ? record->refusal : 1;
}

HostLoadOptions recordingOptions(RowRecord* record) {
  HostLoadOptions options = {0, 1, recordingSink, record};
  return options;
}

void expectBitmapHoldsFixture(unsigned char* bitmap, const TiffFixture& fixture) {
  int32_t bits = tiffFixtureBitsPerPixel(fixture.kind);
  std::vector<unsigned char> palette = tiffFixtureExpectedPalette(fixture);
  int32_t paletteCount = 0;
  const unsigned char* entries = nullptr;
  ASSERT_EQ(recordGet32(bitmap, BitmapField::width), fixture.width);
  ASSERT_EQ(recordGet32(bitmap, BitmapField::height), fixture.height);
  ASSERT_EQ(recordGet32(bitmap, BitmapField::bitsPerPixel), bits);
  EXPECT_EQ(recordGet32(bitmap, BitmapField::rowOrder), 0);
  EXPECT_EQ(recordGet32(bitmap, BitmapField::paletteCount), int32_t(palette.size() / 4));
  if (!palette.empty()) {
    entries = KernelPaletteEntries(recordGet32(bitmap, BitmapField::paletteHandle), &paletteCount);
    ASSERT_NE(entries, nullptr);
    ASSERT_EQ(paletteCount, int32_t(palette.size() / 4));
    EXPECT_EQ(std::vector<unsigned char>(entries, entries + palette.size()), palette);
  }
  for (int32_t y = 0; y < fixture.height; y++) {
    std::vector<unsigned char> expected = tiffFixtureExpectedRow(fixture, y);
    unsigned char* row = hostBitmapRow(bitmap, y);
    ASSERT_NE(row, nullptr) << "row " << y;
    EXPECT_EQ(std::vector<unsigned char>(row, row + expected.size()), expected) << "row " << y;
  }
}

void expectRowFlags(const RowRecord& record, int32_t height) {
  std::vector<int32_t> indices, flags;
  for (int32_t y = 0; y < height; y++) {
    int32_t expected = ROW_FLAGS_ALWAYS;
    if (y == 0) expected |= ROW_FLAG_FIRST;
    if (y == height - 1) expected |= ROW_FLAG_LAST;
    indices.push_back(y);
    flags.push_back(expected);
  }
  EXPECT_EQ(record.rowIndices, indices);
  EXPECT_EQ(record.flags, flags);
}
