// The sibling filter modules, one for each preview kind (TIFF, WMF),
// loaded from this module's own folder on the first process attach and
// unloaded on the last detach.
#pragma once

#include <cstdint>

#include "interface/callbacks.h"
#include "interface/preview_kinds.h"
#include "platform/platform.h"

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

// The sibling of the preview kind PREVIEW_KINDS[kindIndex] as loaded now
// (never null for an index of the table; its fields may be).
const SiblingFilter* siblingFilter(int32_t kindIndex);

// Loads the siblings found next to the module that contains `module`.
void loadSiblings(PlatformModule module);

// Loads the siblings found next to the file `modulePath`, in table order.
// A module that cannot be loaded stops the attempt: the ones after it (the
// WMF module after the TIFF module) are then not tried. A path too long for the path buffer leaves both absent.
void loadSiblingsBeside(const char* modulePath);

// Frees every loaded sibling and empties every record.
void unloadSiblings(void);
