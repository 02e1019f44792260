// The loader kit's edges that no well-formed file reaches: a row buffer
// past its limit is refused before anything is allocated, and a
// compression text longer than the ImageInfo holds is cut and terminated.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "interface/codes.h"
#include "interface/records.h"
#include "kernel/bitmap_setup.h"
#include "kernel/kernel_services.h"
#include "toolkit/kernel/kernel_host.h"

TEST(LoaderKit, RowBufferIsTheWiderRowAndRefusedPastItsLimit) {
  unsigned char bitmap[BITMAP_RECORD_SIZE] = {};
  recordSet32(bitmap, BitmapField::width, 100);
  unsigned char* buffer = nullptr;
  int64_t rowBufferSize = 0;
  ASSERT_EQ(allocateLoadRowBuffer(bitmap, 30, 5, &buffer, &rowBufferSize), RES_SUCCESS);
  EXPECT_EQ(rowBufferSize, 4 * 100 + 16);  // the bitmap is the wider
  for (int64_t k = 0; k < rowBufferSize + 5; k++) ASSERT_EQ(buffer[k], 0) << "byte " << k;
  KernelFree(buffer);

  int32_t widest = int32_t((LOAD_ROW_BUFFER_LIMIT - 16) / 4);
  ASSERT_EQ(allocateLoadRowBuffer(bitmap, widest, 0, &buffer, &rowBufferSize), RES_SUCCESS);
  KernelFree(buffer);
  EXPECT_EQ(allocateLoadRowBuffer(bitmap, widest, 1, &buffer, &rowBufferSize), ERR_NO_MEMORY);
  EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(allocateLoadRowBuffer(bitmap, 2147483647, 0, &buffer, &rowBufferSize), ERR_NO_MEMORY);
  EXPECT_EQ(KernelTestLiveAllocations(), 0);
}

TEST(LoaderKit, ImageInfoTextIsCutToTheRecord) {
  unsigned char info[IMAGE_INFO_SIZE];
  std::memset(info, 0xEE, sizeof info);
  std::string longText(IMAGE_INFO_COMPRESSION_CAPACITY + 50, 'x');
  fillImageInfo(info, FMT_EPS_RASTER, 7, 3, 24, longText.c_str());
  EXPECT_EQ(recordGet32(info, ImageInfoField::format), FMT_EPS_RASTER);
  EXPECT_EQ(recordGet32(info, ImageInfoField::width), 7);
  EXPECT_EQ(recordGet32(info, ImageInfoField::height), 3);
  EXPECT_EQ(recordGet32(info, ImageInfoField::bitsPerPixel), 24);
  EXPECT_EQ(uint32_t(recordGet32(info, ImageInfoField::imageSize)), 4u * 6u * 3u);  // 21 bytes a row, in words
  EXPECT_EQ(info[IMAGE_INFO_SIZE - 1], 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(info) + ImageInfoField::compression).size(),
            IMAGE_INFO_COMPRESSION_CAPACITY - 1);
}
