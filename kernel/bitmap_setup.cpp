// The one bitmap set-up of the toolkit's loaders.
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
