// A stand-in sibling filter for the preview tests. It accepts a section
// that starts with its kind's magic and reports, through the records it is
// given, what it saw of the file: the section's first bytes, the positions
// the kernel's seeks told it, and whether the handle survived its close.
// Compile definitions choose the kind (FAKE_SIBLING_TIFF or
// FAKE_SIBLING_WMF) and which entries are exported (FAKE_EXPORT_INFO,
// FAKE_EXPORT_LOAD).
#include <cstdio>
#include <cstring>

#include "interface/callbacks.h"
#include "interface/codes.h"
#include "interface/records.h"
#include "kernel/kernel_services.h"

namespace {

#if defined(FAKE_SIBLING_TIFF)
const char kindName[] = "TIFF";
const unsigned char kindMagic[4] = {'I', 'I', '*', 0};
#else
const char kindName[] = "WMF";
const unsigned char kindMagic[4] = {0xD7, 0xCD, 0xC6, 0x9A};
#endif

// Hex text of `count` bytes.
[[maybe_unused]] void hexText(const unsigned char* bytes, int count, char* out) {
  for (int i = 0; i < count; ++i) std::snprintf(out + 2 * i, 3, "%02x", bytes[i]);
  out[2 * count] = '\0';
}

}  // namespace

#if defined(FAKE_EXPORT_INFO)
// Probes the file at ProbeRequest offset 4. The compression text of the
// ImageInfo receives "<kind> <first 8 bytes> entry=<position at entry>
// end=<after seek 0 from end> end5=<after seek 5 from end> reopen=<first 8
// bytes after a close>", or "<kind> rejected" when the magic is missing.
FLT_EXPORT int32_t FLT_CALL fltInfo(void* probeRequest) {
  int32_t handle = recordGet32(probeRequest, ProbeRequestField::handle);
  unsigned char* info = recordGetPointer<unsigned char*>(probeRequest, ProbeRequestField::imageInfo);
  unsigned char first[8] = {0};
  unsigned char again[8] = {0};
  char firstHex[17], againHex[17];
  int32_t entry = KernelSeek(handle, 0, KERNEL_SEEK_CURRENT);
  int32_t start = KernelSeek(handle, 0, KERNEL_SEEK_SET);
  int32_t got = KernelRead(handle, first, 8);
  int32_t end = KernelSeek(handle, 0, KERNEL_SEEK_END);
  int32_t endPlusFive = KernelSeek(handle, 5, KERNEL_SEEK_END);
  char* text = reinterpret_cast<char*>(info + ImageInfoField::compression);
  KernelClose(handle);
  KernelSeek(handle, 0, KERNEL_SEEK_SET);
  KernelRead(handle, again, 8);
  if (start != 0 || got != 8 || std::memcmp(first, kindMagic, 4) != 0) {
    std::snprintf(text, 64, "%s rejected", kindName);
    return RES_NOT_RECOGNIZED;
  }
  hexText(first, 8, firstHex);
  hexText(again, 8, againHex);
  recordSet32(info, ImageInfoField::format, 0x5A5A);
  recordSet32(info, ImageInfoField::width, end);
  recordSet32(info, ImageInfoField::height, 1);
  recordSet32(info, ImageInfoField::bitsPerPixel, 8);
  std::snprintf(text, 200, "%s %s entry=%d end=%d end5=%d reopen=%s", kindName, firstHex, entry, end, endPlusFive,
                againHex);
  return RES_SUCCESS;
}
#endif

#if defined(FAKE_EXPORT_LOAD)
// Opens the file by name, reads its first 8 bytes without seeking, asks
// for the length (seek 0 from end), closes, and delivers one row of 16
// bytes: kind letter, the 8 bytes, the length (little-endian), 3 zeros.
// Returns the RowCallback's result, or ERR_FORMAT without the magic.
FLT_EXPORT int32_t FLT_CALL fltLoad(void* loadRequest) {
  const char* fileName = recordGetPointer<const char*>(loadRequest, LoadRequestField::fileName);
  RowCallback rowCallback = recordGetPointer<RowCallback>(loadRequest, LoadRequestField::rowCallback);
  unsigned char row[16] = {0};
  int32_t handle = KernelOpen(fileName, KERNEL_OPEN_BINARY, KERNEL_PERMISSION_READ);
  int32_t got;
  int32_t length;
  if (handle < 0) return ERR_FILE_OPEN;
  got = KernelRead(handle, row + 1, 8);
  length = KernelSeek(handle, 0, KERNEL_SEEK_END);
  KernelClose(handle);
  if (got != 8 || std::memcmp(row + 1, kindMagic, 4) != 0) return ERR_FORMAT;
  row[0] = (unsigned char)kindName[0];
  recordSet32(row, 9, length);
  return rowCallback(recordGetRowValue(loadRequest, LoadRequestField::rowCallbackFirst),
                     recordGetPointer<void*>(loadRequest, LoadRequestField::bitmap), row,
                     ROW_FLAGS_ALWAYS | ROW_FLAG_FIRST | ROW_FLAG_LAST, 0, 1,
                     recordGetRowValue(loadRequest, LoadRequestField::rowCallbackLast));
}
#endif
