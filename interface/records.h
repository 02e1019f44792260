// The host's records, field by field. Each record is a byte layout owned by
// the host; code reads and writes its fields only through the accessors
// below, at the byte offsets given here, little-endian and unaligned where
// the layout says so. Fields this module neither reads nor writes are not
// named and are left as the host set them.
//
// Two layouts share these names. The host's own is 32-bit x86, with 4-byte
// pointers. A native 64-bit build (for desktops and programs that cannot
// load 32-bit code) holds the same fields in the same order with every
// pointer, and the two values a host hands back to its row callback, 8
// bytes wide; the host's own bytes between them keep their sizes, and the
// records stay packed (a pointer may stand unaligned). Each offset below
// is written in RECORD_POINTER_SIZE, and the static checks at the end
// hold both layouts to their mirror structs.
//
//   field                          32-bit   64-bit
//   ProbeRequest.handle                 4        4
//   ProbeRequest.imageInfo              8        8    (size 12 / 16)
//   LoadRequest.fileName                0        0
//   LoadRequest.bitmap                  4        8
//   LoadRequest.rowCallback             8       16
//   LoadRequest.rowCallbackLast        12       24
//   LoadRequest.infoCallback           44       60
//   LoadRequest.readBufferSize         52       72
//   LoadRequest.rowCallbackFirst       88      108    (size 92 / 116)
//   SaveRequest.fileName                0        0
//   SaveRequest.bitmap                  4        8
//   SaveRequest.bitsPerPixel            8       16
//   SaveRequest.flags                  16       24
//   SaveRequest.passFirst, passSecond  20, 24   28, 32
//   SaveRequest.saveStart            1423     1431    (unaligned in both)
//   SaveRequest.saveEnd              1427     1439
//   SaveRequest.saveGetRow           1431     1447    (size 1435 / 1455)
//   BitmapRecord.pixels                24       24
//   BitmapRecord.pixelBytes ... orderSetting  28 ... 48   32 ... 52  (size 64 / 68)
//   ImageInfo                      the same in both (no pointers)
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "interface/callbacks.h"

// Width of a pointer field: 4 in the host's layout, 8 in the native one.
constexpr size_t RECORD_POINTER_SIZE = sizeof(void*);
static_assert(RECORD_POINTER_SIZE == 4 || RECORD_POINTER_SIZE == 8, "4-byte (the host's) or 8-byte pointers");
static_assert(sizeof(int32_t) == 4, "32-bit fields");
static_assert(sizeof(RowCallbackValue) == RECORD_POINTER_SIZE, "row callback values are pointer-wide");

// ---- Accessors ---------------------------------------------------------

// Reads the little-endian 32-bit field at `offset` of `record`.
inline int32_t recordGet32(const void* record, size_t offset) {
  const unsigned char* p = static_cast<const unsigned char*>(record) + offset;
  uint32_t v = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
  return int32_t(v);
}

// Writes `value` little-endian into the 32-bit field at `offset` of `record`.
inline void recordSet32(void* record, size_t offset, int32_t value) {
  unsigned char* p = static_cast<unsigned char*>(record) + offset;
  uint32_t v = uint32_t(value);
  p[0] = (unsigned char)(v);
  p[1] = (unsigned char)(v >> 8);
  p[2] = (unsigned char)(v >> 16);
  p[3] = (unsigned char)(v >> 24);
}

// Reads a pointer field (any alignment; the layouts are little-endian, as
// the machines they run on).
template <typename T>
inline T recordGetPointer(const void* record, size_t offset) {
  T value;
  static_assert(sizeof(T) == RECORD_POINTER_SIZE, "pointer fields are pointer-wide");
  std::memcpy(&value, static_cast<const unsigned char*>(record) + offset, sizeof(T));
  return value;
}

// Writes a pointer field (any alignment).
template <typename T>
inline void recordSetPointer(void* record, size_t offset, T value) {
  static_assert(sizeof(T) == RECORD_POINTER_SIZE, "pointer fields are pointer-wide");
  std::memcpy(static_cast<unsigned char*>(record) + offset, &value, sizeof(T));
}

// Reads and writes the pointer-wide values a host hands back to its row
// callback (LoadRequestField::rowCallbackFirst and rowCallbackLast).
inline RowCallbackValue recordGetRowValue(const void* record, size_t offset) {
  return recordGetPointer<RowCallbackValue>(record, offset);
}
inline void recordSetRowValue(void* record, size_t offset, RowCallbackValue value) {
  recordSetPointer<RowCallbackValue>(record, offset, value);
}

// ---- ProbeRequest: argument of fltInfo ----------------------------------
namespace ProbeRequestField {
constexpr size_t handle = 4;     // file handle opened by the host through the kernel
constexpr size_t imageInfo = 8;  // ImageInfo to fill
}  // namespace ProbeRequestField
constexpr size_t PROBE_REQUEST_SIZE = 8 + RECORD_POINTER_SIZE;

