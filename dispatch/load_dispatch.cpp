// The load behind fltLoad: the host identifies the file through its
// InfoCallback, and the format code it reports picks the loader. A raster
// file is reopened and probed again by the text scan, which leaves it just
// after its raster statement; a file the scan does not read goes to the
// reader after it that the host's probe named.
#include "dispatch/load_dispatch.h"

#include <cstring>

#include "dispatch/probe_dispatch.h"
#include "epsi/epsi_preview.h"
#include "interface/codes.h"
#include "interface/preview_kinds.h"
#include "interface/records.h"
#include "kernel/kernel_services.h"
#include "preview/preview_delegation.h"
#include "psimage/psimage.h"
#include "psread/raster_loader.h"

// Open flags and permission for reading a raster file.
constexpr int32_t RASTER_OPEN_FLAGS = KERNEL_OPEN_BINARY;
constexpr int32_t RASTER_OPEN_PERMISSION = KERNEL_PERMISSION_READ;

// The compression text the PostScript evaluator's probe starts with.
static const char EVALUATOR_COMPRESSION_PREFIX[] = "PostScript program";

// A file the text scan does not read is loaded by the reader after it that
// the host's probe named: the EPSI preview, else the PostScript evaluator.
// When the host's ImageInfo names neither (a host that fills it itself), a
// file in which the evaluator finds no raster may still carry an EPSI
// preview. Each reader checks the file again, so a host that names the
// wrong one gets ERR_FORMAT, never another image.
static int32_t loadByLaterReader(void* loadRequest, int32_t handle, unsigned char* imageInfo, bool hostNamedEpsi,
                                 bool hostNamedEvaluator, int32_t orderSetting) {
  int32_t result = ERR_FORMAT;
  if (!hostNamedEpsi) result = psimageLoad(handle, loadRequest, imageInfo);
  if (hostNamedEpsi || (result == ERR_FORMAT && !hostNamedEvaluator)) {
    int32_t epsiResult = probeEpsiPreview(handle, imageInfo);
    if (epsiResult == RES_SUCCESS) result = loadEpsiPreview(loadRequest, handle, orderSetting);
    else if (epsiResult == ERR_NO_MEMORY) result = ERR_NO_MEMORY;
    else result = ERR_FORMAT;
  }
  return result;
}

// Loads a FMT_EPS_RASTER file. A request without bitmap or RowCallback
// gives ERR_FORMAT, a file that does not open ERR_FILE_OPEN. The bitmap's
// order setting is taken before anything is set up, as every reader sets
// the bitmap up afresh with it. The second probe must succeed and find a
// raster again: otherwise the file would not stand at the data and its
// PostScript text would be decoded as pixels, so the load stops with the
// probe's ERR_NO_MEMORY, or ERR_FORMAT. The file is closed on every path.
static int32_t loadRasterFile(void* loadRequest, unsigned char* imageInfo) {
  int32_t result = RES_SUCCESS;
  const char* fileName = recordGetPointer<const char*>(loadRequest, LoadRequestField::fileName);
  unsigned char* bitmap = recordGetPointer<unsigned char*>(loadRequest, LoadRequestField::bitmap);
  RowCallback rowCallback = recordGetPointer<RowCallback>(loadRequest, LoadRequestField::rowCallback);
  unsigned char probeRequest[PROBE_REQUEST_SIZE];
  int32_t rememberedOrderSetting = 0;
  int32_t handle = -1;
  int32_t probeResult = RES_NOT_RECOGNIZED;
  bool hostNamedEpsi = false;
  bool hostNamedEvaluator = false;

  if (bitmap == nullptr || rowCallback == nullptr) {
    result = ERR_FORMAT;
    goto cleanup;
  }
  rememberedOrderSetting = recordGet32(bitmap, BitmapField::orderSetting);

  handle = KernelOpen(fileName, RASTER_OPEN_FLAGS, RASTER_OPEN_PERMISSION);
  if (handle < 0) {
    result = ERR_FILE_OPEN;
    goto cleanup;
  }

  std::memset(probeRequest, 0, sizeof probeRequest);
  recordSet32(probeRequest, ProbeRequestField::handle, handle);
  recordSetPointer(probeRequest, ProbeRequestField::imageInfo, imageInfo);
  hostNamedEpsi = isEpsiPreviewInfo(imageInfo);
  hostNamedEvaluator = std::strncmp(reinterpret_cast<const char*>(imageInfo) + ImageInfoField::compression,
                                    EVALUATOR_COMPRESSION_PREFIX, sizeof EVALUATOR_COMPRESSION_PREFIX - 1) == 0;
  probeResult = probeFileByTextScan(probeRequest);
  if (probeResult == RES_NOT_RECOGNIZED) {
    result = loadByLaterReader(loadRequest, handle, imageInfo, hostNamedEpsi, hostNamedEvaluator,
                               rememberedOrderSetting);
  } else if (probeResult != RES_SUCCESS || recordGet32(imageInfo, ImageInfoField::format) != FMT_EPS_RASTER) {
    result = probeResult == ERR_NO_MEMORY ? ERR_NO_MEMORY : ERR_FORMAT;
  } else {
    result = loadRaster(loadRequest, handle, imageInfo, rememberedOrderSetting);
  }

cleanup:
  if (handle >= 0) KernelClose(handle);
  return result;
}

// Asks the host what the file is, then loads it: a raster through
// loadRasterFile, a preview of PREVIEW_KINDS through the preview branch. A
// request without an InfoCallback, a failing InfoCallback and any other
// format code give ERR_FORMAT. The ImageInfo is local and starts zeroed,
// so nothing a callback leaves unwritten is read as garbage.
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
    result = loadRasterFile(loadRequest, imageInfo);
  } else if (previewKindIndex(format) >= 0) {
    result = previewLoad(loadRequest, format);
  }

cleanup:
  return result;
}
