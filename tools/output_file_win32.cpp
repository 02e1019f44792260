// The temporary output file and its final rename, on Windows. The C
// runtime's rename refuses an existing target, so the final step is
// MoveFileExA with MOVEFILE_REPLACE_EXISTING, which replaces a file of the
// final name in one step.
#include <windows.h>

#include <io.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/output_file.h"

namespace {

constexpr char TEMPORARY_SUFFIX[] = ".epsconv-XXXXXX";

}  // namespace

// mkstemp makes the name unique and the file ours (it creates it
// exclusively); a new file gets the default permissions of its folder.
int outputFileReserve(OutputFile* output, const char* finalPath, ToolMessage* message) {
  int result = 0;
  int descriptor = -1;
  size_t length = std::strlen(finalPath);
  output->reserved = 0;
  output->finalPath[0] = '\0';
  output->temporaryPath[0] = '\0';
  if (length == 0 || length + sizeof(TEMPORARY_SUFFIX) > sizeof(output->temporaryPath)) {
    toolMessageSet(message, "%s: cannot create the output file: the name is too long", finalPath);
    goto cleanup;
  }
  std::memcpy(output->finalPath, finalPath, length + 1);
  std::memcpy(output->temporaryPath, finalPath, length);
  std::memcpy(output->temporaryPath + length, TEMPORARY_SUFFIX, sizeof(TEMPORARY_SUFFIX));
  descriptor = mkstemp(output->temporaryPath);
  if (descriptor < 0) {
    toolMessageSet(message, "%s: cannot create the output file (%s)", finalPath, std::strerror(errno));
    output->temporaryPath[0] = '\0';
    goto cleanup;
  }
  output->reserved = 1;
  result = 1;
cleanup:
  if (descriptor >= 0) _close(descriptor);
  return result;
}

// Moves the finished file onto the final name, replacing a file that has
// it already.
int outputFileCommit(OutputFile* output, ToolMessage* message) {
  int result = 0;
  if (!output->reserved) {
    toolMessageSet(message, "%s: cannot create the output file", output->finalPath);
    goto cleanup;
  }
  if (!MoveFileExA(output->temporaryPath, output->finalPath, MOVEFILE_REPLACE_EXISTING)) {
    toolMessageSet(message, "%s: cannot create the output file (Windows error %lu)", output->finalPath,
                   (unsigned long)GetLastError());
    outputFileDiscard(output);
    goto cleanup;
  }
  output->reserved = 0;
  result = 1;
cleanup:
  return result;
}

void outputFileDiscard(OutputFile* output) {
  if (!output->reserved) return;
  DeleteFileA(output->temporaryPath);
  output->reserved = 0;
}
