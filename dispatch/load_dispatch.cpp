// The load behind fltLoad: the host identifies the file through its
// InfoCallback, and the format code it reports picks the loader. A raster
// file is reopened and probed again by the text scan, which leaves it just
// after its raster statement; a file the scan does not read goes to the
// reader after it that the host's probe named.
#include "dispatch/load_dispatch.h"

#include <cstring>

#include "dispatch/probe_dispatch.h"
#include "dispatch/ps_reader_table.h"
#include "interface/codes.h"
#include "interface/preview_kinds.h"
#include "interface/records.h"
#include "kernel/kernel_services.h"
#include "module/thread_outcome.h"
#include "preview/preview_delegation.h"
#include "psread/raster_loader.h"

// Open flags and permission for reading a raster file.
constexpr int32_t RASTER_OPEN_FLAGS = KERNEL_OPEN_BINARY;
constexpr int32_t RASTER_OPEN_PERMISSION = KERNEL_PERMISSION_READ;

// A file the text scan does not read is loaded by the reader after it in
// the PostScript readers' table that the host's probe named. When the
// host's ImageInfo names none of them (a host that fills it itself), the
// later readers are tried in turn while each finds nothing it reads. Each
// reader checks the file again, so a host that names the wrong one gets
// ERR_FORMAT, never another image. The reader that loads the file is the
// thread's outcome.
static int32_t loadByLaterReader(void* loadRequest, int32_t handle, unsigned char* imageInfo, int32_t orderSetting) {
  int32_t result = ERR_FORMAT;
  int32_t named = psReaderNamedBy(imageInfo);
  for (int32_t index = 1; index < PS_READER_COUNT && result == ERR_FORMAT; index++) {
    if (named >= 0 && index != named) continue;
    result = PS_READERS[index].load(loadRequest, handle, imageInfo, orderSetting);
    if (result == RES_SUCCESS) moduleNoteReader(PS_READERS[index].code);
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
  probeResult = probeFileByTextScan(probeRequest);
  if (probeResult == RES_NOT_RECOGNIZED) {
    moduleClearOutcome();  // the text scan's refusal is not the load's
    result = loadByLaterReader(loadRequest, handle, imageInfo, rememberedOrderSetting);
  } else if (probeResult != RES_SUCCESS || recordGet32(imageInfo, ImageInfoField::format) != FMT_EPS_RASTER) {
    result = probeResult == ERR_NO_MEMORY ? ERR_NO_MEMORY : ERR_FORMAT;
  } else {
    result = loadRaster(loadRequest, handle, imageInfo, rememberedOrderSetting);
    if (result == RES_SUCCESS) moduleNoteReader(READER_TEXT_SCAN);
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
  // The host's probe may have been this module's, on this thread: what the
  // load finds is its own outcome.
  moduleClearOutcome();

  format = recordGet32(imageInfo, ImageInfoField::format);
  if (format == FMT_EPS_RASTER) {
    result = loadRasterFile(loadRequest, imageInfo);
  } else if (previewKindIndex(format) >= 0) {
    result = previewLoad(loadRequest, format);
    if (result == RES_SUCCESS) moduleNoteReader(PREVIEW_KINDS[previewKindIndex(format)].reader);
  }

cleanup:
  return result;
}
