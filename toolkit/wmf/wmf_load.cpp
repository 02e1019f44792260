// fltLoad: composite the raster records and hand the rows to the host.
#include <cstring>

#include "interface/codes.h"
#include "interface/records.h"
#include "kernel/bitmap_setup.h"
#include "kernel/kernel_services.h"
#include "toolkit/wmf/wmf_filter.h"
#include "toolkit/wmf/wmf_paint.h"
#include "toolkit/wmf/wmf_picture.h"
#include "toolkit/wmf/wmf_section.h"

namespace {

// Size of the row buffer: the image row, and at least four bytes per pixel
// of the image plus a margin. A bitmap the host prepared itself keeps its
// own width, so its width counts too: a host that copies its own row
// length never reads past the buffer. (Any other bitmap gets the image's
// width from KernelInitBitmap.)
//
// This is the filter's own rule, not the loader kit's: the buffer is made
// before the bitmap is set up (the bitmap is touched only once the whole
// picture is in memory), when an unprepared bitmap's width is still
// whatever the host left in it; and its only limit is one kernel block,
// as the picture's own bytes, bounded by the metafile's size, already
// hold the image to what the file pays for.
int64_t rowBufferBytes(const WmfPicture* picture, const void* bitmap) {
  int64_t widest = picture->width;
  if ((recordGet32(bitmap, BitmapField::flags) & BITMAP_FLAG_PREPARED) != 0 &&
      recordGet32(bitmap, BitmapField::width) > widest)
    widest = recordGet32(bitmap, BitmapField::width);
  int64_t bytes = 4 * widest + 16;
  return bytes > picture->rowBytes ? bytes : int64_t(picture->rowBytes);
}

// Hands the image's rows to RowCallback, top row first, each copied into
// the row buffer. Returns RES_SUCCESS or the callback's refusing value.
int32_t deliverRows(const LoadRowTarget* target, const WmfPicture* picture, const unsigned char* image,
                    unsigned char* rowBuffer, int64_t rowBufferSize) {
  std::memset(rowBuffer, 0, size_t(rowBufferSize));
  for (int32_t y = 0; y < picture->height; y++) {
    int32_t answer = 0;
    std::memcpy(rowBuffer, image + size_t(y) * picture->rowBytes, picture->rowBytes);
    answer = deliverLoadRow(target, rowBuffer, y);
    if (answer != 1) return answer;
  }
  return RES_SUCCESS;
}

}  // namespace

// Opens the file by name (under redirection: the preview section), reads
// and composites it, sets up the bitmap only once everything is in
// memory, delivers the rows, and releases what it took on every path.
int32_t loadWmf(void* loadRequest) {
  int32_t result = ERR_FORMAT;
  int32_t handle = -1;
  int32_t orderSetting = 0;
  unsigned char* data = nullptr;
  uint32_t size = 0;
  unsigned char* image = nullptr;
  unsigned char* rowBuffer = nullptr;
  int64_t rowBufferSize = 0;
  const char* fileName = nullptr;
  LoadRowTarget target = {};
  WmfPicture picture;
  if (loadRequest == nullptr) goto cleanup;
  fileName = recordGetPointer<const char*>(loadRequest, LoadRequestField::fileName);
  target = loadRowTarget(loadRequest, 0);
  if (target.bitmap == nullptr || target.rowCallback == nullptr) goto cleanup;
  orderSetting = recordGet32(target.bitmap, BitmapField::orderSetting);
  result = ERR_FILE_OPEN;
  if (fileName == nullptr) goto cleanup;
  handle = KernelOpen(fileName, KERNEL_OPEN_BINARY, KERNEL_PERMISSION_READ);
  if (handle < 0) goto cleanup;
  result = wmfReadWholeFile(handle, &data, &size);
  if (result != RES_SUCCESS) goto cleanup;
  result = wmfReadPicture(data, size, &picture);
  if (result != RES_SUCCESS) goto cleanup;
  result = ERR_NO_MEMORY;
  image = static_cast<unsigned char*>(KernelAllocate(int32_t(int64_t(picture.rowBytes) * picture.height)));
  if (image == nullptr) goto cleanup;
  rowBufferSize = rowBufferBytes(&picture, target.bitmap);
  if (rowBufferSize > INT32_MAX) goto cleanup;
  rowBuffer = static_cast<unsigned char*>(KernelAllocate(int32_t(rowBufferSize)));
  if (rowBuffer == nullptr) goto cleanup;
  result = wmfPaintPicture(data, size, &picture, image);
  if (result != RES_SUCCESS) goto cleanup;
  KernelFree(data);
  data = nullptr;
  setUpLoadBitmap(target.bitmap, picture.width, picture.height, picture.bitsPerPixel, picture.palette,
                  picture.paletteCount, orderSetting);
  target.height = picture.height;
  result = deliverRows(&target, &picture, image, rowBuffer, rowBufferSize);
cleanup:
  if (rowBuffer != nullptr) KernelFree(rowBuffer);
  if (image != nullptr) KernelFree(image);
  if (data != nullptr) KernelFree(data);
  if (handle >= 0) KernelClose(handle);
  return result;
}
