// The module's path, looked up once.
#include "tools/module_location.h"

#include <cstdio>
#include <cstring>

#include "toolkit/host/host.h"
#include "tools/system_files.h"

namespace {

constexpr int MODULE_PATH_CAPACITY = 4096;
constexpr char MODULE_FILE_NAME[] = "KVXEPSFM.DLL";

bool fileOpens(const char* path) {
  FILE* file = path[0] != '\0' ? systemOpenFile(path, "rb") : nullptr;
  if (file == nullptr) return false;
  std::fclose(file);
  return true;
}

}  // namespace

const char* epsModulePath() {
  static char path[MODULE_PATH_CAPACITY];
  char relative[MODULE_PATH_CAPACITY];
  char installed[MODULE_PATH_CAPACITY];
  std::snprintf(path, sizeof(path), "%s", hostDefaultModulePath());
  if (fileOpens(path)) return path;
  std::snprintf(relative, sizeof(relative), "%s/%s", INSTALLED_LIBRARY_FOLDER, MODULE_FILE_NAME);
  hostPathBesideExecutable(relative, installed, sizeof(installed));
  if (fileOpens(installed)) std::snprintf(path, sizeof(path), "%s", installed);
  return path;
}
