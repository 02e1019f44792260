// The temporary output file and its final rename.
#include "tools/output_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "tools/interrupt_cleanup.h"
#include "tools/system_files.h"

namespace {

constexpr size_t COPY_BUFFER_SIZE = 65536;

// Files are written through a stdio buffer of this size. The C library
// takes the size only with a buffer of the caller's.
constexpr size_t OUTPUT_BUFFER_SIZE = 256 * 1024;

}  // namespace

int outputIsStandard(const char* path) {
  return std::strcmp(path, "-") == 0 || systemNamesStandardOutput(path);
}

int outputIsSpecial(const char* path) { return !outputIsStandard(path) && systemIsSpecialFile(path); }

namespace {

// The common start of both reserves: the names, and stdout.
int startReserve(OutputFile* output, const char* finalPath, ToolMessage* message) {
  size_t length = std::strlen(finalPath);
  std::memset(output, 0, sizeof(*output));
  output->cleanupEntry = -1;
  if (length == 0 || length >= sizeof(output->finalPath)) {
    toolMessageSet(message, "%s: cannot create the output file: the name is too long", finalPath);
    return 0;
  }
  std::memcpy(output->finalPath, finalPath, length + 1);
  if (outputIsStandard(finalPath)) {
    output->way = OUTPUT_STANDARD;
    output->file = stdout;
    return 1;
  }
  return systemOutputTarget(finalPath, output->targetPath, sizeof(output->targetPath), message);
}

// Rows go out in a few large writes instead of one or two system calls per
// row.
void bufferOutput(OutputFile* output) {
  output->fileBuffer = static_cast<char*>(std::malloc(OUTPUT_BUFFER_SIZE));
  if (output->fileBuffer != nullptr) std::setvbuf(output->file, output->fileBuffer, _IOFBF, OUTPUT_BUFFER_SIZE);
}

// Opens the target itself.
int openInPlace(OutputFile* output, ToolMessage* message) {
  if (!systemOpenInPlace(output->targetPath, output->finalPath, &output->file, &output->created,
                         &output->cleanupEntry, message))
    return 0;
  output->way = OUTPUT_IN_PLACE;
  bufferOutput(output);
  return 1;
}

}  // namespace

int outputFileReserve(OutputFile* output, const char* finalPath, ToolMessage* message) {
  if (!startReserve(output, finalPath, message)) return 0;
  if (output->way == OUTPUT_STANDARD) return 1;
  if (systemIsSpecialFile(output->targetPath)) return openInPlace(output, message);
  if (!systemCreateTemporaryBeside(output->targetPath, finalPath, output->temporaryPath,
                                   sizeof(output->temporaryPath), &output->file, &output->cleanupEntry, message))
    return 0;
  output->way = OUTPUT_STAGED;
  output->reserved = 1;
  bufferOutput(output);
  return 1;
}

int outputFileReserveInPlace(OutputFile* output, const char* finalPath, ToolMessage* message) {
  if (!startReserve(output, finalPath, message)) return 0;
  if (output->way == OUTPUT_STANDARD) return 1;
  return openInPlace(output, message);
}

int outputFileCopyFrom(OutputFile* output, const char* path, ToolMessage* message) {
  int result = 0;
  char* buffer = static_cast<char*>(std::malloc(COPY_BUFFER_SIZE));
  FILE* source = systemOpenFile(path, "rb");
  size_t got = 0;
  if (buffer == nullptr || source == nullptr) {
    toolMessageSet(message, "%s: the written file cannot be read back (%s)", output->finalPath,
                   buffer == nullptr ? "not enough memory" : std::strerror(errno));
    goto cleanup;
  }
  while ((got = std::fread(buffer, 1, COPY_BUFFER_SIZE, source)) > 0) {
    if (std::fwrite(buffer, 1, got, output->file) != got) {
      toolMessageSet(message, "%s: the output could not be written in full (%s)", output->finalPath,
                     std::strerror(errno));
      goto cleanup;
    }
  }
  if (std::ferror(source)) {
    toolMessageSet(message, "%s: the written file cannot be read back", output->finalPath);
    goto cleanup;
  }
  result = 1;
cleanup:
  if (source != nullptr) std::fclose(source);
  std::free(buffer);
  return result;
}

