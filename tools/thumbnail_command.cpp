// `epsconv thumbnail`: whatever the module (or, for PNG and PNM input, the
// tool's own readers) makes of the input, reduced by area averaging to fit
// a SIZE x SIZE box and written as PNG with the text chunks of the
// freedesktop thumbnail standard. Nothing is written unless the whole
// image was read, so a desktop falls back to its own icon on failure. OUT
// is written in place (see output_file.h): a desktop creates it and reads
// the thumbnail through the descriptor it keeps.
#include <cstdlib>
#include <cstring>
#include <string>

#include "interface/records.h"
#include "tools/area_resample.h"
#include "tools/commands.h"
#include "tools/eps_rows.h"
#include "tools/file_uri.h"
#include "tools/output_file.h"
#include "tools/system_files.h"

namespace {

constexpr char THUMBNAIL_SOFTWARE[] = "epsconv";

struct Thumbnail {
  int32_t box;
  int32_t imageWidth;   // the original image
  int32_t imageHeight;
  AreaResampler resampler;
  int started;
  const char* shownInput;
};

int beginThumbnail(void* context, int32_t width, int32_t height, int channels, ToolMessage* message) {
  Thumbnail* thumbnail = static_cast<Thumbnail*>(context);
  int32_t fittedWidth = 0, fittedHeight = 0;
  fitInsideBox(width, height, thumbnail->box, &fittedWidth, &fittedHeight);
  if (!areaResamplerStart(&thumbnail->resampler, width, height, fittedWidth, fittedHeight, channels)) {
    toolMessageSet(message, "%s: not enough memory for a %d x %d thumbnail", thumbnail->shownInput, int(fittedWidth),
                   int(fittedHeight));
    return 0;
  }
  thumbnail->imageWidth = width;
  thumbnail->imageHeight = height;
  thumbnail->started = 1;
  return 1;
}

int takeThumbnailRow(void* context, const unsigned char* pixels, ToolMessage* message) {
  Thumbnail* thumbnail = static_cast<Thumbnail*>(context);
  areaResamplerTakeRow(&thumbnail->resampler, pixels);
  return 1;
}

// PNG and PNM input: the tool's reader fills a host bitmap (8-bit grey or
// 24-bit B, G, R), whose rows go to the resampler as grey or R, G, B.
int readImageRows(const ToolSettings* settings, const char* path, const char* shown, InputKind kind,
                  RowConsumer* consumer, ToolMessage* message) {
  int ok = 0;
  unsigned char bitmap[BITMAP_RECORD_SIZE];
  InputSource source = {path, shown, settings->pixelLimit, 0};
  unsigned char* row = nullptr;
  int32_t width = 0, height = 0;
  int channels = 1;
  hostBitmapClear(bitmap);
  if (!readInputImage(&source, kind, bitmap, message)) goto cleanup;
  width = recordGet32(bitmap, BitmapField::width);
  height = recordGet32(bitmap, BitmapField::height);
  channels = recordGet32(bitmap, BitmapField::bitsPerPixel) == 8 ? 1 : 3;
  row = static_cast<unsigned char*>(std::malloc(size_t(width) * size_t(channels)));
  if (row == nullptr) {
    toolMessageSet(message, "%s: not enough memory for a row", shown);
    goto cleanup;
  }
  if (!consumer->begin(consumer->context, width, height, channels, message)) goto cleanup;
  for (int32_t y = 0; y < height; y++) {
    const unsigned char* stored = hostBitmapRow(bitmap, y);
    if (channels == 1) {
      std::memcpy(row, stored, size_t(width));
    } else {
      for (int32_t x = 0; x < width; x++) {
        row[size_t(x) * 3 + 0] = stored[size_t(x) * 3 + 2];
        row[size_t(x) * 3 + 1] = stored[size_t(x) * 3 + 1];
        row[size_t(x) * 3 + 2] = stored[size_t(x) * 3 + 0];
      }
    }
    if (!consumer->take(consumer->context, row, message)) goto cleanup;
  }
  ok = 1;
cleanup:
  std::free(row);
  hostBitmapRelease(bitmap);
  return ok;
}

// The thumbnail's text chunks. A named input gets its URI, change time and
// size; standard input has none of them.
struct ThumbnailTexts {
  std::string uri, modified, size, width, height;
  ImageText texts[6];
  int count;
};

int makeTexts(const Thumbnail* thumbnail, const char* inputArgument, ThumbnailTexts* texts, ToolMessage* message) {
  char absolute[OUTPUT_PATH_CAPACITY];
  int64_t modifiedSeconds = 0, sizeBytes = 0;
  texts->count = 0;
  if (std::strcmp(inputArgument, "-") != 0) {
    if (!systemAbsolutePath(inputArgument, absolute, sizeof(absolute), message)) return 0;
    if (!systemFileFacts(inputArgument, &modifiedSeconds, &sizeBytes, message)) return 0;
    texts->uri = fileUriOfAbsolutePath(absolute);
    texts->modified = std::to_string(modifiedSeconds);
    texts->size = std::to_string(sizeBytes);
    texts->texts[texts->count++] = {"Thumb::URI", texts->uri.c_str()};
    texts->texts[texts->count++] = {"Thumb::MTime", texts->modified.c_str()};
    texts->texts[texts->count++] = {"Thumb::Size", texts->size.c_str()};
  }
  texts->width = std::to_string(thumbnail->imageWidth);
  texts->height = std::to_string(thumbnail->imageHeight);
  texts->texts[texts->count++] = {"Thumb::Image::Width", texts->width.c_str()};
  texts->texts[texts->count++] = {"Thumb::Image::Height", texts->height.c_str()};
  texts->texts[texts->count++] = {"Software", THUMBNAIL_SOFTWARE};
  return 1;
}

// Writes the finished thumbnail as PNG into the output opened for it, and
// commits it.
int writeThumbnail(const Thumbnail* thumbnail, const ThumbnailTexts* texts, OutputFile* output,
                   ToolMessage* message) {
  int ok = 0;
  ImageWriter writer;
  int writerOpen = 0;
  const AreaResampler* resampler = &thumbnail->resampler;
  size_t rowBytes = size_t(resampler->outputWidth) * size_t(resampler->channels);
  if (!imageWriterOpen(&writer, OUTPUT_PNG, output->file, output->finalPath, resampler->outputWidth,
                       resampler->outputHeight, resampler->channels, texts->texts, texts->count, message))
    goto cleanup;
  writerOpen = 1;
  for (int32_t y = 0; y < resampler->outputHeight; y++) {
    if (!imageWriterRow(&writer, resampler->pixels + rowBytes * size_t(y), message)) goto cleanup;
  }
  writerOpen = 0;
  if (!imageWriterFinish(&writer, message)) goto cleanup;
  if (!outputFileCommit(output, message)) goto cleanup;
  ok = 1;
cleanup:
  if (writerOpen) imageWriterAbandon(&writer);
  return ok;
}

}  // namespace

