// The epsconv commands. Each returns the process exit code (EXIT_OK or
// EXIT_FAILED) and, on failure, leaves one sentence in `message`.
#pragma once

#include "toolkit/host/host.h"
#include "tools/image_input.h"
#include "tools/image_output.h"
#include "tools/tool_message.h"

// `convert IN OUT`: the direction follows IN's content. A PNG or PNM input
// is written as EPS; anything else is loaded through the EPS module and
// written as OUT's extension says. Returns EXIT_USAGE when OUT's name does
// not fit the direction.
int runConvert(const HostFilter* filter, const char* inputPath, const char* outputPath, ToolMessage* message);

// PNG or PNM to EPS through the module's fltSave.
int convertImageToEps(const HostFilter* filter, const char* inputPath, InputKind kind, const char* outputPath,
                      ToolMessage* message);

// EPS to PNG, PGM or PPM through the module's fltInfo and fltLoad, rows
// streamed to the output as they are delivered.
int convertEpsToImage(const HostFilter* filter, const char* inputPath, const char* outputPath, OutputKind kind,
                      ToolMessage* message);

// `info [--json] FILE...`: one line per file on stdout; EXIT_FAILED when
// any file was not recognised.
int runInfo(const HostFilter* filter, char* const* paths, int count, int json);
