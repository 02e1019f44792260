// EPS rows through the module. The module probes the file, then delivers
// its rows one by one through the host's RowCallback; the sink converts
// each row and hands it to the consumer in image order. The bitmap is
// marked as set up by the host (flags bit 0) and has no pixel storage: the
// rows are never stored, only the palette the loader attaches is read.
#include <cstdlib>
#include <cstring>

#include "interface/codes.h"
#include "interface/records.h"
#include "tools/commands.h"
#include "tools/eps_rows.h"
#include "tools/output_file.h"
#include "tools/progress.h"
#include "tools/result_messages.h"
#include "tools/row_conversion.h"

namespace {

constexpr int32_t LOAD_READ_BUFFER_SIZE = 65536;
// Rows delivered ahead of their turn are held in memory up to this size.
constexpr int64_t HELD_ROWS_LIMIT = int64_t(1) << 30;
// What the sink returns to refuse a row; the load's result is then
// replaced by the sink's own message.
constexpr int32_t SINK_REFUSED = 0;

// The state of one load, handed to the sink as its context.
struct LoadSink {
  const char* inputPath;      // the input as the user named it
  RowConsumer* consumer;
  int32_t format;
  int32_t width;
  int32_t height;
  int32_t bitsPerPixel;
  int32_t deliveredRowBytes;  // bytes of one delivered row that carry pixels
  RowConverter converter;
  int begun;                  // the consumer knows the image
  int channels;
  unsigned char* outputRow;   // one converted row
  int32_t nextRow;            // rows written so far, so the index of the next one
  unsigned char* heldRows;    // rows that came early, by row index
  unsigned char* heldPresent; // one flag per row index
  int32_t rowsTaken;
  int failed;
  Progress progress;
  ToolMessage* message;
};

// Tells the consumer about the image at the first row, when the loader has
// attached the palette that decides between grey and RGB.
int beginConsumer(LoadSink* sink, const unsigned char* bitmap) {
  rowConverterSetup(&sink->converter, sink->format, sink->bitsPerPixel, sink->width, bitmap);
  sink->channels = rowConverterNaturalChannels(&sink->converter);
  if (sink->consumer->wanted != ROW_CHANNELS_NATURAL) sink->channels = int(sink->consumer->wanted);
  sink->outputRow = static_cast<unsigned char*>(std::malloc(size_t(sink->width) * size_t(sink->channels)));
  if (sink->outputRow == nullptr) {
    toolMessageSet(sink->message, "%s: not enough memory for a row", sink->inputPath);
    return 0;
  }
  if (!sink->consumer->begin(sink->consumer->context, sink->width, sink->height, sink->channels, sink->message))
    return 0;
  sink->begun = 1;
  return 1;
}

// Converts and writes one row in its turn.
int writeRow(LoadSink* sink, const unsigned char* row) {
  rowConvert(&sink->converter, row, sink->channels, sink->outputRow);
  if (!sink->consumer->take(sink->consumer->context, sink->outputRow, sink->message)) return 0;
  sink->nextRow++;
  return 1;
}

// Keeps a row that arrived before the rows above it. The holding area is
// made at the first such row, for the whole height, with its size checked.
int holdRow(LoadSink* sink, int32_t rowIndex, const unsigned char* row) {
  int64_t bytes = int64_t(sink->deliveredRowBytes) * sink->height;
  if (sink->heldRows == nullptr) {
    if (bytes > HELD_ROWS_LIMIT) {
      toolMessageSet(sink->message, "%s: the rows arrive out of order and the image is too large to reorder",
                     sink->inputPath);
      return 0;
    }
    sink->heldRows = static_cast<unsigned char*>(std::malloc(size_t(bytes)));
    sink->heldPresent = static_cast<unsigned char*>(std::calloc(size_t(sink->height), 1));
    if (sink->heldRows == nullptr || sink->heldPresent == nullptr) {
      toolMessageSet(sink->message, "%s: not enough memory to reorder the rows", sink->inputPath);
      return 0;
    }
  }
  if (sink->heldPresent[rowIndex]) {
    toolMessageSet(sink->message, "%s: row %d was delivered twice", sink->inputPath, int(rowIndex));
    return 0;
  }
  std::memcpy(sink->heldRows + int64_t(rowIndex) * sink->deliveredRowBytes, row, size_t(sink->deliveredRowBytes));
  sink->heldPresent[rowIndex] = 1;
  return 1;
}

// Writes the held rows that are now in turn.
int flushHeldRows(LoadSink* sink) {
  while (sink->heldPresent != nullptr && sink->nextRow < sink->height && sink->heldPresent[sink->nextRow]) {
    if (!writeRow(sink, sink->heldRows + int64_t(sink->nextRow) * sink->deliveredRowBytes)) return 0;
  }
  return 1;
}

// The HostRowSink: rows in order go straight out; early rows wait; a row
// outside the image or one already written ends the load.
int32_t takeRow(void* context, const unsigned char* bitmap, const unsigned char* row, int32_t rowIndex,
                int32_t flags) {
  LoadSink* sink = static_cast<LoadSink*>(context);
  int ok = 0;
  if (sink->failed) goto cleanup;
  if (!sink->begun && !beginConsumer(sink, bitmap)) goto cleanup;
  if (rowIndex < 0 || rowIndex >= sink->height) {
    toolMessageSet(sink->message, "%s: the module delivered row %d of an image %d rows high", sink->inputPath,
                   int(rowIndex), int(sink->height));
    goto cleanup;
  }
  if (rowIndex < sink->nextRow) {
    toolMessageSet(sink->message, "%s: row %d was delivered twice", sink->inputPath, int(rowIndex));
    goto cleanup;
  }
  if (rowIndex == sink->nextRow) ok = writeRow(sink, row) && flushHeldRows(sink);
  else ok = holdRow(sink, rowIndex, row);
  if (!ok) goto cleanup;
  sink->rowsTaken++;
  progressUpdate(&sink->progress, sink->rowsTaken);
cleanup:
  if (!ok) sink->failed = 1;
  return ok ? 1 : SINK_REFUSED;
}

// The file the running load has just probed and what the probe found. The
// InfoCallback carries no context argument, so this is kept per thread and
// set only around the one fltLoad call that loads that file.
struct ProbedFile {
  const char* fileName;
  const unsigned char* imageInfo;
};
thread_local const ProbedFile* probedFile = nullptr;

// The InfoCallback of epsconv's loads. The module asks it what the file it
// loads is: for the file this load has just probed, the answer is that
// probe's ImageInfo (the module's reader checks the file itself again, so a
// file that changed in between gives ERR_FORMAT, never another image); any
// other name is probed honestly by the host.
int32_t FLT_CALL answerInfoCallback(const char* fileName, void* imageInfo, int32_t reserved1, int32_t reserved2) {
  const ProbedFile* probed = probedFile;
  if (probed != nullptr && fileName != nullptr && imageInfo != nullptr && std::strcmp(fileName, probed->fileName) == 0) {
    std::memcpy(imageInfo, probed->imageInfo, IMAGE_INFO_SIZE);
    return RES_SUCCESS;
  }
  return hostInfoCallback(fileName, imageInfo, reserved1, reserved2);
}

// hostLoad with answerInfoCallback in the LoadRequest: the filter is this
// thread's probing filter for other names, and `imageInfo` the answer for
// `fileName` itself, for the duration of the call.
int32_t loadProbedFile(const HostFilter* filter, const char* fileName, const unsigned char* imageInfo,
                       unsigned char* bitmap, const HostLoadOptions* options) {
  int32_t result = HOST_ERR_NO_ENTRY;
  unsigned char loadRequest[LOAD_REQUEST_SIZE];
  HostLoadState state = {filter, options, 0, 0};
  ProbedFile probed = {fileName, imageInfo};
  const ProbedFile* previousProbed = nullptr;
  const HostFilter* previousFilter = nullptr;
  if (filter == nullptr || filter->load == nullptr) goto cleanup;
  hostBuildLoadRequest(loadRequest, fileName, bitmap, &state);
  recordSetPointer<InfoCallback>(loadRequest, LoadRequestField::infoCallback, answerInfoCallback);
  previousFilter = hostSetProbingFilter(filter);
  previousProbed = probedFile;
  probedFile = &probed;
  result = filter->load(loadRequest);
  probedFile = previousProbed;
  hostSetProbingFilter(previousFilter);
cleanup:
  return result;
}

// Checks what the probe found before anything is written.
int checkProbedImage(LoadSink* sink) {
  if (sink->width < 1 || sink->height < 1) {
    toolMessageSet(sink->message, "%s: the image has no pixels (%d x %d)", sink->inputPath, int(sink->width),
                   int(sink->height));
    return 0;
  }
  if (!rowDepthSupported(sink->bitsPerPixel)) {
    toolMessageSet(sink->message, "%s: images of %d bits per pixel cannot be converted", sink->inputPath,
                   int(sink->bitsPerPixel));
    return 0;
  }
  if (sink->consumer->pixelLimit > 0 && int64_t(sink->width) * sink->height > sink->consumer->pixelLimit) {
    toolMessageSet(sink->message, "%s: the image has %lld pixels (%d x %d), more than the limit of %lld%s",
                   sink->inputPath, (long long)(int64_t(sink->width) * sink->height), int(sink->width),
                   int(sink->height), (long long)sink->consumer->pixelLimit,
                   sink->consumer->limitHint != nullptr ? sink->consumer->limitHint : "");
    return 0;
  }
  if (int64_t(sink->width) * 4 > INT32_MAX) {
    toolMessageSet(sink->message, "%s: the image is too wide (%d pixels)", sink->inputPath, int(sink->width));
    return 0;
  }
  sink->deliveredRowBytes = int32_t((int64_t(sink->width) * sink->bitsPerPixel + 7) / 8);
  return 1;
}

}  // namespace

