// The load behind fltLoad: the host identifies the file through its
// InfoCallback, and the format code it reports picks the loader.
#include "psread/load_dispatch.h"

#include <cstring>

#include "interface/codes.h"
#include "interface/records.h"
#include "preview/preview_delegation.h"
#include "psread/raster_loader.h"

// Asks the host what the file is, then loads it: a hexadecimal raster
// here, a TIFF or WMF preview through the preview branch. A request
// without an InfoCallback, a failing InfoCallback and any other format
// code give ERR_FORMAT. The ImageInfo is local and starts zeroed, so
// nothing a callback leaves unwritten is read as garbage.
int32_t dispatchLoad(void* loadRequest) {
  int32_t result = ERR_FORMAT;
  unsigned char imageInfo[IMAGE_INFO_SIZE];
  InfoCallback infoCallback = nullptr;
  const char* fileName = nullptr;
  int32_t format = 0;

  if (loadRequest == nullptr) goto cleanup;
  infoCallback = recordGetPointer<InfoCallback>(loadRequest, LoadRequestField::infoCallback);
  fileName = recordGetPointer<const char*>(loadRequest, LoadRequestField::fileName);
  if (infoCallback == nullptr) goto cleanup;

  std::memset(imageInfo, 0, sizeof imageInfo);
  if (infoCallback(fileName, imageInfo, 0, 0) != 1) goto cleanup;

  format = recordGet32(imageInfo, ImageInfoField::format);
  if (format == FMT_EPS_RASTER) {
    result = loadRaster(loadRequest, imageInfo);
  } else if (format == FMT_EPS_TIFF_PREVIEW || format == FMT_EPS_WMF_PREVIEW) {
    result = previewLoad(loadRequest, format);
  }

cleanup:
  return result;
}
