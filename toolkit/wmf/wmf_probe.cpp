// fltInfo: is this a metafile whose raster records the filter can load?
#include <cstring>

#include "interface/codes.h"
#include "interface/records.h"
#include "kernel/kernel_services.h"
#include "toolkit/wmf/wmf_filter.h"
#include "toolkit/wmf/wmf_picture.h"
#include "toolkit/wmf/wmf_section.h"

namespace {

// Writes the picture's description into the host's ImageInfo.
void describePicture(const WmfPicture* picture, void* imageInfo) {
  recordSet32(imageInfo, ImageInfoField::format, FMT_WMF);
  recordSet32(imageInfo, ImageInfoField::width, picture->width);
  recordSet32(imageInfo, ImageInfoField::height, picture->height);
  recordSet32(imageInfo, ImageInfoField::bitsPerPixel, picture->bitsPerPixel);
  recordSet32(imageInfo, ImageInfoField::imageSize, int32_t(imageInfoImageSize(picture->width, picture->height, picture->bitsPerPixel)));
  std::memcpy(static_cast<unsigned char*>(imageInfo) + ImageInfoField::compression, picture->compression,
              std::strlen(picture->compression) + 1);
}

}  // namespace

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
  describePicture(&picture, imageInfo);
  result = RES_SUCCESS;
cleanup:
  if (data != nullptr) KernelFree(data);
  return result;
}