// ---- ImageInfo ----------------------------------------------------------
namespace ImageInfoField {
constexpr size_t format = 0;
constexpr size_t width = 20;
constexpr size_t height = 24;
constexpr size_t bitsPerPixel = 28;
constexpr size_t imageSize = 36;    // 4 * floor((width * bpp + 31) / 32) * height, unsigned 32-bit
constexpr size_t compression = 40;  // NUL-terminated text
}  // namespace ImageInfoField
constexpr size_t IMAGE_INFO_SIZE = 1128;
constexpr size_t IMAGE_INFO_COMPRESSION_CAPACITY = IMAGE_INFO_SIZE - ImageInfoField::compression;

// The ImageInfo's image size as the host defines it: whole 32-bit words
// per row times the height, in 32-bit unsigned arithmetic (it wraps for
// huge images, as the host's own does). Every filter's probe reports it so.
inline uint32_t imageInfoImageSize(int32_t width, int32_t height, int32_t bitsPerPixel) {
  uint32_t wordsPerRow = (uint32_t(width) * uint32_t(bitsPerPixel) + 31u) / 32u;
  return 4u * wordsPerRow * uint32_t(height);
}

// True for the depths a host bitmap holds: 1, 4 and 8 bits with a palette,
// 24 and 32 bits of colour.
inline bool isBitmapDepth(int32_t bitsPerPixel) {
  return bitsPerPixel == 1 || bitsPerPixel == 4 || bitsPerPixel == 8 || bitsPerPixel == 24 || bitsPerPixel == 32;
}

// ---- LoadRequest: argument of fltLoad ----------------------------------
namespace LoadRequestField {
constexpr size_t P = RECORD_POINTER_SIZE;
constexpr size_t fileName = 0;
constexpr size_t bitmap = P;
constexpr size_t rowCallback = 2 * P;
constexpr size_t rowCallbackLast = 3 * P;  // seventh argument of RowCallback
constexpr size_t infoCallback = 4 * P + 28;
constexpr size_t readBufferSize = 5 * P + 32;
constexpr size_t rowCallbackFirst = 5 * P + 68;  // first argument of RowCallback
}  // namespace LoadRequestField
constexpr size_t LOAD_REQUEST_SIZE = 6 * RECORD_POINTER_SIZE + 68;

// ---- SaveRequest: argument of fltSave ----------------------------------
namespace SaveRequestField {
constexpr size_t P = RECORD_POINTER_SIZE;
constexpr size_t fileName = 0;
constexpr size_t bitmap = P;
constexpr size_t bitsPerPixel = 2 * P;
constexpr size_t flags = 2 * P + 8;
constexpr size_t passFirst = 2 * P + 12;
constexpr size_t passSecond = 2 * P + 16;
constexpr size_t saveStart = 2 * P + 1415;   // unaligned
constexpr size_t saveEnd = 3 * P + 1415;     // unaligned
constexpr size_t saveGetRow = 4 * P + 1415;  // unaligned
}  // namespace SaveRequestField
constexpr size_t SAVE_REQUEST_SIZE = 5 * RECORD_POINTER_SIZE + 1415;

// ---- ConversionDescriptor ----------------------------------------------
namespace ConversionDescriptorField {
constexpr size_t width = 8;
constexpr size_t height = 12;
}  // namespace ConversionDescriptorField

// ---- BitmapRecord ------------------------------------------------------
// The fields the module uses, plus the host's own (ours to choose, used by
// the kernel's KernelInitBitmap and by the host stand-in).
namespace BitmapField {
constexpr size_t recordSize = 0;     // host: size of the record in bytes
constexpr size_t width = 8;
constexpr size_t height = 12;
constexpr size_t bitsPerPixel = 16;  // host: bits per pixel of the storage
constexpr size_t rowBytes = 20;      // host: bytes per stored row (multiple of 4)
constexpr size_t pixels = 24;        // host: pointer to the pixel storage, or null
constexpr size_t pixelBytes = 24 + RECORD_POINTER_SIZE;  // host: size of the pixel storage
constexpr size_t flags = 28 + RECORD_POINTER_SIZE;       // bit 0: the loader skips KernelInitBitmap
constexpr size_t paletteCount = 32 + RECORD_POINTER_SIZE;
constexpr size_t paletteHandle = 36 + RECORD_POINTER_SIZE;
constexpr size_t rowOrder = 40 + RECORD_POINTER_SIZE;  // 2: rows stored bottom-up
constexpr size_t orderSetting = 44 + RECORD_POINTER_SIZE;
}  // namespace BitmapField
constexpr size_t BITMAP_RECORD_SIZE = 60 + RECORD_POINTER_SIZE;
constexpr int32_t BITMAP_FLAG_PREPARED = 1;
constexpr int32_t ROW_ORDER_BOTTOM_UP = 2;

