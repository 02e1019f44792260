// EPSI previews: a plain EPS header whose PostScript draws no raster, then
// "%%BeginPreview: " and the fuzz input, so the input is the header's
// numbers and the data lines after them. Probed and loaded through the
// module's entries as linked in. Two control bytes come first:
//   byte 0  bits 0-1: kernel fault: none, allocation, read, seek;
//           bit 2: rows are only looked at, not stored;
//           bit 3: the header lines end in CR LF instead of LF
//   byte 1  fault: call 1 + low 7 bits; bit 7 persistent
// A recognised preview must claim no more pixels than its file can hold
// at one bit per pixel (four per byte: a byte is one hexadecimal digit),
// and a successful load must deliver every row.
#include <cstring>
#include <string>

#include "fuzz/fuzz_cases.h"
#include "fuzz/fuzz_support.h"
#include "interface/codes.h"
#include "interface/records.h"
#include "toolkit/kernel/kernel_host.h"

namespace {

constexpr size_t CONTROL_BYTES = 2;

int32_t countRow(void* context, const unsigned char* bitmap, const unsigned char* row, int32_t rowIndex,
                 int32_t flags) {
  ++*static_cast<int32_t*>(context);
  return 1;
}

void armFault(uint8_t control, uint8_t faultByte) {
  const int32_t operations[3] = {KERNEL_TEST_ALLOCATE, KERNEL_TEST_READ, KERNEL_TEST_SEEK};
  int kind = control & 3;
  if (kind >= 1) KernelTestSetFault(operations[kind - 1], 1 + (faultByte & 0x7F), (faultByte & 0x80) ? 1 : 0, -1);
}

bool isLoadResult(int32_t result) {
  return result == RES_SUCCESS || result == ERR_FORMAT || result == ERR_FILE_OPEN || result == ERR_NO_MEMORY ||
         result == ERR_FILE_READ;
}

}  // namespace

int fuzzEpsiCase(const uint8_t* data, size_t size) {
  int outcome = FUZZ_CLEAN;
  const HostFilter* module = fuzzLinkedModule();
  std::string path = fuzzScratchPath("epsi.eps");
  std::string file;
  unsigned char imageInfo[IMAGE_INFO_SIZE];
  unsigned char bitmap[BITMAP_RECORD_SIZE];
  int32_t rows = 0;
  int32_t probe = 0, load = 0;
  HostLoadOptions options = {0, 1, countRow, &rows};
  if (size < CONTROL_BYTES) return FUZZ_CLEAN;
  const char* lineEnd = (data[0] & 8) ? "\r\n" : "\n";
  file = std::string("%!PS-Adobe-3.0 EPSF-3.0") + lineEnd + "%%BoundingBox: 0 0 8 8" + lineEnd + "%%BeginPreview: ";
  file.append(reinterpret_cast<const char*>(data + CONTROL_BYTES), size - CONTROL_BYTES);
  if (!fuzzWriteFile(path, reinterpret_cast<const uint8_t*>(file.data()), file.size())) return FUZZ_CLEAN;
  options.storeRows = (data[0] & 4) ? 0 : 1;

  std::memset(imageInfo, 0, sizeof imageInfo);
  armFault(data[0], data[1]);
  probe = hostProbe(module, path.c_str(), imageInfo);
  KernelTestClearFaults();
  if (probe != RES_SUCCESS && probe != RES_NOT_RECOGNIZED && probe != ERR_NO_MEMORY)
    outcome = fuzzReport("fltInfo returned %d", int(probe));
  if (probe == RES_SUCCESS && std::strcmp(reinterpret_cast<char*>(imageInfo) + ImageInfoField::compression,
                                          "EPSI preview") == 0) {
    int64_t pixels = int64_t(recordGet32(imageInfo, ImageInfoField::width)) *
                     recordGet32(imageInfo, ImageInfoField::height);
    if (pixels < 1 || pixels > 4 * int64_t(file.size()))
      outcome = fuzzReport("preview of %lld pixels claimed in a file of %llu bytes", (long long)pixels,
                           (unsigned long long)file.size());
  }
  if (fuzzKernelAfterInput() != FUZZ_CLEAN) outcome = FUZZ_FINDING;

  hostBitmapClear(bitmap);
  armFault(data[0], data[1]);
  load = hostLoad(module, path.c_str(), bitmap, &options);
  KernelTestClearFaults();
  if (!isLoadResult(load)) outcome = fuzzReport("fltLoad returned %d", int(load));
  if (load == RES_SUCCESS && rows != recordGet32(bitmap, BitmapField::height))
    outcome = fuzzReport("successful load delivered %d of %d rows", int(rows),
                         int(recordGet32(bitmap, BitmapField::height)));
  hostBitmapRelease(bitmap);
  if (fuzzKernelAfterInput() != FUZZ_CLEAN) outcome = FUZZ_FINDING;
  return outcome;
}
