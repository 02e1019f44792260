// Loading a filter module the way a Windows host does: LoadLibraryA by
// path, entry points found by their ordinals (fltInfo 100, fltLoad 101,
// fltSave 102, fltOptions 103), the executable's folder from
// GetModuleFileNameA.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "toolkit/host/host.h"

namespace {

constexpr int HOST_PATH_CAPACITY = 4096;
constexpr char EPS_MODULE_FILE_NAME[] = "KVXEPSFM.DLL";

// The toolkit's ordinals of the filter entries.
constexpr WORD ORDINAL_FLT_INFO = 100;
constexpr WORD ORDINAL_FLT_LOAD = 101;
constexpr WORD ORDINAL_FLT_SAVE = 102;
constexpr WORD ORDINAL_FLT_OPTIONS = 103;
constexpr WORD ORDINAL_FLT_OUTCOME = 104;

// Looks up the entry at `ordinal` in a loaded module and stores it in the
// entry word `entry` (a function pointer of whatever type).
template <typename Entry>
void lookUpEntry(HMODULE module, WORD ordinal, Entry* entry) {
  FARPROC address = GetProcAddress(module, MAKEINTRESOURCEA(ordinal));
  static_assert(sizeof(address) == sizeof(*entry), "entries are code addresses");
  std::memcpy(entry, &address, sizeof(address));
}

}  // namespace

// Writes the folder of the running executable plus "\fileName" into `out`;
// an empty text results when the folder is unknown or the path does not
// fit.
void hostPathBesideExecutable(const char* fileName, char* out, int outSize) {
  char executable[HOST_PATH_CAPACITY];
  DWORD length = 0;
  char* separator = nullptr;
  char* slash = nullptr;
  int written = 0;
  if (out == nullptr || outSize <= 0) goto cleanup;
  out[0] = '\0';
  if (fileName == nullptr) goto cleanup;
  length = GetModuleFileNameA(nullptr, executable, sizeof(executable));
  if (length == 0 || length >= sizeof(executable)) goto cleanup;
  separator = std::strrchr(executable, '\\');
  slash = std::strrchr(executable, '/');
  if (slash != nullptr && (separator == nullptr || slash > separator)) separator = slash;
  if (separator == nullptr) goto cleanup;
  *separator = '\0';
  written = std::snprintf(out, size_t(outSize), "%s\\%s", executable, fileName);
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

// Loads the module and finds fltInfo, fltLoad and (if present) fltSave,
// fltOptions and fltOutcome by ordinal. Both reading entries are required; without them the module is
// unloaded again and the filter left empty. The error mode keeps the
// system from showing a box for a module that cannot be loaded.
int hostOpenFilter(const char* path, HostFilter* filter) {
  int result = 0;
  UINT previousMode;
  HMODULE module;
  if (filter == nullptr) goto cleanup;
  std::memset(filter, 0, sizeof(*filter));
  if (path == nullptr) path = hostDefaultModulePath();
  if (path[0] == '\0') goto cleanup;
  previousMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  module = LoadLibraryA(path);
  SetErrorMode(previousMode);
  if (module == nullptr) goto cleanup;
  filter->module = module;
  lookUpEntry(module, ORDINAL_FLT_INFO, &filter->info);
  lookUpEntry(module, ORDINAL_FLT_LOAD, &filter->load);
  lookUpEntry(module, ORDINAL_FLT_SAVE, &filter->save);
  lookUpEntry(module, ORDINAL_FLT_OPTIONS, &filter->options);
  lookUpEntry(module, ORDINAL_FLT_OUTCOME, &filter->outcome);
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
  if (filter->module != nullptr) FreeLibrary(static_cast<HMODULE>(filter->module));
  std::memset(filter, 0, sizeof(*filter));
}
