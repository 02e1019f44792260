// The probe behind fltInfo: rewinds the host's file, reads its first 30
// bytes and sends a DOS EPS binary header to the preview branch and a
// "%!PS" start to the PostScript readers' table: the raster header scan,
// then, when the scan finds no raster, the PostScript evaluator and then
// the EPSI preview. The host's handle stays open.
#include "dispatch/probe_dispatch.h"

#include <cstring>

#include "dispatch/ps_reader_table.h"
#include "interface/codes.h"
#include "interface/outcome_record.h"
#include "interface/preview_kinds.h"
#include "interface/records.h"
#include "kernel/kernel_io.h"
#include "module/thread_outcome.h"
#include "preview/preview_delegation.h"
#include "psread/statement_reader.h"

// The start of a PostScript file.
static const char POSTSCRIPT_SIGNATURE[] = "%!PS";
constexpr size_t POSTSCRIPT_SIGNATURE_LENGTH = 4;

// Why a file whose first 30 bytes could not be read was refused: an
// empty file, a file shorter than that, or a read that failed.
static int32_t shortFileReason(int32_t handle) {
  int32_t size = KernelSeek(handle, 0, KERNEL_SEEK_END);
  if (size == 0) return REASON_EMPTY_FILE;
  if (size > 0 && size < int32_t(DOS_EPS_HEADER_SIZE)) return REASON_SHORT_FILE;
  return REASON_READ_FAILED;
}

// A PostScript file goes through the table of the PostScript readers in
// turn (the text scan, the evaluator when `evaluate` is set, the EPSI
// preview), until one recognises it or fails for want of memory. The
// reader that answers is the thread's outcome; a reader that refuses notes
// why it did, and the last to refuse has read the furthest. The text scan
// notes its own refusal here, as it has only the one reason.
static int32_t probePostScript(int32_t handle, unsigned char* imageInfo, char* buffer, bool evaluate) {
  int32_t result = RES_NOT_RECOGNIZED;
  for (int32_t index = 0; index < PS_READER_COUNT && result == RES_NOT_RECOGNIZED; index++) {
    const PsReader& reader = PS_READERS[index];
    if (index > 0 && !evaluate) break;
    result = reader.probe(handle, imageInfo, buffer);
    if (result == RES_SUCCESS) moduleNoteReader(reader.code);
    if (result == RES_NOT_RECOGNIZED && reader.code == READER_TEXT_SCAN)
      moduleNoteRefusal(READER_TEXT_SCAN, REASON_NOT_RASTER, -1, nullptr);
  }
  return result;
}

// Probes the file of a ProbeRequest from its start. The statement buffer
// first receives the 30 header bytes; the preview branch takes it over and
// frees it, otherwise it is freed here. A request without an ImageInfo is
// not recognised. A PostScript file the text scan does not recognise goes
// to the later readers when `evaluate` is set. The calling thread's
// outcome starts clean and ends with the reader that answered or the
// reason for a refusal.
static int32_t probeWith(void* probeRequest, bool evaluate) {
  int32_t result = RES_NOT_RECOGNIZED;
  int32_t handle = -1;
  unsigned char* imageInfo = nullptr;
  char* buffer = nullptr;
  uint32_t magic = 0;

  moduleClearOutcome();
  if (probeRequest == nullptr) goto cleanup;
  handle = recordGet32(probeRequest, ProbeRequestField::handle);
  imageInfo = recordGetPointer<unsigned char*>(probeRequest, ProbeRequestField::imageInfo);
  if (imageInfo == nullptr) goto cleanup;

  // A rewind that fails would probe whatever follows the host's position.
  if (KernelSeek(handle, 0, KERNEL_SEEK_SET) < 0) {
    moduleNoteRefusal(READER_NONE, REASON_READ_FAILED, -1, nullptr);
    goto cleanup;
  }
  buffer = static_cast<char*>(KernelAllocate(STATEMENT_CAPACITY + 1));
  if (buffer == nullptr) {
    result = ERR_NO_MEMORY;
    goto cleanup;
  }
  if (!kernelReadExact(handle, buffer, DOS_EPS_HEADER_SIZE)) {
    moduleNoteRefusal(READER_NONE, shortFileReason(handle), -1, nullptr);
    goto cleanup;
  }

  magic = uint32_t(recordGet32(buffer, 0));
  if (magic == DOS_EPS_MAGIC) {
    result = previewProbe(probeRequest, buffer);
    buffer = nullptr;  // freed by the preview branch
    if (result == RES_SUCCESS) {
      int32_t kindIndex = previewKindIndex(recordGet32(imageInfo, ImageInfoField::format));
      if (kindIndex >= 0) moduleNoteReader(PREVIEW_KINDS[kindIndex].reader);
    }
  } else if (std::memcmp(buffer, POSTSCRIPT_SIGNATURE, POSTSCRIPT_SIGNATURE_LENGTH) == 0) {
    result = probePostScript(handle, imageInfo, buffer, evaluate);
  } else {
    moduleNoteRefusal(READER_NONE, REASON_NOT_EPS, 0, nullptr);
  }

cleanup:
  if (buffer != nullptr) KernelFree(buffer);
  return result;
}

int32_t probeFile(void* probeRequest) { return probeWith(probeRequest, true); }

int32_t probeFileByTextScan(void* probeRequest) { return probeWith(probeRequest, false); }
