// Scratch files, kernel checks and module handles for the fuzz cases.
#include "fuzz/fuzz_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <vector>

#include "fuzz/fuzz_cases.h"
#include "interface/export.h"
#include "toolkit/kernel/kernel_host.h"

// The module's entries, linked in from its objects.
extern "C" int32_t FLT_CALL fltInfo(void* probeRequest);
extern "C" int32_t FLT_CALL fltOptions(void* optionsRecord);
extern "C" int32_t FLT_CALL fltOutcome(void* outcomeRecord);
extern "C" int32_t FLT_CALL fltLoad(void* loadRequest);
extern "C" int32_t FLT_CALL fltSave(void* saveRequest);

namespace {

std::mutex scratchLock;
std::vector<std::string>* scratchPaths = nullptr;  // removed at exit

// Removes every scratch file this process handed out.
void removeScratchFiles(void) {
  std::lock_guard<std::mutex> guard(scratchLock);
  if (scratchPaths == nullptr) return;
  for (const std::string& path : *scratchPaths) unlink(path.c_str());
}

// The folder for scratch files: memory-backed when the system has one.
std::string scratchFolder(void) {
#if defined(_WIN32)
  // The Windows build replays the cases in the system's temporary folder.
  return std::filesystem::temp_directory_path().string();
#else
  struct stat status;
  const char* folder = getenv("TMPDIR");
  if (stat("/dev/shm", &status) == 0 && S_ISDIR(status.st_mode) && access("/dev/shm", W_OK) == 0)
    return "/dev/shm";
  if (folder != nullptr && folder[0] != '\0') return folder;
  return "/tmp";
#endif
}

}  // namespace

std::string fuzzScratchPath(const char* role) {
  char name[128];
  std::snprintf(name, sizeof name, "/epsfuzz-%ld-%s", long(getpid()), role);
  std::string path = scratchFolder() + name;
  std::lock_guard<std::mutex> guard(scratchLock);
  if (scratchPaths == nullptr) {
    scratchPaths = new std::vector<std::string>;
    atexit(removeScratchFiles);
  }
  bool known = false;
  for (const std::string& existing : *scratchPaths) known = known || existing == path;
  if (!known) scratchPaths->push_back(path);
  return path;
}

bool fuzzWriteFile(const std::string& path, const uint8_t* data, size_t size) {
  bool written = false;
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file != nullptr) {
    written = size == 0 || std::fwrite(data, 1, size, file) == size;
    written = std::fclose(file) == 0 && written;
  }
  return written;
}

int fuzzReport(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::fputs("fuzz finding: ", stderr);
  std::vfprintf(stderr, format, arguments);
  std::fputc('\n', stderr);
  va_end(arguments);
  return FUZZ_FINDING;
}

// Faults are cleared first, so a finding never leaves one armed for the
// next input.
int fuzzKernelAfterInput(void) {
  int outcome = FUZZ_CLEAN;
  int32_t allocations;
  int32_t handles;
  int32_t hostObjects;
  KernelTestClearFaults();
  allocations = KernelTestLiveAllocations();
  handles = KernelTestOpenHandles();
  hostObjects = KernelTestLiveHostObjects();
  if (allocations != 0) outcome = fuzzReport("%d kernel allocation(s) left alive", int(allocations));
  if (handles != 0) outcome = fuzzReport("%d kernel file handle(s) left open", int(handles));
  if (hostObjects != 0) outcome = fuzzReport("%d palette(s) or bitmap storage(s) left alive", int(hostObjects));
  return outcome;
}

const HostFilter* fuzzSharedModule(void) {
  static HostFilter filter;
  static const bool opened = hostOpenFilter(hostDefaultModulePath(), &filter) == 1;
  return opened ? &filter : nullptr;
}

const HostFilter* fuzzLinkedModule(void) {
  static const HostFilter filter = {nullptr, fltInfo, fltLoad, fltSave, fltOptions, fltOutcome};
  return &filter;
}

bool fuzzKernelSeesWholeFile(const std::string& path, size_t size) {
  bool whole = false;
  int32_t handle = KernelOpen(path.c_str(), KERNEL_OPEN_BINARY, KERNEL_PERMISSION_READ);
  if (handle >= 0) {
    whole = KernelSeek(handle, 0, KERNEL_SEEK_END) == int32_t(size);
    KernelClose(handle);
  }
  return whole;
}