// Probe, then load with the sink; success only when every row arrived
// and the module reported success. The load's InfoCallback answers from
// this probe, so the file is probed once, not again by the load.
int loadEpsRows(const HostFilter* filter, const char* inputPath, const char* shownPath, RowConsumer* consumer,
                ToolMessage* message) {
  int ok = 0;
  unsigned char imageInfo[IMAGE_INFO_SIZE];
  unsigned char bitmap[BITMAP_RECORD_SIZE];
  LoadSink sink;
  HostLoadOptions options;
  int32_t result = 0;
  char codeText[RESULT_MESSAGE_CAPACITY];
  hostBitmapClear(bitmap);
  std::memset(&sink, 0, sizeof(sink));
  std::memset(imageInfo, 0, sizeof(imageInfo));
  sink.inputPath = shownPath;
  sink.consumer = consumer;
  sink.message = message;
  result = hostProbe(filter, inputPath, imageInfo);
  if (result != RES_SUCCESS) {
    toolMessageSet(message, "%s: %s", shownPath, resultMessage(result, codeText, sizeof(codeText)));
    goto cleanup;
  }
  sink.format = recordGet32(imageInfo, ImageInfoField::format);
  sink.width = recordGet32(imageInfo, ImageInfoField::width);
  sink.height = recordGet32(imageInfo, ImageInfoField::height);
  sink.bitsPerPixel = recordGet32(imageInfo, ImageInfoField::bitsPerPixel);
  if (!checkProbedImage(&sink)) goto cleanup;
  recordSet32(bitmap, BitmapField::flags, BITMAP_FLAG_PREPARED);
  recordSet32(bitmap, BitmapField::width, sink.width);
  recordSet32(bitmap, BitmapField::height, sink.height);
  recordSet32(bitmap, BitmapField::bitsPerPixel, sink.bitsPerPixel);
  options.readBufferSize = LOAD_READ_BUFFER_SIZE;
  options.storeRows = 0;
  options.sink = takeRow;
  options.sinkContext = &sink;
  progressStart(&sink.progress, "loading", sink.height);
  result = loadProbedFile(filter, inputPath, imageInfo, bitmap, &options);
  progressFinish(&sink.progress, sink.rowsTaken);
  if (sink.failed) goto cleanup;
  if (result != RES_SUCCESS) {
    toolMessageSet(message, "%s: %s", shownPath, resultMessage(result, codeText, sizeof(codeText)));
    goto cleanup;
  }
  if (!sink.begun || sink.nextRow != sink.height) {
    toolMessageSet(message, "%s: the module delivered %d of the image's %d rows", shownPath, int(sink.nextRow),
                   int(sink.height));
    goto cleanup;
  }
  ok = 1;
cleanup:
  std::free(sink.heldPresent);
  std::free(sink.heldRows);
  std::free(sink.outputRow);
  hostBitmapRelease(bitmap);
  return ok;
}

