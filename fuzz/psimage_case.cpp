// The PostScript evaluator on any program: the input, behind a "%!PS" line
// when it has none, is probed and loaded through the evaluator's own
// entries. The probe answers 1, 0 or ERR_NO_MEMORY; an image it finds has
// a size above 0 and a depth the host knows; a load after a successful
// probe delivers every row or stops with ERR_FILE_READ (data cut short)
// or ERR_NO_MEMORY, and never delivers more rows than the image has.
//
// The evaluator runs within budgets over small floors (FUZZ_FLOORS), so
// that an input that loops, allocates or decodes without end is refused
// in a few milliseconds rather than after the module's floors of millions
// of steps and tens of MiB: the fuzzer then runs thousands of inputs a
// second. The per-byte shares are the module's own, so what an input is
// allowed still grows with its size the same way, but for the steps:
// their share is sized for producers' own decoding procedures in large
// files, and a fuzz input of a few KiB that loops would spend it for most
// of the one-second timeout, so the target gives 32 steps a byte.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/fuzz_cases.h"
#include "fuzz/fuzz_support.h"
#include "interface/codes.h"
#include "interface/records.h"
#include "kernel/kernel_services.h"
#include "psimage/psimage.h"
#include "toolkit/host/host.h"
#include "toolkit/kernel/kernel_host.h"

namespace {

struct RowCount {
  int32_t rows;
  int32_t lastIndex;
  int32_t outOfOrder;
};

int32_t FLT_CALL countRow(RowCallbackValue firstValue, void* bitmap, unsigned char* row, int32_t flags,
                          int32_t rowIndex, int32_t rowCount, RowCallbackValue lastValue) {
  RowCount* count = reinterpret_cast<RowCount*>(intptr_t(firstValue));
  if (rowIndex != count->lastIndex + 1) count->outOfOrder = 1;
  count->lastIndex = rowIndex;
  count->rows++;
  return 1;
}

constexpr PsBudgetFloors FUZZ_FLOORS = {100000, 2 * 1024 * 1024, 1024 * 1024, 32};

bool knownDepth(int32_t bits) { return bits == 1 || bits == 4 || bits == 8 || bits == 24 || bits == 32; }

}  // namespace

int fuzzPsimageCase(const uint8_t* data, size_t size) {
  int outcome = FUZZ_CLEAN;
  std::string path = fuzzScratchPath("psimage.eps");
  std::string bytes(reinterpret_cast<const char*>(data), size);
  unsigned char imageInfo[IMAGE_INFO_SIZE];
  unsigned char bitmap[BITMAP_RECORD_SIZE];
  unsigned char request[LOAD_REQUEST_SIZE];
  RowCount count = {0, -1, 0};
  int32_t probe = 0, load = 0, handle = -1;
  int32_t width = 0, height = 0, bits = 0;

  if (bytes.compare(0, 4, "%!PS") != 0) bytes = "%!PS\n" + bytes;
  if (!fuzzWriteFile(path, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())) goto cleanup;
  std::memset(imageInfo, 0, sizeof imageInfo);
  handle = KernelOpen(path.c_str(), KERNEL_OPEN_BINARY, KERNEL_PERMISSION_READ);
  if (handle < 0) goto cleanup;
  probe = psimageProbeWithin(handle, imageInfo, FUZZ_FLOORS);
  KernelClose(handle);
  width = recordGet32(imageInfo, ImageInfoField::width);
  height = recordGet32(imageInfo, ImageInfoField::height);
  bits = recordGet32(imageInfo, ImageInfoField::bitsPerPixel);
  if (probe != RES_SUCCESS && probe != RES_NOT_RECOGNIZED && probe != ERR_NO_MEMORY) {
    outcome = fuzzReport("probe returned %d", int(probe));
    goto cleanup;
  }
  if (probe == RES_SUCCESS && (width <= 0 || height <= 0 || !knownDepth(bits))) {
    outcome = fuzzReport("probe found %d x %d at %d bits", int(width), int(height), int(bits));
    goto cleanup;
  }

  hostBitmapClear(bitmap);
  std::memset(request, 0, sizeof request);
  recordSetPointer(request, LoadRequestField::fileName, path.c_str());
  recordSetPointer(request, LoadRequestField::bitmap, static_cast<void*>(bitmap));
  recordSetPointer<RowCallback>(request, LoadRequestField::rowCallback, countRow);
  recordSetRowValue(request, LoadRequestField::rowCallbackFirst, intptr_t(&count));
  handle = KernelOpen(path.c_str(), KERNEL_OPEN_BINARY, KERNEL_PERMISSION_READ);
  if (handle < 0) goto cleanup;
  load = psimageLoadWithin(handle, request, imageInfo, FUZZ_FLOORS);
  KernelClose(handle);
  hostBitmapRelease(bitmap);
  if (count.outOfOrder) outcome = fuzzReport("rows delivered out of order");
  if (probe == RES_SUCCESS) {
    if (load != RES_SUCCESS && load != ERR_FILE_READ && load != ERR_NO_MEMORY)
      outcome = fuzzReport("load after a successful probe returned %d", int(load));
    if (load == RES_SUCCESS && count.rows != height)
      outcome = fuzzReport("load delivered %d of %d rows", int(count.rows), int(height));
  } else if (load == RES_SUCCESS && probe == RES_NOT_RECOGNIZED) {
    // A load stops after the image; the probe also reads what follows, so
    // painting after the image lets the load succeed where the probe refused.
  }
  if (count.rows > height && probe == RES_SUCCESS) outcome = fuzzReport("more rows than the image has");

cleanup:
  if (fuzzKernelAfterInput() != FUZZ_CLEAN) outcome = FUZZ_FINDING;
  return outcome;
}
