// The module's attach and detach notifications: the procedure it hands to
// the platform's load and unload glue (DllMain on Windows, a constructor
// and destructor pair on POSIX; platform/module_entry.h).
#pragma once

#include <cstdint>

#include "interface/export.h"
#include "platform/module_entry.h"
#include "platform/platform.h"

// Notification reasons, the ones the load glue passes.
constexpr uint32_t MODULE_PROCESS_DETACH = PLATFORM_PROCESS_DETACH;
constexpr uint32_t MODULE_PROCESS_ATTACH = PLATFORM_PROCESS_ATTACH;
constexpr uint32_t MODULE_THREAD_ATTACH = PLATFORM_THREAD_ATTACH;
constexpr uint32_t MODULE_THREAD_DETACH = PLATFORM_THREAD_DETACH;

// DllMain's body. `module` locates this module (see platformModulePath).
// Returns 1, or 0 to refuse a process attach.
int32_t FLT_CALL moduleMain(PlatformModule module, uint32_t reason, void* reserved);

// Number of process attaches not yet matched by a detach.
int32_t moduleAttachCount(void);
