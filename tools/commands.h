// The epsconv commands. Each returns the process exit code (EXIT_OK,
// EXIT_FAILED or EXIT_USAGE) and, on failure, leaves one sentence in
// `message`.
#pragma once

#include <cstdint>

#include "toolkit/host/host.h"
#include "tools/image_input.h"
#include "tools/image_output.h"
#include "tools/tool_message.h"
#include "tools/work_folder.h"

// The format --to names; TARGET_UNSET when the option is absent.
enum TargetFormat {
  TARGET_UNSET,
  TARGET_PNG,
  TARGET_PGM,
  TARGET_PPM,
  TARGET_EPS,
};

// What every command shares: the loaded module and the options.
struct ToolSettings {
  const HostFilter* filter;
  TargetFormat target;  // --to
  int64_t pixelLimit;   // --max-pixels; for thumbnail, of every source
  int quiet;            // -q: no progress, no success lines
  WorkFolder* work;
  int32_t dpi;          // --dpi: the written EPS's resolution (0: the writer's own 57.6)
  int32_t colour;       // --colour: the written EPS keeps its colours (24-bit colorimage)
  int32_t compression;  // --compress: OPTIONS_COMPRESSION_* of the written EPS
};

// Thumbnail sizes -s accepts; the default is the freedesktop "large" size.
constexpr int32_t THUMBNAIL_DEFAULT_SIZE = 256;
constexpr int32_t THUMBNAIL_SIZE_LIMIT = 4096;
// The largest source a thumbnail is made of, whatever reads it (the module
// or the PNG and PNM readers): a desktop asks for many thumbnails and
// waits for each. --max-pixels sets another limit.
constexpr int64_t THUMBNAIL_PIXEL_LIMIT = 100000000;

// 1 when `path` ends in an EPS extension (.eps, .epsf, .epsi, .ps).
int namesEpsFile(const char* path);

// `convert IN OUT`: the direction follows IN's content. A PNG or PNM input
// is written as EPS; anything else is loaded through the EPS module and
// written in the format --to or OUT's extension names. "-" as IN reads
// standard input, as OUT writes standard output. Returns EXIT_USAGE when
// OUT's name or --to does not fit the direction.
int runConvert(const ToolSettings* settings, const char* inputPath, const char* outputPath, ToolMessage* message);

// `convert -o DIR IN...`: each input into DIR, one line per file; goes on
// past failures and returns EXIT_FAILED when any file failed.
int runConvertMany(const ToolSettings* settings, const char* folder, char* const* inputs, int count);

// PNG or PNM to EPS through the module's fltSave.
int convertImageToEps(const ToolSettings* settings, const char* inputPath, const char* shownInput, InputKind kind,
                      const char* outputPath, ToolMessage* message);

// EPS to PNG, PGM or PPM through the module's fltInfo and fltLoad, rows
// streamed to the output as they are delivered.
int convertEpsToImage(const ToolSettings* settings, const char* inputPath, const char* shownInput,
                      const char* outputPath, OutputKind kind, ToolMessage* message);

// `thumbnail [-s SIZE] IN OUT`: the image scaled to fit SIZE x SIZE, as PNG
// with the freedesktop thumbnail text chunks.
int runThumbnail(const ToolSettings* settings, int32_t size, const char* inputPath, const char* outputPath,
                 ToolMessage* message);

// `info [--json] FILE...`: one line per file on stdout; EXIT_FAILED when
// any file was not recognised. "-" is standard input.
int runInfo(const ToolSettings* settings, char* const* paths, int count, int json);

// The file to open for the input argument: the argument itself, or for "-"
// a copy of standard input in the work folder, or for a FIFO or a device,
// which can be read only once, a copy of it. `shown` names the input in
// messages. Returns 1, or 0 with `message` set.
int resolveInput(const ToolSettings* settings, const char* argument, const char** path, const char** shown,
                 ToolMessage* message);
