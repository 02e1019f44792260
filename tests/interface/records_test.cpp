// The record accessors: fields at their byte offsets, little-endian, and
// the SaveRequest function words read from their odd offsets byte-exactly.
#include <gtest/gtest.h>

#include "interface/codes.h"
#include "interface/records.h"

TEST(Records, FieldsAreLittleEndianAtTheirOffsets) {
  unsigned char info[IMAGE_INFO_SIZE] = {};
  recordSet32(info, ImageInfoField::width, 0x12345678);
  EXPECT_EQ(info[20], 0x78);
  EXPECT_EQ(info[21], 0x56);
  EXPECT_EQ(info[22], 0x34);
  EXPECT_EQ(info[23], 0x12);
  EXPECT_EQ(recordGet32(info, 20), 0x12345678);
  recordSet32(info, ImageInfoField::height, -2);
  EXPECT_EQ(recordGet32(info, 24), -2);
  EXPECT_EQ(info[27], 0xFF);
}

static int32_t FLT_CALL dummyStart(void*, void**, int32_t, int32_t*, void**, int32_t, int32_t, int32_t, int32_t*) {
  return 7;
}

TEST(Records, SaveFunctionsAtOddOffsets) {
  unsigned char request[SAVE_REQUEST_SIZE];
  memset(request, 0xEE, sizeof request);
  recordSetPointer(request, SaveRequestField::saveStart, &dummyStart);
  // The neighbouring bytes stay untouched: the word is written at its odd
  // offset (1423 in the host's layout) and nowhere else.
  EXPECT_EQ(request[SaveRequestField::saveStart - 1], 0xEE);
  EXPECT_EQ(request[SaveRequestField::saveStart + RECORD_POINTER_SIZE], 0xEE);
  SaveStartFunction start = recordGetPointer<SaveStartFunction>(request, SaveRequestField::saveStart);
  EXPECT_EQ(start(nullptr, nullptr, 8, nullptr, nullptr, 1, 0, 0, nullptr), 7);
}

// Every offset in the host's 32-bit layout and in the native 64-bit one;
// a build checks the column of its own pointer size.
TEST(Records, OffsetsMatchTheLayoutTables) {
  struct Row {
    size_t offset, host32, native64;
  } rows[] = {
      {ProbeRequestField::handle, 4, 4},
      {ProbeRequestField::imageInfo, 8, 8},
      {PROBE_REQUEST_SIZE, 12, 16},
      {ImageInfoField::format, 0, 0},
      {ImageInfoField::width, 20, 20},
      {ImageInfoField::height, 24, 24},
      {ImageInfoField::bitsPerPixel, 28, 28},
      {ImageInfoField::imageSize, 36, 36},
      {ImageInfoField::compression, 40, 40},
      {IMAGE_INFO_SIZE, 1128, 1128},
      {LoadRequestField::fileName, 0, 0},
      {LoadRequestField::bitmap, 4, 8},
      {LoadRequestField::rowCallback, 8, 16},
      {LoadRequestField::rowCallbackLast, 12, 24},
      {LoadRequestField::infoCallback, 44, 60},
      {LoadRequestField::readBufferSize, 52, 72},
      {LoadRequestField::rowCallbackFirst, 88, 108},
      {LOAD_REQUEST_SIZE, 92, 116},
      {SaveRequestField::fileName, 0, 0},
      {SaveRequestField::bitmap, 4, 8},
      {SaveRequestField::bitsPerPixel, 8, 16},
      {SaveRequestField::flags, 16, 24},
      {SaveRequestField::passFirst, 20, 28},
      {SaveRequestField::passSecond, 24, 32},
      {SaveRequestField::saveStart, 1423, 1431},
      {SaveRequestField::saveEnd, 1427, 1439},
      {SaveRequestField::saveGetRow, 1431, 1447},
      {SAVE_REQUEST_SIZE, 1435, 1455},
      {ConversionDescriptorField::width, 8, 8},
      {ConversionDescriptorField::height, 12, 12},
      {BitmapField::width, 8, 8},
      {BitmapField::height, 12, 12},
      {BitmapField::pixels, 24, 24},
      {BitmapField::pixelBytes, 28, 32},
      {BitmapField::flags, 32, 36},
      {BitmapField::paletteCount, 36, 40},
      {BitmapField::paletteHandle, 40, 44},
      {BitmapField::rowOrder, 44, 48},
      {BitmapField::orderSetting, 48, 52},
      {BITMAP_RECORD_SIZE, 64, 68},
  };
  for (const Row& row : rows) EXPECT_EQ(row.offset, RECORD_POINTER_SIZE == 4 ? row.host32 : row.native64);
}

TEST(Codes, ValuesOfTheInterface) {
  EXPECT_EQ(FMT_EPS_RASTER, 16);
  EXPECT_EQ(FMT_EPS_TIFF_PREVIEW, 63);
  EXPECT_EQ(FMT_EPS_WMF_PREVIEW, 64);
  const int32_t codes[] = {RES_SUCCESS,   RES_NOT_RECOGNIZED, ERR_NO_MEMORY,   ERR_FILE_WRITE,    ERR_FILE_READ,
                           ERR_FORMAT,    ERR_FILE_OPEN,      ERR_FILE_CREATE, ERR_BITS_PER_PIXEL};
  const int32_t expected[] = {1, 0, -1, -5, -7, -9, -10, -14, -27};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(codes[i], expected[i]);
}
