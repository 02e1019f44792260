// Loading a filter module the way a host does: by path, with its entry
// points looked up by name, through the platform's module services.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "toolkit/host/host.h"

namespace {

constexpr int HOST_PATH_CAPACITY = 4096;
constexpr char EPS_MODULE_FILE_NAME[] = "KVXEPSFM.DLL";

// Looks up `name` in a loaded module and stores it in the entry word
// `entry` (a function pointer of whatever type).
template <typename Entry>
void lookUpEntry(void* module, const char* name, Entry* entry) {
  PlatformEntry symbol = platformFindEntry(module, name);
  static_assert(sizeof(symbol) == sizeof(*entry), "an entry word holds one function pointer");
  std::memcpy(entry, &symbol, sizeof(symbol));
}

}  // namespace

// Writes the folder of the running executable plus "/fileName" into `out`.
// The folder comes from /proc/self/exe; an empty text results when it
// cannot be read or the path does not fit.
void hostPathBesideExecutable(const char* fileName, char* out, int outSize) {
  char executable[HOST_PATH_CAPACITY];
  ssize_t length = 0;
  char* lastSlash = nullptr;
  int written = 0;
  if (out == nullptr || outSize <= 0) goto cleanup;
  out[0] = '\0';
  if (fileName == nullptr) goto cleanup;
  length = readlink("/proc/self/exe", executable, sizeof(executable) - 1);
  if (length <= 0) goto cleanup;
  executable[length] = '\0';
  lastSlash = std::strrchr(executable, '/');
  if (lastSlash == nullptr) goto cleanup;
  *lastSlash = '\0';
  written = std::snprintf(out, size_t(outSize), "%s/%s", executable, fileName);
  if (written < 0 || written >= outSize) out[0] = '\0';
cleanup:
  return;
}

// The EPS module's path beside the executable, worked out once.
const char* hostDefaultModulePath() {
  static char path[HOST_PATH_CAPACITY];
  static const bool ready = (hostPathBesideExecutable(EPS_MODULE_FILE_NAME, path, sizeof(path)), true);
  (void)ready;
  return path;
}

// Loads the module and looks up fltInfo, fltLoad and (if present) fltSave,
// fltOptions and fltOutcome.
// Both reading entries are required; without them the module is unloaded
// again and the filter left empty.
int hostOpenFilter(const char* path, HostFilter* filter) {
  int result = 0;
  if (filter == nullptr) goto cleanup;
  std::memset(filter, 0, sizeof(*filter));
  if (path == nullptr) path = hostDefaultModulePath();
  if (path[0] == '\0') goto cleanup;
  filter->module = platformLoadModule(path);
  if (filter->module == nullptr) goto cleanup;
  lookUpEntry(filter->module, "fltInfo", &filter->info);
  lookUpEntry(filter->module, "fltLoad", &filter->load);
  lookUpEntry(filter->module, "fltSave", &filter->save);
  lookUpEntry(filter->module, "fltOptions", &filter->options);
  lookUpEntry(filter->module, "fltOutcome", &filter->outcome);
  if (filter->info == nullptr || filter->load == nullptr) {
    hostCloseFilter(filter);
    goto cleanup;
  }
  result = 1;
cleanup:
  return result;
}

// Unloads the module (if any) and empties the filter.
void hostCloseFilter(HostFilter* filter) {
  if (filter == nullptr) return;
  platformFreeModule(filter->module);
  std::memset(filter, 0, sizeof(*filter));
}
