// fltSave: the host converts the bitmap into 8-bit grey rows (or, when the
// calling thread chose the colour form through fltOptions, 24-bit rows)
// through the three functions in its SaveRequest, and the writer puts them
// out as an EPS file: a prologue, the raster in the chosen encoding and a
// short trailer.
#include "epswrite/eps_writer.h"

#include "epswrite/ascii85_encode.h"
#include "epswrite/eps_lines.h"
#include "epswrite/eps_sink.h"
#include "epswrite/flate_encode.h"
#include "epswrite/runlength_encode.h"
#include "interface/codes.h"
#include "interface/options_record.h"
#include "interface/records.h"
#include "kernel/kernel_services.h"
#include "module/thread_options.h"

// Output: created, truncated, read-write, binary; writable.
constexpr int32_t EPS_OUTPUT_OPEN_FLAGS =
    KERNEL_OPEN_BINARY | KERNEL_OPEN_TRUNCATE | KERNEL_OPEN_CREATE | KERNEL_OPEN_READ_WRITE;
constexpr int32_t EPS_GREY_BITS = 8;
constexpr int32_t EPS_COLOUR_BITS = 24;

// What the set-up step leaves for the row loop and the cleanup: the
// request and its conversion, the chosen form, the output file, its sink
// and the encoders.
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
  ModuleOptions options;   // the calling thread's
  int32_t conversionBits;  // 8 (grey) or 24 (colour: B, G, R from the host)
  EpsSink sink;
  bool sinkOpen;    // the sink holds a buffer: epsSinkClose is owed
  bool rowsFollow;  // the encoders are made too: the row loop and the trailer follow
  HexEncodePath hexPath;
  unsigned char* colourRow;  // R, G, B of the current row (colour form)
  unsigned char* runs;       // the current row RunLength-encoded
  Ascii85Encoder ascii85;
  FlateEncoder* flate;
  int32_t bitmapHeight;
  int32_t rasterWidth;
  int32_t rowBytes;  // bytes of one converted row
  bool bottomUp;
};

// Makes the buffers the chosen encoding needs beside the sink. False when
// the kernel has no memory for one of them.
static bool makeEncoders(EpsOutput* output) {
  bool colour = output->conversionBits == EPS_COLOUR_BITS;
  int32_t compression = output->options.writeCompression;
  output->hexPath = hexEncodeBestPath();
  if (colour && output->rowBytes > 0) {
    output->colourRow = static_cast<unsigned char*>(KernelAllocate(output->rowBytes));
    if (output->colourRow == nullptr) return false;
  }
  if (compression == OPTIONS_COMPRESSION_RUNLENGTH) {
    int64_t limit = runLengthEncodedLimit(output->rowBytes);
    if (limit > INT32_MAX) return false;
    output->runs = static_cast<unsigned char*>(KernelAllocate(int32_t(limit) > 0 ? int32_t(limit) : 1));
    if (output->runs == nullptr) return false;
  }
  if (compression != OPTIONS_COMPRESSION_HEX) ascii85Begin(&output->ascii85, &output->sink);
  if (compression == OPTIONS_COMPRESSION_FLATE) {
    output->flate = flateEncoderBegin(&output->ascii85);
    if (output->flate == nullptr) return false;
  }
  return true;
}

