// The preview branches of the probe and of the load: the section of a DOS
// EPS file that a row of PREVIEW_KINDS names (TIFF or WMF) is handed to
// that kind's sibling filter under section redirection.
#include "preview/preview_delegation.h"

#include <cstring>

#include "interface/codes.h"
#include "interface/preview_kinds.h"
#include "interface/records.h"
#include "kernel/kernel_io.h"
#include "module/siblings.h"
#include "module/thread_outcome.h"
#include "preview/section_redirection.h"

namespace {

// What the module's own RowCallback needs to hand a row to the host's:
// the host's callback and first value, and the section to redirect to
// again once the host's callback has returned.
struct RowForwarding {
  RowCallback hostCallback;
  RowCallbackValue hostFirstValue;
  int32_t handle;
  int32_t sectionOffset;
  int32_t sectionLength;
  bool redirected;  // the redirection is in force (false once a begin again was refused)
};

// The RowCallback the sibling calls. The host's callback runs with the
// redirection ended, so whatever it does through the kernel (probe or load
// another file, seek its own handles) sees whole files; the sibling's own
// reads are redirected again before it goes on. A redirection that cannot
// begin again ends the load with ERR_FILE_READ: the sibling could no
// longer reach its section.
int32_t FLT_CALL forwardRow(RowCallbackValue firstValue, void* bitmap, unsigned char* row, int32_t flags,
                            int32_t rowIndex, int32_t rowCount, RowCallbackValue lastValue) {
  RowForwarding* forwarding = reinterpret_cast<RowForwarding*>(firstValue);
  int32_t answer;
  if (!forwarding->redirected) return ERR_FILE_READ;
  endRedirection();
  forwarding->redirected = false;
  answer = forwarding->hostCallback(forwarding->hostFirstValue, bitmap, row, flags, rowIndex, rowCount, lastValue);
  forwarding->redirected =
      beginRedirection(forwarding->handle, forwarding->sectionOffset, forwarding->sectionLength);
  if (!forwarding->redirected && answer == 1) answer = ERR_FILE_READ;
  return answer;
}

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

// True when the section lies beyond the end of the file of `handle`, as
// far as its size can be told (the position is left where it was).
bool sectionOutsideFile(int32_t handle, int32_t sectionOffset, int32_t sectionLength) {
  int32_t position = KernelSeek(handle, 0, KERNEL_SEEK_CURRENT);
  int32_t size = KernelSeek(handle, 0, KERNEL_SEEK_END);
  if (position >= 0) KernelSeek(handle, position, KERNEL_SEEK_SET);
  if (size < 0) return false;
  return sectionOffset < 0 || sectionLength < 0 || int64_t(sectionOffset) + sectionLength > size;
}

}  // namespace

// The first kind whose section the header names wins: if the TIFF sibling
// rejects its preview, the WMF preview is not tried. A refusal notes its
// reason for the thread's outcome: no preview at all, a section beyond the
// file's end, or a preview the sibling does not read.
int32_t previewProbe(void* probeRequest, char* header) {
  int32_t result = RES_NOT_RECOGNIZED;
  int32_t kindIndex = 0;
  while (kindIndex < PREVIEW_KIND_COUNT && recordGet32(header, PREVIEW_KINDS[kindIndex].offsetField) == 0) kindIndex++;
  if (kindIndex < PREVIEW_KIND_COUNT) {
    const PreviewKind& kind = PREVIEW_KINDS[kindIndex];
    int32_t sectionOffset = recordGet32(header, kind.offsetField);
    int32_t sectionLength = recordGet32(header, kind.lengthField);
    result = probeSection(probeRequest, sectionOffset, sectionLength, siblingFilter(kindIndex), kind.format);
    if (result != RES_SUCCESS) {
      bool outside =
          sectionOutsideFile(recordGet32(probeRequest, ProbeRequestField::handle), sectionOffset, sectionLength);
      moduleNoteRefusal(kind.reader, outside ? REASON_SECTION_OUTSIDE : REASON_PREVIEW_REFUSED, sectionOffset, nullptr);
    }
  } else {
    moduleNoteRefusal(READER_NONE, REASON_NO_PREVIEW, -1, nullptr);
  }
  KernelFree(header);
  return result;
}

// Opens the file, reads the header again and lets the sibling's fltLoad
// read the preview section by name, which the open hook turns into this
// handle at the section start. The rows reach the host's RowCallback
// through the module's own, outside the redirection. The magic and a zero
// offset are not checked here: the format code came from the probe.
int32_t previewLoad(void* loadRequest, int32_t format) {
  int32_t result = ERR_FORMAT;
  int32_t handle = -1;
  unsigned char header[DOS_EPS_HEADER_SIZE];
  unsigned char siblingRequest[LOAD_REQUEST_SIZE];
  RowForwarding forwarding = {};
  int32_t kindIndex = previewKindIndex(format);
  const SiblingFilter* sibling = nullptr;
  if (kindIndex < 0) goto cleanup;
  sibling = siblingFilter(kindIndex);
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
  // The sibling gets the host's request with the module's own RowCallback,
  // whose first value leads to the forwarding record.
  std::memcpy(siblingRequest, loadRequest, LOAD_REQUEST_SIZE);
  forwarding.hostCallback = recordGetPointer<RowCallback>(loadRequest, LoadRequestField::rowCallback);
  forwarding.hostFirstValue = recordGetRowValue(loadRequest, LoadRequestField::rowCallbackFirst);
  forwarding.handle = handle;
  forwarding.sectionOffset = recordGet32(header, PREVIEW_KINDS[kindIndex].offsetField);
  forwarding.sectionLength = recordGet32(header, PREVIEW_KINDS[kindIndex].lengthField);
  if (forwarding.hostCallback != nullptr) {
    recordSetPointer<RowCallback>(siblingRequest, LoadRequestField::rowCallback, forwardRow);
    recordSetRowValue(siblingRequest, LoadRequestField::rowCallbackFirst, intptr_t(&forwarding));
  }
  forwarding.redirected = beginRedirection(handle, forwarding.sectionOffset, forwarding.sectionLength);
  if (!forwarding.redirected) {
    result = ERR_FORMAT;  // called again from inside a delegation on this thread
    goto cleanup;
  }
  result = sibling->load(siblingRequest);
  if (forwarding.redirected) endRedirection();
cleanup:
  if (handle >= 0) KernelClose(handle);
  return result;
}
