// The probe behind fltInfo: rewinds the host's file, reads its first 30
// bytes and sends a DOS EPS binary header to the preview branch and a
// "%!PS" start to the raster header scan, then, when the scan finds no
// raster, to the EPSI preview. The host's handle stays open.
#include "psread/probe.h"

#include <cstring>

#include "epsi/epsi_preview.h"
#include "interface/codes.h"
#include "interface/records.h"
#include "kernel/kernel_io.h"
#include "preview/preview_delegation.h"
#include "psread/raster_header_scan.h"
#include "psread/statement_reader.h"

// The start of a PostScript file.
static const char POSTSCRIPT_SIGNATURE[] = "%!PS";
constexpr size_t POSTSCRIPT_SIGNATURE_LENGTH = 4;

// Probes the file of a ProbeRequest from its start. The statement buffer
// first receives the 30 header bytes; the preview branch takes it over and
// frees it, otherwise it is freed here. A request without an ImageInfo is
// not recognised.
int32_t probeFile(void* probeRequest) {
  int32_t result = RES_NOT_RECOGNIZED;
  int32_t handle = -1;
  unsigned char* imageInfo = nullptr;
  char* buffer = nullptr;
  uint32_t magic = 0;

  if (probeRequest == nullptr) goto cleanup;
  handle = recordGet32(probeRequest, ProbeRequestField::handle);
  imageInfo = recordGetPointer<unsigned char*>(probeRequest, ProbeRequestField::imageInfo);
  if (imageInfo == nullptr) goto cleanup;

  // A rewind that fails would probe whatever follows the host's position.
  if (KernelSeek(handle, 0, KERNEL_SEEK_SET) < 0) goto cleanup;
  buffer = static_cast<char*>(KernelAllocate(STATEMENT_CAPACITY + 1));
  if (buffer == nullptr) {
    result = ERR_NO_MEMORY;
    goto cleanup;
  }
  if (!kernelReadExact(handle, buffer, DOS_EPS_HEADER_SIZE)) goto cleanup;

  magic = uint32_t(recordGet32(buffer, 0));
  if (magic == DOS_EPS_MAGIC) {
    result = previewProbe(probeRequest, buffer);
    buffer = nullptr;  // freed by the preview branch
  } else if (std::memcmp(buffer, POSTSCRIPT_SIGNATURE, POSTSCRIPT_SIGNATURE_LENGTH) == 0) {
    result = scanRasterHeader(handle, imageInfo, buffer);
    // A file that draws no raster the scan can read may carry an EPSI preview.
    if (result == RES_NOT_RECOGNIZED) result = probeEpsiPreview(handle, imageInfo);
  }

cleanup:
  if (buffer != nullptr) KernelFree(buffer);
  return result;
}
