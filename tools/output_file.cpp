// The temporary output file and its final rename.
#include "tools/output_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr char TEMPORARY_SUFFIX[] = ".epsconv-XXXXXX";

// The process's umask, read without changing it for longer than the call.
mode_t currentUmask() {
  mode_t mask = umask(0);
  umask(mask);
  return mask;
}

}  // namespace

// mkstemp makes the name unique and the file ours; its 0600 mode is then
// widened to what a plainly created file would have.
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
  fchmod(descriptor, 0666 & ~currentUmask());
  result = 1;
cleanup:
  if (descriptor >= 0) close(descriptor);
  return result;
}

// rename() replaces an existing file of the final name in one step.
int outputFileCommit(OutputFile* output, ToolMessage* message) {
  int result = 0;
  if (!output->reserved) {
    toolMessageSet(message, "%s: cannot create the output file", output->finalPath);
    goto cleanup;
  }
  if (std::rename(output->temporaryPath, output->finalPath) != 0) {
    toolMessageSet(message, "%s: cannot create the output file (%s)", output->finalPath, std::strerror(errno));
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
  unlink(output->temporaryPath);
  output->reserved = 0;
}
