// The loader kit of the toolkit's loaders.
#include "kernel/bitmap_setup.h"

#include <cstddef>
#include <cstring>

#include "interface/codes.h"
#include "interface/records.h"
#include "kernel/kernel_services.h"

constexpr size_t BITMAP_PALETTE_ENTRY_SIZE = 4;

// The image's entries go through a work area of the full capacity, zeroed,
// so a host count above the image's own makes a palette of black beyond.
void setUpLoadBitmap(void* bitmap, int32_t width, int32_t height, int32_t bitsPerPixel, const unsigned char* palette,
                     int32_t paletteCount, int32_t rememberedOrderSetting) {
  unsigned char workArea[BITMAP_PALETTE_CAPACITY * BITMAP_PALETTE_ENTRY_SIZE];
  int32_t count = 0;
  std::memset(workArea, 0, sizeof workArea);
  if ((recordGet32(bitmap, BitmapField::flags) & BITMAP_FLAG_PREPARED) == 0) {
    KernelInitBitmap(bitmap, width, height, bitsPerPixel);
  }
  if (paletteCount > 0 && palette != nullptr) {
    if (paletteCount > BITMAP_PALETTE_CAPACITY) paletteCount = BITMAP_PALETTE_CAPACITY;
    std::memcpy(workArea, palette, size_t(paletteCount) * BITMAP_PALETTE_ENTRY_SIZE);
    recordSet32(bitmap, BitmapField::paletteCount, paletteCount);
  }
  count = recordGet32(bitmap, BitmapField::paletteCount);
  if (count > BITMAP_PALETTE_CAPACITY) {
    count = BITMAP_PALETTE_CAPACITY;
    recordSet32(bitmap, BitmapField::paletteCount, count);
  }
  if (count > 0) recordSet32(bitmap, BitmapField::paletteHandle, KernelCreatePalette(workArea, count));
  recordSet32(bitmap, BitmapField::rowOrder, 0);
  recordSet32(bitmap, BitmapField::orderSetting,
              rememberedOrderSetting == 0 || rememberedOrderSetting == 1 ? rememberedOrderSetting : 0);
}

int32_t loadRowFlags(int32_t rowIndex, int32_t height) {
  int32_t flags = ROW_FLAGS_ALWAYS;
  if (rowIndex == 0) flags |= ROW_FLAG_FIRST;
  if (rowIndex == height - 1) flags |= ROW_FLAG_LAST;
  return flags;
}

int64_t loadRowBufferSize(const void* bitmap, int32_t imageWidth) {
  int32_t bitmapWidth = bitmap != nullptr ? recordGet32(bitmap, BitmapField::width) : 0;
  return 4 * int64_t(imageWidth > bitmapWidth ? imageWidth : bitmapWidth) + 16;
}

int32_t allocateLoadRowBuffer(const void* bitmap, int32_t imageWidth, int64_t extraBytes, unsigned char** buffer,
                              int64_t* rowBufferSize) {
  int64_t size = loadRowBufferSize(bitmap, imageWidth);
  *buffer = nullptr;
  *rowBufferSize = size;
  if (extraBytes < 0 || size + extraBytes > LOAD_ROW_BUFFER_LIMIT) return ERR_NO_MEMORY;
  *buffer = static_cast<unsigned char*>(KernelAllocate(int32_t(size + extraBytes)));
  if (*buffer == nullptr) return ERR_NO_MEMORY;
  std::memset(*buffer, 0, size_t(size + extraBytes));
  return RES_SUCCESS;
}

LoadRowTarget loadRowTarget(const void* loadRequest, int32_t height) {
  LoadRowTarget target;
  target.bitmap = recordGetPointer<void*>(loadRequest, LoadRequestField::bitmap);
  target.rowCallback = recordGetPointer<RowCallback>(loadRequest, LoadRequestField::rowCallback);
  target.firstValue = recordGetRowValue(loadRequest, LoadRequestField::rowCallbackFirst);
  target.lastValue = recordGetRowValue(loadRequest, LoadRequestField::rowCallbackLast);
  target.height = height;
  return target;
}

int32_t deliverLoadRow(const LoadRowTarget* target, unsigned char* row, int32_t rowIndex) {
  return target->rowCallback(target->firstValue, target->bitmap, row, loadRowFlags(rowIndex, target->height), rowIndex,
                             1, target->lastValue);
}

void fillImageInfo(void* imageInfo, int32_t format, int32_t width, int32_t height, int32_t bitsPerPixel,
                   const char* compression) {
  char* text = static_cast<char*>(imageInfo) + ImageInfoField::compression;
  size_t length = std::strlen(compression);
  if (length >= IMAGE_INFO_COMPRESSION_CAPACITY) length = IMAGE_INFO_COMPRESSION_CAPACITY - 1;
  recordSet32(imageInfo, ImageInfoField::format, format);
  recordSet32(imageInfo, ImageInfoField::width, width);
  recordSet32(imageInfo, ImageInfoField::height, height);
  recordSet32(imageInfo, ImageInfoField::bitsPerPixel, bitsPerPixel);
  recordSet32(imageInfo, ImageInfoField::imageSize, int32_t(imageInfoImageSize(width, height, bitsPerPixel)));
  std::memcpy(text, compression, length);
  text[length] = '\0';
}
