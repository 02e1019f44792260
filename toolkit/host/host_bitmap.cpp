// Host bitmaps: storage and palette made by the kernel, rows addressed by
// storage index or by image index.
#include <cstring>

#include "interface/records.h"
#include "toolkit/host/host.h"
#include "toolkit/host/host_internal.h"
#include "toolkit/kernel/kernel_host.h"

// Zeroes the record and records its size, as the host does for every
// bitmap it hands out.
void hostBitmapClear(unsigned char* bitmap) {
  std::memset(bitmap, 0, BITMAP_RECORD_SIZE);
  recordSet32(bitmap, BitmapField::recordSize, int32_t(BITMAP_RECORD_SIZE));
}

// Makes storage through KernelInitBitmap after releasing what the record
// held. The kernel refuses sizes it cannot hold by leaving pixels null.
int hostBitmapCreate(unsigned char* bitmap, int32_t width, int32_t height, int32_t bitsPerPixel) {
  int result = 0;
  bool supportedDepth = isBitmapDepth(bitsPerPixel);
  if (bitmap == nullptr || !supportedDepth || width < 0 || height < 0) goto cleanup;
  hostBitmapRelease(bitmap);
  recordSet32(bitmap, BitmapField::rowOrder, 0);
  KernelInitBitmap(bitmap, width, height, bitsPerPixel);
  if (width == 0 || height == 0) {
    result = 1;
    goto cleanup;
  }
  result = recordGetPointer<unsigned char*>(bitmap, BitmapField::pixels) != nullptr ? 1 : 0;
cleanup:
  return result;
}

// Replaces the bitmap's palette with one made by the kernel from `entries`.
int hostBitmapSetPalette(unsigned char* bitmap, const unsigned char* entries, int32_t count) {
  int result = 0;
  int32_t palette = 0;
  if (bitmap == nullptr || entries == nullptr || count <= 0) goto cleanup;
  palette = KernelCreatePalette(entries, count);
  if (palette == 0) goto cleanup;
  if (recordGet32(bitmap, BitmapField::paletteHandle) != 0)
    KernelDestroyPalette(recordGet32(bitmap, BitmapField::paletteHandle));
  recordSet32(bitmap, BitmapField::paletteHandle, palette);
  recordSet32(bitmap, BitmapField::paletteCount, count);
  result = 1;
cleanup:
  return result;
}

// Hands storage and palette back to the kernel and clears their fields.
void hostBitmapRelease(unsigned char* bitmap) {
  if (bitmap == nullptr) return;
  KernelReleaseBitmap(bitmap);
  recordSetPointer<unsigned char*>(bitmap, BitmapField::pixels, nullptr);
  recordSet32(bitmap, BitmapField::pixelBytes, 0);
  recordSet32(bitmap, BitmapField::paletteHandle, 0);
  recordSet32(bitmap, BitmapField::paletteCount, 0);
}

// Bounds-checked address of a storage row; sizes are compared in 64 bits
// so no field value can make the check overflow.
unsigned char* hostStorageRow(unsigned char* bitmap, int32_t storageRow) {
  unsigned char* row = nullptr;
  unsigned char* pixels = nullptr;
  int64_t rowBytes = 0;
  if (bitmap == nullptr) goto cleanup;
  pixels = recordGetPointer<unsigned char*>(bitmap, BitmapField::pixels);
  rowBytes = recordGet32(bitmap, BitmapField::rowBytes);
  if (pixels == nullptr || rowBytes <= 0) goto cleanup;
  if (storageRow < 0 || storageRow >= recordGet32(bitmap, BitmapField::height)) goto cleanup;
  if ((int64_t(storageRow) + 1) * rowBytes > int64_t(recordGet32(bitmap, BitmapField::pixelBytes))) goto cleanup;
  row = pixels + int64_t(storageRow) * rowBytes;
cleanup:
  return row;
}

// Maps an image row to the storage row that holds it.
int32_t hostStorageRowOfImageRow(const unsigned char* bitmap, int32_t imageRow) {
  if (recordGet32(bitmap, BitmapField::rowOrder) == ROW_ORDER_BOTTOM_UP)
    return recordGet32(bitmap, BitmapField::height) - 1 - imageRow;
  return imageRow;
}

// Image row `rowIndex`, counted from the top, whatever the storage order.
unsigned char* hostBitmapRow(unsigned char* bitmap, int32_t rowIndex) {
  unsigned char* row = nullptr;
  if (bitmap == nullptr) goto cleanup;
  if (rowIndex < 0 || rowIndex >= recordGet32(bitmap, BitmapField::height)) goto cleanup;
  row = hostStorageRow(bitmap, hostStorageRowOfImageRow(bitmap, rowIndex));
cleanup:
  return row;
}
