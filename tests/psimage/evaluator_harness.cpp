#include "tests/psimage/evaluator_harness.h"

#include <cstdio>
#include <cstring>

#include "interface/codes.h"
#include "interface/records.h"
#include "kernel/kernel_services.h"
#include "psimage/psimage.h"
#include "tests/support/test_files.h"
#include "toolkit/host/host.h"
#include "toolkit/kernel/kernel_host.h"

namespace {

struct RowCapture {
  int32_t refuseRow;
  int32_t rows;
  std::vector<std::vector<unsigned char>> stored;
};

// The bytes of a row that carry pixels, from the bitmap the evaluator set up.
size_t rowBytes(const unsigned char* bitmap) {
  int64_t width = recordGet32(bitmap, BitmapField::width);
  int64_t bits = recordGet32(bitmap, BitmapField::bitsPerPixel);
  return size_t((width * bits + 7) / 8);
}

int32_t FLT_CALL captureRow(RowCallbackValue firstValue, void* bitmap, unsigned char* row, int32_t flags,
                            int32_t rowIndex, int32_t rowCount, RowCallbackValue lastValue) {
  RowCapture* capture = reinterpret_cast<RowCapture*>(intptr_t(firstValue));
  if (rowIndex == capture->refuseRow) return -77;
  capture->rows++;
  const unsigned char* bytes = row;
  capture->stored.emplace_back(bytes, bytes + rowBytes(static_cast<unsigned char*>(bitmap)));
  return 1;
}

}  // namespace

std::string hexOf(const std::vector<unsigned char>& bytes) {
  std::string text;
  char digits[3];
  for (unsigned char byte : bytes) {
    std::snprintf(digits, sizeof digits, "%02X", byte);
    text += digits;
  }
  return text;
}

EvaluatorOutcome runEvaluator(const std::string& program, int32_t refuseRow, int32_t hostHeight) {
  EvaluatorOutcome outcome;
  std::string path = testPath("program.eps");
  writeBytes(path, "%!PS-Adobe-3.0 EPSF-3.0\n" + program);
  unsigned char imageInfo[IMAGE_INFO_SIZE];
  std::memset(imageInfo, 0, sizeof imageInfo);

  int32_t handle = KernelOpen(path.c_str(), KERNEL_OPEN_BINARY, KERNEL_PERMISSION_READ);
  outcome.probeResult = psimageProbe(handle, imageInfo);
  KernelClose(handle);
  outcome.width = recordGet32(imageInfo, ImageInfoField::width);
  outcome.height = recordGet32(imageInfo, ImageInfoField::height);
  outcome.bitsPerPixel = recordGet32(imageInfo, ImageInfoField::bitsPerPixel);
  outcome.compression = reinterpret_cast<const char*>(imageInfo + ImageInfoField::compression);

  if (hostHeight >= 0) recordSet32(imageInfo, ImageInfoField::height, hostHeight);

  unsigned char bitmap[BITMAP_RECORD_SIZE];
  unsigned char request[LOAD_REQUEST_SIZE];
  RowCapture capture = {refuseRow, 0, {}};
  hostBitmapClear(bitmap);
  std::memset(request, 0, sizeof request);
  recordSetPointer(request, LoadRequestField::fileName, path.c_str());
  recordSetPointer(request, LoadRequestField::bitmap, static_cast<void*>(bitmap));
  recordSetPointer<RowCallback>(request, LoadRequestField::rowCallback, captureRow);
  recordSetRowValue(request, LoadRequestField::rowCallbackFirst, intptr_t(&capture));
  handle = KernelOpen(path.c_str(), KERNEL_OPEN_BINARY, KERNEL_PERMISSION_READ);
  outcome.loadResult = psimageLoad(handle, request, imageInfo);
  KernelClose(handle);
  outcome.rowsDelivered = capture.rows;

  int32_t bits = recordGet32(bitmap, BitmapField::bitsPerPixel);
  int32_t width = recordGet32(bitmap, BitmapField::width);
  int32_t count = 0;
  const unsigned char* palette = KernelPaletteEntries(recordGet32(bitmap, BitmapField::paletteHandle), &count);
  outcome.paletteEntries = recordGet32(bitmap, BitmapField::paletteCount);
  bool greyPalette = true;
  for (int32_t index = 0; palette != nullptr && index < count; index++) {
    if (palette[4 * index] != palette[4 * index + 1] || palette[4 * index] != palette[4 * index + 2]) greyPalette = false;
  }
  outcome.channels = bits <= 8 ? (greyPalette ? 1 : 3) : bits / 8;
  for (const std::vector<unsigned char>& row : capture.stored) {
    for (int32_t x = 0; x < width; x++) {
      if (bits > 8) {
        for (int32_t c = 0; c < bits / 8; c++) outcome.pixels.push_back(row[size_t(x * (bits / 8) + c)]);
        continue;
      }
      int32_t index = bits == 8 ? row[size_t(x)]
                      : bits == 4 ? (row[size_t(x / 2)] >> (x % 2 ? 0 : 4)) & 15
                                  : (row[size_t(x / 8)] >> (7 - x % 8)) & 1;
      unsigned char red = 0, green = 0, blue = 0;
      if (palette != nullptr && index < count) {
        blue = palette[4 * index];
        green = palette[4 * index + 1];
        red = palette[4 * index + 2];
      }
      outcome.pixels.push_back(red);
      if (outcome.channels == 3) {
        outcome.pixels.push_back(green);
        outcome.pixels.push_back(blue);
      }
    }
  }
  hostBitmapRelease(bitmap);
  return outcome;
}
