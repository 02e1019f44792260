// Outputs are written under a temporary name in the output's own folder
// and renamed onto the requested name only when complete. A failed
// conversion therefore leaves no half-written file behind and leaves a file
// that already had the output's name untouched.
//
// The temporary file is created exclusively and written only through the
// descriptor that created it, so no one who can write the output folder
// can redirect the bytes by swapping in a link. An existing output keeps
// its permission bits; an output name that is a symbolic link is written
// through to the file it points to, as cp does. The name "-" (and
// /dev/stdout) stands for standard output, which is written directly. An
// output that exists and is not a regular file (a FIFO, a device) is
// written into, never replaced.
//
// A thumbnail is written in place instead: a desktop creates the file,
// keeps it open and reads the image through its own descriptor, so the
// file itself is cut to no bytes and written; a failure cuts it back to
// no bytes again (or removes it when this run created it), so no partial
// image is left looking whole.
#pragma once

#include <cstdio>

#include "tools/tool_message.h"

constexpr int OUTPUT_PATH_CAPACITY = 4096;

// How the bytes reach the output.
enum OutputWay {
  OUTPUT_STAGED,    // a temporary file beside it, renamed onto it
  OUTPUT_IN_PLACE,  // the output itself, opened for writing
  OUTPUT_STANDARD,  // standard output
};

struct OutputFile {
  char finalPath[OUTPUT_PATH_CAPACITY];      // as the user named it, for messages
  char targetPath[OUTPUT_PATH_CAPACITY];     // the file that is replaced (a link's target)
  char temporaryPath[OUTPUT_PATH_CAPACITY];
  FILE* file;          // where the bytes go: the temporary file, the output itself or stdout
  char* fileBuffer;    // the stdio buffer of a file, freed after it is closed
  OutputWay way;
  int reserved;        // the temporary file exists and is ours to remove
  int created;         // in place: this run created the output
  int cleanupEntry;    // the entry of interrupt_cleanup.h, or -1
};

// 1 when `path` names standard output ("-", /dev/stdout).
int outputIsStandard(const char* path);
// 1 when `path` names an existing FIFO, device or socket, which is written
// into like standard output.
int outputIsSpecial(const char* path);

// Opens the output: creates the temporary file beside `finalPath`, or
// opens a FIFO or device, or takes stdout. Returns 1, or 0 with `message`
// set.
int outputFileReserve(OutputFile* output, const char* finalPath, ToolMessage* message);
// Opens `finalPath` itself for writing in place (stdout for "-"): see the
// thumbnail paragraph above. Returns 1, or 0 with `message` set.
int outputFileReserveInPlace(OutputFile* output, const char* finalPath, ToolMessage* message);
// Appends the whole content of the file at `path` to the output.
int outputFileCopyFrom(OutputFile* output, const char* path, ToolMessage* message);
// Puts the finished work-folder file at `path` in the place of the output
// named `finalPath` in one rename, when the system can (the file is then
// gone from `path`). 0 when it must be reserved, copied and committed
// instead, which also gives any message; stdout is always copied.
int outputFileMoveFrom(const char* finalPath, const char* path);
// Checks that every byte was written, closes the temporary file and renames
// it onto the target (stdout is flushed; a file written in place is
// flushed and closed). Returns 1, or 0 with `message` set (the temporary
// file is then removed, an output written in place cut back).
int outputFileCommit(OutputFile* output, ToolMessage* message);
// Closes and removes the temporary file, if any; an output written in
// place and not committed is cut back to no bytes, or removed when this
// run created it.
void outputFileDiscard(OutputFile* output);
