// libtiff over the kernel: a TIFF opened with client procs that read, seek
// and close through KVXKERNL, so whatever hooks the kernel's seek, open and
// close (the EPS module's section redirection) decides what the file is.
#pragma once

#include <cstdint>

#include <tiffio.h>

// Largest single allocation libtiff may make for one file: bounds what a
// hostile directory or strip size can ask for.
constexpr tmsize_t TIFF_MAX_SINGLE_ALLOCATION = 64 * 1024 * 1024;

// The client data libtiff hands back to every proc.
struct TiffKernelFile {
  int32_t handle;    // kernel handle the procs read and seek
  int ownsHandle;    // 1: the close proc closes the handle; 0: it belongs to the caller
  int closed;        // the handle has been closed
  int readShort;     // a read delivered fewer bytes than libtiff asked for
};

// A file record for a handle the caller keeps (the probe's).
TiffKernelFile tiffBorrowedFile(int32_t handle);
// A file record for a handle this filter opened and must close.
TiffKernelFile tiffOwnedFile(int32_t handle);

// Rewinds the file to its start and reads its header and first directory.
// Nothing is printed and no global libtiff state is touched: the error and
// warning handlers are per file and silent. Returns RES_SUCCESS with
// `*tiff` set, ERR_NO_MEMORY when the open options cannot be allocated,
// ERR_FILE_READ when the file cannot be rewound, or ERR_FORMAT when it is
// not a TIFF libtiff can open.
int32_t openTiffOverKernel(TiffKernelFile* file, TIFF** tiff);

// Releases `tiff` (when not null) and closes the handle when this filter
// owns it and it is still open. Safe to call on every path.
void closeTiffOverKernel(TiffKernelFile* file, TIFF* tiff);
