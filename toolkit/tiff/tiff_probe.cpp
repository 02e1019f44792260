// fltInfo: identifies a TIFF on the caller's open handle and fills the
// ImageInfo.
#include "interface/codes.h"
#include "interface/records.h"
#include "kernel/bitmap_setup.h"
#include "toolkit/tiff/tiff_filter.h"
#include "toolkit/tiff/tiff_image_kind.h"
#include "toolkit/tiff/tiff_kernel_file.h"
#include "toolkit/tiff/tiff_regions.h"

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
  fillImageInfo(imageInfo, FMT_TIFF, kind.width, kind.height, kind.bitsPerPixel, kind.compression);
  result = RES_SUCCESS;
cleanup:
  closeTiffOverKernel(&file, tiff);
  return result;
}
