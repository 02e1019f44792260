// Palettes and bitmap storage of the kernel stand-in. Both are registered,
// so a handle or pointer the kernel did not make is recognised and left
// alone, and the tests can count what is still alive.
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "interface/records.h"
#include "toolkit/kernel/kernel_internal.h"

namespace {

constexpr int32_t PALETTE_ENTRY_BYTES = 4;
constexpr int32_t PALETTE_MAX_ENTRIES = 256;
// Pixel storage above this size is refused.
constexpr int64_t BITMAP_STORAGE_LIMIT = int64_t(1) << 30;

std::mutex hostObjectLock;
std::map<int32_t, std::vector<unsigned char>> palettes;
std::set<void*> bitmapStorages;
int32_t nextPaletteHandle = 1;

// True for the depths the host stores.
bool isStoredDepth(int32_t bitsPerPixel) {
  return isBitmapDepth(bitsPerPixel);
}

// Frees storage the kernel made; returns false for a pointer it did not.
bool releaseStorage(void* pixels) {
  bool released = false;
  {
    std::lock_guard<std::mutex> guard(hostObjectLock);
    released = bitmapStorages.erase(pixels) == 1;
  }
  if (released) {
    std::free(pixels);
    kernelLiveHostObjects.fetch_sub(1);
  }
  return released;
}

}  // namespace

// Copies `count` (1 to 256) entries of blue, green, red, 0 into a new
// palette. Returns its handle (positive), or 0 for a bad count or entries.
KERNEL_API int32_t FLT_CALL KernelCreatePalette(const void* entries, int32_t count) {
  int32_t handle = 0;
  const unsigned char* bytes = static_cast<const unsigned char*>(entries);
  if (entries == nullptr || count < 1 || count > PALETTE_MAX_ENTRIES) return 0;
  std::lock_guard<std::mutex> guard(hostObjectLock);
  while (palettes.count(nextPaletteHandle) != 0 || nextPaletteHandle <= 0) {
    nextPaletteHandle = nextPaletteHandle <= 0 ? 1 : nextPaletteHandle + 1;
  }
  handle = nextPaletteHandle;
  nextPaletteHandle = handle == INT32_MAX ? 1 : handle + 1;
  palettes[handle].assign(bytes, bytes + size_t(count) * PALETTE_ENTRY_BYTES);
  kernelLiveHostObjects.fetch_add(1);
  return handle;
}

// The entries of a palette and, in `count` (may be null), their number;
// null and 0 for a handle that is not a live palette.
KERNEL_API const unsigned char* FLT_CALL KernelPaletteEntries(int32_t paletteHandle, int32_t* count) {
  const unsigned char* entries = nullptr;
  int32_t entryCount = 0;
  {
    std::lock_guard<std::mutex> guard(hostObjectLock);
    auto found = palettes.find(paletteHandle);
    if (found != palettes.end()) {
      entries = found->second.data();
      entryCount = int32_t(found->second.size() / PALETTE_ENTRY_BYTES);
    }
  }
  if (count != nullptr) *count = entryCount;
  return entries;
}

// Destroys a palette; an unknown handle is ignored.
KERNEL_API void FLT_CALL KernelDestroyPalette(int32_t paletteHandle) {
  std::lock_guard<std::mutex> guard(hostObjectLock);
  if (palettes.erase(paletteHandle) == 1) kernelLiveHostObjects.fetch_sub(1);
}

// Sets up a BitmapRecord for width x height at bitsPerPixel with zeroed
// storage of rowBytes * height (rows padded to 4 bytes). Storage the kernel
// made earlier for the record is freed first. A width below 1, a negative
// height, an unknown depth, storage above 1 GiB or no memory leave the
// record with width, height and depth but without storage (pixels null,
// rowBytes and pixelBytes 0). A height of 0 gets a minimal block so that
// success and failure stay distinguishable. Flags, palette and row order
// are left as they are.
KERNEL_API void FLT_CALL KernelInitBitmap(void* bitmap, int32_t width, int32_t height, int32_t bitsPerPixel) {
  int64_t rowBytes = 0;
  int64_t storageBytes = 0;
  void* pixels = nullptr;
  void* oldPixels;
  if (bitmap == nullptr) goto cleanup;
  oldPixels = recordGetPointer<void*>(bitmap, BitmapField::pixels);
  if (oldPixels != nullptr) releaseStorage(oldPixels);
  recordSet32(bitmap, BitmapField::recordSize, int32_t(BITMAP_RECORD_SIZE));
  recordSet32(bitmap, BitmapField::width, width);
  recordSet32(bitmap, BitmapField::height, height);
  recordSet32(bitmap, BitmapField::bitsPerPixel, bitsPerPixel);
  recordSet32(bitmap, BitmapField::rowBytes, 0);
  recordSetPointer<void*>(bitmap, BitmapField::pixels, nullptr);
  recordSet32(bitmap, BitmapField::pixelBytes, 0);
  if (width <= 0 || height < 0 || !isStoredDepth(bitsPerPixel)) goto cleanup;
  // width * 32 + 31 fits in 64 bits; the height is checked against the
  // limit by division, so the product never overflows.
  rowBytes = 4 * ((int64_t(width) * bitsPerPixel + 31) / 32);
  if (rowBytes > BITMAP_STORAGE_LIMIT || (height > 0 && height > BITMAP_STORAGE_LIMIT / rowBytes)) goto cleanup;
  storageBytes = rowBytes * height;
  pixels = std::calloc(storageBytes > 0 ? size_t(storageBytes) : 1, 1);
  if (pixels == nullptr) goto cleanup;
  {
    std::lock_guard<std::mutex> guard(hostObjectLock);
    bitmapStorages.insert(pixels);
  }
  kernelLiveHostObjects.fetch_add(1);
  recordSet32(bitmap, BitmapField::rowBytes, int32_t(rowBytes));
  recordSetPointer<void*>(bitmap, BitmapField::pixels, pixels);
  recordSet32(bitmap, BitmapField::pixelBytes, int32_t(storageBytes));
cleanup:
  return;
}

// Frees the record's storage (when the kernel made it) and destroys its
// palette, then clears the storage and palette fields.
KERNEL_API void FLT_CALL KernelReleaseBitmap(void* bitmap) {
  void* pixels;
  int32_t paletteHandle;
  if (bitmap == nullptr) return;
  pixels = recordGetPointer<void*>(bitmap, BitmapField::pixels);
  if (pixels != nullptr && releaseStorage(pixels)) {
    recordSetPointer<void*>(bitmap, BitmapField::pixels, nullptr);
    recordSet32(bitmap, BitmapField::pixelBytes, 0);
  }
  paletteHandle = recordGet32(bitmap, BitmapField::paletteHandle);
  if (paletteHandle != 0) KernelDestroyPalette(paletteHandle);
  recordSet32(bitmap, BitmapField::paletteHandle, 0);
  recordSet32(bitmap, BitmapField::paletteCount, 0);
}
