// Client procs that give libtiff its file through the kernel.
#include "toolkit/tiff/tiff_kernel_file.h"

#include <cstdarg>

#include "interface/codes.h"
#include "kernel/kernel_services.h"

namespace {

// Reads through KernelRead, which follows the real file position (reads
// are never hooked). A failed read reports 0 bytes, never a negative
// count: libtiff adds the count to its buffer position before clearing the
// rest of the buffer, and a negative count would make it write in front of
// it. A short or failed read is noted so that a later decoding failure can
// be told apart from corrupt data.
tmsize_t kernelReadProc(thandle_t client, void* buffer, tmsize_t size) {
  TiffKernelFile* file = static_cast<TiffKernelFile*>(client);
  tmsize_t result = 0;
  int32_t got = 0;
  if (size <= 0) goto cleanup;
  got = KernelRead(file->handle, buffer, int32_t(size));
  if (got < size) file->readShort = 1;
  if (got > 0) result = tmsize_t(got);
cleanup:
  return result;
}

// The filter never writes.
tmsize_t kernelWriteProc(thandle_t client, void* buffer, tmsize_t size) { return 0; }

// Maps a libtiff whence onto the kernel's seek origins.
int32_t kernelOriginOf(int whence) {
  int32_t origin = -1;
  if (whence == SEEK_SET) origin = KERNEL_SEEK_SET;
  if (whence == SEEK_CUR) origin = KERNEL_SEEK_CURRENT;
  if (whence == SEEK_END) origin = KERNEL_SEEK_END;
  return origin;
}

// Seeks through KernelSeek. libtiff passes 64-bit offsets (negative ones
// as their unsigned image for relative seeks); anything the kernel's
// 32-bit offsets cannot express fails instead of being truncated.
toff_t kernelSeekProc(thandle_t client, toff_t offset, int whence) {
  TiffKernelFile* file = static_cast<TiffKernelFile*>(client);
  toff_t result = toff_t(-1);
  int64_t signedOffset = int64_t(offset);
  int32_t origin = kernelOriginOf(whence);
  int32_t position = 0;
  if (origin < 0) goto cleanup;
  if (signedOffset < INT32_MIN || signedOffset > INT32_MAX) goto cleanup;
  if (origin == KERNEL_SEEK_SET && signedOffset < 0) goto cleanup;
  position = KernelSeek(file->handle, int32_t(signedOffset), origin);
  if (position < 0) goto cleanup;
  result = toff_t(position);
cleanup:
  return result;
}

// The file's size: remember the position, seek to the end for the size,
// then go back. Any failure reports an empty file, which libtiff treats as
// too small for what the directory claims.
toff_t kernelSizeProc(thandle_t client) {
  TiffKernelFile* file = static_cast<TiffKernelFile*>(client);
  toff_t result = 0;
  int32_t size = 0;
  int32_t remembered = KernelSeek(file->handle, 0, KERNEL_SEEK_CURRENT);
  if (remembered < 0) goto cleanup;
  size = KernelSeek(file->handle, 0, KERNEL_SEEK_END);
  if (KernelSeek(file->handle, remembered, KERNEL_SEEK_SET) < 0) goto cleanup;
  if (size < 0) goto cleanup;
  result = toff_t(size);
cleanup:
  return result;
}

// Closes the handle only when this filter opened it; a probe's handle
// belongs to the host and stays open.
int kernelCloseProc(thandle_t client) {
  TiffKernelFile* file = static_cast<TiffKernelFile*>(client);
  if (file->ownsHandle && !file->closed) {
    KernelClose(file->handle);
    file->closed = 1;
  }
  return 0;
}

// Memory mapping is off: libtiff falls back to reads.
int kernelMapProc(thandle_t client, void** base, toff_t* size) { return 0; }
void kernelUnmapProc(thandle_t client, void* base, toff_t size) {}

// Swallows libtiff's errors and warnings: failures travel only as result
// codes. Returning 1 keeps libtiff from calling its global handlers.
int silentHandler(TIFF* tiff, void* userData, const char* module, const char* format, va_list arguments) {
  return 1;
}

}  // namespace

// A file record for a handle the caller keeps.
TiffKernelFile tiffBorrowedFile(int32_t handle) {
  TiffKernelFile file = {handle, 0, 0, 0};
  return file;
}

// A file record for a handle this filter opened.
TiffKernelFile tiffOwnedFile(int32_t handle) {
  TiffKernelFile file = {handle, 1, 0, 0};
  return file;
}

// Rewinds, then opens the TIFF with kernel procs, silent handlers and the
// allocation cap. libtiff reads the header from the current position, so
// the rewind is what puts it at the start of the file (or of the section).
int32_t openTiffOverKernel(TiffKernelFile* file, TIFF** tiff) {
  int32_t result = ERR_FORMAT;
  TIFFOpenOptions* options = nullptr;
  *tiff = nullptr;
  if (KernelSeek(file->handle, 0, KERNEL_SEEK_SET) < 0) {
    result = ERR_FILE_READ;
    goto cleanup;
  }
  options = TIFFOpenOptionsAlloc();
  if (options == nullptr) {
    result = ERR_NO_MEMORY;
    goto cleanup;
  }
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, TIFF_MAX_SINGLE_ALLOCATION);
  TIFFOpenOptionsSetErrorHandlerExtR(options, silentHandler, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options, silentHandler, nullptr);
  *tiff = TIFFClientOpenExt("tiff", "rm", static_cast<thandle_t>(file), kernelReadProc, kernelWriteProc,
                            kernelSeekProc, kernelCloseProc, kernelSizeProc, kernelMapProc, kernelUnmapProc,
                            options);
  if (*tiff == nullptr) goto cleanup;
  result = RES_SUCCESS;
cleanup:
  if (options != nullptr) TIFFOpenOptionsFree(options);
  return result;
}

// TIFFClose runs the close proc; a failed open never does, so the handle
// is closed here when it is still open.
void closeTiffOverKernel(TiffKernelFile* file, TIFF* tiff) {
  if (tiff != nullptr) TIFFClose(tiff);
  if (file->ownsHandle && !file->closed && file->handle >= 0) {
    KernelClose(file->handle);
    file->closed = 1;
  }
}
