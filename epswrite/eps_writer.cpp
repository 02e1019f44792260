// fltSave: the host converts the bitmap into 8-bit grey rows through the
// three functions in its SaveRequest, and the writer puts them out as an
// EPS file with a fixed prologue, a hexadecimal raster and a short trailer.
#include "epswrite/eps_writer.h"

#include "epswrite/eps_lines.h"
#include "interface/codes.h"
#include "interface/records.h"
#include "kernel/kernel_services.h"

// Output: created, truncated, read-write, binary; writable.
constexpr int32_t EPS_OUTPUT_OPEN_FLAGS = KERNEL_OPEN_BINARY | KERNEL_OPEN_TRUNCATE | KERNEL_OPEN_CREATE |
                                          KERNEL_OPEN_READ_WRITE;
constexpr int32_t EPS_CONVERSION_BITS = 8;

// Writes the SaveRequest's bitmap. Requests that cannot be served safely
// (no record, no bitmap, a missing conversion function, a negative height)
// are refused with ERR_FORMAT before the conversion starts; a conversion
// that yields no descriptor, or no row buffer while there are bytes to
// read, ends with ERR_FORMAT (after SaveEnd) before the file is created. Once a write falls short the result is ERR_FILE_WRITE,
// nothing more of the prologue or the raster is written, and the trailer
// is still attempted. SaveEnd follows every SaveStart exactly once.
int32_t writeEps(void* saveRequest) {
  int32_t result = ERR_FORMAT;
  unsigned char* request = static_cast<unsigned char*>(saveRequest);
  unsigned char* bitmap = nullptr;
  SaveStartFunction saveStart = nullptr;
  SaveEndFunction saveEnd = nullptr;
  SaveGetRowFunction saveGetRow = nullptr;
  int32_t* flagsWord = nullptr;
  int32_t passFirst = 0;
  int32_t passSecond = 0;
  void* descriptor = nullptr;
  void* rowData = nullptr;
  int32_t state = 0;
  bool conversionStarted = false;
  const char* fileName = nullptr;
  int32_t handle = -1;
  char* lineBuffer = nullptr;
  int32_t bitmapHeight = 0;
  int32_t pointWidth = 0;
  int32_t pointHeight = 0;
  int32_t rasterWidth = 0;
  int32_t rasterHeight = 0;
  bool bottomUp = false;
  bool writing = true;
  int32_t rowIndex = 0;
  int32_t rowResult = 0;

  if (request == nullptr) goto cleanup;
  if (recordGet32(request, SaveRequestField::bitsPerPixel) != EPS_CONVERSION_BITS) {
    result = ERR_BITS_PER_PIXEL;
    goto cleanup;
  }
  bitmap = recordGetPointer<unsigned char*>(request, SaveRequestField::bitmap);
  saveStart = recordGetPointer<SaveStartFunction>(request, SaveRequestField::saveStart);
  saveEnd = recordGetPointer<SaveEndFunction>(request, SaveRequestField::saveEnd);
  saveGetRow = recordGetPointer<SaveGetRowFunction>(request, SaveRequestField::saveGetRow);
  if (bitmap == nullptr || saveStart == nullptr || saveEnd == nullptr || saveGetRow == nullptr) goto cleanup;
  // The row loop counts from 0 up to the height (or down from height-1):
  // a negative height would never end it.
  bitmapHeight = recordGet32(bitmap, BitmapField::height);
  if (bitmapHeight < 0) goto cleanup;
  pointWidth = epsPointSize(recordGet32(bitmap, BitmapField::width));
  pointHeight = epsPointSize(bitmapHeight);
  bottomUp = recordGet32(bitmap, BitmapField::rowOrder) == ROW_ORDER_BOTTOM_UP;

  recordSet32(request, SaveRequestField::flags, recordGet32(request, SaveRequestField::flags) | SAVE_FLAG_WRITER);
  flagsWord = reinterpret_cast<int32_t*>(request + SaveRequestField::flags);
  passFirst = recordGet32(request, SaveRequestField::passFirst);
  passSecond = recordGet32(request, SaveRequestField::passSecond);
  conversionStarted = true;
  result = saveStart(bitmap, &descriptor, EPS_CONVERSION_BITS, flagsWord, &rowData, 1, passFirst, passSecond, &state);
  if (result < 1) goto cleanup;
  if (descriptor == nullptr) {
    result = ERR_FORMAT;
    goto cleanup;
  }
  rasterWidth = recordGet32(descriptor, ConversionDescriptorField::width);
  rasterHeight = recordGet32(descriptor, ConversionDescriptorField::height);
  if (rowData == nullptr && rasterWidth > 0 && bitmapHeight > 0) {
    result = ERR_FORMAT;
    goto cleanup;
  }

  fileName = recordGetPointer<const char*>(request, SaveRequestField::fileName);
  handle = fileName != nullptr ? KernelOpen(fileName, EPS_OUTPUT_OPEN_FLAGS, KERNEL_PERMISSION_WRITE) : -1;
  if (handle < 0) {
    result = ERR_FILE_CREATE;
    goto cleanup;
  }
  writing = epsWriteFirstLine(handle);
  lineBuffer = static_cast<char*>(KernelAllocate(EPS_LINE_BUFFER_SIZE));
  if (lineBuffer == nullptr) {
    result = ERR_NO_MEMORY;
    goto cleanup;
  }
  writing = writing && epsWritePrologue(handle, lineBuffer, rasterWidth, rasterHeight, pointWidth, pointHeight);
  if (!writing) result = ERR_FILE_WRITE;

  // Storage row height-1 of a bottom-up bitmap is its top image row, so
  // walking the indices down writes the picture top row first.
  for (int32_t step = 0; step < bitmapHeight && writing; step++) {
    rowIndex = bottomUp ? bitmapHeight - 1 - step : step;
    rowResult = saveGetRow(bitmap, descriptor, rowData, rowIndex, 1, recordGet32(request, SaveRequestField::flags),
                           passFirst, passSecond, state);
    result = rowResult;
    if (rowResult != 1) goto cleanup;  // the file is left without trailer
    writing = epsWriteHexRow(handle, lineBuffer, static_cast<const unsigned char*>(rowData), rasterWidth);
    if (!writing) result = ERR_FILE_WRITE;
  }
  if (!epsWriteTrailer(handle)) result = ERR_FILE_WRITE;

cleanup:
  if (lineBuffer != nullptr) KernelFree(lineBuffer);
  if (handle >= 0) KernelClose(handle);
  if (conversionStarted) saveEnd(bitmap, &descriptor, flagsWord, &rowData, &state);
  return result;
}
