// Outputs are written under a temporary name in the output's own folder
// and renamed onto the requested name only when complete. A failed
// conversion therefore leaves no half-written file behind and leaves a file
// that already had the output's name untouched.
//
// The temporary file is created exclusively and written only through the
// descriptor that created it, so no one who can write the output folder
// can redirect the bytes by swapping in a link. An existing output keeps
// its permission bits; an output name that is a symbolic link is written
// through to the file it points to, as cp does. The name "-" stands for
// standard output, which is written directly.
#pragma once

#include <cstdio>

#include "tools/tool_message.h"

constexpr int OUTPUT_PATH_CAPACITY = 4096;

struct OutputFile {
  char finalPath[OUTPUT_PATH_CAPACITY];      // as the user named it, for messages
  char targetPath[OUTPUT_PATH_CAPACITY];     // the file that is replaced (a link's target)
  char temporaryPath[OUTPUT_PATH_CAPACITY];
  FILE* file;          // where the bytes go: the temporary file or stdout
  char* fileBuffer;    // the stdio buffer of the temporary file, freed after it is closed
  int standardOutput;  // the output is stdout
  int reserved;        // the temporary file exists and is ours to remove
};

// 1 when `path` names standard output.
int outputIsStandard(const char* path);

// Creates and opens the temporary file beside `finalPath` (or takes
// stdout for "-"). Returns 1, or 0 with `message` set.
int outputFileReserve(OutputFile* output, const char* finalPath, ToolMessage* message);
// Appends the whole content of the file at `path` to the output.
int outputFileCopyFrom(OutputFile* output, const char* path, ToolMessage* message);
// Puts the finished work-folder file at `path` in the place of the output
// named `finalPath` in one rename, when the system can (the file is then
// gone from `path`). 0 when it must be reserved, copied and committed
// instead, which also gives any message; stdout is always copied.
int outputFileMoveFrom(const char* finalPath, const char* path);
// Checks that every byte was written, closes the temporary file and renames
// it onto the target (stdout is flushed). Returns 1, or 0 with `message`
// set (the temporary file is then removed).
int outputFileCommit(OutputFile* output, ToolMessage* message);
// Closes and removes the temporary file, if any.
void outputFileDiscard(OutputFile* output);