namespace {

// The image output of `convert`: the file is created at the first row.
struct ImageOutput {
  OutputKind kind;
  const char* outputPath;
  OutputFile file;
  ImageWriter writer;
  int writerOpen;
};

int beginImageOutput(void* context, int32_t width, int32_t height, int channels, ToolMessage* message) {
  ImageOutput* output = static_cast<ImageOutput*>(context);
  if (!outputFileReserve(&output->file, output->outputPath, message)) return 0;
  if (!imageWriterOpen(&output->writer, output->kind, output->file.file, output->outputPath, width, height, channels,
                       nullptr, 0, message))
    return 0;
  output->writerOpen = 1;
  return 1;
}

int takeImageRow(void* context, const unsigned char* pixels, ToolMessage* message) {
  ImageOutput* output = static_cast<ImageOutput*>(context);
  return imageWriterRow(&output->writer, pixels, message);
}

}  // namespace

// Load with the image writer as consumer; the output is renamed onto OUT
// only when every row arrived and the module reported success.
int convertEpsToImage(const ToolSettings* settings, const char* inputPath, const char* shownInput,
                      const char* outputPath, OutputKind kind, ToolMessage* message) {
  int exitCode = EXIT_FAILED;
  ImageOutput output;
  RowConsumer consumer;
  std::memset(&output, 0, sizeof(output));
  output.kind = kind;
  output.outputPath = outputPath;
  consumer.context = &output;
  consumer.pixelLimit = 0;
  consumer.limitHint = nullptr;
  consumer.wanted = kind == OUTPUT_PGM ? ROW_CHANNELS_GREY : kind == OUTPUT_PPM ? ROW_CHANNELS_RGB : ROW_CHANNELS_NATURAL;
  consumer.begin = beginImageOutput;
  consumer.take = takeImageRow;
  if (!loadEpsRows(settings->filter, inputPath, shownInput, &consumer, message)) goto cleanup;
  output.writerOpen = 0;
  if (!imageWriterFinish(&output.writer, message)) goto cleanup;
  if (!outputFileCommit(&output.file, message)) goto cleanup;
  exitCode = EXIT_OK;
cleanup:
  if (output.writerOpen) imageWriterAbandon(&output.writer);
  outputFileDiscard(&output.file);
  return exitCode;
}
