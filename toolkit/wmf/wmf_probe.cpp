// fltInfo: is this a metafile whose raster records the filter can load?
#include "interface/codes.h"
#include "interface/records.h"
#include "kernel/bitmap_setup.h"
#include "kernel/kernel_services.h"
#include "toolkit/wmf/wmf_filter.h"
#include "toolkit/wmf/wmf_picture.h"
#include "toolkit/wmf/wmf_section.h"

// Reads the whole file from the host's handle (which stays open) and
// works out its picture; the ImageInfo is written only for a file that
// is recognised.
int32_t probeWmf(void* probeRequest) {
  int32_t result = RES_NOT_RECOGNIZED;
  int32_t handle = -1;
  void* imageInfo = nullptr;
  unsigned char* data = nullptr;
  uint32_t size = 0;
  int32_t step = 0;
  WmfPicture picture;
  if (probeRequest == nullptr) goto cleanup;
  handle = recordGet32(probeRequest, ProbeRequestField::handle);
  imageInfo = recordGetPointer<void*>(probeRequest, ProbeRequestField::imageInfo);
  if (handle < 0 || imageInfo == nullptr) goto cleanup;
  step = wmfReadWholeFile(handle, &data, &size);
  if (step == ERR_NO_MEMORY) result = ERR_NO_MEMORY;
  if (step != RES_SUCCESS) goto cleanup;
  if (wmfReadPicture(data, size, &picture) != RES_SUCCESS) goto cleanup;
  fillImageInfo(imageInfo, FMT_WMF, picture.width, picture.height, picture.bitsPerPixel, picture.compression);
  result = RES_SUCCESS;
cleanup:
  if (data != nullptr) KernelFree(data);
  return result;
}
