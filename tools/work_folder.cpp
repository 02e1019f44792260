// The work folder and the copy of standard input.
#include "tools/work_folder.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "tools/system_files.h"

namespace {

constexpr size_t COPY_BUFFER_SIZE = 65536;

// Reads stdin to its end into `path`; every byte written is checked.
int copyStandardInput(const char* path, ToolMessage* message) {
  int result = 0;
  char* buffer = static_cast<char*>(std::malloc(COPY_BUFFER_SIZE));
  FILE* copy = std::fopen(path, "wb");
  size_t got = 0;
  if (buffer == nullptr || copy == nullptr) {
    toolMessageSet(message, "standard input cannot be kept for reading (%s)",
                   buffer == nullptr ? "not enough memory" : std::strerror(errno));
    goto cleanup;
  }
  while ((got = std::fread(buffer, 1, COPY_BUFFER_SIZE, stdin)) > 0) {
    if (std::fwrite(buffer, 1, got, copy) != got) {
      toolMessageSet(message, "standard input cannot be kept for reading (%s)", std::strerror(errno));
      goto cleanup;
    }
  }
  if (std::ferror(stdin)) {
    toolMessageSet(message, "standard input cannot be read (%s)", std::strerror(errno));
    goto cleanup;
  }
  result = 1;
cleanup:
  if (copy != nullptr && std::fclose(copy) != 0 && result) {
    toolMessageSet(message, "standard input cannot be kept for reading (%s)", std::strerror(errno));
    result = 0;
  }
  std::free(buffer);
  return result;
}

}  // namespace

int workFolderFile(WorkFolder* work, const char* name, char* out, int capacity, ToolMessage* message) {
  int written = 0;
  if (work->path[0] == '\0' && !systemMakePrivateFolder(work->path, sizeof(work->path), message)) return 0;
  written = std::snprintf(out, size_t(capacity), "%s/%s", work->path, name);
  if (written < 0 || written >= capacity) {
    toolMessageSet(message, "the work folder's name %s is too long", work->path);
    return 0;
  }
  return 1;
}

int workFolderStandardInput(WorkFolder* work, const char** path, ToolMessage* message) {
  if (work->standardInputCopy[0] == '\0') {
    if (!workFolderFile(work, WORK_FILE_STANDARD_INPUT, work->standardInputCopy, sizeof(work->standardInputCopy),
                        message))
      return 0;
    if (!copyStandardInput(work->standardInputCopy, message)) {
      systemRemoveFile(work->standardInputCopy);
      work->standardInputCopy[0] = '\0';
      return 0;
    }
  }
  *path = work->standardInputCopy;
  return 1;
}

void workFolderRemove(WorkFolder* work) {
  char file[WORK_PATH_CAPACITY];
  if (work->path[0] == '\0') return;
  for (const char* name : {WORK_FILE_STANDARD_INPUT, WORK_FILE_EPS_OUTPUT}) {
    if (std::snprintf(file, sizeof(file), "%s/%s", work->path, name) < int(sizeof(file))) systemRemoveFile(file);
  }
  systemRemoveFolder(work->path);
  work->path[0] = '\0';
  work->standardInputCopy[0] = '\0';
}
