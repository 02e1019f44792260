// fltLoad: decodes the first directory of a TIFF, opened by name through
// the kernel, into the host's bitmap, one RowCallback per row, top-down.
#include <cstring>

#include "interface/callbacks.h"
#include "interface/codes.h"
#include "interface/records.h"
#include "kernel/bitmap_setup.h"
#include "kernel/kernel_services.h"
#include "toolkit/tiff/tiff_filter.h"
#include "toolkit/tiff/tiff_image_kind.h"
#include "toolkit/tiff/tiff_kernel_file.h"
#include "toolkit/tiff/tiff_regions.h"

namespace {

// Largest row buffer the filter asks for: rows beyond 16 million pixels
// are no preview, and a buffer this size is still quick to set up.
constexpr int64_t TIFF_ROW_BUFFER_LIMIT = 64 * 1024 * 1024;

// Bytes of the row buffer: 4 * max(image width, bitmap width) + 16, as
// wide as any row the host may copy out of it at up to 32 bits. Returns 0
// when that is beyond TIFF_ROW_BUFFER_LIMIT.
int32_t rowBufferBytes(const unsigned char* bitmap, const TiffImageKind* kind) {
  int64_t widest = kind->width;
  int64_t bitmapWidth = recordGet32(bitmap, BitmapField::width);
  int64_t bytes = 0;
  if (bitmapWidth > widest) widest = bitmapWidth;
  bytes = 4 * widest + 16;
  return bytes > TIFF_ROW_BUFFER_LIMIT ? 0 : int32_t(bytes);
}

// R,G,B samples to the B,G,R order of the host's 24-bit bitmaps.
void swapRedBlue(unsigned char* row, int32_t width) {
  for (int32_t x = 0; x < width; x++) {
    unsigned char red = row[3 * x];
    row[3 * x] = row[3 * x + 2];
    row[3 * x + 2] = red;
  }
}

// Decodes every row in order and hands it over. A row libtiff cannot
// decode ends the load: ERR_FILE_READ when the file ran short, ERR_FORMAT
// for corrupt data. A refused row ends it with the callback's value.
int32_t deliverRows(void* loadRequest, TIFF* tiff, TiffKernelFile* file, const TiffImageKind* kind,
                    unsigned char* row) {
  int32_t result = RES_SUCCESS;
  void* bitmap = recordGetPointer<void*>(loadRequest, LoadRequestField::bitmap);
  RowCallback rowCallback = recordGetPointer<RowCallback>(loadRequest, LoadRequestField::rowCallback);
  RowCallbackValue firstValue = recordGetRowValue(loadRequest, LoadRequestField::rowCallbackFirst);
  RowCallbackValue lastValue = recordGetRowValue(loadRequest, LoadRequestField::rowCallbackLast);
  for (int32_t rowIndex = 0; rowIndex < kind->height; rowIndex++) {
    int32_t answer = 0;
    if (TIFFReadScanline(tiff, row, uint32_t(rowIndex), 0) < 0) {
      result = file->readShort ? ERR_FILE_READ : ERR_FORMAT;
      break;
    }
    if (kind->swapRedBlue) swapRedBlue(row, kind->width);
    answer = rowCallback(firstValue, bitmap, row, loadRowFlags(rowIndex, kind->height), rowIndex, 1, lastValue);
    if (answer != 1) {
      result = answer;
      break;
    }
  }
  return result;
}

}  // namespace

// Open, identify, set up the bitmap, allocate one row buffer, deliver the
// rows; the buffer, libtiff's state and the handle are released on every
// path. An unsupported kind fails before the bitmap is touched.
int32_t loadTiff(void* loadRequest) {
  int32_t result = ERR_FORMAT;
  int32_t handle = -1;
  int32_t orderSetting = 0;
  int32_t rowBytes = 0;
  const char* fileName = nullptr;
  unsigned char* bitmap = nullptr;
  unsigned char* row = nullptr;
  TIFF* tiff = nullptr;
  TiffKernelFile file = tiffBorrowedFile(-1);
  TiffImageKind kind;
  TiffRegionLayout layout;
  int byRegions = 0;  // read by the region reader (tiles, planes, 12/16 bits, CMYK, CCITT, JPEG)
  if (loadRequest == nullptr) goto cleanup;
  fileName = recordGetPointer<const char*>(loadRequest, LoadRequestField::fileName);
  bitmap = recordGetPointer<unsigned char*>(loadRequest, LoadRequestField::bitmap);
  if (bitmap == nullptr || recordGetPointer<RowCallback>(loadRequest, LoadRequestField::rowCallback) == nullptr) {
    goto cleanup;
  }
  if (fileName == nullptr) {
    result = ERR_FILE_OPEN;
    goto cleanup;
  }
  orderSetting = recordGet32(bitmap, BitmapField::orderSetting);
  handle = KernelOpen(fileName, KERNEL_OPEN_BINARY, KERNEL_PERMISSION_READ);
  if (handle < 0) {
    result = ERR_FILE_OPEN;
    goto cleanup;
  }
  file = tiffOwnedFile(handle);
  result = openTiffOverKernel(&file, &tiff);
  if (result != RES_SUCCESS) goto cleanup;
  // What the scanline reader does not take, the region reader may.
  if (!describeTiffImage(tiff, &kind)) {
    byRegions = describeTiffRegionImage(tiff, &kind, &layout);
    if (!byRegions) {
      result = ERR_FORMAT;
      goto cleanup;
    }
  }
  setUpLoadBitmap(bitmap, kind.width, kind.height, kind.bitsPerPixel, kind.palette, kind.paletteCount, orderSetting);
  result = tiffFirstRowFits(tiff, &kind);
  if (result != RES_SUCCESS) goto cleanup;
  rowBytes = rowBufferBytes(bitmap, &kind);
  if (rowBytes > 0) row = static_cast<unsigned char*>(KernelAllocate(rowBytes));
  if (row == nullptr) {
    result = ERR_NO_MEMORY;
    goto cleanup;
  }
  std::memset(row, 0, size_t(rowBytes));
  result = byRegions ? deliverTiffRegionRows(loadRequest, tiff, &file, &kind, &layout, row)
                     : deliverRows(loadRequest, tiff, &file, &kind, row);
cleanup:
  if (row != nullptr) KernelFree(row);
  closeTiffOverKernel(&file, tiff);
  return result;
}
