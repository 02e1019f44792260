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

// What the set-up step leaves for the row loop and the cleanup: the
// request and its conversion, the output file and its line buffer.
struct EpsOutput {
  unsigned char* request;
  unsigned char* bitmap;
  SaveEndFunction saveEnd;
  SaveGetRowFunction saveGetRow;
  int32_t* flagsWord;  // the request's flags, as SaveStart and SaveEnd see them
  int32_t passFirst;
  int32_t passSecond;
  void* descriptor;  // the conversion's, from SaveStart
  void* rowData;
  int32_t state;
  bool conversionStarted;  // SaveStart ran: SaveEnd is owed
  int32_t handle;
  char* lineBuffer;  // set once the file is created: the rows follow
  int32_t bitmapHeight;
  int32_t rasterWidth;
  bool bottomUp;
  bool writing;  // no write has fallen short
};

// Checks the request, starts the conversion, creates the file and writes
// the prologue. Requests that cannot be served safely (no record, no
// bitmap, a missing conversion function, a negative height) are refused
// with ERR_FORMAT before the conversion starts; a conversion that yields
// no descriptor, or no row buffer while there are bytes to read, ends with
// ERR_FORMAT before the file is created. Returns SaveStart's value, or
// ERR_FILE_WRITE when the prologue falls short, with the line buffer set;
// any other result leaves the line buffer unset and no rows are written.
static int32_t startEpsOutput(void* saveRequest, EpsOutput* output) {
  int32_t result = ERR_FORMAT;
  unsigned char* request = static_cast<unsigned char*>(saveRequest);
  SaveStartFunction saveStart = nullptr;
  const char* fileName = nullptr;
  int32_t pointWidth = 0;
  int32_t pointHeight = 0;
  int32_t rasterHeight = 0;
  bool writing = true;
  char* lineBuffer = nullptr;

  output->request = request;
  if (request == nullptr) goto cleanup;
  if (recordGet32(request, SaveRequestField::bitsPerPixel) != EPS_CONVERSION_BITS) {
    result = ERR_BITS_PER_PIXEL;
    goto cleanup;
  }
  output->bitmap = recordGetPointer<unsigned char*>(request, SaveRequestField::bitmap);
  saveStart = recordGetPointer<SaveStartFunction>(request, SaveRequestField::saveStart);
  output->saveEnd = recordGetPointer<SaveEndFunction>(request, SaveRequestField::saveEnd);
  output->saveGetRow = recordGetPointer<SaveGetRowFunction>(request, SaveRequestField::saveGetRow);
  if (output->bitmap == nullptr || saveStart == nullptr || output->saveEnd == nullptr || output->saveGetRow == nullptr)
    goto cleanup;
  // The row loop counts from 0 up to the height (or down from height-1):
  // a negative height would never end it.
  output->bitmapHeight = recordGet32(output->bitmap, BitmapField::height);
  if (output->bitmapHeight < 0) goto cleanup;
  pointWidth = epsPointSize(recordGet32(output->bitmap, BitmapField::width));
  pointHeight = epsPointSize(output->bitmapHeight);
  output->bottomUp = recordGet32(output->bitmap, BitmapField::rowOrder) == ROW_ORDER_BOTTOM_UP;

  recordSet32(request, SaveRequestField::flags, recordGet32(request, SaveRequestField::flags) | SAVE_FLAG_WRITER);
  output->flagsWord = reinterpret_cast<int32_t*>(request + SaveRequestField::flags);
  output->passFirst = recordGet32(request, SaveRequestField::passFirst);
  output->passSecond = recordGet32(request, SaveRequestField::passSecond);
  output->conversionStarted = true;
  result = saveStart(output->bitmap, &output->descriptor, EPS_CONVERSION_BITS, output->flagsWord, &output->rowData, 1,
                     output->passFirst, output->passSecond, &output->state);
  if (result < 1) goto cleanup;
  if (output->descriptor == nullptr) {
    result = ERR_FORMAT;
    goto cleanup;
  }
  output->rasterWidth = recordGet32(output->descriptor, ConversionDescriptorField::width);
  rasterHeight = recordGet32(output->descriptor, ConversionDescriptorField::height);
  if (output->rowData == nullptr && output->rasterWidth > 0 && output->bitmapHeight > 0) {
    result = ERR_FORMAT;
    goto cleanup;
  }

  fileName = recordGetPointer<const char*>(request, SaveRequestField::fileName);
  output->handle = fileName != nullptr ? KernelOpen(fileName, EPS_OUTPUT_OPEN_FLAGS, KERNEL_PERMISSION_WRITE) : -1;
  if (output->handle < 0) {
    result = ERR_FILE_CREATE;
    goto cleanup;
  }
  writing = epsWriteFirstLine(output->handle);
  lineBuffer = static_cast<char*>(KernelAllocate(EPS_LINE_BUFFER_SIZE));
  if (lineBuffer == nullptr) {
    result = ERR_NO_MEMORY;
    goto cleanup;
  }
  output->lineBuffer = lineBuffer;
  writing = writing && epsWritePrologue(output->handle, lineBuffer, output->rasterWidth, rasterHeight, pointWidth,
                                        pointHeight);
  if (!writing) result = ERR_FILE_WRITE;
  output->writing = writing;

cleanup:
  return result;
}

// Writes the rows, top image row first, then the trailer, starting from
// the set-up's `result`. Once a write falls short the result is
// ERR_FILE_WRITE, no more rows are written, and the trailer is still
// attempted; a SaveGetRow value other than 1 ends the save with that
// value and leaves the file without trailer.
static int32_t writeEpsRows(EpsOutput* output, int32_t result) {
  bool writing = output->writing;
  bool rowRefused = false;
  // Storage row height-1 of a bottom-up bitmap is its top image row, so
  // walking the indices down writes the picture top row first.
  for (int32_t step = 0; step < output->bitmapHeight && writing && !rowRefused; step++) {
    int32_t rowIndex = output->bottomUp ? output->bitmapHeight - 1 - step : step;
    int32_t rowResult = output->saveGetRow(output->bitmap, output->descriptor, output->rowData, rowIndex, 1,
                                           recordGet32(output->request, SaveRequestField::flags), output->passFirst,
                                           output->passSecond, output->state);
    result = rowResult;
    if (rowResult != 1) {
      rowRefused = true;
    } else {
      writing = epsWriteHexRow(output->handle, output->lineBuffer, static_cast<const unsigned char*>(output->rowData),
                               output->rasterWidth);
      if (!writing) result = ERR_FILE_WRITE;
    }
  }
  if (!rowRefused && !epsWriteTrailer(output->handle)) result = ERR_FILE_WRITE;
  return result;
}

// Writes the SaveRequest's bitmap: the set-up step, then the row loop.
// SaveEnd follows every SaveStart exactly once, after the file is closed.
int32_t writeEps(void* saveRequest) {
  EpsOutput output = {};
  int32_t result;
  output.handle = -1;
  result = startEpsOutput(saveRequest, &output);
  if (output.lineBuffer != nullptr) result = writeEpsRows(&output, result);
  if (output.lineBuffer != nullptr) KernelFree(output.lineBuffer);
  if (output.handle >= 0) KernelClose(output.handle);
  if (output.conversionStarted)
    output.saveEnd(output.bitmap, &output.descriptor, output.flagsWord, &output.rowData, &output.state);
  return result;
}