// OUT is opened (and an existing file cut to no bytes) before the input
// is read, as a thumbnailer writes in place: whatever fails after that
// leaves it empty, or removes it when this run created it.
int runThumbnail(const ToolSettings* settings, int32_t size, const char* inputPath, const char* outputPath,
                 ToolMessage* message) {
  int exitCode = EXIT_FAILED;
  const char* path = nullptr;
  const char* shown = nullptr;
  InputKind kind = INPUT_OTHER;
  Thumbnail thumbnail;
  RowConsumer consumer;
  ThumbnailTexts texts;
  OutputFile output;
  int read = 0;
  std::memset(&thumbnail, 0, sizeof(thumbnail));
  std::memset(&output, 0, sizeof(output));
  output.cleanupEntry = -1;
  thumbnail.box = size;
  consumer.context = &thumbnail;
  consumer.wanted = ROW_CHANNELS_NATURAL;
  consumer.pixelLimit = settings->pixelLimit;
  consumer.limitHint = "; --max-pixels raises it";
  consumer.begin = beginThumbnail;
  consumer.take = takeThumbnailRow;
  // OUT is cut before IN is read: the same file for both would be lost.
  if (std::strcmp(inputPath, "-") != 0 && !outputIsStandard(outputPath) && systemSameFile(inputPath, outputPath)) {
    toolMessageSet(message, "%s: the thumbnail cannot be written over its own input", outputPath);
    return EXIT_USAGE;
  }
  if (!outputFileReserveInPlace(&output, outputPath, message)) goto cleanup;
  if (!resolveInput(settings, inputPath, &path, &shown, message)) goto cleanup;
  thumbnail.shownInput = shown;
  if (!detectInputKind(path, &kind, message)) goto cleanup;
  if (kind == INPUT_OTHER) read = loadEpsRows(settings->filter, path, shown, &consumer, message);
  else read = readImageRows(settings, path, shown, kind, &consumer, message);
  if (!read) goto cleanup;
  if (!areaResamplerDone(&thumbnail.resampler)) {
    toolMessageSet(message, "%s: the image ended before its last row", shown);
    goto cleanup;
  }
  if (!makeTexts(&thumbnail, inputPath, &texts, message)) goto cleanup;
  if (!writeThumbnail(&thumbnail, &texts, &output, message)) goto cleanup;
  exitCode = EXIT_OK;
cleanup:
  outputFileDiscard(&output);
  areaResamplerRelease(&thumbnail.resampler);
  return exitCode;
}
