// fltLoad: decodes the first directory of a TIFF, opened by name through
// the kernel, into the host's bitmap, one RowCallback per row, top-down.
#include "interface/codes.h"
#include "interface/records.h"
#include "kernel/bitmap_setup.h"
#include "kernel/kernel_services.h"
#include "toolkit/tiff/tiff_filter.h"
#include "toolkit/tiff/tiff_image_kind.h"
#include "toolkit/tiff/tiff_kernel_file.h"
#include "toolkit/tiff/tiff_regions.h"

namespace {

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
int32_t deliverRows(const LoadRowTarget* target, TIFF* tiff, TiffKernelFile* file, const TiffImageKind* kind,
                    unsigned char* row) {
  int32_t result = RES_SUCCESS;
  for (int32_t rowIndex = 0; rowIndex < kind->height; rowIndex++) {
    int32_t answer = 0;
    if (TIFFReadScanline(tiff, row, uint32_t(rowIndex), 0) < 0) {
      result = file->readShort ? ERR_FILE_READ : ERR_FORMAT;
      break;
    }
    if (kind->swapRedBlue) swapRedBlue(row, kind->width);
    answer = deliverLoadRow(target, row, rowIndex);
    if (answer != 1) {
      result = answer;
      break;
    }
  }
  return result;
}

}  // namespace

// Open, identify, set up the bitmap, allocate the loader kit's row buffer
// (within its limit: rows beyond 16 million pixels are no preview),
// deliver the rows; the buffer, libtiff's state and the handle are
// released on every path. An unsupported kind fails before the bitmap is
// touched.
int32_t loadTiff(void* loadRequest) {
  int32_t result = ERR_FORMAT;
  int32_t handle = -1;
  int32_t orderSetting = 0;
  int64_t rowBytes = 0;
  const char* fileName = nullptr;
  LoadRowTarget target = {};
  unsigned char* row = nullptr;
  TIFF* tiff = nullptr;
  TiffKernelFile file = tiffBorrowedFile(-1);
  TiffImageKind kind;
  TiffRegionLayout layout;
  int byRegions = 0;  // read by the region reader (tiles, planes, 12/16 bits, CMYK, CCITT, JPEG)
  if (loadRequest == nullptr) goto cleanup;
  fileName = recordGetPointer<const char*>(loadRequest, LoadRequestField::fileName);
  target = loadRowTarget(loadRequest, 0);
  if (target.bitmap == nullptr || target.rowCallback == nullptr) goto cleanup;
  if (fileName == nullptr) {
    result = ERR_FILE_OPEN;
    goto cleanup;
  }
  orderSetting = recordGet32(target.bitmap, BitmapField::orderSetting);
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
  target.height = kind.height;
  setUpLoadBitmap(target.bitmap, kind.width, kind.height, kind.bitsPerPixel, kind.palette, kind.paletteCount,
                  orderSetting);
  result = tiffFirstRowFits(tiff, &kind);
  if (result != RES_SUCCESS) goto cleanup;
  result = allocateLoadRowBuffer(target.bitmap, kind.width, 0, &row, &rowBytes);
  if (result != RES_SUCCESS) goto cleanup;
  result = byRegions ? deliverTiffRegionRows(&target, tiff, &file, &kind, &layout, row)
                     : deliverRows(&target, tiff, &file, &kind, row);
cleanup:
  if (row != nullptr) KernelFree(row);
  closeTiffOverKernel(&file, tiff);
  return result;
}