// ---- Static checks of the layouts --------------------------------------
// Mirror structs spell each record out byte by byte; the checks tie every
// offset constant above to its place in the layout.
namespace record_layout {
#pragma pack(push, 1)
struct ProbeRequest {
  unsigned char hostOwn[4];
  int32_t handle;
  void* imageInfo;
};
struct ImageInfo {
  int32_t format;
  unsigned char hostOwn1[16];
  int32_t width, height, bitsPerPixel;
  unsigned char hostOwn2[4];
  uint32_t imageSize;
  char compression[IMAGE_INFO_SIZE - 40];
};
struct LoadRequest {
  const char* fileName;
  void* bitmap;
  RowCallback rowCallback;
  RowCallbackValue rowCallbackLast;
  unsigned char hostOwn1[28];
  InfoCallback infoCallback;
  unsigned char hostOwn2[4];
  int32_t readBufferSize;
  unsigned char hostOwn3[32];
  RowCallbackValue rowCallbackFirst;
};
struct SaveRequest {
  const char* fileName;
  void* bitmap;
  int32_t bitsPerPixel;
  unsigned char hostOwn1[4];
  int32_t flags;
  int32_t passFirst, passSecond;
  unsigned char hostOwn2[1395];
  SaveStartFunction saveStart;
  SaveEndFunction saveEnd;
  SaveGetRowFunction saveGetRow;
};
struct BitmapRecord {
  int32_t recordSize;
  unsigned char hostOwn1[4];
  int32_t width, height, bitsPerPixel, rowBytes;
  void* pixels;
  int32_t pixelBytes, flags, paletteCount, paletteHandle, rowOrder, orderSetting;
  unsigned char hostOwn2[12];
};
#pragma pack(pop)

static_assert(offsetof(ProbeRequest, handle) == ProbeRequestField::handle);
static_assert(offsetof(ProbeRequest, imageInfo) == ProbeRequestField::imageInfo);
static_assert(sizeof(ProbeRequest) == PROBE_REQUEST_SIZE);
static_assert(offsetof(ImageInfo, format) == ImageInfoField::format);
static_assert(offsetof(ImageInfo, width) == ImageInfoField::width);
static_assert(offsetof(ImageInfo, height) == ImageInfoField::height);
static_assert(offsetof(ImageInfo, bitsPerPixel) == ImageInfoField::bitsPerPixel);
static_assert(offsetof(ImageInfo, imageSize) == ImageInfoField::imageSize);
static_assert(offsetof(ImageInfo, compression) == ImageInfoField::compression);
static_assert(sizeof(ImageInfo) == IMAGE_INFO_SIZE);
static_assert(offsetof(LoadRequest, fileName) == LoadRequestField::fileName);
static_assert(offsetof(LoadRequest, bitmap) == LoadRequestField::bitmap);
static_assert(offsetof(LoadRequest, rowCallback) == LoadRequestField::rowCallback);
static_assert(offsetof(LoadRequest, rowCallbackLast) == LoadRequestField::rowCallbackLast);
static_assert(offsetof(LoadRequest, infoCallback) == LoadRequestField::infoCallback);
static_assert(offsetof(LoadRequest, readBufferSize) == LoadRequestField::readBufferSize);
static_assert(offsetof(LoadRequest, rowCallbackFirst) == LoadRequestField::rowCallbackFirst);
static_assert(sizeof(LoadRequest) == LOAD_REQUEST_SIZE);
static_assert(offsetof(SaveRequest, fileName) == SaveRequestField::fileName);
static_assert(offsetof(SaveRequest, bitmap) == SaveRequestField::bitmap);
static_assert(offsetof(SaveRequest, bitsPerPixel) == SaveRequestField::bitsPerPixel);
static_assert(offsetof(SaveRequest, flags) == SaveRequestField::flags);
static_assert(offsetof(SaveRequest, passFirst) == SaveRequestField::passFirst);
static_assert(offsetof(SaveRequest, passSecond) == SaveRequestField::passSecond);
static_assert(offsetof(SaveRequest, saveStart) == SaveRequestField::saveStart);
static_assert(offsetof(SaveRequest, saveEnd) == SaveRequestField::saveEnd);
static_assert(offsetof(SaveRequest, saveGetRow) == SaveRequestField::saveGetRow);
static_assert(sizeof(SaveRequest) == SAVE_REQUEST_SIZE);
static_assert(offsetof(BitmapRecord, width) == BitmapField::width);
static_assert(offsetof(BitmapRecord, height) == BitmapField::height);
static_assert(offsetof(BitmapRecord, bitsPerPixel) == BitmapField::bitsPerPixel);
static_assert(offsetof(BitmapRecord, rowBytes) == BitmapField::rowBytes);
static_assert(offsetof(BitmapRecord, pixels) == BitmapField::pixels);
static_assert(offsetof(BitmapRecord, pixelBytes) == BitmapField::pixelBytes);
static_assert(offsetof(BitmapRecord, flags) == BitmapField::flags);
static_assert(offsetof(BitmapRecord, paletteCount) == BitmapField::paletteCount);
static_assert(offsetof(BitmapRecord, paletteHandle) == BitmapField::paletteHandle);
static_assert(offsetof(BitmapRecord, rowOrder) == BitmapField::rowOrder);
static_assert(offsetof(BitmapRecord, orderSetting) == BitmapField::orderSetting);
static_assert(sizeof(BitmapRecord) == BITMAP_RECORD_SIZE);
}  // namespace record_layout