int outputFileMoveFrom(const char* finalPath, const char* path) {
  char target[OUTPUT_PATH_CAPACITY];
  ToolMessage ignored;
  if (outputIsStandard(finalPath)) return 0;
  // A name that cannot be an output is left to the reserve, whose message
  // says why.
  if (!systemOutputTarget(finalPath, target, sizeof(target), &ignored)) return 0;
  return systemMoveWorkFileInPlace(path, target);
}

// The close is checked because buffered bytes reach the disk only then.
int outputFileCommit(OutputFile* output, ToolMessage* message) {
  int result = 0;
  FILE* file = output->file;
  if (file == nullptr) {
    toolMessageSet(message, "%s: cannot create the output file", output->finalPath);
    goto cleanup;
  }
  if (output->way == OUTPUT_STANDARD) {
    output->file = nullptr;
    if (std::fflush(file) != 0 || std::ferror(file)) {
      toolMessageSet(message, "standard output could not be written in full (%s)", std::strerror(errno));
      goto cleanup;
    }
    result = 1;
    goto cleanup;
  }
  if (output->way == OUTPUT_IN_PLACE) {
    // Flushed while still open, so a failed write can still be cut back.
    if (std::fflush(file) != 0 || std::ferror(file) != 0) {
      toolMessageSet(message, "%s: the output could not be written in full (%s)", output->finalPath,
                     std::strerror(errno));
      goto cleanup;
    }
    interruptCleanupDrop(output->cleanupEntry);
    output->cleanupEntry = -1;
    output->file = nullptr;
    if (std::fclose(file) != 0) {
      toolMessageSet(message, "%s: the output could not be written in full (%s)", output->finalPath,
                     std::strerror(errno));
      goto cleanup;
    }
    output->created = 0;
    result = 1;
    goto cleanup;
  }
  output->file = nullptr;
  if (!systemTemporaryIsIntact(file, output->temporaryPath)) {
    std::fclose(file);
    toolMessageSet(message, "%s: the temporary file %s was replaced while it was written, so the output is not "
                   "written", output->finalPath, output->temporaryPath);
    goto cleanup;
  }
  if (std::ferror(file) != 0) {
    std::fclose(file);
    toolMessageSet(message, "%s: the output could not be written in full", output->finalPath);
    goto cleanup;
  }
  if (std::fclose(file) != 0) {
    toolMessageSet(message, "%s: the output could not be written in full (%s)", output->finalPath,
                   std::strerror(errno));
    goto cleanup;
  }
  if (!systemReplaceFile(output->temporaryPath, output->targetPath, output->finalPath, message)) goto cleanup;
  output->reserved = 0;
  interruptCleanupDrop(output->cleanupEntry);
  output->cleanupEntry = -1;
  result = 1;
cleanup:
  // The stream is closed on every path that succeeded by now, so its buffer
  // can go; a failed output keeps it until the discard closes the stream.
  if (output->file == nullptr) {
    std::free(output->fileBuffer);
    output->fileBuffer = nullptr;
  }
  if (!result) outputFileDiscard(output);
  return result;
}

void outputFileDiscard(OutputFile* output) {
  if (output->way == OUTPUT_IN_PLACE && output->file != nullptr && !output->created)
    systemTruncateOpenFile(output->file);
  if (output->file != nullptr && output->way != OUTPUT_STANDARD) std::fclose(output->file);
  output->file = nullptr;
  std::free(output->fileBuffer);
  output->fileBuffer = nullptr;
  if (output->way == OUTPUT_IN_PLACE && output->created) systemRemoveFile(output->targetPath);
  output->created = 0;
  if (output->reserved) systemRemoveFile(output->temporaryPath);
  output->reserved = 0;
  interruptCleanupDrop(output->cleanupEntry);
  output->cleanupEntry = -1;
}