// Checks the request and starts the conversion. Requests that cannot be
// served safely (no record, no bitmap, a missing conversion function, a
// negative height) are refused with ERR_FORMAT before the conversion
// starts, and a depth other than the chosen form's (8 for grey, 24 for
// colour) with ERR_BITS_PER_PIXEL; a conversion that yields no descriptor,
// no row buffer while there are bytes to read, or colour rows too wide to
// count in 32 bits ends with ERR_FORMAT. Returns SaveStart's value
// otherwise, with the sizes in `layout`.
static int32_t startConversion(void* saveRequest, EpsOutput* output, EpsLayout* layout) {
  int32_t result = ERR_FORMAT;
  unsigned char* request = static_cast<unsigned char*>(saveRequest);
  SaveStartFunction saveStart = nullptr;

  output->request = request;
  if (request == nullptr) goto cleanup;
  moduleThreadOptions(&output->options);
  output->conversionBits = output->options.writeForm == OPTIONS_FORM_COLOUR ? EPS_COLOUR_BITS : EPS_GREY_BITS;
  if (recordGet32(request, SaveRequestField::bitsPerPixel) != output->conversionBits) {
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
  layout->bitmapWidth = recordGet32(output->bitmap, BitmapField::width);
  layout->bitmapHeight = output->bitmapHeight;
  output->bottomUp = recordGet32(output->bitmap, BitmapField::rowOrder) == ROW_ORDER_BOTTOM_UP;

  recordSet32(request, SaveRequestField::flags, recordGet32(request, SaveRequestField::flags) | SAVE_FLAG_WRITER);
  output->flagsWord = reinterpret_cast<int32_t*>(request + SaveRequestField::flags);
  output->passFirst = recordGet32(request, SaveRequestField::passFirst);
  output->passSecond = recordGet32(request, SaveRequestField::passSecond);
  output->conversionStarted = true;
  result = saveStart(output->bitmap, &output->descriptor, output->conversionBits, output->flagsWord, &output->rowData,
                     1, output->passFirst, output->passSecond, &output->state);
  if (result < 1) goto cleanup;
  if (output->descriptor == nullptr) {
    result = ERR_FORMAT;
    goto cleanup;
  }
  output->rasterWidth = recordGet32(output->descriptor, ConversionDescriptorField::width);
  layout->rasterWidth = output->rasterWidth;
  layout->rasterHeight = recordGet32(output->descriptor, ConversionDescriptorField::height);
  if ((output->rowData == nullptr && output->rasterWidth > 0 && output->bitmapHeight > 0) ||
      output->rasterWidth > INT32_MAX / (output->conversionBits / 8)) {
    result = ERR_FORMAT;
    goto cleanup;
  }
  output->rowBytes = output->rasterWidth > 0 ? output->rasterWidth * (output->conversionBits / 8) : 0;
cleanup:
  return result;
}

// Starts the conversion, creates the file, makes its sink and encoders
// and puts the prologue. Returns SaveStart's value, or ERR_FILE_WRITE when
// the first line falls short, with the rows to follow; any other result
// writes no rows and no trailer (ERR_FILE_CREATE leaves no file,
// ERR_NO_MEMORY the first line alone).
static int32_t startEpsOutput(void* saveRequest, EpsOutput* output) {
  EpsLayout layout = {};
  const char* fileName = nullptr;
  bool firstLineWritten = false;
  int32_t result = startConversion(saveRequest, output, &layout);
  if (result < 1) goto cleanup;
  fileName = recordGetPointer<const char*>(output->request, SaveRequestField::fileName);
  output->handle = fileName != nullptr ? KernelOpen(fileName, EPS_OUTPUT_OPEN_FLAGS, KERNEL_PERMISSION_WRITE) : -1;
  if (output->handle < 0) {
    result = ERR_FILE_CREATE;
    goto cleanup;
  }
  firstLineWritten = epsWriteFirstLine(output->handle);
  if (!epsSinkOpen(&output->sink, output->handle)) {
    result = ERR_NO_MEMORY;
    goto cleanup;
  }
  output->sinkOpen = true;
  if (!makeEncoders(output)) {
    // Nothing but the first line reaches the file.
    output->sink.failed = true;
    result = ERR_NO_MEMORY;
    goto cleanup;
  }
  output->rowsFollow = true;
  if (!firstLineWritten) {
    // No more bytes are written, and the trailer is still attempted.
    output->sink.failed = true;
    result = ERR_FILE_WRITE;
    goto cleanup;
  }
  layout.writeDpi = output->options.writeDpi;
  layout.form = output->options.writeForm;
  layout.compression = output->options.writeCompression;
  epsPutPrologue(&output->sink, &layout);
cleanup:
  return result;
}

// Swaps the host's B, G, R into PostScript's R, G, B.
static void colourRowInOrder(const unsigned char* row, int32_t pixels, unsigned char* ordered) {
  for (int32_t x = 0; x < pixels; x++) {
    ordered[3 * x] = row[3 * x + 2];
    ordered[3 * x + 1] = row[3 * x + 1];
    ordered[3 * x + 2] = row[3 * x];
  }
}

// Puts one converted row in the chosen encoding. False when zlib fails.
static bool putRow(EpsOutput* output, const unsigned char* row) {
  if (output->colourRow != nullptr) {
    colourRowInOrder(row, output->rasterWidth, output->colourRow);
    row = output->colourRow;
  }
  switch (output->options.writeCompression) {
    case OPTIONS_COMPRESSION_RUNLENGTH:
      ascii85Put(&output->ascii85, output->runs, runLengthEncode(row, output->rowBytes, output->runs));
      return true;
    case OPTIONS_COMPRESSION_FLATE:
      return flateEncoderPut(output->flate, row, output->rowBytes);
    default:
      epsPutHexRow(&output->sink, output->hexPath, row, output->rowBytes);
      return true;
  }
}

// Ends the encoded data after the last row: the RunLength end mark, the
// rest of the Flate stream, the ASCII85 end. False when zlib fails.
static bool endData(EpsOutput* output) {
  bool ended = true;
  if (output->options.writeCompression == OPTIONS_COMPRESSION_RUNLENGTH) {
    const unsigned char endOfData = RUNLENGTH_END_OF_DATA;
    ascii85Put(&output->ascii85, &endOfData, 1);
  }
  if (output->flate != nullptr) {
    ended = flateEncoderEnd(output->flate, true);
    output->flate = nullptr;
  }
  if (output->options.writeCompression != OPTIONS_COMPRESSION_HEX) ascii85End(&output->ascii85);
  return ended;
}

// Puts the rows, top image row first, then writes the trailer, starting
// from the set-up's `result`. Once a write falls short the result is
// ERR_FILE_WRITE, no more rows are asked for, and the trailer is still
// attempted; a SaveGetRow value other than 1 ends the save with that
// value and leaves the file without the end of its data and without
// trailer.
static int32_t writeEpsRows(EpsOutput* output, int32_t result) {
  bool rowRefused = false;
  bool encoded = true;
  // Storage row height-1 of a bottom-up bitmap is its top image row, so
  // walking the indices down writes the picture top row first.
  for (int32_t step = 0; step < output->bitmapHeight && !output->sink.failed && encoded && !rowRefused; step++) {
    int32_t rowIndex = output->bottomUp ? output->bitmapHeight - 1 - step : step;
    int32_t rowResult = output->saveGetRow(output->bitmap, output->descriptor, output->rowData, rowIndex, 1,
                                           recordGet32(output->request, SaveRequestField::flags), output->passFirst,
                                           output->passSecond, output->state);
    result = rowResult;
    if (rowResult != 1) {
      rowRefused = true;
    } else {
      encoded = putRow(output, static_cast<const unsigned char*>(output->rowData));
    }
  }
  if (!rowRefused && !output->sink.failed && encoded) encoded = endData(output);
  if ((!epsSinkFlush(&output->sink) || !encoded) && !rowRefused) result = ERR_FILE_WRITE;
  if (!rowRefused && !epsWriteTrailer(output->handle)) result = ERR_FILE_WRITE;
  return result;
}

// Frees what the set-up made for the encoding.
static void freeEncoders(EpsOutput* output) {
  if (output->flate != nullptr) flateEncoderEnd(output->flate, false);
  if (output->runs != nullptr) KernelFree(output->runs);
  if (output->colourRow != nullptr) KernelFree(output->colourRow);
}

// Writes the SaveRequest's bitmap: the set-up step, then the row loop.
// SaveEnd follows every SaveStart exactly once, after the file is closed.
int32_t writeEps(void* saveRequest) {
  EpsOutput output = {};
  int32_t result;
  output.handle = -1;
  result = startEpsOutput(saveRequest, &output);
  if (output.rowsFollow) result = writeEpsRows(&output, result);
  freeEncoders(&output);
  if (output.sinkOpen) epsSinkClose(&output.sink);
  if (output.handle >= 0) KernelClose(output.handle);
  if (output.conversionStarted)
    output.saveEnd(output.bitmap, &output.descriptor, output.flagsWord, &output.rowData, &output.state);
  return result;
}
