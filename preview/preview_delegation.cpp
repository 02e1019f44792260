// The preview branches of the probe and of the load: the TIFF or WMF
// section of a DOS EPS file is handed to the sibling filter under section
// redirection.
#include "preview/preview_delegation.h"

#include "interface/codes.h"
#include "interface/records.h"
#include "kernel/kernel_io.h"
#include "module/siblings.h"
#include "preview/section_redirection.h"

namespace {

// Lets the sibling's fltInfo probe one section through the same
// ProbeRequest and, when it recognises it, marks the ImageInfo as that
// preview kind. Everything else the sibling wrote stays.
int32_t probeSection(void* probeRequest, int32_t sectionOffset, int32_t sectionLength, const SiblingFilter* sibling,
                     int32_t format) {
  int32_t result = RES_NOT_RECOGNIZED;
  void* imageInfo;
  if (!beginRedirection(recordGet32(probeRequest, ProbeRequestField::handle), sectionOffset, sectionLength))
    return RES_NOT_RECOGNIZED;  // called again from inside a delegation on this thread
  if (sibling->info != nullptr && sibling->info(probeRequest) == RES_SUCCESS) result = RES_SUCCESS;
  endRedirection();
  if (result == RES_SUCCESS) {
    imageInfo = recordGetPointer<void*>(probeRequest, ProbeRequestField::imageInfo);
    if (imageInfo != nullptr) recordSet32(imageInfo, ImageInfoField::format, format);
  }
  return result;
}

}  // namespace

// The TIFF preview wins when there is one: if the TIFF sibling rejects it,
// the WMF preview is not tried.
int32_t previewProbe(void* probeRequest, char* header) {
  int32_t result = RES_NOT_RECOGNIZED;
  int32_t wmfOffset = recordGet32(header, DosEpsHeaderField::wmfOffset);
  int32_t wmfLength = recordGet32(header, DosEpsHeaderField::wmfLength);
  int32_t tiffOffset = recordGet32(header, DosEpsHeaderField::tiffOffset);
  int32_t tiffLength = recordGet32(header, DosEpsHeaderField::tiffLength);
  if (tiffOffset != 0) {
    result = probeSection(probeRequest, tiffOffset, tiffLength, siblingTiff(), FMT_EPS_TIFF_PREVIEW);
  } else if (wmfOffset != 0) {
    result = probeSection(probeRequest, wmfOffset, wmfLength, siblingWmf(), FMT_EPS_WMF_PREVIEW);
  }
  KernelFree(header);
  return result;
}

// Opens the file, reads the header again and lets the sibling's fltLoad
// read the preview section by name, which the open hook turns into this
// handle at the section start. The magic and a zero offset are not checked
// here: the format code came from the probe.
int32_t previewLoad(void* loadRequest, int32_t format) {
  int32_t result = ERR_FORMAT;
  int32_t handle = -1;
  unsigned char header[DOS_EPS_HEADER_SIZE];
  const SiblingFilter* sibling;
  size_t offsetField;
  size_t lengthField;
  if (format == FMT_EPS_TIFF_PREVIEW) {
    sibling = siblingTiff();
    offsetField = DosEpsHeaderField::tiffOffset;
    lengthField = DosEpsHeaderField::tiffLength;
  } else if (format == FMT_EPS_WMF_PREVIEW) {
    sibling = siblingWmf();
    offsetField = DosEpsHeaderField::wmfOffset;
    lengthField = DosEpsHeaderField::wmfLength;
  } else {
    goto cleanup;
  }
  handle = KernelOpen(recordGetPointer<const char*>(loadRequest, LoadRequestField::fileName),
                      KERNEL_OPEN_BINARY, KERNEL_PERMISSION_READ);
  if (handle < 0) {
    result = ERR_FILE_OPEN;
    goto cleanup;
  }
  if (!kernelReadExact(handle, header, DOS_EPS_HEADER_SIZE)) {
    result = ERR_FILE_READ;
    goto cleanup;
  }
  if (sibling->load == nullptr) {
    result = ERR_FORMAT;
    goto cleanup;
  }
  if (!beginRedirection(handle, recordGet32(header, offsetField), recordGet32(header, lengthField))) {
    result = ERR_FORMAT;  // called again from inside a delegation on this thread
    goto cleanup;
  }
  result = sibling->load(loadRequest);
  endRedirection();
cleanup:
  if (handle >= 0) KernelClose(handle);
  return result;
}
