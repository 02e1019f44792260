// `epsconv info`: probes each file through the module's fltInfo and prints
// what it found, as a sentence or as one JSON object per line.
#include <cstdio>
#include <cstring>
#include <string>

#include "interface/codes.h"
#include "interface/preview_kinds.h"
#include "interface/records.h"
#include "tools/commands.h"
#include "tools/json_text.h"
#include "tools/result_messages.h"

namespace {

// The format's name: the EPS raster, or a row of PREVIEW_KINDS.
const char* formatName(int32_t code) {
  int32_t kindIndex = previewKindIndex(code);
  if (code == FMT_EPS_RASTER) return "EPS raster";
  if (kindIndex >= 0) return PREVIEW_KINDS[kindIndex].formatName;
  return "unknown format";
}

// Which of the module's readers answered: a preview kind names its own,
// and the PostScript evaluator names itself at the start of the
// compression text.
const char* readerName(int32_t format, const char* compression) {
  int32_t kindIndex = previewKindIndex(format);
  if (kindIndex >= 0) return PREVIEW_KINDS[kindIndex].readerName;
  if (std::strncmp(compression, "PostScript program", 18) == 0) return "PostScript evaluator";
  return "text scan";
}

// The compression text, read no further than the record's end even when
// the filter left no terminator.
void copyCompression(const unsigned char* imageInfo, char* out, size_t outSize) {
  const char* text = reinterpret_cast<const char*>(imageInfo + ImageInfoField::compression);
  size_t length = strnlen(text, IMAGE_INFO_COMPRESSION_CAPACITY);
  if (length >= outSize) length = outSize - 1;
  std::memcpy(out, text, length);
  out[length] = '\0';
}

// Control bytes would garble a terminal line; they show as '?'.
void makePrintable(char* text) {
  for (; *text != '\0'; text++) {
    unsigned char byte = (unsigned char)*text;
    if (byte < 0x20 || byte == 0x7F) *text = '?';
  }
}

// One file as a sentence.
void printPlain(const char* path, int32_t result, const unsigned char* imageInfo) {
  char compression[IMAGE_INFO_COMPRESSION_CAPACITY + 1];
  char codeText[RESULT_MESSAGE_CAPACITY];
  int32_t format = recordGet32(imageInfo, ImageInfoField::format);
  if (result != RES_SUCCESS) {
    std::printf("%s: %s\n", path, resultMessage(result, codeText, sizeof(codeText)));
    return;
  }
  copyCompression(imageInfo, compression, sizeof(compression));
  makePrintable(compression);
  std::printf("%s: %s (format %d), %d x %d, %d bits per pixel, %u bytes, compression %s\n", path,
              formatName(format), int(format), int(recordGet32(imageInfo, ImageInfoField::width)),
              int(recordGet32(imageInfo, ImageInfoField::height)),
              int(recordGet32(imageInfo, ImageInfoField::bitsPerPixel)),
              unsigned(recordGet32(imageInfo, ImageInfoField::imageSize)), compression);
}

// One file as a JSON object on one line.
void printJson(const char* path, int32_t result, const unsigned char* imageInfo) {
  char compression[IMAGE_INFO_COMPRESSION_CAPACITY + 1];
  char codeText[RESULT_MESSAGE_CAPACITY];
  char number[160];
  int32_t format = recordGet32(imageInfo, ImageInfoField::format);
  std::string line = "{\"file\":";
  jsonAppendString(&line, path);
  if (result != RES_SUCCESS) {
    std::snprintf(number, sizeof(number), ",\"ok\":false,\"result\":%d,\"reason\":", int(result));
    line += number;
    jsonAppendString(&line, resultMessage(result, codeText, sizeof(codeText)));
  } else {
    std::snprintf(number, sizeof(number), ",\"ok\":true,\"format\":%d,\"formatName\":", int(format));
    line += number;
    jsonAppendString(&line, formatName(format));
    std::snprintf(number, sizeof(number), ",\"width\":%d,\"height\":%d,\"bitsPerPixel\":%d,\"imageSize\":%u",
                  int(recordGet32(imageInfo, ImageInfoField::width)),
                  int(recordGet32(imageInfo, ImageInfoField::height)),
                  int(recordGet32(imageInfo, ImageInfoField::bitsPerPixel)),
                  unsigned(recordGet32(imageInfo, ImageInfoField::imageSize)));
    line += number;
    line += ",\"compression\":";
    copyCompression(imageInfo, compression, sizeof(compression));
    jsonAppendString(&line, compression);
    line += ",\"reader\":";
    jsonAppendString(&line, readerName(format, compression));
  }
  line += "}\n";
  std::fputs(line.c_str(), stdout);
}

}  // namespace

// Each file is probed with a fresh, zeroed ImageInfo.
int runInfo(const HostFilter* filter, char* const* paths, int count, int json) {
  int exitCode = EXIT_OK;
  unsigned char imageInfo[IMAGE_INFO_SIZE];
  for (int k = 0; k < count; k++) {
    int32_t result;
    std::memset(imageInfo, 0, sizeof(imageInfo));
    result = hostProbe(filter, paths[k], imageInfo);
    if (json) printJson(paths[k], result, imageInfo);
    else printPlain(paths[k], result, imageInfo);
    if (result != RES_SUCCESS) exitCode = EXIT_FAILED;
  }
  std::fflush(stdout);
  return exitCode;
}
