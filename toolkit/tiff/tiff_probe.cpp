// fltInfo: identifies a TIFF on the caller's open handle and fills the
// ImageInfo.
#include <cstdio>

#include "interface/codes.h"
#include "interface/records.h"
#include "toolkit/tiff/tiff_filter.h"
#include "toolkit/tiff/tiff_image_kind.h"
#include "toolkit/tiff/tiff_kernel_file.h"
#include "toolkit/tiff/tiff_regions.h"

namespace {

// Writes every ImageInfo field the filter owns.
void fillImageInfo(void* imageInfo, const TiffImageKind* kind) {
  char* compression = static_cast<char*>(imageInfo) + ImageInfoField::compression;
  recordSet32(imageInfo, ImageInfoField::format, FMT_TIFF);
  recordSet32(imageInfo, ImageInfoField::width, kind->width);
  recordSet32(imageInfo, ImageInfoField::height, kind->height);
  recordSet32(imageInfo, ImageInfoField::bitsPerPixel, kind->bitsPerPixel);
  recordSet32(imageInfo, ImageInfoField::imageSize,
              int32_t(imageInfoImageSize(kind->width, kind->height, kind->bitsPerPixel)));
  std::snprintf(compression, IMAGE_INFO_COMPRESSION_CAPACITY, "%s", kind->compression);
}

}  // namespace

// The handle is the caller's: the file record borrows it, so neither
// libtiff's close nor the cleanup closes it. The ImageInfo is written only
// for a file the loader can decode.
int32_t probeTiff(void* probeRequest) {
  int32_t result = RES_NOT_RECOGNIZED;
  int32_t opened = 0;
  void* imageInfo = nullptr;
  TIFF* tiff = nullptr;
  TiffKernelFile file = tiffBorrowedFile(-1);
  TiffImageKind kind;
  TiffRegionLayout layout;
  if (probeRequest == nullptr) goto cleanup;
  imageInfo = recordGetPointer<void*>(probeRequest, ProbeRequestField::imageInfo);
  file = tiffBorrowedFile(recordGet32(probeRequest, ProbeRequestField::handle));
  if (imageInfo == nullptr || file.handle < 0) goto cleanup;
  opened = openTiffOverKernel(&file, &tiff);
  if (opened == ERR_NO_MEMORY) result = ERR_NO_MEMORY;
  if (opened != RES_SUCCESS) goto cleanup;
  // What the scanline reader does not take, the region reader may.
  if (!describeTiffImage(tiff, &kind) && !describeTiffRegionImage(tiff, &kind, &layout)) goto cleanup;
  fillImageInfo(imageInfo, &kind);
  result = RES_SUCCESS;
cleanup:
  closeTiffOverKernel(&file, tiff);
  return result;
}
