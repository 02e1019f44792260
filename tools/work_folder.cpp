// The work folders and the copies of streams.
#include "tools/work_folder.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/interrupt_cleanup.h"
#include "tools/system_files.h"

namespace {

constexpr size_t COPY_BUFFER_SIZE = 65536;

// Reads `source` to its end into `path`, every byte written checked,
// stopping at STREAM_INPUT_LIMIT. `shown` names the stream in messages.
int copyStream(FILE* source, const char* shown, const char* path, ToolMessage* message) {
  int result = 0;
  char* buffer = static_cast<char*>(std::malloc(COPY_BUFFER_SIZE));
  FILE* copy = systemOpenFile(path, "wb");
  size_t got = 0;
  int64_t total = 0;
  if (buffer == nullptr || copy == nullptr) {
    toolMessageSet(message, "%s cannot be kept for reading (%s)", shown,
                   buffer == nullptr ? "not enough memory" : std::strerror(errno));
    goto cleanup;
  }
  while ((got = std::fread(buffer, 1, COPY_BUFFER_SIZE, source)) > 0) {
    total += int64_t(got);
    if (total > STREAM_INPUT_LIMIT) {
      toolMessageSet(message, "%s holds more than %lld MiB, the most epsconv reads from a stream", shown,
                     (long long)(STREAM_INPUT_LIMIT >> 20));
      goto cleanup;
    }
    if (std::fwrite(buffer, 1, got, copy) != got) {
      toolMessageSet(message, "%s cannot be kept for reading (%s)", shown, std::strerror(errno));
      goto cleanup;
    }
  }
  if (std::ferror(source)) {
    toolMessageSet(message, "%s cannot be read (%s)", shown, std::strerror(errno));
    goto cleanup;
  }
  result = 1;
cleanup:
  if (copy != nullptr && std::fclose(copy) != 0 && result) {
    toolMessageSet(message, "%s cannot be kept for reading (%s)", shown, std::strerror(errno));
    result = 0;
  }
  std::free(buffer);
  return result;
}

// The slot that holds `path`, or -1.
int slotOf(const WorkFolder* work, const char* path) {
  for (int k = 0; k < WORK_FILES_CAPACITY; k++) {
    if (work->files[k][0] != '\0' && std::strcmp(work->files[k], path) == 0) return k;
  }
  return -1;
}

// Removes the file of slot `k` and frees the slot.
void removeSlot(WorkFolder* work, int k) {
  systemRemoveFile(work->files[k]);
  interruptCleanupDrop(work->fileEntries[k]);
  work->fileEntries[k] = -1;
  work->files[k][0] = '\0';
  if (work->standardInputCopy == k) work->standardInputCopy = -1;
}

}  // namespace

void workFolderInit(WorkFolder* work) {
  std::memset(work, 0, sizeof(*work));
  work->folderEntry = -1;
  work->standardInputCopy = -1;
  for (int& entry : work->fileEntries) entry = -1;
}

int workFolderMakeBeside(WorkFolder* work, const char* besidePath, ToolMessage* message) {
  if (work->path[0] != '\0') return 1;
  return systemMakePrivateFolder(besidePath, work->path, sizeof(work->path), &work->folderEntry, message);
}

// The name is listed before the file exists, so no signal falls between
// its creation and its listing.
int workFolderFile(WorkFolder* work, const char* name, char* out, int capacity, ToolMessage* message) {
  int written = 0;
  int slot = -1;
  if (work->path[0] == '\0' &&
      !systemMakePrivateFolder(nullptr, work->path, sizeof(work->path), &work->folderEntry, message))
    return 0;
  written = std::snprintf(out, size_t(capacity), "%s/%s", work->path, name);
  if (written < 0 || written >= capacity || written >= WORK_PATH_CAPACITY) {
    toolMessageSet(message, "the work folder's name %s is too long", work->path);
    return 0;
  }
  slot = slotOf(work, out);
  for (int k = 0; k < WORK_FILES_CAPACITY && slot < 0; k++) {
    if (work->files[k][0] == '\0') slot = k;
  }
  if (slot < 0) {
    toolMessageSet(message, "too many work files at once in %s", work->path);
    return 0;
  }
  if (work->files[slot][0] == '\0') {
    std::memcpy(work->files[slot], out, size_t(written) + 1);
    work->fileEntries[slot] = interruptCleanupAdd(CLEANUP_REMOVE_FILE, out, -1);
  }
  return 1;
}

int workFolderStandardInput(WorkFolder* work, const char** path, ToolMessage* message) {
  char copy[WORK_PATH_CAPACITY];
  if (work->standardInputCopy < 0) {
    if (!workFolderFile(work, WORK_FILE_STANDARD_INPUT, copy, sizeof(copy), message)) return 0;
    if (!copyStream(stdin, "standard input", copy, message)) {
      workFolderRemoveFile(work, copy);
      return 0;
    }
    work->standardInputCopy = slotOf(work, copy);
  }
  *path = work->files[work->standardInputCopy];
  return 1;
}

int workFolderCopyStream(WorkFolder* work, const char* streamPath, const char** copy, ToolMessage* message) {
  char name[32];
  char path[WORK_PATH_CAPACITY];
  int ok = 0;
  FILE* source = systemOpenFile(streamPath, "rb");
  if (source == nullptr) {
    toolMessageSet(message, "%s: the input file cannot be opened (%s)", streamPath, std::strerror(errno));
    return 0;
  }
  std::snprintf(name, sizeof(name), "stream-%d", ++work->streamCopies);
  if (workFolderFile(work, name, path, sizeof(path), message)) {
    ok = copyStream(source, streamPath, path, message);
    if (ok) *copy = work->files[slotOf(work, path)];
    else workFolderRemoveFile(work, path);
  }
  std::fclose(source);
  return ok;
}

void workFolderRemoveFile(WorkFolder* work, const char* path) {
  int slot = slotOf(work, path);
  if (slot >= 0) removeSlot(work, slot);
  else systemRemoveFile(path);
}

void workFolderRemove(WorkFolder* work) {
  if (work->path[0] == '\0') return;
  for (int k = 0; k < WORK_FILES_CAPACITY; k++) {
    if (work->files[k][0] != '\0') removeSlot(work, k);
  }
  systemRemoveFolder(work->path);
  interruptCleanupDrop(work->folderEntry);
  work->folderEntry = -1;
  work->path[0] = '\0';
}
