// `epsconv info`: probes each file through the module's fltInfo and prints
// what it found, as a sentence or as one JSON object per line.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "interface/codes.h"
#include "interface/preview_kinds.h"
#include "interface/ps_readers.h"
#include "interface/records.h"
#include "tools/commands.h"
#include "tools/json_text.h"
#include "tools/result_messages.h"
#include "tools/system_files.h"

namespace {

// The format's name: the EPS raster, or a row of PREVIEW_KINDS.
const char* formatName(int32_t code) {
  int32_t kindIndex = previewKindIndex(code);
  if (code == FMT_EPS_RASTER) return "EPS raster";
  if (kindIndex >= 0) return PREVIEW_KINDS[kindIndex].formatName;
  return "unknown format";
}

// Which of the module's readers answered: the code the module's
// fltOutcome gave; for a module without that entry, a preview kind names
// its own, the PostScript evaluator names itself at the start of the
// compression text, and an EPSI preview is its whole compression text.
const char* readerName(int32_t readerCode, int32_t format, const char* compression) {
  const char* named = readerDisplayName(readerCode);
  if (named != nullptr) return named;
  int32_t kindIndex = previewKindIndex(format);
  if (kindIndex >= 0) return PREVIEW_KINDS[kindIndex].readerName;
  if (std::strncmp(compression, "PostScript program", 18) == 0) return "PostScript evaluator";
  if (std::strcmp(compression, "EPSI preview") == 0) return "EPSI preview";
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

// A file name as the plain output shows it: as it is when it holds only
// printable UTF-8 and does not start with a quote, else as the JSON string
// --json writes (quoted, with escapes), so no name can forge a line or
// pass for another: a quoted name always starts with a quote, a plain one
// never does.
std::string shownName(const char* path) {
  std::string quoted;
  size_t plainEscapes = 0;
  for (const char* p = path; *p != '\0'; p++) plainEscapes += *p == '"' || *p == '\\';
  jsonAppendString(&quoted, path);
  // Any escape beyond those of quotes and backslashes stands for a control
  // byte or a byte that is not UTF-8.
  bool plain = path[0] != '"' && quoted.size() == std::strlen(path) + 2 + plainEscapes;
  return plain ? std::string(path) : quoted;
}

// What one probe found, or why there is nothing to probe.
struct InfoAnswer {
  int32_t result;
  unsigned char imageInfo[IMAGE_INFO_SIZE];
  HostOutcome outcome;                 // what the module's fltOutcome said of the probe
  char reason[TOOL_MESSAGE_CAPACITY];  // the sentence for a failure
};

// One file as a sentence.
void printPlain(const char* path, const InfoAnswer* answer) {
  char compression[IMAGE_INFO_COMPRESSION_CAPACITY + 1];
  const unsigned char* imageInfo = answer->imageInfo;
  int32_t format = recordGet32(imageInfo, ImageInfoField::format);
  std::string name = shownName(path);
  if (answer->result != RES_SUCCESS) {
    std::printf("%s: %s\n", name.c_str(), answer->reason);
    return;
  }
  copyCompression(imageInfo, compression, sizeof(compression));
  makePrintable(compression);
  std::printf("%s: %s (format %d), %d x %d, %d bits per pixel, %u bytes, compression %s\n", name.c_str(),
              formatName(format), int(format), int(recordGet32(imageInfo, ImageInfoField::width)),
              int(recordGet32(imageInfo, ImageInfoField::height)),
              int(recordGet32(imageInfo, ImageInfoField::bitsPerPixel)),
              unsigned(recordGet32(imageInfo, ImageInfoField::imageSize)), compression);
}

// One file as a JSON object on one line.
void printJson(const char* path, const InfoAnswer* answer) {
  char compression[IMAGE_INFO_COMPRESSION_CAPACITY + 1];
  char number[160];
  const unsigned char* imageInfo = answer->imageInfo;
  int32_t format = recordGet32(imageInfo, ImageInfoField::format);
  std::string line = "{\"file\":";
  jsonAppendString(&line, path);
  if (answer->result != RES_SUCCESS) {
    std::snprintf(number, sizeof(number), ",\"ok\":false,\"result\":%d,\"reason\":", int(answer->result));
    line += number;
    jsonAppendString(&line, answer->reason);
    const char* code = refusalCodeName(answer->outcome.reason);
    if (code != nullptr) {
      line += ",\"reasonCode\":";
      jsonAppendString(&line, code);
      if (answer->outcome.byteOffset >= 0) {
        std::snprintf(number, sizeof(number), ",\"byteOffset\":%d", int(answer->outcome.byteOffset));
        line += number;
      }
    }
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
    jsonAppendString(&line, readerName(answer->outcome.reader, format, compression));
  }
  line += "}\n";
  std::fputs(line.c_str(), stdout);
}

// Probes one file with a fresh, zeroed ImageInfo. A file the system cannot
// open gets the system's reason, as convert gives it; standard input and
// streams are probed through a copy, removed once probed.
void probeFile(const ToolSettings* settings, const char* argument, InfoAnswer* answer) {
  char codeText[RESULT_MESSAGE_CAPACITY];
  const char* path = argument;
  const char* shown = argument;
  ToolMessage message;
  FILE* file = nullptr;
  std::memset(answer->imageInfo, 0, sizeof(answer->imageInfo));
  std::memset(&answer->outcome, 0, sizeof(answer->outcome));
  answer->outcome.byteOffset = -1;
  answer->reason[0] = '\0';
  answer->result = ERR_FILE_OPEN;
  if (std::strcmp(argument, "-") != 0 && !systemIsSpecialFile(argument)) {
    // A folder opens on some systems and fails at the first read.
    file = systemIsFolder(argument) ? nullptr : systemOpenFile(argument, "rb");
    if (file == nullptr && systemIsFolder(argument)) errno = EISDIR;
    if (file == nullptr) {
      std::snprintf(answer->reason, sizeof(answer->reason), "%s (%s)",
                    resultMessage(ERR_FILE_OPEN, codeText, sizeof(codeText)), std::strerror(errno));
      return;
    }
    std::fclose(file);
  } else if (!resolveInput(settings, argument, &path, &shown, &message)) {
    // The sentence names the input itself; the line already does.
    const char* reason =
        std::strncmp(message.text, argument, std::strlen(argument)) == 0 && message.text[std::strlen(argument)] == ':'
            ? message.text + std::strlen(argument) + 2
            : message.text;
    std::snprintf(answer->reason, sizeof(answer->reason), "%s", reason);
    return;
  }
  answer->result = hostProbe(settings->filter, path, answer->imageInfo);
  hostReadOutcome(settings->filter, &answer->outcome);
  if (answer->result != RES_SUCCESS) {
    char why[256];
    if (refusalSentence(&answer->outcome, why, int(sizeof(why))))
      std::snprintf(answer->reason, sizeof(answer->reason), "%s: %s",
                    resultMessage(answer->result, codeText, sizeof(codeText)), why);
    else
      std::snprintf(answer->reason, sizeof(answer->reason), "%s",
                    resultMessage(answer->result, codeText, sizeof(codeText)));
  }
  if (path != argument && std::strcmp(argument, "-") != 0) workFolderRemoveFile(settings->work, path);
}

}  // namespace

int runInfo(const ToolSettings* settings, char* const* paths, int count, int json) {
  int exitCode = EXIT_OK;
  InfoAnswer answer;
  for (int k = 0; k < count; k++) {
    probeFile(settings, paths[k], &answer);
    if (json) printJson(paths[k], &answer);
    else printPlain(paths[k], &answer);
    if (answer.result != RES_SUCCESS) exitCode = EXIT_FAILED;
  }
  std::fflush(stdout);
  return exitCode;
}
