// The sibling TIFF and WMF filter modules, loaded from this module's own
// folder on the first process attach and unloaded on the last detach.
#pragma once

#include <cstdint>

#include "interface/callbacks.h"
#include "platform/platform.h"

// File names of the sibling filters, next to this module.
#define SIBLING_TIFF_FILE_NAME "KVXTIFFM.DLL"
#define SIBLING_WMF_FILE_NAME "KVXWMFFM.DLL"

// Size of the buffer the sibling paths are built in.
constexpr int32_t SIBLING_PATH_CAPACITY = 512;

// Error mode in force while a sibling loads: no critical-error box and no
// open-file error box.
constexpr uint32_t SIBLING_LOAD_ERROR_MODE = 0x8001;

// A loaded sibling module with its two entries; either entry may be null
// although the module loaded. An absent sibling has a null module.
struct SiblingFilter {
  PlatformModule module;
  FilterInfoEntry info;  // "fltInfo"
  FilterLoadEntry load;  // "fltLoad"
};

// The siblings as loaded now (never null; their fields may be).
const SiblingFilter* siblingTiff(void);
const SiblingFilter* siblingWmf(void);

// Loads the siblings found next to the module that contains `module`.
void loadSiblings(PlatformModule module);

// Loads the siblings found next to the file `modulePath`. A TIFF module
// that cannot be loaded stops the attempt: the WMF module is then not
// tried. A path too long for the path buffer leaves both absent.
void loadSiblingsBeside(const char* modulePath);

// Frees every loaded sibling and empties both records.
void unloadSiblings(void);
