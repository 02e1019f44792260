// Outputs are written under a temporary name in the output's own folder
// and renamed onto the requested name only when complete. A failed
// conversion therefore leaves no half-written file behind and leaves a file
// that already had the output's name untouched.
#pragma once

#include "tools/tool_message.h"

constexpr int OUTPUT_PATH_CAPACITY = 4096;

struct OutputFile {
  char finalPath[OUTPUT_PATH_CAPACITY];
  char temporaryPath[OUTPUT_PATH_CAPACITY];
  int reserved;  // the temporary file exists and is ours to remove
};

// Creates an empty temporary file beside `finalPath` (permissions as a new
// file would get under the umask). Returns 1, or 0 with `message` set.
int outputFileReserve(OutputFile* output, const char* finalPath, ToolMessage* message);
// Renames the temporary file onto the final name. Returns 1, or 0 with
// `message` set (the temporary file is then removed).
int outputFileCommit(OutputFile* output, ToolMessage* message);
// Removes the temporary file, if any.
void outputFileDiscard(OutputFile* output);
