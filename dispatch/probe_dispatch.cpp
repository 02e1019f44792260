// The probe behind fltInfo: rewinds the host's file, reads its first 30
// bytes and sends a DOS EPS binary header to the preview branch and a
// "%!PS" start to the raster header scan, then, when the scan finds no
// raster, to the PostScript evaluator and then to the EPSI preview. The
// host's handle stays open.
#include "dispatch/probe_dispatch.h"

#include <cstring>

#include "epsi/epsi_preview.h"
#include "interface/codes.h"
#include "interface/records.h"
#include "kernel/kernel_io.h"
#include "preview/preview_delegation.h"
#include "psimage/psimage.h"
#include "psread/raster_header_scan.h"
#include "psread/statement_reader.h"

// The start of a PostScript file.
static const char POSTSCRIPT_SIGNATURE[] = "%!PS";
constexpr size_t POSTSCRIPT_SIGNATURE_LENGTH = 4;

// The fields a probe writes into the ImageInfo.
constexpr size_t PROBED_FIELDS_SIZE = ImageInfoField::compression + 160;

// The PostScript evaluator's probe, for a file the text scan did not
// recognise. When the evaluator reads the file, the text scan is asked
// once more: a scan that was cut short by a failed read or seek must not
// hand a file it reads to the second reader, so that a file keeps the
// text scan's answer whenever that scan can read it. The evaluator's
// answer is kept when the scan again does not recognise the file.
static int32_t probeByEvaluator(int32_t handle, unsigned char* imageInfo, char* buffer) {
  unsigned char evaluatorFields[PROBED_FIELDS_SIZE];
  int32_t result = psimageProbe(handle, imageInfo);
  if (result != RES_SUCCESS) return result;
  std::memcpy(evaluatorFields, imageInfo, sizeof evaluatorFields);
  if (scanRasterHeader(handle, imageInfo, buffer) != RES_SUCCESS)
    std::memcpy(imageInfo, evaluatorFields, sizeof evaluatorFields);
  return RES_SUCCESS;
}

// Probes the file of a ProbeRequest from its start. The statement buffer
// first receives the 30 header bytes; the preview branch takes it over and
// frees it, otherwise it is freed here. A request without an ImageInfo is
// not recognised. A PostScript file the text scan does not recognise goes
// to the PostScript evaluator when `evaluate` is set.
static int32_t probeWith(void* probeRequest, bool evaluate) {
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
    if (result == RES_NOT_RECOGNIZED && evaluate) result = probeByEvaluator(handle, imageInfo, buffer);
    // A file that draws no raster either reader can read may carry an EPSI
    // preview.
    if (result == RES_NOT_RECOGNIZED && evaluate) result = probeEpsiPreview(handle, imageInfo);
  }

cleanup:
  if (buffer != nullptr) KernelFree(buffer);
  return result;
}

int32_t probeFile(void* probeRequest) { return probeWith(probeRequest, true); }

int32_t probeFileByTextScan(void* probeRequest) { return probeWith(probeRequest, false); }
