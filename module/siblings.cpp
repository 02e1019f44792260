// Loading and unloading the sibling filter modules. The records are written
// only here, during process attach and detach, and only read otherwise.
#include "module/siblings.h"

#include <string.h>

#include "module/sibling_path.h"

namespace {

// One record per row of PREVIEW_KINDS.
SiblingFilter siblings[PREVIEW_KIND_COUNT] = {};

// Loads one module with the error mode that keeps the system from showing
// boxes, and puts the previous mode back.
PlatformModule loadQuietly(const char* path) {
  uint32_t previousMode = platformSetErrorMode(SIBLING_LOAD_ERROR_MODE);
  PlatformModule module = platformLoadModule(path);
  platformSetErrorMode(previousMode);
  return module;
}

// Fills `sibling` with the module at `path` and its two entries. Returns 1
// when the module loaded (entries may still be missing), 0 when it did
// not; the record is then left empty.
int32_t loadSibling(const char* path, SiblingFilter* sibling) {
  PlatformEntry entry;
  PlatformModule module = loadQuietly(path);
  if (module == nullptr) return 0;
  sibling->module = module;
  entry = platformFindEntry(module, "fltInfo");
  memcpy(&sibling->info, &entry, sizeof(entry));
  entry = platformFindEntry(module, "fltLoad");
  memcpy(&sibling->load, &entry, sizeof(entry));
  return 1;
}

// Loads the siblings next to the module path held in `path`, a buffer of
// SIBLING_PATH_CAPACITY bytes that is overwritten with each sibling's path
// in turn. A sibling is tried only when the ones before it loaded.
void loadSiblingsFromBuffer(char* path) {
  bool loaded = true;
  for (int32_t index = 0; index < PREVIEW_KIND_COUNT && loaded; index++) {
    loaded = placeSiblingName(path, SIBLING_PATH_CAPACITY, PREVIEW_KINDS[index].siblingFileName) &&
             loadSibling(path, &siblings[index]);
  }
}

// Frees one sibling and empties its record.
void unloadSibling(SiblingFilter* sibling) {
  if (sibling->module != nullptr) platformFreeModule(sibling->module);
  sibling->module = nullptr;
  sibling->info = nullptr;
  sibling->load = nullptr;
}

}  // namespace

// A sibling as loaded now; read by the preview branches.
const SiblingFilter* siblingFilter(int32_t kindIndex) { return &siblings[kindIndex]; }

// Takes this module's own path from the platform; a path the platform
// cannot give in full leaves the siblings absent. Siblings loaded before
// are released first, so loading twice never leaks a module.
void loadSiblings(PlatformModule module) {
  char path[SIBLING_PATH_CAPACITY];
  unloadSiblings();
  if (platformModulePath(module, path, SIBLING_PATH_CAPACITY) < 0) return;
  loadSiblingsFromBuffer(path);
}

// The same from a path given by the caller, copied into the path buffer
// first; a path that does not fit there leaves the siblings absent.
void loadSiblingsBeside(const char* modulePath) {
  char path[SIBLING_PATH_CAPACITY];
  size_t length;
  unloadSiblings();
  if (modulePath == nullptr) return;
  length = strlen(modulePath);
  if (length >= sizeof(path)) return;
  memcpy(path, modulePath, length + 1);
  loadSiblingsFromBuffer(path);
}

// Process detach of the last attach: every sibling goes.
void unloadSiblings(void) {
  for (SiblingFilter& sibling : siblings) unloadSibling(&sibling);
}
